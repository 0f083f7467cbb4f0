#pragma once
// The display chain that playbin leads decoded video into: the grabber's tap
// on the full-size frame, then scaling and colour conversion to BGRx at
// exactly the size the picture is shown at, then an appsink that hands each
// frame to the video window. It is built and renegotiated here, and only
// here.
#include "GstRef.h"
#include "SampleGrabber.h"
#include "VideoWidget.h"

#include <QSize>

#include <cstdint>
#include <memory>

namespace media {

class VideoOutput {
public:
    // grabber may be null: then nothing keeps the latest full-size frame.
    // Returns null when an element is missing.
    static std::unique_ptr<VideoOutput> Create(std::shared_ptr<FrameSlot> frames, std::shared_ptr<FrameStore> grabber);

    // The bin to hand to playbin as its video sink.
    GstElement* bin() const { return bin_.get(); }

    // GUI thread. Asks for frames of size (empty: the source's own size);
    // the converter renegotiates, and the next frame comes at that size.
    void setDisplaySize(QSize size);

    struct Counts {
        std::uint64_t rendered = 0; // frames the sink presented
        std::uint64_t dropped = 0;  // frames the sink dropped as too late
    };
    Counts counts() const;

private:
    VideoOutput() = default;

    GstRef<GstElement> bin_;
    GstRef<GstElement> fit_;     // caps filter: the size the picture is shown at
    GstRef<GstElement> display_; // the appsink
};

} // namespace media
