#pragma once
// Which of a file's video streams is decoded. playbin decodes every stream
// it is given and only then chooses among the pictures: a second video
// stream in a file costs a second decoder that decodes pictures nobody
// sees. Here the decoder is plugged in for the chosen stream only; the
// others reach playbin's selector parsed, as they leave the demuxer, and
// cost no decoding. Another stream is shown by opening the file again with
// that one chosen (FilterGraph does it, at the same place).
//
// Streams count from 0 in the order the demuxer offers them (the file's).
// The decoded stream is always playbin's video index 0: decodebin hands out
// decoded streams before the ones it leaves parsed.
#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace media {

class VideoStreams {
public:
    explicit VideoStreams(int chosen) : chosen_(chosen < 0 ? 0 : chosen) {}

    // Watches what playbin plugs in from now on, before it prerolls.
    static void Attach(GstElement* playbin, const std::shared_ptr<VideoStreams>& streams);

    // After preroll (GUI thread). Where the demuxer could not be read, every
    // stream is decoded as playbin does by itself, and these fall back to
    // playbin's own indices.
    int count(GstElement* playbin) const;
    std::string label(GstElement* playbin, int index) const;
    // The stream shown; -1 without video.
    int current(GstElement* playbin) const;
    // Whether the streams are told apart here (only the chosen one
    // decoded): another is then shown by opening the file again, else by
    // playbin's current-video.
    bool told(GstElement* playbin) const;
    int chosen() const { return chosen_; }

    // The stream ids of the video streams, in the demuxer's order, as far as
    // they have been seen (any thread).
    std::vector<std::string> ids() const;

private:
    // On the streaming thread that plugs the decoder in: whether the stream
    // at pad is the chosen one (or cannot be told).
    bool decodes(GstPad* pad);
    static int onAutoplugSelect(GstElement* decodebin, GstPad* pad, GstCaps* caps, GstElementFactory* factory,
                                gpointer data);
    static void onElementSetup(GstElement* playbin, GstElement* element, gpointer data);
    // playbin's video index of the stream at index (in the demuxer's order).
    int playbinIndex(GstElement* playbin, int index) const;

    const int chosen_;
    mutable std::mutex lock_; // guards ids_: written on streaming threads, read on the GUI thread
    std::vector<std::string> ids_;
};

} // namespace media
