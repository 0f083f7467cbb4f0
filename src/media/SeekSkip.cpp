#include "SeekSkip.h"

#include "GstRef.h"
#include "LogQt.h"

#include <gst/video/gstvideodecoder.h>

namespace media {

// One decoder's input. Its probe runs on that input's streaming thread only,
// so the fields need no lock; the owner's fields are atomics.
struct SeekSkip::Input {
    std::shared_ptr<SeekSkip> owner;
    GstVideoDecoder* decoder = nullptr; // not owned: the probe goes with the decoder's pad
    guint32 seqnum = GST_SEQNUM_INVALID; // of the segment the input is in
    // Skipping ends at the first input stamped from here on; -1: nothing is
    // skipped in this segment (any more).
    std::int64_t limitNs = -1;
    bool trickmode = false; // the segment as it came was a trick mode already
    bool flagged = false;   // the decoder's input segment carries our flag
    bool counted = false;   // this segment's seek is counted
    std::uint64_t skipped = 0; // pictures taken in while skipping, this segment
};

void SeekSkip::Watch(const std::shared_ptr<SeekSkip>& self, GstElement* element)
{
    // The libav video decoders (the ones with a skip-frame property) are the
    // ones whose QoS code reads the trick mode flag.
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory || !g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_") || !GST_IS_VIDEO_DECODER(element) ||
        !g_object_class_find_property(G_OBJECT_GET_CLASS(element), "skip-frame"))
        return;
    auto pad = adopt(gst_element_get_static_pad(element, "sink"));
    if (!pad)
        return;
    auto* input = new Input;
    input->owner = self;
    input->decoder = GST_VIDEO_DECODER(element);
    gst_pad_add_probe(pad.get(),
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &onInput, input, [](gpointer data) { delete static_cast<Input*>(data); });
    qCDebug(lcMedia) << "exact seeks leave out unreferenced pictures before the target in" << GST_OBJECT_NAME(element);
}

void SeekSkip::arm(guint32 seqnum, std::int64_t frameNs)
{
    frameNs_ = frameNs;
    seqnum_ = seqnum;
}

void SeekSkip::disarm()
{
    seqnum_ = GST_SEQNUM_INVALID;
}

SeekSkip::Counts SeekSkip::counts() const
{
    std::lock_guard guard(countLock_);
    return counts_;
}

// Runs on the decoder's input streaming thread, just before the decoder
// takes in what the probe sees.
GstPadProbeReturn SeekSkip::onInput(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    Input& in = *static_cast<Input*>(data);
    SeekSkip& self = *in.owner;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
            return GST_PAD_PROBE_OK;
        // The decoder takes this segment as its input segment, flags and
        // all: ours is gone with the one before.
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        in.seqnum = gst_event_get_seqnum(event);
        in.trickmode = segment->flags & GST_SEGMENT_FLAG_TRICKMODE;
        in.flagged = false;
        in.counted = false;
        in.skipped = 0;
        in.limitNs = -1;
        const std::int64_t frameNs = self.frameNs_.load();
        // An exact seek's segment starts at its target, in the input's own
        // time stamps. Frames of the seek are counted back from there.
        if (in.seqnum == self.seqnum_.load() && in.seqnum != GST_SEQNUM_INVALID && frameNs > 0 &&
            segment->format == GST_FORMAT_TIME && segment->rate > 0 && !in.trickmode &&
            GST_CLOCK_TIME_IS_VALID(segment->start))
            in.limitNs = std::int64_t(segment->start) - kMarginFrames * frameNs;
        self.skipping_ = false;
        return GST_PAD_PROBE_OK;
    }

    bool skip = false;
    if (in.limitNs > 0 && in.seqnum == self.seqnum_.load()) {
        // Where a picture stands in presentation order; a stream without
        // presentation stamps has decoding stamps, which are never later.
        // A list of buffers is taken as one that is past the limit.
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            GstClockTime stamp = GST_BUFFER_PTS(buffer);
            if (!GST_CLOCK_TIME_IS_VALID(stamp))
                stamp = GST_BUFFER_DTS(buffer);
            skip = GST_CLOCK_TIME_IS_VALID(stamp) && std::int64_t(stamp) < in.limitNs;
        }
    }
    // Once past the limit, everything of this segment is decoded: a picture
    // stamped earlier that still comes may be one the target refers to.
    if (!skip && in.limitNs > 0) {
        qCDebug(lcMedia) << "exact seek: skipping ended" << in.skipped << "pictures in, limit" << in.limitNs / 1e9 << "s";
        in.limitNs = -1;
    }
    if (skip != in.flagged) {
        GST_VIDEO_DECODER_STREAM_LOCK(in.decoder);
        GstSegment& segment = in.decoder->input_segment;
        if (skip || in.trickmode)
            segment.flags = GstSegmentFlags(segment.flags | GST_SEGMENT_FLAG_TRICKMODE);
        else
            segment.flags = GstSegmentFlags(segment.flags & ~GST_SEGMENT_FLAG_TRICKMODE);
        GST_VIDEO_DECODER_STREAM_UNLOCK(in.decoder);
        in.flagged = skip;
        self.skipping_ = skip;
    }
    if (skip) {
        ++in.skipped;
        std::lock_guard guard(self.countLock_);
        ++self.counts_.skippable;
        if (!in.counted) {
            in.counted = true;
            ++self.counts_.seeks;
        }
    }
    return GST_PAD_PROBE_OK;
}

} // namespace media
