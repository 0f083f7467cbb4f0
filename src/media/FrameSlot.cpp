#include "FrameSlot.h"

#include <QMetaObject>

namespace media {

void FrameSlot::put(GstSample* sample)
{
    Frame frame{GstRef<GstBuffer>::addRef(gst_sample_get_buffer(sample)),
                GstRef<GstCaps>::addRef(gst_sample_get_caps(sample))};
    if (!frame.buffer || !frame.caps)
        return;
    if (const GstSegment* segment = gst_sample_get_segment(sample);
        segment && segment->format == GST_FORMAT_TIME && GST_BUFFER_PTS_IS_VALID(frame.buffer.get())) {
        const guint64 stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(frame.buffer.get()));
        frame.streamNs = GST_CLOCK_TIME_IS_VALID(stream) ? std::int64_t(stream) : -1;
    }
    Frame replaced;
    std::lock_guard guard(lock_);
    frame.number = ++delivered_;
    replaced = std::move(pending_);
    // A still drawn again at a new size shows the picture it replaces (with
    // its time, or none), and the sink hands its paused picture over again
    // when playback starts: neither is a picture lost.
    if (replaced.buffer) {
        const GstClockTime before = GST_BUFFER_PTS(replaced.buffer.get());
        const GstClockTime now = GST_BUFFER_PTS(frame.buffer.get());
        if (GST_CLOCK_TIME_IS_VALID(before) && GST_CLOCK_TIME_IS_VALID(now) && before != now)
            ++superseded_;
    }
    pending_ = std::move(frame);
    // Posting under the lock: detach() takes it too, so the target cannot be
    // destroyed between the check and the post. A posted call dies with its
    // target object.
    if (target_ && !posted_) {
        posted_ = true;
        QMetaObject::invokeMethod(target_, notify_, Qt::QueuedConnection);
    }
}

FrameSlot::Frame FrameSlot::take()
{
    std::lock_guard guard(lock_);
    posted_ = false;
    Frame frame = std::move(pending_);
    pending_ = {};
    return frame;
}

void FrameSlot::attach(QObject* target, std::function<void()> notify)
{
    std::lock_guard guard(lock_);
    target_ = target;
    notify_ = std::move(notify);
    posted_ = false;
    if (target_ && pending_.buffer) {
        posted_ = true;
        QMetaObject::invokeMethod(target_, notify_, Qt::QueuedConnection);
    }
}

void FrameSlot::detach()
{
    std::lock_guard guard(lock_);
    target_ = nullptr;
    notify_ = nullptr;
    posted_ = false;
}

} // namespace media
