/*
 * Moves the start of an armed seek back on its way into the demuxer, and the segment that answers
 * it forward again on the way out. Watch hooks the demuxer's new pads, and watchPad puts one probe
 * on each source pad for each direction. The seek's sequence number ties the two directions
 * together, so arm() has to store it before the seek is sent; events with another number pass
 * unchanged. The verdict comes back through missed_, and lengthen() raises the lead for the next
 * attempt.
 */
#include "KeyStart.h"

#include "GstRef.h"
#include "LogQt.h"

#include <algorithm>
#include <cstring>

namespace media {

// One demuxer output. Its downstream probe runs on that output's streaming
// thread only, so these fields need no lock.
struct KeyStart::Output {
    // Keeps the KeyStart alive for as long as the probe that owns this Output.
    std::shared_ptr<KeyStart> owner;
    bool video = false;
    guint32 seqnum = GST_SEQNUM_INVALID; // of the segment the output is in
    std::int64_t target = -1;             // in buffer time; -1: nothing to watch
};

void KeyStart::Watch(const std::shared_ptr<KeyStart>& self, GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    const gchar* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (!klass || !std::strstr(klass, "Demux"))
        return;
    // The handler owns a heap copy of the shared pointer, and the destroy notify deletes it when
    // the handler goes away.
    g_signal_connect_data(
        element, "pad-added", G_CALLBACK(&KeyStart::onPadAdded), new std::shared_ptr<KeyStart>(self),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<KeyStart>*>(data); }, GConnectFlags(0));
}

void KeyStart::onPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC)
        watchPad(*static_cast<std::shared_ptr<KeyStart>*>(data), pad);
}

void KeyStart::watchPad(const std::shared_ptr<KeyStart>& self, GstPad* pad)
{
    auto* output = new Output;
    output->owner = self;
    auto caps = adopt(gst_pad_get_current_caps(pad));
    // A pad that has not settled its caps yet is asked what it could carry; a later CAPS event
    // corrects the answer in onDownstream.
    if (!caps)
        caps = adopt(gst_pad_query_caps(pad, nullptr));
    if (caps && !gst_caps_is_empty(caps.get()))
        output->video = g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)), "video/");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &KeyStart::onUpstream,
                      new std::shared_ptr<KeyStart>(self),
                      [](gpointer data) { delete static_cast<std::shared_ptr<KeyStart>*>(data); });
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &KeyStart::onDownstream, output, [](gpointer data) { delete static_cast<Output*>(data); });
}

void KeyStart::arm(guint32 seqnum)
{
    missed_ = false;
    moved_ = 0;
    // Stored last, so a probe that matches the new number already finds missed_ and moved_
    // cleared.
    seqnum_ = seqnum;
}

bool KeyStart::lengthen()
{
    const std::int64_t lead = lead_.load();
    if (lead >= kMaxLeadNs)
        return false;
    // Successive misses give leads of 2, 4, 8 and 16 s; the next call returns false.
    lead_ = lead == 0 ? kFirstLeadNs : std::min(kMaxLeadNs, lead * 2);
    return true;
}

// On the thread that sends the seek, once for each of its copies (one per
// sink): each is moved back the same way.
GstPadProbeReturn KeyStart::onUpstream(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& self = **static_cast<std::shared_ptr<KeyStart>*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_SEEK || gst_event_get_seqnum(event) != self.seqnum_)
        return GST_PAD_PROBE_OK;
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    // Only a forward seek to an absolute time after 0 has room to start earlier.
    if (format != GST_FORMAT_TIME || startType != GST_SEEK_TYPE_SET || start <= 0 || rate <= 0)
        return GST_PAD_PROBE_OK;
    const std::int64_t lead = self.lead_.load();
    // With a lead of 4 s, a seek to 1.5 s moves back by 1.5 s and starts at 0, never below it.
    const std::int64_t moved = std::min<std::int64_t>(lead, start);
    if (moved <= 0)
        return GST_PAD_PROBE_OK;
    GstEvent* earlier = gst_event_new_seek(rate, format, flags, startType, start - moved, stopType, stop);
    // The segment that results carries the seek's number, which is how onDownstream recognises it;
    // a new number here would break that match.
    gst_event_set_seqnum(earlier, gst_event_get_seqnum(event));
    if (self.moved_.exchange(moved) != moved)
        qCDebug(lcMedia) << "the demuxer reads from" << moved / 1e9 << "s before the target";
    // The probe owns the event it replaces: the old one is released and the new one takes its
    // place in info.
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = earlier;
    return GST_PAD_PROBE_OK;
}

// On the demuxer's streaming thread for this output.
GstPadProbeReturn KeyStart::onDownstream(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& output = *static_cast<Output*>(data);
    KeyStart& self = *output.owner;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        if (output.target < 0)
            return GST_PAD_PROBE_OK;
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        // The first buffer that settles the question ends the watch: a key frame clears it, a
        // delta picture at or past the target is a miss. Delta pictures before the target leave it
        // running, since a key frame may still follow in time.
        if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
            output.target = -1; // a key frame first: the seek is sound
        } else if (GST_BUFFER_PTS_IS_VALID(buffer) && std::int64_t(GST_BUFFER_PTS(buffer)) >= output.target) {
            output.target = -1;
            // Another seek may have been armed since this segment arrived, and a late buffer of
            // the old one must not count against it.
            if (output.seqnum == self.seqnum_) {
                qCDebug(lcMedia) << "the exact seek started between key frames";
                self.missed_ = true;
            }
        }
        return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event)
        return GST_PAD_PROBE_OK;
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        if (caps && !gst_caps_is_empty(caps))
            output.video = g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/");
        return GST_PAD_PROBE_OK;
    }
    if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
        return GST_PAD_PROBE_OK;
    const guint32 seqnum = gst_event_get_seqnum(event);
    output.seqnum = seqnum;
    // A new segment ends the watch of the one before it, whether or not it belongs to the armed
    // seek.
    output.target = -1;
    if (seqnum != self.seqnum_)
        return GST_PAD_PROBE_OK;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    if (segment->format != GST_FORMAT_TIME)
        return GST_PAD_PROBE_OK;
    const std::int64_t moved = self.moved_.load();
    if (moved > 0 && segment->rate > 0) {
        // Back to the target: the pictures and sound before it are decoded
        // and left out, as for any exact seek.
        GstSegment target;
        gst_segment_copy_into(segment, &target);
        // For a seek to 10 s with a lead of 2 s, the demuxer answers with start and time at 8 s,
        // and both become 10 s. Moving them together keeps the match between timestamps and stream
        // time, while buffers from 8 to 10 s now lie before the segment and are clipped after
        // decoding.
        target.start += guint64(moved);
        target.time += guint64(moved);
        target.position = target.start;
        // A stop before the new start would make the segment invalid, so it shrinks to an empty
        // one instead.
        if (GST_CLOCK_TIME_IS_VALID(target.stop) && target.stop < target.start)
            target.stop = target.start;
        GstEvent* later = gst_event_new_segment(&target);
        gst_event_set_seqnum(later, seqnum);
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = later;
        if (output.video)
            output.target = std::int64_t(target.start);
        return GST_PAD_PROBE_OK;
    }
    // Nothing was moved, so the segment's own start is the target.
    if (output.video)
        output.target = std::int64_t(segment->start);
    return GST_PAD_PROBE_OK;
}

} // namespace media
