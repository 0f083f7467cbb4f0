/*
 * Holds the newest decoded frame and hands it out as a 24-bit bitmap on request. The streaming
 * thread passes caps and then buffers into the FrameStore, which pairs each kept buffer with the
 * format in force at that time. A reader first calls GetCurrentBuffer without a buffer, which pins
 * a frame and gives its size, may then ask for the media type, and calls again with memory to get
 * the pixels. Conversion happens in that last call, under a lock of its own, so it does not hold
 * up the streaming thread's access to the store.
 */
#include "SampleGrabber.h"

#include <algorithm>
#include <cstring>

namespace media {

void FrameStore::setCaps(GstCaps* caps)
{
    // A new object for each format, instead of changing the old one, lets frames already handed
    // out keep the description that fits their pixels.
    auto info = std::make_shared<GstVideoInfo>();
    if (!gst_video_info_from_caps(info.get(), caps))
        return;
    std::lock_guard guard(lock_);
    caps_ = std::move(info);
}

// Needs setCaps first: without a format, also just after reset, the buffer is dropped. While
// buffering is off the frame held before stays in place, though latest() does not report it.
void FrameStore::setBuffer(GstBuffer* buffer)
{
    if (!buffering_)
        return;
    auto ref = GstRef<GstBuffer>::addRef(buffer);
    std::lock_guard guard(lock_);
    if (!caps_)
        return;
    frame_.buffer = std::move(ref);
    frame_.info = caps_;
}

void FrameStore::reset()
{
    // Declared outside the locked block, so the references are let go after the lock is released;
    // freeing a buffer may take a while, and the streaming thread could be waiting.
    Frame old, oldPinned;
    {
        std::lock_guard guard(lock_);
        old = std::move(frame_);
        oldPinned = std::move(pinned_);
        frame_ = {};
        pinned_ = {};
        caps_.reset();
    }
    presentable_ = false;
}

FrameStore::Frame FrameStore::latest()
{
    std::lock_guard guard(lock_);
    if (!presentable_ || !buffering_)
        return {};
    return frame_;
}

std::shared_ptr<const GstVideoInfo> FrameStore::format()
{
    std::lock_guard guard(lock_);
    return caps_;
}

FrameStore::Frame FrameStore::pin()
{
    // latest() takes the same non-recursive mutex, so it has to finish before the guard below.
    // When it returns an empty frame, that replaces an earlier pin.
    Frame frame = latest();
    std::lock_guard guard(lock_);
    pinned_ = frame;
    return frame;
}

FrameStore::Frame FrameStore::pinned()
{
    std::lock_guard guard(lock_);
    return pinned_;
}

void FrameStore::unpin()
{
    // Stands before the guard so that it is destroyed after it, and the buffer is released outside
    // the lock.
    Frame old;
    std::lock_guard guard(lock_);
    old = std::move(pinned_);
    pinned_ = {};
}

SampleGrabber::SampleGrabber() = default;
SampleGrabber::~SampleGrabber() = default;

HRESULT SampleGrabber::SetOneShot(std::int32_t oneShot)
{
    // Only continuous grabbing is offered: the graph never stops itself
    // after one sample.
    return oneShot ? E_NOTIMPL : S_OK;
}

HRESULT SampleGrabber::SetMediaType(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    // The grabber delivers 24-bit RGB video with a VIDEOINFOHEADER; a
    // request may leave subtype or format open, but cannot ask for another.
    if (type->majortype != MEDIATYPE_Video)
        return E_INVALIDARG;
    if (type->subtype != MEDIASUBTYPE_RGB24 && type->subtype != GUID_NULL)
        return E_INVALIDARG;
    if (type->formattype != FORMAT_VideoInfo && type->formattype != GUID_NULL)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT SampleGrabber::SetBufferSamples(std::int32_t bufferThem)
{
    store_->setBuffering(bufferThem != 0);
    return S_OK;
}

// Fills the type from the first format found and leaves it untouched on failure. The caller must
// pass a zeroed or valid structure, because its old format block is freed.
HRESULT SampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    // The type of the frame a capture reads (pinned by its size query), not
    // of a newer one in another size; before any frame, the connection's.
    std::shared_ptr<const GstVideoInfo> info = store_->pinned().info;
    if (!info)
        info = store_->latest().info;
    if (!info)
        info = store_->format();
    if (!info)
        return VFW_E_NOT_CONNECTED;

    const std::int32_t width = GST_VIDEO_INFO_WIDTH(info.get());
    const std::int32_t height = GST_VIDEO_INFO_HEIGHT(info.get());
    // Rows are padded to 4 bytes: a picture 5 wide and 3 high has 15 bytes of pixels per row,
    // stored as 16, so 48 in all.
    const std::uint32_t imageSize = static_cast<std::uint32_t>(DibRowBytes(width, 24)) * height;

    // Allocated with the COM allocator because the block passes to the caller in pbFormat, who
    // frees it with the media type.
    auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!vih)
        return E_OUTOFMEMORY;
    *vih = {};
    vih->rcSource = {0, 0, width, height};
    vih->rcTarget = {0, 0, width, height};
    const int fpsN = GST_VIDEO_INFO_FPS_N(info.get());
    const int fpsD = GST_VIDEO_INFO_FPS_D(info.get());
    // A stream without a fixed rate states 0 frames; the time and bit rate then stay 0, and no
    // division by zero takes place.
    if (fpsN > 0 && fpsD > 0) {
        // In units of 100 ns: 25/1 frames per second gives 400000.
        vih->AvgTimePerFrame = static_cast<REFERENCE_TIME>(gst_util_uint64_scale(10000000, fpsD, fpsN));
        // The product is formed in 64 bits and capped, since large pictures at high rates exceed
        // the 32-bit field. 640x480 at 25 gives 921600 * 8 * 25 = 184320000.
        vih->dwBitRate = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(gst_util_uint64_scale(std::uint64_t(imageSize) * 8, fpsN, fpsD), UINT32_MAX));
    }
    BITMAPINFOHEADER& bih = vih->bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = width;
    bih.biHeight = height; // positive: rows bottom-up
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    bih.biCompression = BI_RGB;
    bih.biSizeImage = imageSize;

    // Done after the last failure return, so the caller loses the old format block only when a new
    // one is ready.
    FreeMediaType(*type);
    type->majortype = MEDIATYPE_Video;
    type->subtype = MEDIASUBTYPE_RGB24;
    type->bFixedSizeSamples = 1;
    type->bTemporalCompression = 0;
    type->lSampleSize = imageSize;
    type->formattype = FORMAT_VideoInfo;
    type->cbFormat = sizeof(VIDEOINFOHEADER);
    type->pbFormat = reinterpret_cast<std::uint8_t*>(vih);
    return S_OK;
}

