#include "Loop.h"

#include "LogQt.h"

namespace media {

void Loop::set(Span span)
{
    std::lock_guard guard(lock_);
    span_ = span;
}

void Loop::clear()
{
    std::lock_guard guard(lock_);
    span_ = {};
}

Loop::Span Loop::span() const
{
    std::lock_guard guard(lock_);
    return span_;
}

std::uint64_t Loop::wraps() const
{
    std::lock_guard guard(lock_);
    return wraps_;
}

Loop::Seek Loop::seekTo(std::int64_t ns) const
{
    std::lock_guard guard(lock_);
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (span_.set() && ns < span_.stopNs)
        return {GstSeekFlags(flags | GST_SEEK_FLAG_SEGMENT), span_.stopNs};
    return {flags, -1};
}

void Loop::sent(const Seek& seek, guint32 seqnum, double rate)
{
    std::lock_guard guard(lock_);
    const bool segment = (seek.flags & GST_SEEK_FLAG_SEGMENT) != 0;
    armed_ = segment ? seqnum : 0;
    armedResumeNs_ = segment ? span_.resumeNs : -1;
    rate_ = rate;
}

GstEvent* Loop::answer(guint32 seqnum)
{
    // Called with lock_ held. Where a parser turns the seek into one of its
    // own upstream (a sound file read in push mode), the end comes with
    // that seek's number, made after ours: numbers only grow, and one from
    // before the last seek is an end that seek has replaced.
    if (!send_ || armed_ == 0 || gst_util_seqnum_compare(seqnum, armed_) < 0)
        return nullptr;
    GstEvent* seek;
    if (span_.set()) {
        // Accurate: the demuxer starts from the key frame before the start,
        // the decoder clips everything before it.
        seek = gst_event_new_seek(rate_, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_SEGMENT | GST_SEEK_FLAG_ACCURATE),
                                  GST_SEEK_TYPE_SET, span_.startNs, GST_SEEK_TYPE_SET, span_.stopNs);
        armed_ = gst_event_get_seqnum(seek);
        armedResumeNs_ = span_.resumeNs;
        ++wraps_;
    } else {
        // Cleared while its segment played: on from where it stopped.
        seek = gst_event_new_seek(rate_, GST_FORMAT_TIME, GST_SEEK_FLAG_ACCURATE, GST_SEEK_TYPE_SET, armedResumeNs_,
                                  GST_SEEK_TYPE_SET, GST_CLOCK_TIME_NONE);
        armed_ = 0;
        armedResumeNs_ = -1;
    }
    return seek;
}

GstBusSyncReply Loop::onMessage(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_SEGMENT_DONE)
        return GST_BUS_PASS;
    Loop& loop = **static_cast<std::shared_ptr<Loop>*>(data);
    std::lock_guard guard(loop.lock_);
    if (GstEvent* seek = loop.answer(gst_message_get_seqnum(message)))
        loop.send_(seek);
    // Nobody else reads it: the end of a segment of ours.
    return GST_BUS_DROP;
}

std::shared_ptr<Loop> Loop::Watch(GstElement* pipeline, std::function<void(GstEvent*)> send)
{
    auto loop = std::make_shared<Loop>();
    loop->send_ = std::move(send);
    GstBus* bus = gst_element_get_bus(pipeline);
    // The handler's reference goes when the bus lets the handler go, after
    // any call still running on a streaming thread.
    gst_bus_set_sync_handler(bus, &Loop::onMessage, new std::shared_ptr<Loop>(loop),
                             [](gpointer data) { delete static_cast<std::shared_ptr<Loop>*>(data); });
    gst_object_unref(bus);
    return loop;
}

void Loop::detach()
{
    std::lock_guard guard(lock_);
    send_ = nullptr;
}

} // namespace media
