#include "DurationScan.h"

#include "LogQt.h"

#include <atomic>
#include <mutex>

namespace media {

struct DurationScan::Context {
    GstElement* pipeline; // not owned: the scan outlives every message
    // Guards done: the destructor clears it while a streaming thread may be
    // about to call it.
    std::mutex lock;
    std::function<void(std::int64_t)> done;

    void finish(std::int64_t ns)
    {
        std::lock_guard guard(lock);
        if (done && ns > 0)
            done(ns);
        done = nullptr;
    }

    // Runs on the streaming thread that posts the message.
    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* self = static_cast<Context*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS: {
            gint64 ns = -1;
            if (!gst_element_query_duration(self->pipeline, GST_FORMAT_TIME, &ns))
                ns = -1;
            qCDebug(lcMedia) << "duration scan:" << ns / 1e9 << "s";
            self->finish(ns);
            break;
        }
        case GST_MESSAGE_ERROR:
            qCDebug(lcMedia) << "duration scan failed";
            self->finish(-1);
            break;
        default:
            break;
        }
        return GST_BUS_DROP;
    }
};

namespace {

// Runs on the streaming thread of parsebin: every parsed stream ends in a
// sink that takes it as fast as it comes.
void linkParsed(GstElement* parse, GstPad* pad, gpointer)
{
    auto parent = adopt(gst_object_get_parent(GST_OBJECT(parse)));
    if (!parent)
        return;
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink)
        return;
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(parent.get()), sink); // takes the floating reference
    auto sinkPad = adopt(gst_element_get_static_pad(sink, "sink"));
    gst_pad_link(pad, sinkPad.get());
    gst_element_sync_state_with_parent(sink);
}

} // namespace

DurationScan::DurationScan(const std::string& path, std::function<void(std::int64_t)> done)
{
    auto pipeline = adopt(gst_pipeline_new("duration-scan"));
    auto source = adopt(gst_element_factory_make("filesrc", nullptr));
    auto parse = adopt(gst_element_factory_make("parsebin", nullptr));
    if (!pipeline || !source || !parse)
        return;
    g_object_set(source.get(), "location", path.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source.get(), parse.get(), nullptr);
    if (!gst_element_link(source.get(), parse.get()))
        return;
    g_signal_connect(parse.get(), "pad-added", G_CALLBACK(linkParsed), nullptr);

    context_ = new Context{pipeline.get(), {}, std::move(done)};
    auto bus = adopt(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &Context::onMessage, context_,
                             [](gpointer data) { delete static_cast<Context*>(data); });
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        context_->finish(-1);
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        context_ = nullptr;
        return;
    }
    pipeline_ = std::move(pipeline);
}

DurationScan::~DurationScan()
{
    if (!pipeline_)
        return;
    {
        std::lock_guard guard(context_->lock);
        context_->done = nullptr;
    }
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    auto bus = adopt(gst_element_get_bus(pipeline_.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr); // frees the context
}

} // namespace media
