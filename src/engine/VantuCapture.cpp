// Saving the frame the grabber holds as a bitmap file.
#include "VantuPlayer.h"

#include "Dib.h"
#include "PlayerCalls.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

using namespace engine;

namespace {

// Frees what the connected media type holds however the capture ends.
struct MediaTypeHolder {
    AM_MEDIA_TYPE mt{};
    MediaTypeHolder() = default;
    MediaTypeHolder(const MediaTypeHolder&) = delete;
    MediaTypeHolder& operator=(const MediaTypeHolder&) = delete;
    ~MediaTypeHolder() { FreeMediaType(mt); }
};

} // namespace

// ---------------------------------------------------------------------------
// Frame capture

TResult TVantuPlayer::CopyFrame(TFrameCopy& AFrame)
{
    AFrame = {};
    if (!FGrabber)
        return {E_FAIL, "the file's pictures are not kept for saving."};

    std::int32_t size = 0;
    TResult r = Asked([&] { return FGrabber->GetCurrentBuffer(&size, nullptr); });
    if (FAILED(r))
        return r;
    // No sample buffered yet: nothing to write, and that is no success.
    if (size <= 0)
        return {E_FAIL, "no picture has been decoded yet."};

    // Declared first so that it is released last, after the pixel buffers.
    MediaTypeHolder type;
    TBitmap bitmap;

    r = Asked([&] { return FGrabber->GetConnectedMediaType(&type.mt); });
    if (FAILED(r))
        return r;

    // The format block is the framework's: read only what it really holds.
    if (!type.mt.pbFormat || type.mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return {E_FAIL, "the picture's format is not known."};
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, type.mt.pbFormat, sizeof vih);
    BITMAPINFO bmi{};
    bmi.bmiHeader = vih.bmiHeader;

    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bitmap.SetHandle(dib);
    BITMAPINFOHEADER dibHeader{};
    if (!dib || !bits || !GetDibHeader(dib, &dibHeader))
        return {E_FAIL, "no memory for a bitmap of the picture's size."};

    std::vector<std::uint8_t> sample(static_cast<std::size_t>(size), 0);

    try {
        // The streaming thread may have replaced the sample since the size
        // was read; the copy below stays within both buffers.
        std::int32_t got = size;
        const TResult read = Asked([&] { return FGrabber->GetCurrentBuffer(&got, sample.data()); });
        // A refused read leaves only zeros: a black picture is not the
        // frame, so nothing is handed out.
        if (FAILED(read))
            return read;

        const std::size_t count = std::min<std::size_t>(
            {static_cast<std::size_t>(type.mt.lSampleSize), sample.size(), dibHeader.biSizeImage});
        std::memcpy(bits, sample.data(), count);
        const auto* pixels = static_cast<const std::uint8_t*>(bits);
        AFrame.Bits.assign(pixels, pixels + dibHeader.biSizeImage);
        AFrame.Header = dibHeader;
    } catch (const std::exception& e) {
        AFrame = {};
        return {E_FAIL, std::string("the picture could not be copied: ") + e.what()};
    }
    return r;
}

TResult TVantuPlayer::CaptureFrame(const std::string& AFileName)
{
    TFrameCopy frame;
    const TResult r = CopyFrame(frame);
    if (FAILED(r))
        return r;
    try {
        const TResult saved =
            Asked([&] { return WriteNewFile(AFileName, EncodeBitmapFile(frame.Header, frame.Bits.data())); });
        if (saved.Code == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS))
            return saved;
        if (FAILED(saved))
            return {E_FAIL, saved.Reason};
    } catch (const std::exception& e) {
        return {E_FAIL, std::string("the picture could not be written: ") + e.what()};
    }
    return r;
}
