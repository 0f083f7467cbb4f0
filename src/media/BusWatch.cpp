/*
 * Empties a pipeline's bus and turns its messages into three things: state for the getters, events
 * in the shared queue, and calls to the owner. The constructor ties the bus's file descriptor to
 * Qt's event loop, which calls drain; a waiting caller can call drain as well, and both end in
 * handle. Nothing here is locked, so draining and reading belong on one thread. The opening flag
 * decides whether errors and duration changes reach the window as events.
 */
#include "BusWatch.h"

#include "ErrorTap.h"
#include "LogQt.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cstring>
#include <utility>

namespace media {

BusWatch::BusWatch(GstElement* pipeline, GstElement* videoBin, std::shared_ptr<EventQueue> events, Owner& owner)
    : bus_(adopt(gst_element_get_bus(pipeline))), pipeline_(pipeline), videoBin_(videoBin), events_(std::move(events)), owner_(owner)
{
    // Without an application nothing drains the bus between calls; the
    // waits still read it.
    if (QCoreApplication::instance()) {
        GPollFD pollFd{};
        gst_bus_get_pollfd(bus_.get(), &pollFd);
        // Declared after bus_ in the class and so destroyed before it: the descriptor is still
        // open when the notifier lets go of it. The lambda's use of this ends with the notifier
        // too.
        notifier_ = std::make_unique<QSocketNotifier>(pollFd.fd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
}

// Defined here, where QSocketNotifier is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
BusWatch::~BusWatch() = default;

void BusWatch::drain()
{
    // Popping does not block and gives null once the bus is empty. The popped reference is
    // released after handle returns, so whatever is kept has to be copied there.
    while (auto message = adopt(gst_bus_pop(bus_.get())))
        handle(message.get());
}

void BusWatch::handle(GstMessage* message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        qCDebug(lcMedia) << "end of stream";
        ended_ = true;
        events_->push(EC_COMPLETE, S_OK, 0);
        break;
    case GST_MESSAGE_ERROR: {
        Failure f = FailureOfMessage(message, opening_ ? "The file cannot be played." : "Playback failed.");
        if (!opening_) {
            LogFailure("while playing:", f);
            events_->push(EC_ERRORABORT, f.code, 0, f.reason);
            // Set after the event is queued and before the owner hears of it, so that the owner
            // does not report the same failure twice.
            f.reported = true;
        }
        owner_.busError(f);
        break;
    }
    case GST_MESSAGE_DURATION_CHANGED:
        // The graph asks the pipeline for the duration each time; the event
        // tells the window that asking again is worth it.
        if (!opening_)
            events_->push(EC_DURATION_CHANGED, 0, 0);
        break;
    case GST_MESSAGE_QOS:
        countDropped(message);
        break;
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        buffering_ = percent < 100;
        break;
    }
    case GST_MESSAGE_CLOCK_LOST:
        owner_.clockLost();
        break;
    case GST_MESSAGE_ASYNC_DONE:
        // Elements inside can post this as well; only the pipeline's own message means that the
        // whole change of state is complete.
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_))
            owner_.asyncDone();
        break;
    case GST_MESSAGE_TAG:
        takeTags(message);
        break;
    case GST_MESSAGE_TOC: {
        GstToc* toc = nullptr;
        gst_message_parse_toc(message, &toc, nullptr);
        // A later, empty table does not wipe out chapters already found.
        if (std::vector<Chapter> chapters = ChaptersOfToc(toc); !chapters.empty() || chapters_.empty())
            chapters_ = std::move(chapters);
        if (toc)
            gst_toc_unref(toc);
        break;
    }
    default:
        if (const gchar* debug = nullptr; const GError* swallowed = TappedError(message, &debug))
            owner_.busSuspect(FailureOfError(swallowed, debug, "The file cannot be played."));
        break;
    }
}

void BusWatch::countDropped(GstMessage* message)
{
    GstFormat format = GST_FORMAT_UNDEFINED;
    guint64 processed = 0, dropped = 0;
    gst_message_parse_qos_stats(message, &format, &processed, &dropped);
    // Sound sinks report dropped samples the same way; only pictures count.
    // Our own sink is a generic one inside the video bin, decoders and
    // filters on the way say "Video" in their class.
    GstObject* source = GST_MESSAGE_SRC(message);
    if (format != GST_FORMAT_BUFFERS || dropped == guint64(-1) || !GST_IS_ELEMENT(source))
        return;
    const gchar* klass =
        gst_element_class_get_metadata(GST_ELEMENT_GET_CLASS(source), GST_ELEMENT_METADATA_KLASS);
    if (!gst_object_has_as_ancestor(source, GST_OBJECT(videoBin_)) && !(klass && std::strstr(klass, "Video")))
        return;
    GCharPtr name(gst_object_get_path_string(source));
    // Keyed by the full path, so elements of the same name in different bins are counted apart. A
    // new key starts at 0.
    std::uint64_t& total = dropped_[name.get()];
    // The reports are running totals, not increments: 3, then 7, then 5 from one element leave 7.
    // dropped() adds up the elements.
    total = std::max<std::uint64_t>(total, dropped);
}

void BusWatch::takeTags(GstMessage* message)
{
    GstTagList* raw = nullptr;
    gst_message_parse_tag(message, &raw);
    if (!raw)
        return;
    if (gst_tag_list_get_scope(raw) == GST_TAG_SCOPE_GLOBAL) {
        for (auto [tag, kept] : {std::pair{GST_TAG_TITLE, &fileTitle_}, std::pair{GST_TAG_ARTIST, &fileArtist_}}) {
            gchar* value = nullptr;
            // The first value found stays; later tags do not replace it. The string is a copy,
            // hence the g_free, which accepts null.
            if (kept->empty() && gst_tag_list_get_string(raw, tag, &value))
                *kept = value;
            g_free(value);
        }
    }
    gst_tag_list_unref(raw);
}

std::uint64_t BusWatch::dropped() const
{
    std::uint64_t sum = 0;
    for (const auto& [element, n] : dropped_)
        sum += n;
    return sum;
}

} // namespace media
