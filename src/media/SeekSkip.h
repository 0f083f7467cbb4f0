#pragma once
// Exact seeks with less decoding. An exact seek decodes from the key frame
// before the target; the pictures on the way are only there to build the
// ones after them, and those that no other picture refers to need not be
// decoded at all. While an exact seek is on its way, a libav video decoder
// is told to leave them out, until its input comes near the target; from
// there on, and whenever no exact seek is on its way, it decodes everything.
//
// What tells it: the libav decoders' skip-frame property cannot (its values
// 1, 2 and 5 are handed to libav as they are, and libav leaves frames out
// only from 8 on), but their own QoS code leaves out the pictures nothing
// refers to while their input segment is flagged as a trick mode. The flag
// is set on the decoder's input segment, never on the segment sent
// downstream, by a probe on the decoder's input: the decoder reads it on the
// same streaming thread right after the probe.
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace media {

class SeekSkip {
public:
    // How far before the target every picture is decoded again, in frames.
    // The decoder reads the flag after it has taken in the picture the probe
    // saw, so the picture after that one is the first it decodes in full;
    // and in decoding order a picture can come up to 17 frames after the one
    // before it (x264 puts at most 16 B-frames between two references), so
    // the probe must stop the skipping well before any picture that is shown.
    static constexpr int kMarginFrames = 24;

    // Watches element's input when it is a libav video decoder; anything
    // else is left alone. Runs on the streaming thread that plugs it in.
    static void Watch(const std::shared_ptr<SeekSkip>& self, GstElement* element);

    // GUI thread. The exact seek with this sequence number is about to be
    // sent; frameNs is the time per frame (0: not known, nothing is
    // skipped). The segment it brings decides where the target is.
    void arm(guint32 seqnum, std::int64_t frameNs);
    // GUI thread. The seek is done, failed, or was replaced: skip nothing
    // from the next picture on.
    void disarm();

    // What the probe did, for the log and for tests: pictures taken in while
    // skipping was asked for, and seeks it skipped in.
    struct Counts {
        std::uint64_t skippable = 0;
        std::uint64_t seeks = 0;
    };
    Counts counts() const;
    // Whether the decoder is being told to skip now (it reads this as it
    // takes in the next picture).
    bool skipping() const { return skipping_.load(); }

private:
    struct Input;
    // Streaming thread of the decoder's input.
    static GstPadProbeReturn onInput(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    // The seek asked for, set on the GUI thread and read by the probe.
    std::atomic<guint32> seqnum_{GST_SEQNUM_INVALID};
    std::atomic<std::int64_t> frameNs_{0};
    std::atomic<bool> skipping_{false};

    mutable std::mutex countLock_; // guards counts_: written by the probe, read by tests
    Counts counts_;
};

} // namespace media
