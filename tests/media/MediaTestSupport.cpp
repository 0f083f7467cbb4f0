#include "MediaTestSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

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

std::map<int, Picture> ReferenceFrames(const std::string& path, const std::vector<int>& frames, int width,
                                       int height)
{
    // Selecting by frame number makes ffmpeg decode from the start: no
    // seeking of its own is involved.
    QString select;
    for (int n : frames)
        select += (select.isEmpty() ? "" : "+") + QString("eq(n\\,%1)").arg(n);
    QString filter = "select=" + select;
    if (width > 0)
        filter += QString(",scale=%1:%2").arg(width).arg(height);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-nostdin", "-i", QString::fromStdString(path), "-vf", filter,
                            "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    std::map<int, Picture> result;
    if (!ffmpeg.waitForFinished(120000))
        return result;
    const QByteArray data = ffmpeg.readAllStandardOutput();

    // The picture size comes from ffprobe unless scaled; ffmpeg turns the
    // picture upright, so a quarter turn exchanges the stored sides.
    if (width <= 0) {
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height:stream_side_data=rotation", "-of", "default=nw=1",
                                QString::fromStdString(path)});
        probe.waitForFinished(30000);
        int rotation = 0;
        for (const QString& line : QString(probe.readAllStandardOutput()).split('\n')) {
            const QStringList kv = line.trimmed().split('=');
            if (kv.size() != 2)
                continue;
            if (kv[0] == "width")
                width = kv[1].toInt();
            else if (kv[0] == "height")
                height = kv[1].toInt();
            else if (kv[0] == "rotation")
                rotation = kv[1].toInt();
        }
        if (width <= 0 || height <= 0)
            return result;
        if (rotation % 180 != 0)
            std::swap(width, height);
    }
    const std::size_t frameBytes = std::size_t(width) * height * 3;
    std::vector<int> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (std::size_t i = 0; i < sorted.size() && (i + 1) * frameBytes <= std::size_t(data.size()); ++i) {
        Picture p{width, height, {}};
        p.bgr.assign(data.begin() + i * frameBytes, data.begin() + (i + 1) * frameBytes);
        result[sorted[i]] = std::move(p);
    }
    return result;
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
    FreeMediaType(type);
    std::int32_t size = 0;
    if (FAILED(grabber.GetCurrentBuffer(&size, nullptr)) || size <= 0)
        return {};
    std::vector<std::uint8_t> dib(size);
    if (FAILED(grabber.GetCurrentBuffer(&size, dib.data())))
        return {};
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
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            std::memcpy(&p.bgr[(std::size_t(y) * p.width + x) * 3], data + std::size_t(y) * stride + x * 4, 3);
    gst_video_frame_unmap(&frame);
    return p;
}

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
    const std::uint64_t serial = g.impl->moveSerial();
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
    picture.height = picture.height * 2 / 3;
    picture.bgr.resize(std::size_t(picture.width) * picture.height * 3);
    return picture;
}

double Difference(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height || a.bgr.size() != b.bgr.size() || a.bgr.empty())
        return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i)
        sum += std::abs(int(a.bgr[i]) - int(b.bgr[i]));
    return sum / double(a.bgr.size());
}

int ClosestFrame(const Picture& picture, const std::map<int, Picture>& references)
{
    int best = -1;
    double bestDiff = std::numeric_limits<double>::infinity();
    for (const auto& [n, ref] : references) {
        const double d = Difference(picture, ref);
        if (d < bestDiff) {
            bestDiff = d;
            best = n;
        }
    }
    return best;
}

} // namespace mediatest
