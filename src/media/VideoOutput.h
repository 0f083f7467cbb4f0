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
#include <mutex>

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

    // A decoded picture as it entered the output. Its start is where the
    // stream puts it, unless it began before the segment it came in (the
    // decoder then clips it to the segment's start): exact says which.
    struct Picture {
        std::uint64_t serial = 0;   // counts pictures; 0 is none
        std::int64_t pts = -1;      // ns
        std::int64_t duration = -1; // ns; -1 when the stream does not say
        bool exact = false;

        bool valid() const { return serial != 0 && pts >= 0; }
    };
    // The latest picture since the last seek. On a still pipeline it is the
    // one on screen: the sink holds it and nothing else can enter.
    Picture lastPicture() const;

private:
    VideoOutput() = default;

    // What the probe on the bin's input shares with the output.
    struct Tap {
        std::shared_ptr<FrameStore> grabber; // may be null
        // Guards the segment's start and the latest picture: the streaming
        // thread writes them, the GUI thread reads the picture.
        mutable std::mutex lock;
        std::int64_t segmentStart = 0;
        Picture last;
        std::uint64_t serial = 0;
    };
    static GstPadProbeReturn onInput(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    std::shared_ptr<Tap> tap_ = std::make_shared<Tap>();
    GstRef<GstElement> bin_;
    GstRef<GstElement> fit_;     // caps filter: the size the picture is shown at
    GstRef<GstElement> display_; // the appsink
};

} // namespace media
