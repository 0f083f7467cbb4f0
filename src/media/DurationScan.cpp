#include "DurationScan.h"

#include "LogQt.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace media {

struct DurationScan::Context {
    GstElement* pipeline; // not owned: the scan outlives every message
    Until until;
    // Guards done: the destructor clears it while a streaming thread may be
    // about to call it.
    std::mutex lock;
    std::function<void(std::int64_t)> done;
    // Guards stopped: the starter moves on only while the scan is wanted.
    std::mutex startLock;
    bool stopped = false;
    // The furthest end of a picture or sound seen, in stream time.
    std::atomic<std::int64_t> lastEnd{-1};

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
            if (self->until == Until::LastPacket)
                ns = self->lastEnd.load();
            else if (!gst_element_query_duration(self->pipeline, GST_FORMAT_TIME, &ns))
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

// A stream's packets, on its streaming thread: where each ends.
struct PacketWatch {
    DurationScan::Context* context;
    GstSegment segment;
};

} // namespace

// Runs on the streaming thread of parsebin: every parsed stream ends in a
// sink that takes it as fast as it comes.
static void linkParsed(GstElement* parse, GstPad* pad, gpointer data)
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
    auto* context = static_cast<DurationScan::Context*>(data);
    auto caps = adopt(gst_pad_query_caps(pad, nullptr));
    const gchar* kind = caps && !gst_caps_is_empty(caps.get()) ? gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)) : "";
    const bool timed = g_str_has_prefix(kind, "video/") || g_str_has_prefix(kind, "audio/");
    if (timed && context->until == DurationScan::Until::LastPacket) {
        auto* watch = new PacketWatch{context, {}};
        gst_segment_init(&watch->segment, GST_FORMAT_TIME);
        gst_pad_add_probe(
            sinkPad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                auto& watch = *static_cast<PacketWatch*>(data);
                if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
                    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                    if (!GST_BUFFER_PTS_IS_VALID(buffer))
                        return GST_PAD_PROBE_OK;
                    guint64 end = GST_BUFFER_PTS(buffer);
                    if (GST_BUFFER_DURATION_IS_VALID(buffer))
                        end += GST_BUFFER_DURATION(buffer);
                    const guint64 stream = gst_segment_to_stream_time(&watch.segment, GST_FORMAT_TIME, end);
                    if (GST_CLOCK_TIME_IS_VALID(stream)) {
                        std::int64_t seen = watch.context->lastEnd.load();
                        while (std::int64_t(stream) > seen &&
                               !watch.context->lastEnd.compare_exchange_weak(seen, std::int64_t(stream))) {
                        }
                    }
                    return GST_PAD_PROBE_OK;
                }
                GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                if (event && GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
                    const GstSegment* segment = nullptr;
                    gst_event_parse_segment(event, &segment);
                    if (segment->format == GST_FORMAT_TIME)
                        gst_segment_copy_into(segment, &watch.segment);
                }
                return GST_PAD_PROBE_OK;
            },
            watch, [](gpointer data) { delete static_cast<PacketWatch*>(data); });
    }
    gst_pad_link(pad, sinkPad.get());
    gst_element_sync_state_with_parent(sink);
}

DurationScan::DurationScan(const std::string& path, Until until, std::int64_t fromNs,
                           std::function<void(std::int64_t)> done)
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

    context_ = new Context{pipeline.get(), until, {}, std::move(done), {}, false, {-1}};
    g_signal_connect(parse.get(), "pad-added", G_CALLBACK(linkParsed), context_);
    auto bus = adopt(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &Context::onMessage, context_,
                             [](gpointer data) { delete static_cast<Context*>(data); });
    pipeline_ = std::move(pipeline);
    // Prerolled first when it starts later in the file: a seek needs the
    // streams in place. Off the caller's thread, as the preroll reads.
    starter_ = std::thread([pipeline = pipeline_, fromNs, context = context_] {
        if (fromNs > 0) {
            // Each state change under the lock, and only while the scan is
            // wanted: one made after the destructor's would start the
            // pipeline again with nobody left to stop it.
            GstStateChangeReturn paused;
            {
                std::lock_guard guard(context->startLock);
                if (context->stopped)
                    return;
                paused = gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
            }
            const GstStateChangeReturn prerolled =
                paused == GST_STATE_CHANGE_FAILURE ? paused
                                                   : gst_element_get_state(pipeline.get(), nullptr, nullptr, 10 * GST_SECOND);
            if (prerolled != GST_STATE_CHANGE_SUCCESS) {
                qCDebug(lcMedia) << "duration scan: no preroll:" << gst_element_state_change_return_get_name(prerolled);
                context->finish(-1);
                return;
            }
            std::lock_guard guard(context->startLock);
            if (context->stopped)
                return;
            // An open end: a container that states too short a length is
            // read past it.
            if (!gst_element_seek(pipeline.get(), 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, fromNs,
                                  GST_SEEK_TYPE_SET, GST_CLOCK_TIME_NONE))
                qCDebug(lcMedia) << "duration scan: reading from the start; the seek was refused";
        }
        std::lock_guard guard(context->startLock);
        if (!context->stopped && gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            context->finish(-1);
    });
}

DurationScan::~DurationScan()
{
    if (!pipeline_)
        return;
    {
        std::lock_guard guard(context_->startLock);
        context_->stopped = true;
    }
    {
        std::lock_guard guard(context_->lock);
        context_->done = nullptr;
    }
    // Stopping ends the starter's wait for the preroll.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    if (starter_.joinable())
        starter_.join();
    auto bus = adopt(gst_element_get_bus(pipeline_.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr); // frees the context
}

} // namespace media
