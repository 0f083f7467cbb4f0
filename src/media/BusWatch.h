#pragma once
// The thread boundary of a pipeline's bus. Streaming threads post messages;
// a sync handler, on whichever thread posted, turns the ones the window
// must hear about into graph events at once. Everything else stays on the
// bus for the GUI thread, which drains it when its file descriptor wakes
// Qt's event loop, or reads it itself while it waits for the pipeline.
#include "EventQueue.h"
#include "GstRef.h"

#include <gst/gst.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace media {

class BusWatch {
public:
    // onMessage handles, on the GUI thread, every message taken off the bus.
    BusWatch(GstElement* pipeline, std::shared_ptr<EventQueue> events, std::function<void(GstMessage*)> onMessage);
    ~BusWatch();
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

    // While a file opens, its failures are the open's own result, not
    // events for the window.
    void setOpening(bool opening);

    // GUI thread: the next message on the bus (null when none), already
    // given to onMessage.
    GstRef<GstMessage> pop();
    // GUI thread: handles every message on the bus now.
    void drain();

private:
    struct Context;
    GstRef<GstBus> bus_;
    std::shared_ptr<Context> context_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(GstMessage*)> onMessage_;
};

} // namespace media
