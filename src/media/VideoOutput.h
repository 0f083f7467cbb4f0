#pragma once
// The display chain that playbin leads decoded video into: the grabber's tap
// on the full-size frame, then scaling and colour conversion to BGRx at
// exactly the size the picture is shown at, turned upright as the stream's
// orientation tag asks, then an appsink that hands each frame to the video
// window. It is built and renegotiated here, and only here.
#include "GstRef.h"
#include "Picture.h"
#include "SampleGrabber.h"
#include "VideoWidget.h"

#include <QSize>

#include <gst/video/video.h>

#include <cstdint>
#include <memory>

namespace media {

class VideoOutput {
public:
    // grabber may be null: then nothing keeps the latest full-size frame for
    // captures (the chain still keeps its own for redrawing).
    // Returns null when an element is missing.
    static std::unique_ptr<VideoOutput> Create(std::shared_ptr<FrameSlot> frames, std::shared_ptr<FrameStore> grabber);
    ~VideoOutput();

    // The bin to hand to playbin as its video sink.
    GstElement* bin() const { return bin_.get(); }

    // How the picture is turned on its way to the screen, as the stream's
    // image-orientation tag asks; identity until a tag says otherwise.
    GstVideoOrientationMethod orientation() const;

    // GUI thread. Asks for frames of size, upright (empty: the source's own
    // size); the chain renegotiates, and the next frame that flows comes at
    // that size. When none will flow soon (not playing, or played to the
    // end), the current frame is drawn again at the new size from the
    // full-size frame and handed to the window, once.
    void setDisplaySize(QSize size, bool playing);

    // GUI thread. Whether pictures that state themselves interlaced are
    // deinterlaced on their way to the screen (on at first); progressive
    // ones pass untouched either way. When no picture will flow soon, the
    // one on screen is drawn again.
    void setDeinterlace(bool on, bool playing);
    bool deinterlace() const;

    // On the streaming thread that plugs in playbin's subtitle overlay:
    // from then on the grabber takes its frames where they enter the
    // overlay, so that a capture stays the frame as decoded, without the
    // subtitle the window shows; of those, it keeps the one that reaches
    // the screen.
    void grabAhead(GstElement* overlay);
    // The overlay that draws subtitles, once playbin has made one.
    GstRef<GstElement> subtitleOverlay() const;

    // Whether the current segment counts stream time from elsewhere than
    // its buffers' timestamps.
    bool streamTimeShifted() const;

    // GUI thread, as the pipeline shuts down: from now on nothing it still
    // passes reaches the window or the grabber, which may already serve the
    // next file's pipeline.
    void retire();

    struct Counts {
        std::uint64_t rendered = 0; // frames the sink presented
        std::uint64_t dropped = 0;  // frames the sink dropped as too late (Pipeline adds the decoders')
    };
    Counts counts() const;

    using Picture = media::Picture;
    // The latest picture since the last seek. On a still pipeline it is the
    // one on screen: the sink holds it and nothing else can enter.
    Picture lastPicture() const;
    // The picture that entered just before it, in the same segment (invalid
    // when there is none).
    Picture pictureBefore() const;

    // What the streaming threads share with the GUI thread.
    struct Shared;

private:
    VideoOutput() = default;
    void redraw(QSize size);

    GstRef<GstElement> bin_;
    GstRef<GstElement> display_; // the appsink
    std::shared_ptr<Shared> shared_;
};

} // namespace media
