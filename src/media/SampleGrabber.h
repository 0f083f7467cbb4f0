#pragma once
// The sample grabber: a filter the graph leads its decoded video through.
// It keeps a reference to the latest decoded frame (no copy per frame) and
// turns it into 24-bit bottom-up bitmap rows only when asked.
#include "GstRef.h"
#include "MediaInterfaces.h"

#include <gst/video/video.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace media {

// What the streaming thread hands over: the latest frame and its format.
// Shared between the grabber and the graph's pad probe, so either may go
// first.
class FrameStore {
public:
    // The decoder's streaming thread, through the video output's probe.
    void setCaps(GstCaps* caps);
    void setBuffer(GstBuffer* buffer);
    // Forgets everything: a new file is being rendered.
    void reset();
    // Until the graph first pauses or runs no sample counts as having passed
    // the grabber, as with a graph that was only built.
    void setPresentable(bool presentable) { presentable_ = presentable; }
    void setBuffering(bool buffering) { buffering_ = buffering; }

    struct Frame {
        GstRef<GstBuffer> buffer;
        std::shared_ptr<const GstVideoInfo> info;
    };
    // The latest frame (buffer empty when none may be reported) and the
    // latest format (null while no video has been connected).
    Frame latest();
    std::shared_ptr<const GstVideoInfo> format();
    // A capture reads one frame in several calls while the streaming thread
    // goes on handing over new ones, which may differ in size: the first
    // call pins the latest, the others read the pinned one, and the last
    // lets it go.
    Frame pin();
    Frame pinned();
    void unpin();

private:
    // Guards the latest format and frame, and the pinned frame: the
    // streaming thread writes the latest, the GUI thread reads them.
    std::mutex lock_;
    std::shared_ptr<const GstVideoInfo> caps_;
    Frame frame_;
    Frame pinned_;
    std::atomic<bool> presentable_{false};
    std::atomic<bool> buffering_{true};
};

class SampleGrabber : public IBaseFilter, public ISampleGrabber {
public:
    SampleGrabber();
    ~SampleGrabber() override;

    HRESULT SetOneShot(std::int32_t oneShot) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT SetBufferSamples(std::int32_t bufferThem) override;
    HRESULT GetCurrentBuffer(std::int32_t* size, std::uint8_t* buffer) override;

    const std::shared_ptr<FrameStore>& store() const { return store_; }

private:
    // Converts frame into bottom-up BGR rows padded to 4 bytes; writes at
    // most capacity bytes.
    bool convert(const FrameStore::Frame& frame, std::uint8_t* out, std::size_t capacity);

    std::shared_ptr<FrameStore> store_ = std::make_shared<FrameStore>();
    struct ConverterFree {
        void operator()(GstVideoConverter* c) const { gst_video_converter_free(c); }
    };
    // One converter is kept for as long as the frame format stays the same:
    // setting one up costs more than a conversion.
    // Guards the converter and its output rows, which every read reuses.
    std::mutex convertLock_;
    std::unique_ptr<GstVideoConverter, ConverterFree> converter_;
    GstVideoInfo converterInput_{};
    std::vector<std::uint8_t> rows_;
};

} // namespace media
