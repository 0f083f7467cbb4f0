#pragma once
// A stretch of the file played over and over (the A-B loop), without a
// flush at its ends. A seek that starts before the stretch's end is a
// segment seek that stops there; when the demuxer has sent everything up to
// that stop, the pipeline posts SEGMENT_DONE (instead of the end of the
// stream), and a non-flushing segment seek to the stretch's start follows at
// once: the pictures already queued play out to the stop, and the first
// picture of the start follows in the same running time, with nothing
// flushed and nothing from outside the stretch in between. A stretch
// cleared while one such segment plays lets the next SEGMENT_DONE go on from
// the stop to the end, again without a flush.
//
// The bus's sync handler answers SEGMENT_DONE on the streaming thread that
// posts it: the answering seek goes to the pipeline's command thread
// straight away, so that a busy GUI thread cannot starve the sinks at the
// loop's end. Only the segment of the last seek counts (by its sequence
// number, or a later one where a parser seeks upstream in its own name): a
// SEGMENT_DONE of a segment a flushing seek has since replaced is ignored.
#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace media {

class Loop {
public:
    // Stream time (ns), start before stop; the stop is exclusive. Playing
    // on from the stop once the loop is cleared starts at resume: a
    // picture that began before it stays out.
    struct Span {
        std::int64_t startNs = -1;
        std::int64_t stopNs = -1;
        std::int64_t resumeNs = -1;
        bool set() const { return startNs >= 0 && stopNs > startNs; }
    };
    // What a seek to a place sends with it.
    struct Seek {
        GstSeekFlags flags;
        std::int64_t stopNs; // -1: open end
    };

    // Any thread.
    void set(Span span);
    void clear();
    Span span() const;
    // How many times playback went back to the start (for the log and
    // measurements).
    std::uint64_t wraps() const;

    // The flags and stop of a flushing, accurate seek to ns: a segment seek
    // to the stretch's stop when ns lies before it.
    Seek seekTo(std::int64_t ns) const;
    // The seek built from seekTo has been made (its sequence number) at rate:
    // its segment is the one whose end is answered.
    void sent(const Seek& seek, guint32 seqnum, double rate);

    // Answers SEGMENT_DONE on the given pipeline's bus by passing the
    // answering seek to send (any thread; it must not wait on the
    // pipeline). detach() before send goes away: a message posted later is
    // not answered.
    static std::shared_ptr<Loop> Watch(GstElement* pipeline, std::function<void(GstEvent*)> send);
    void detach();

private:
    GstEvent* answer(guint32 seqnum);
    static GstBusSyncReply onMessage(GstBus* bus, GstMessage* message, gpointer data);

    mutable std::mutex lock_; // guards everything below
    Span span_;
    // The segment playing now that ends at a stop of ours: its seek's
    // sequence number (0: none), where to go on from once the loop is
    // cleared, and its rate.
    guint32 armed_ = 0;
    std::int64_t armedResumeNs_ = -1;
    double rate_ = 1.0;
    std::uint64_t wraps_ = 0;
    std::function<void(GstEvent*)> send_;
};

} // namespace media
