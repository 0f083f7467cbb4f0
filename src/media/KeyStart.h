#pragma once
// Exact seeks that decode from a key frame. An exact seek is only as good as
// the point the demuxer starts reading from: every picture up to the target
// must be decodable, so reading must start at a key frame at or before it.
// A demuxer without an index has to guess that point, and some guess wrong:
// Matroska written to a pipe has no cues, and GStreamer's demuxer then takes
// a cluster that begins with a sound block for one that begins with a key
// frame, so decoding starts between key frames and every picture up to the
// next key frame is grey and smeared.
//
// This watches the demuxer's video output after each exact seek: a picture
// at or past the target that came before any key frame means the seek
// started in the wrong place. The seek is then made again with the
// demuxer's start moved back by a lead (doubled each time it is not enough,
// and kept for the rest of the file), while the segment the demuxer sends
// is moved forward by the same amount: the decoders decode from the earlier
// point and show nothing before the target, as for any exact seek.
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace media {

class KeyStart {
public:
    // The longest lead: no key frame within it, and pictures are decoded
    // from wherever the demuxer starts (a stream without key frames,
    // refreshed a slice at a time, has none to find).
    static constexpr std::int64_t kMaxLeadNs = 16'000'000'000;
    static constexpr std::int64_t kFirstLeadNs = 2'000'000'000;

    // Watches element's output when it is a demuxer; anything else is left
    // alone. Runs on the streaming thread that plugs it in.
    static void Watch(const std::shared_ptr<KeyStart>& self, GstElement* element);

    // GUI thread. The exact seek with this sequence number is about to be
    // sent; the segment it brings says where its target is.
    void arm(guint32 seqnum);
    // GUI thread, once the seek has settled: whether its pictures were
    // decoded from a point without a key frame before the target.
    bool missed() const { return missed_.load(); }
    // GUI thread, after a miss: moves the lead back further. False when it
    // is at its longest already, and the seek stays as it is.
    bool lengthen();
    std::int64_t leadNs() const { return lead_.load(); }

private:
    struct Output;
    static void onPadAdded(GstElement* demuxer, GstPad* pad, gpointer data);
    static void watchPad(const std::shared_ptr<KeyStart>& self, GstPad* pad);
    static GstPadProbeReturn onUpstream(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstPadProbeReturn onDownstream(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    // Set on the GUI thread, read by the probes.
    std::atomic<guint32> seqnum_{GST_SEQNUM_INVALID};
    std::atomic<std::int64_t> lead_{0};
    // How far back the armed seek's start was moved (the lead, or less
    // near the start of the file): the same for every copy of the seek.
    std::atomic<std::int64_t> moved_{0};
    std::atomic<bool> missed_{false};
};

} // namespace media