HRESULT SampleGrabber::GetCurrentBuffer(std::int32_t* size, std::uint8_t* buffer)
{
    if (!size)
        return E_POINTER;
    // Asking for the size starts a capture: the frame is pinned for the
    // calls that follow. Reading the pixels ends it.
    FrameStore::Frame frame = buffer ? store_->pinned() : store_->pin();
    if (buffer) {
        // The pin goes even if the checks below fail, so a repeated read takes the latest frame
        // instead. The local copy keeps this buffer alive through the conversion.
        store_->unpin();
        if (!frame.buffer)
            frame = store_->latest();
    }
    if (!frame.buffer)
        return VFW_E_WRONG_STATE; // no sample has passed the grabber
    const std::int64_t bytes =
        std::int64_t(DibRowBytes(GST_VIDEO_INFO_WIDTH(frame.info.get()), 24)) * GST_VIDEO_INFO_HEIGHT(frame.info.get());
    if (!buffer) {
        *size = static_cast<std::int32_t>(bytes);
        return S_OK;
    }
    if (*size <= 0)
        return E_INVALIDARG;
    // A buffer that is too small is filled as far as it goes, beginning with the picture's bottom
    // row, and size then reports the bytes written.
    const std::size_t capacity = static_cast<std::size_t>(std::min<std::int64_t>(*size, bytes));
    if (!convert(frame, buffer, capacity))
        return E_FAIL;
    *size = static_cast<std::int32_t>(capacity);
    return S_OK;
}

