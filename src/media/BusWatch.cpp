#include "BusWatch.h"

#include "LogQt.h"
#include "MediaErrors.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>

namespace media {

// Shared with the sync handler, which may still run on a streaming thread
// while the watch is being destroyed: the bus holds its own reference.
struct BusWatch::Context {
    std::shared_ptr<EventQueue> events;
    std::atomic<bool> opening{true};

    // Runs on the thread that posted the message: a streaming thread, or the
    // GUI thread for messages posted during a state change.
    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* self = static_cast<std::shared_ptr<Context>*>(data)->get();
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            qCDebug(lcMedia) << "end of stream";
            self->events->push(EC_COMPLETE, S_OK, 0);
            break;
        case GST_MESSAGE_ERROR:
            if (!self->opening) {
                Failure f = FailureOfMessage(message, "Playback failed.");
                LogFailure("while playing:", f);
                self->events->push(EC_ERRORABORT, f.code, 0, std::move(f.reason));
            }
            break;
        case GST_MESSAGE_DURATION_CHANGED:
            // The graph asks the pipeline for the duration each time; the
            // event tells the window that asking again is worth it.
            if (!self->opening)
                self->events->push(EC_DURATION_CHANGED, 0, 0);
            break;
        default:
            break;
        }
        // The message stays on the bus: waits for preroll, seeks and steps
        // read it there, and the GUI thread drains the rest.
        return GST_BUS_PASS;
    }
};

BusWatch::BusWatch(GstElement* pipeline, std::shared_ptr<EventQueue> events,
                   std::function<void(GstMessage*)> onMessage)
    : bus_(adopt(gst_element_get_bus(pipeline))), context_(std::make_shared<Context>()),
      onMessage_(std::move(onMessage))
{
    context_->events = std::move(events);
    gst_bus_set_sync_handler(bus_.get(), &Context::onMessage, new std::shared_ptr<Context>(context_),
                             [](gpointer data) { delete static_cast<std::shared_ptr<Context>*>(data); });
    // Without an application nothing drains the bus between calls; the
    // waits still read it.
    if (QCoreApplication::instance()) {
        GPollFD pollFd{};
        gst_bus_get_pollfd(bus_.get(), &pollFd);
        notifier_ = std::make_unique<QSocketNotifier>(pollFd.fd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
}

BusWatch::~BusWatch()
{
    notifier_.reset();
    gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
}

void BusWatch::setOpening(bool opening)
{
    context_->opening = opening;
}

GstRef<GstMessage> BusWatch::pop()
{
    auto message = adopt(gst_bus_pop(bus_.get()));
    if (message && onMessage_)
        onMessage_(message.get());
    return message;
}

void BusWatch::drain()
{
    while (pop()) {
    }
}

} // namespace media
