#pragma once
// Where frames for the screen change threads: the display sink's streaming
// thread puts each one, the video window takes the latest.
#include "GstRef.h"

#include <QObject>

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace media {

// The hand-over point between the sink's streaming thread and the widget.
// Only the latest frame is kept; the widget is told once per frame, by a
// posted call, and only while no earlier notice is still on its way.
class FrameSlot {
public:
    // A frame and its format. The sink's sample itself is not kept: the sink
    // reuses it and changes its caps on renegotiation.
    struct Frame {
        GstRef<GstBuffer> buffer;
        GstRef<GstCaps> caps;
        std::uint64_t number = 0; // the how-many-th frame put, from 1
        // Where the picture starts in stream time (ns), the timeline
        // positions and seeks use; -1 when not known.
        std::int64_t streamNs = -1;
    };
    // The appsink's streaming thread.
    void put(GstSample* sample);
    // GUI thread.
    Frame take();
    void attach(QObject* target, std::function<void()> notify);
    void detach();

    std::uint64_t delivered() const { return delivered_; }
    // Pictures replaced by another before the widget took them; a still
    // drawn again, or the same picture handed over again, is not one.
    std::uint64_t superseded() const { return superseded_; }

private:
    // Guards the pending frame, the target and whether a notice is on its
    // way; the counters are atomics of their own.
    std::mutex lock_;
    Frame pending_;
    QObject* target_ = nullptr;
    std::function<void()> notify_;
    bool posted_ = false;
    std::atomic<std::uint64_t> delivered_{0};
    std::atomic<std::uint64_t> superseded_{0};
};

} // namespace media