// Converts the whole picture into rows_ top-down, then copies the rows out in reverse. On failure
// it leaves an error description and returns false.
bool SampleGrabber::convert(const FrameStore::Frame& frame, std::uint8_t* out, std::size_t capacity)
{
    const GstVideoInfo* in = frame.info.get();
    const int width = GST_VIDEO_INFO_WIDTH(in);
    const int height = GST_VIDEO_INFO_HEIGHT(in);
    const std::size_t rowBytes = static_cast<std::size_t>(DibRowBytes(width, 24));

    // Held to the end, because the final copy still reads rows_, which another call would
    // overwrite.
    std::lock_guard guard(convertLock_);
    // After a failed setup converter_ is null, so the next call tries again even with the same
    // format.
    if (!converter_ || !gst_video_info_is_equal(&converterInput_, in)) {
        // The converter insists that interlacing, rate and pixel shape match
        // its input. An interlaced picture is saved as decoded, both fields
        // woven into one frame, as other decoders give it.
        GstVideoInfo outInfo;
        gst_video_info_set_interlaced_format(&outInfo, GST_VIDEO_FORMAT_BGR, GST_VIDEO_INFO_INTERLACE_MODE(in), width,
                                             height);
        GST_VIDEO_INFO_FPS_N(&outInfo) = GST_VIDEO_INFO_FPS_N(in);
        GST_VIDEO_INFO_FPS_D(&outInfo) = GST_VIDEO_INFO_FPS_D(in);
        GST_VIDEO_INFO_PAR_N(&outInfo) = GST_VIDEO_INFO_PAR_N(in);
        GST_VIDEO_INFO_PAR_D(&outInfo) = GST_VIDEO_INFO_PAR_D(in);
        GST_VIDEO_INFO_FIELD_ORDER(&outInfo) = GST_VIDEO_INFO_FIELD_ORDER(in);
        converter_.reset(gst_video_converter_new(const_cast<GstVideoInfo*>(in), &outInfo, nullptr));
        if (!converter_) {
            SetErrorDescription(std::string("pictures in ") + gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(in)) +
                                " cannot be turned into a bitmap.");
            return false;
        }
        converterInput_ = *in;
        // Zeroed once, so the row padding the converter never writes is 0.
        rows_.assign(GST_VIDEO_INFO_SIZE(gst_video_converter_get_out_info(converter_.get())), 0);
    }
    const GstVideoInfo* outInfo = gst_video_converter_get_out_info(converter_.get());
    // BGR rows come out padded to 4 bytes: the bitmap's own row layout.
    if (static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(outInfo, 0)) != rowBytes) {
        SetErrorDescription("the picture's rows do not fit a bitmap.");
        return false;
    }

    GstVideoFrame src;
    if (!gst_video_frame_map(&src, const_cast<GstVideoInfo*>(in), frame.buffer.get(), GST_MAP_READ)) {
        SetErrorDescription("the decoded picture cannot be read.");
        return false;
    }
    GstVideoFrame dst;
    // Wraps rows_ without copying and without a free function: the vector stays the owner, so it
    // must not be resized while this buffer exists.
    auto wrapped = adopt(gst_buffer_new_wrapped_full(GstMemoryFlags(0), rows_.data(), rows_.size(), 0, rows_.size(),
                                                     nullptr, nullptr));
    bool ok = gst_video_frame_map(&dst, const_cast<GstVideoInfo*>(outInfo), wrapped.get(), GST_MAP_WRITE);
    if (ok) {
        gst_video_converter_frame(converter_.get(), &src, &dst);
        gst_video_frame_unmap(&dst);
    }
    // The source was mapped in either case and is unmapped before the failure return.
    gst_video_frame_unmap(&src);
    if (!ok) {
        SetErrorDescription("no memory for the bitmap's pixels.");
        return false;
    }

    // Bottom-up: the last picture row comes first.
    std::size_t written = 0;
    // With 3 rows of 16 bytes and a capacity of 40, row 2 and row 1 are copied whole, then the
    // first 8 bytes of row 0.
    for (int y = height - 1; y >= 0 && written < capacity; --y) {
        const std::size_t n = std::min(rowBytes, capacity - written);
        std::memcpy(out + written, rows_.data() + std::size_t(y) * rowBytes, n);
        written += n;
    }
    return true;
}

} // namespace media
