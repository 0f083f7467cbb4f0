/*
 * Turns a graph's pictures and events into values a test can compare. Captured frames and the
 * video widget's current frame are both copied into packed BGR rows, top row first, so either can
 * be matched against the same reference. A seek is asked for and then waited out by reading the
 * graph's event queue; unrelated events met on the way go to the graph's kept list. Later reads
 * empty that list before the queue, so an end or error that arrived during a seek is still found.
 */
#include "MediaTestSupport.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace mediatest {

std::u16string Utf16(const std::string& utf8)
{
    return QString::fromStdString(utf8).toStdU16String();
}

Picture Grabbed(ISampleGrabber& grabber)
{
    Picture p;
    AM_MEDIA_TYPE type{};
    if (FAILED(grabber.GetConnectedMediaType(&type)))
        return p;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    p.width = vih->bmiHeader.biWidth;
    p.height = vih->bmiHeader.biHeight;
    // Only after the size is read: vih points into the format block freed here.
    FreeMediaType(type);
    std::int32_t size = 0;
    if (FAILED(grabber.GetCurrentBuffer(&size, nullptr)) || size <= 0)
        return {};
    std::vector<std::uint8_t> dib(size);
    if (FAILED(grabber.GetCurrentBuffer(&size, dib.data())))
        return {};
    // DIB rows are padded to four bytes (3 pixels take 12, not 9) and stored bottom row first, so
    // row 0 is copied from row height - 1.
    const int stride = DibRowBytes(p.width, 24);
    p.bgr.resize(std::size_t(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&p.bgr[std::size_t(y) * p.width * 3], &dib[std::size_t(p.height - 1 - y) * stride],
                    std::size_t(p.width) * 3);
    return p;
}

Picture OnScreen(media::FilterGraph& graph)
{
    Picture p;
    media::VideoWidget* widget = graph.videoWidget();
    if (!widget)
        return p;
    auto shown = widget->currentFrame();
    if (!shown.buffer)
        return p;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, shown.caps.get()))
        return p;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, shown.buffer.get(), GST_MAP_READ))
        return p;
    p.width = info.width;
    p.height = info.height;
    p.bgr.resize(std::size_t(p.width) * p.height * 3);
    const auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    // Relies on four-byte pixels that begin with B, G, R; the fourth byte is dropped.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            std::memcpy(&p.bgr[(std::size_t(y) * p.width + x) * 3], data + std::size_t(y) * stride + x * 4, 3);
    gst_video_frame_unmap(&frame);
    return p;
}

// Stays -1 if the graph gives no position.
std::int64_t Position(Graph& g)
{
    std::int64_t position = -1;
    g.seeking->GetCurrentPosition(&position);
    return position;
}

bool Graph::nextEvent(std::int32_t& code, LONG_PTR& param1, LONG_PTR& param2)
{
    if (!kept.empty()) {
        code = kept.front().code;
        param1 = kept.front().param1;
        param2 = kept.front().param2;
        kept.pop_front();
        return true;
    }
    return events->GetEvent(&code, &param1, &param2, 0) == S_OK;
}

HRESULT Settled(Graph& g, HRESULT asked, int timeoutMs)
{
    if (FAILED(asked))
        return asked;
    // Read after the seek was asked, so a late event of an earlier move cannot end the wait: with
    // serial 7, a 6 is dropped, a 7 or 8 settles it.
    const std::uint64_t serial = g.impl->moveSerial();
    // Means still waiting, and is what a timeout returns.
    HRESULT result = E_ABORT;
    std::deque<Graph::Event> others;
    ProcessEventsUntil(
        [&] {
            std::int32_t code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            while (result == E_ABORT && g.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
                if (code == EC_MOVE_SETTLED && std::uint64_t(p2) >= serial)
                    result = S_OK;
                else if (code != EC_MOVE_SETTLED)
                    others.push_back({code, p1, p2});
                // The error was also kept above, so NextFailureOrEnd can still report it.
                if (code == EC_ERRORABORT)
                    result = HRESULT(p1);
            }
            return result != E_ABORT;
        },
        timeoutMs);
    g.kept.insert(g.kept.end(), others.begin(), others.end());
    return result;
}

HRESULT AskSeek(Graph& g, std::int64_t position)
{
    return g.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT SeekTo(Graph& g, std::int64_t position)
{
    return Settled(g, AskSeek(g, position));
}

// 0 when neither came in time; other events read meanwhile are discarded.
std::int32_t NextFailureOrEnd(Graph& g, int timeoutMs, std::string* reason)
{
    std::int32_t found = 0;
    ProcessEventsUntil(
        [&] {
            std::int32_t code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            while (!found && g.nextEvent(code, p1, p2))
                if (code == EC_ERRORABORT || code == EC_COMPLETE)
                    found = code;
            return found != 0;
        },
        timeoutMs);
    if (reason && found == EC_ERRORABORT)
        *reason = g.impl->lastError();
    return found;
}

Picture AboveSubtitles(Picture picture)
{
    // Rows run from the top, so shortening keeps the upper two thirds: 240 rows become 160.
    picture.height = picture.height * 2 / 3;
    picture.bgr.resize(std::size_t(picture.width) * picture.height * 3);
    return picture;
}

} // namespace mediatest
