#include "FilterGraph.h"

#include "ErrorTap.h"
#include "WindowQt.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QString>
#include <QThread>

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace media {

namespace {

// Bounds of every wait on the pipeline. Normal preroll takes 10-300 ms, an
// exact seek at most about a second (decoding from the previous key frame),
// a step a few milliseconds.
constexpr int kPrerollTimeoutMs = 10000;
constexpr int kSeekTimeoutMs = 5000;
constexpr int kStepTimeoutMs = 2000;
constexpr int kStateTimeoutMs = 2000;

// playbin's flags: video, audio and software volume; no subtitles, no
// visualisation. Native video leaves format conversion to our own sink,
// which converts and scales in one step.
constexpr guint kPlayFlags = (1u << 0) | (1u << 1) | (1u << 4) | (1u << 6);

// The style a video window starts with: an overlapped window that clips its
// siblings and children. Kept for the caller; it changes nothing on screen.
constexpr std::int32_t kDefaultWindowStyle = 0x06CF0000;

constexpr std::int64_t kNsPer100ns = 100;

std::string localPath(const std::u16string& file)
{
    return QFile::encodeName(QString::fromStdU16String(file)).toStdString();
}

std::string errorText(const GError* error, const char* fallback)
{
    return error && error->message && *error->message ? error->message : fallback;
}

// A sound file whose length no header states (a constant bit rate mp3
// without a Xing or LAME frame) has no time duration after preroll: the
// parser posts one only after it has read frames for a while. It converts
// bytes to time already, at the mean bit rate of the frames it has read, so
// its conversion of the stream's byte length is its own coming estimate:
// exact at a constant rate, rough at a variable one until more is read.
// Files with video are left alone: their byte length holds the pictures too.
std::int64_t estimateSoundDuration(GstElement* playbin)
{
    gint nVideo = 0, nAudio = 0;
    g_object_get(playbin, "n-video", &nVideo, "n-audio", &nAudio, nullptr);
    if (nVideo != 0 || nAudio != 1)
        return -1;
    gint64 bytes = -1;
    if (!gst_element_query_duration(playbin, GST_FORMAT_BYTES, &bytes) || bytes <= 0)
        return -1;
    // playbin's own conversion reads the bytes as decoded samples.
    std::int64_t ns = -1;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(playbin));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
            auto* element = static_cast<GstElement*>(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(element);
            const char* klass =
                factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
            gint64 value = -1;
            if (klass && strstr(klass, "Parser") && strstr(klass, "Audio") &&
                gst_element_query_convert(element, GST_FORMAT_BYTES, bytes, GST_FORMAT_TIME, &value) && value > 0) {
                ns = value;
                done = true;
            }
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(it);
            break;
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return ns;
}

} // namespace

// Shared with the bus's sync handler, which runs on whatever thread posts a
// message. It only queues graph events; everything else waits for the GUI
// thread.
struct FilterGraph::BusContext {
    std::shared_ptr<EventQueue> events;
    // While RenderFile prerolls, failures are its own result, not events.
    std::atomic<bool> opening{true};
    std::mutex lock;
    std::string lastReason;

    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* self = static_cast<BusContext*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            self->events->push(EC_COMPLETE, S_OK, 0);
            break;
        case GST_MESSAGE_ERROR:
            if (!self->opening) {
                GErrorPtr error;
                gst_message_parse_error(message, GErrorOut(error), nullptr);
                {
                    std::lock_guard guard(self->lock);
                    self->lastReason = errorText(error.get(), "Playback failed.");
                }
                self->events->push(EC_ERRORABORT, CodeOfError(error.get()), 0);
            }
            break;
        case GST_MESSAGE_DURATION_CHANGED:
            // GetDuration asks the pipeline each time; the event tells the
            // window that asking again is worth it.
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

FilterGraph::FilterGraph() : style_(kDefaultWindowStyle) {}

FilterGraph::~FilterGraph()
{
    teardown();
    delete widget_.data();
}

HRESULT FilterGraph::fail(const Failure& failure)
{
    lastError_ = failure.reason;
    SetErrorDescription(failure.reason);
    return failure.code;
}

// ---------------------------------------------------------------------------
// Building

HRESULT FilterGraph::AddFilter(const ComPtr<IBaseFilter>& filter, const std::u16string&)
{
    if (!filter)
        return E_POINTER;
    auto grabber = std::dynamic_pointer_cast<SampleGrabber>(filter);
    if (!grabber)
        return fail({E_NOTIMPL, "Only the sample grabber can be added to this graph."});
    if (grabber_ && grabber_ != grabber)
        return fail({E_NOTIMPL, "The graph already holds a sample grabber."});
    // It joins the video branch when the next file is rendered.
    grabber_ = std::move(grabber);
    return S_OK;
}

GstRef<GstElement> FilterGraph::makeVideoSink()
{
    auto bin = adopt(gst_bin_new("video-output"));
    // Scaling happens first, in the decoder's own format, and colour
    // conversion after it on the small picture: for 1080p shown at 555x233
    // this is cheaper than one combined convert-and-scale step (measured
    // 0.2-0.4 CPU-seconds less over 600 frames).
    auto scale = adopt(gst_element_factory_make("videoscale", nullptr));
    auto convert = adopt(gst_element_factory_make("videoconvert", nullptr));
    fit_ = adopt(gst_element_factory_make("capsfilter", nullptr));
    display_ = adopt(gst_element_factory_make("appsink", nullptr));
    if (!bin || !scale || !convert || !fit_ || !display_)
        return {};

    auto caps = adopt(gst_caps_from_string("video/x-raw,format=BGRx,pixel-aspect-ratio=1/1"));
    g_object_set(fit_.get(), "caps", caps.get(), nullptr);
    // Chroma is taken as it is instead of being resampled to full size
    // first: the picture is rarely larger than the chroma planes, and this
    // halves the converter's work.
    gst_util_set_object_arg(G_OBJECT(convert.get()), "chroma-mode", "none");
    // Behave like a video sink: present on the clock, drop what is hopelessly
    // late and tell upstream about it.
    g_object_set(display_.get(), "sync", TRUE, "qos", TRUE, "max-lateness", gint64(20 * GST_MSECOND),
                 "enable-last-sample", FALSE, "emit-signals", FALSE, nullptr);

    // Our references are not floating: the bin adds its own.
    gst_bin_add_many(GST_BIN(bin.get()), scale.get(), convert.get(), fit_.get(), display_.get(), nullptr);
    if (!gst_element_link_many(scale.get(), convert.get(), fit_.get(), display_.get(), nullptr))
        return {};

    auto target = adopt(gst_element_get_static_pad(scale.get(), "sink"));
    GstPad* ghost = gst_ghost_pad_new("sink", target.get());
    gst_element_add_pad(bin.get(), ghost); // the bin takes the floating pad

    if (grabber_) {
        // The grabber sees every decoded frame at full size, before scaling;
        // it keeps a reference to the latest, nothing more.
        auto* store = new std::shared_ptr<FrameStore>(grabber_->store());
        gst_pad_add_probe(
            ghost, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                auto& target = *static_cast<std::shared_ptr<FrameStore>*>(data);
                if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
                    target->setBuffer(GST_PAD_PROBE_INFO_BUFFER(info));
                } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                           event && GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                    GstCaps* caps = nullptr;
                    gst_event_parse_caps(event, &caps);
                    target->setCaps(caps);
                }
                return GST_PAD_PROBE_OK;
            },
            store, [](gpointer data) { delete static_cast<std::shared_ptr<FrameStore>*>(data); });
    }

    auto* slot = new std::shared_ptr<FrameSlot>(frames_);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
        auto sample = adopt(gst_app_sink_pull_preroll(sink));
        if (sample)
            (*static_cast<std::shared_ptr<FrameSlot>*>(data))->put(sample.get());
        return GST_FLOW_OK;
    };
    callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
        auto sample = adopt(gst_app_sink_pull_sample(sink));
        if (sample)
            (*static_cast<std::shared_ptr<FrameSlot>*>(data))->put(sample.get());
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(display_.get()), &callbacks, slot,
                               [](gpointer data) { delete static_cast<std::shared_ptr<FrameSlot>*>(data); });
    return bin;
}

Failure FilterGraph::makeAudioSink(GstRef<GstElement>& sink)
{
    const char* description = std::getenv("TOVARO_AUDIO_SINK");
    if (!description || !*description) {
        // autoaudiosink falls back to a clocked fake sink when there is no
        // sound device, so playback still runs in real time.
        sink = adopt(gst_element_factory_make("autoaudiosink", nullptr));
        if (!sink)
            return {E_FAIL, "No sound output is available (autoaudiosink is missing)."};
        return {S_OK, {}};
    }
    GErrorPtr error;
    sink = adopt(gst_parse_bin_from_description(description, TRUE, GErrorOut(error)));
    if (!sink || error)
        return {E_INVALIDARG, std::string("The sound output TOVARO_AUDIO_SINK=\"") + description +
                                  "\" cannot be used: " + errorText(error.get(), "it does not parse.")};
    return {S_OK, {}};
}

void FilterGraph::teardown()
{
    if (playbin_)
        gst_element_set_state(playbin_.get(), GST_STATE_NULL);
    busNotifier_.reset();
    if (bus_)
        gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
    bus_.reset();
    busContext_.reset();
    playbin_.reset();
    fit_.reset();
    display_.reset();
    panorama_.reset();
    frames_->take();
    if (grabber_)
        grabber_->store()->reset();
    events_->clear();
    rendered_ = hasVideo_ = hasAudio_ = seekable_ = false;
    aspect_ = 0;
    fpsN_ = 0;
    fpsD_ = 1;
    durationNs_ = -1;
    lastPositionNs_ = 0;
    state_ = UserState::Stopped;
    timeFormat_ = TIME_FORMAT_MEDIA_TIME;
    rate_ = 1.0;
    volume_ = balance_ = 0;
    if (widget_)
        widget_->setHasVideo(false);
}

HRESULT FilterGraph::RenderFile(const std::u16string& file, const char16_t* playList)
{
    if (playList)
        return E_INVALIDARG;
    ClearErrorDescription();
    lastError_.clear();
    // Rendering again replaces the previous file.
    teardown();

    const std::string path = localPath(file);
    if (Failure f = CheckMediaPath(path); FAILED(f.code))
        return fail(f);

    GErrorPtr error;
    GCharPtr uri(gst_filename_to_uri(path.c_str(), GErrorOut(error)));
    if (!uri)
        return fail({E_INVALIDARG, errorText(error.get(), "The file name cannot be turned into a URI.")});

    auto playbin = adopt(gst_element_factory_make("playbin", nullptr));
    if (!playbin)
        return fail({E_FAIL, "GStreamer's playbin is not installed."});

    GstRef<GstElement> audioSink;
    if (Failure f = makeAudioSink(audioSink); FAILED(f.code))
        return fail(f);

    // Pitch stays as it is at any rate (scaletempo); audiopanorama's simple
    // method on stereo is a true balance that leaves the centre untouched.
    GErrorPtr filterError;
    auto audioFilter = adopt(gst_parse_bin_from_description(
        "scaletempo ! audioconvert ! audiopanorama name=balance method=simple", TRUE, GErrorOut(filterError)));
    if (!audioFilter)
        return fail({E_FAIL, errorText(filterError.get(), "The sound filters are missing.")});
    panorama_ = adopt(gst_bin_get_by_name(GST_BIN(audioFilter.get()), "balance"));

    auto videoSink = makeVideoSink();
    if (!videoSink)
        return fail({E_FAIL, "The video output cannot be built (videoscale, videoconvert or appsink is missing)."});

    g_object_set(playbin.get(), "uri", uri.get(), "flags", kPlayFlags, "video-sink", videoSink.get(), "audio-sink",
                 audioSink.get(), "audio-filter", audioFilter.get(), nullptr);
    playbin_ = std::move(playbin);
    TapErrorsOf(playbin_.get());
    g_signal_connect(playbin_.get(), "element-setup", G_CALLBACK(+[](GstElement*, GstElement* element, gpointer) {
        // libav decoding straight into our buffers keeps each frame
        // referenced as a reference picture, so the decoder base class
        // copies every frame (12 MB at 1080p, into fresh memory) to make it
        // writable; decoding into libav's own frames and copying 3 MB into a
        // pooled buffer costs far less (measured: 1080p CPU +60 % against
        // +20 %).
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "direct-rendering")) {
            GstElementFactory* factory = gst_element_get_factory(element);
            if (factory && g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_"))
                g_object_set(element, "direct-rendering", FALSE, nullptr);
        }
    }), nullptr);

    bus_ = adopt(gst_element_get_bus(playbin_.get()));
    busContext_ = std::make_shared<BusContext>();
    busContext_->events = events_;
    // The handler gets its own counted reference to the context, released
    // by the bus when the handler is removed.
    gst_bus_set_sync_handler(
        bus_.get(),
        [](GstBus* bus, GstMessage* message, gpointer data) {
            return BusContext::onMessage(bus, message, static_cast<std::shared_ptr<BusContext>*>(data)->get());
        },
        new std::shared_ptr<BusContext>(busContext_),
        [](gpointer data) { delete static_cast<std::shared_ptr<BusContext>*>(data); });
    if (QCoreApplication::instance()) {
        GPollFD pollFd{};
        gst_bus_get_pollfd(bus_.get(), &pollFd);
        busNotifier_ = std::make_unique<QSocketNotifier>(pollFd.fd, QSocketNotifier::Read);
        QObject::connect(busNotifier_.get(), &QSocketNotifier::activated, [this] { drainBus(); });
    }

    if (Failure f = waitForPreroll(gst_element_set_state(playbin_.get(), GST_STATE_PAUSED)); FAILED(f.code)) {
        teardown();
        return fail(f);
    }
    readStreams();
    if (!hasVideo_ && !hasAudio_) {
        teardown();
        return fail({VFW_E_UNSUPPORTED_STREAM, "The file holds no sound or video that can be played."});
    }
    rendered_ = true;
    busContext_->opening = false;
    // A built graph starts stopped (paused underneath, so that the picture
    // and the position are there as soon as it is asked for them).
    state_ = UserState::Stopped;
    if (VideoWidget* w = ensureWidget()) {
        w->setSourceAspect(aspect_);
        w->setHasVideo(hasVideo_);
        setTargetSize(w->requestedSize());
    }
    return S_OK;
}

Failure FilterGraph::errorFromBus()
{
    while (auto message = adopt(gst_bus_pop(bus_.get()))) {
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
            GErrorPtr error;
            gst_message_parse_error(message.get(), GErrorOut(error), nullptr);
            return {CodeOfError(error.get()), errorText(error.get(), "The file cannot be played.")};
        }
        handleMessage(message.get());
    }
    return {E_FAIL, "The file cannot be played."};
}

Failure FilterGraph::waitForPreroll(GstStateChangeReturn ret)
{
    switch (ret) {
    case GST_STATE_CHANGE_FAILURE:
    case GST_STATE_CHANGE_ASYNC: {
        Failure f = waitSettled(kPrerollTimeoutMs);
        if (f.code == VFW_E_TIMEOUT)
            f.reason = "The file did not open within 10 seconds.";
        return f;
    }
    default:
        return {S_OK, {}};
    }
}

Failure FilterGraph::waitSettled(int timeoutMs)
{
    // The pipeline's own state says when a preroll, a seek or a step is
    // complete: a flushing seek or step makes it lose its state before the
    // event call returns, and it commits once the new frame is prerolled.
    // Unlike ASYNC_DONE on the bus, this cannot be confused with the end of
    // an earlier change. The bus is read alongside for errors.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // A state change that failed, or an error that a bin swallowed, ends the
    // wait only after a grace period: the error message that explains the
    // failure may still be on its way, and a swallowed error may have been
    // a candidate element that was replaced.
    constexpr auto kGrace = std::chrono::milliseconds(1000);
    std::optional<Failure> pending;
    auto pendingUntil = Clock::time_point::max();
    for (;;) {
        const auto now = Clock::now();
        const auto until = std::min(deadline, pendingUntil);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        const GstClockTime slice = GstClockTime(std::clamp<long long>(left, 0, 10)) * GST_MSECOND;
        const GstStateChangeReturn ret = gst_element_get_state(playbin_.get(), nullptr, nullptr, slice);
        while (auto message = adopt(gst_bus_pop(bus_.get()))) {
            if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
                GErrorPtr error;
                gst_message_parse_error(message.get(), GErrorOut(error), nullptr);
                return {CodeOfError(error.get()), errorText(error.get(), "The file cannot be played.")};
            }
            if (const GError* swallowed = TappedError(message.get()); swallowed && !pending) {
                pending = Failure{CodeOfError(swallowed), errorText(swallowed, "The file cannot be played.")};
                pendingUntil = Clock::now() + kGrace;
            }
            handleMessage(message.get());
        }
        if (ret == GST_STATE_CHANGE_SUCCESS || ret == GST_STATE_CHANGE_NO_PREROLL)
            return {S_OK, {}};
        if (ret == GST_STATE_CHANGE_FAILURE && pendingUntil == Clock::time_point::max()) {
            if (!pending)
                pending = Failure{E_FAIL, "The file cannot be played."};
            pendingUntil = Clock::now() + kGrace;
        }
        if (Clock::now() >= pendingUntil)
            return *pending;
        if (Clock::now() >= deadline)
            return {VFW_E_TIMEOUT, "The pipeline did not answer in time."};
    }
}

void FilterGraph::drainBus()
{
    if (!bus_)
        return;
    while (auto message = adopt(gst_bus_pop(bus_.get())))
        handleMessage(message.get());
}

void FilterGraph::handleMessage(GstMessage* message)
{
    // Graph events were queued by the sync handler already; what is left is
    // work that belongs on this thread.
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_CLOCK_LOST:
        // The audio clock went away: a new one is picked by going through
        // PAUSED.
        if (state_ == UserState::Running && playbin_) {
            gst_element_set_state(playbin_.get(), GST_STATE_PAUSED);
            gst_element_set_state(playbin_.get(), GST_STATE_PLAYING);
        }
        break;
    default:
        break;
    }
}

void FilterGraph::readStreams()
{
    gint nVideo = 0, nAudio = 0;
    g_object_get(playbin_.get(), "n-video", &nVideo, "n-audio", &nAudio, nullptr);
    hasAudio_ = nAudio > 0;
    hasVideo_ = false;
    fpsN_ = 0;
    fpsD_ = 1;
    if (nVideo > 0) {
        GstPad* raw = nullptr;
        g_signal_emit_by_name(playbin_.get(), "get-video-pad", 0, &raw);
        auto pad = adopt(raw);
        auto caps = pad ? adopt(gst_pad_get_current_caps(pad.get())) : GstRef<GstCaps>();
        GstVideoInfo info;
        if (caps && gst_video_info_from_caps(&info, caps.get())) {
            hasVideo_ = true;
            // A variable or unknown frame rate (0/1) has no frame time.
            fpsN_ = GST_VIDEO_INFO_FPS_N(&info);
            fpsD_ = GST_VIDEO_INFO_FPS_D(&info) > 0 ? GST_VIDEO_INFO_FPS_D(&info) : 1;
            if (info.height > 0 && info.par_d > 0)
                aspect_ = double(info.width) * info.par_n / (double(info.height) * info.par_d);
        }
    }
    auto query = adopt(gst_query_new_seeking(GST_FORMAT_TIME));
    gboolean seekable = FALSE;
    if (gst_element_query(playbin_.get(), query.get()))
        gst_query_parse_seeking(query.get(), nullptr, &seekable, nullptr, nullptr);
    seekable_ = seekable;
    std::int64_t ns;
    // GetDuration replaces the estimate as soon as the pipeline knows better.
    durationNs_ = queryDuration(ns) ? ns : estimateSoundDuration(playbin_.get());
}

// ---------------------------------------------------------------------------
// Time

bool FilterGraph::queryDuration(std::int64_t& ns)
{
    gint64 value = -1;
    if (!playbin_ || !gst_element_query_duration(playbin_.get(), GST_FORMAT_TIME, &value) || value < 0)
        return false;
    ns = value;
    return true;
}

bool FilterGraph::queryPosition(std::int64_t& ns)
{
    gint64 value = -1;
    if (!playbin_ || !gst_element_query_position(playbin_.get(), GST_FORMAT_TIME, &value) || value < 0)
        return false;
    ns = value;
    return true;
}

// The frame on screen at stream time ns. The small allowance absorbs
// timestamps rounded down to the nanosecond.
std::int64_t FilterGraph::frameOfTime(std::int64_t ns) const
{
    const std::uint64_t allowance = gst_util_uint64_scale(1000000, fpsD_, fpsN_); // 0.001 frame
    return std::int64_t(gst_util_uint64_scale(std::uint64_t(ns) + allowance, fpsN_, std::uint64_t(fpsD_) * GST_SECOND));
}

// Seeking to the exact start of frame N may find frame N-1 still there:
// containers that keep whole milliseconds (WebM, Matroska) start most frames
// a little late at 30000/1001. The middle of the frame is unambiguous.
std::int64_t FilterGraph::middleOfFrame(std::int64_t frame) const
{
    return std::int64_t(gst_util_uint64_scale(2 * std::uint64_t(frame) + 1, std::uint64_t(fpsD_) * GST_SECOND,
                                               2 * std::uint64_t(fpsN_)));
}

std::int64_t FilterGraph::durationFrames()
{
    std::int64_t ns;
    if (!queryDuration(ns))
        ns = durationNs_;
    if (ns < 0)
        return -1;
    return std::int64_t(gst_util_uint64_scale_round(std::uint64_t(ns), fpsN_, std::uint64_t(fpsD_) * GST_SECOND));
}

HRESULT FilterGraph::IsFormatSupported(const GUID& format)
{
    if (format == TIME_FORMAT_FRAME)
        return rendered_ && frameTimeAvailable() && seekable_ ? S_OK : S_FALSE;
    if (format == TIME_FORMAT_MEDIA_TIME)
        return rendered_ && seekable_ ? S_OK : S_FALSE;
    return S_FALSE;
}

HRESULT FilterGraph::SetTimeFormat(const GUID& format)
{
    if (IsFormatSupported(format) != S_OK)
        return E_INVALIDARG;
    timeFormat_ = format;
    return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = timeFormat_;
    return S_OK;
}

HRESULT FilterGraph::GetDuration(std::int64_t* duration)
{
    if (!duration)
        return E_POINTER;
    if (!rendered_)
        return VFW_E_WRONG_STATE;
    // Some files learn their duration only while playing: ask each time.
    std::int64_t ns;
    if (queryDuration(ns))
        durationNs_ = ns;
    if (durationNs_ < 0)
        return fail({E_FAIL, "The duration of the file is not known yet."});
    if (timeFormat_ == TIME_FORMAT_FRAME)
        *duration = durationFrames();
    else
        *duration = durationNs_ / kNsPer100ns;
    return S_OK;
}

HRESULT FilterGraph::GetCurrentPosition(std::int64_t* current)
{
    if (!current)
        return E_POINTER;
    if (!rendered_)
        return VFW_E_WRONG_STATE;
    std::int64_t ns;
    if (queryPosition(ns))
        lastPositionNs_ = ns;
    if (timeFormat_ == TIME_FORMAT_FRAME)
        *current = frameOfTime(lastPositionNs_);
    else
        *current = lastPositionNs_ / kNsPer100ns;
    return S_OK;
}

HRESULT FilterGraph::GetPositions(std::int64_t* current, std::int64_t* stop)
{
    if (current) {
        if (HRESULT hr = GetCurrentPosition(current); FAILED(hr))
            return hr;
    }
    if (stop) {
        if (HRESULT hr = GetDuration(stop); FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT FilterGraph::SetPositions(std::int64_t* current, std::uint32_t currentFlags, std::int64_t*,
                                  std::uint32_t stopFlags)
{
    constexpr std::uint32_t kPositioningMask = 0x3;
    // Playback always runs to the end of the file: a stop position is not
    // offered.
    if ((stopFlags & kPositioningMask) != AM_SEEKING_NoPositioning)
        return E_NOTIMPL;
    const std::uint32_t positioning = currentFlags & kPositioningMask;
    if (positioning == AM_SEEKING_NoPositioning)
        return S_OK;
    if (positioning != AM_SEEKING_AbsolutePositioning)
        return E_NOTIMPL;
    if (!current)
        return E_POINTER;
    if (!rendered_)
        return VFW_E_WRONG_STATE;
    if (!seekable_)
        return fail({E_FAIL, "This file cannot be positioned."});
    if (*current < 0)
        return E_INVALIDARG;

    std::int64_t targetNs;
    if (timeFormat_ == TIME_FORMAT_FRAME) {
        // A frame past the end goes to the last frame, so that a picture
        // stays on screen; the file then ends as soon as it runs.
        std::int64_t frame = *current;
        const std::int64_t total = durationFrames();
        if (total > 0 && frame >= total)
            frame = total - 1;
        // One frame forward from a still picture is a step: it decodes just
        // that frame instead of seeking back to a key frame.
        std::int64_t nowNs;
        if (state_ != UserState::Running && queryPosition(nowNs) && frame == frameOfTime(nowNs) + 1) {
            if (Failure f = stepOneFrame(); SUCCEEDED(f.code)) {
                lastPositionNs_ = middleOfFrame(frame);
                return S_OK;
            }
        }
        targetNs = middleOfFrame(frame);
    } else {
        // A time past the end goes to the end: the middle of the last frame
        // of a video, the very end of a sound.
        targetNs = *current * kNsPer100ns;
        std::int64_t endNs;
        if (!queryDuration(endNs))
            endNs = durationNs_;
        if (endNs >= 0 && targetNs >= endNs) {
            targetNs = endNs;
            if (frameTimeAvailable())
                targetNs = middleOfFrame(std::max<std::int64_t>(0, frameOfTime(endNs) - 1));
        }
    }
    if (Failure f = seekExact(targetNs, rate_); FAILED(f.code))
        return fail(f);
    return S_OK;
}

Failure FilterGraph::seekExact(std::int64_t ns, double rate)
{
    GstEvent* seek = gst_event_new_seek(rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        GST_SEEK_TYPE_SET, ns, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    if (!gst_element_send_event(playbin_.get(), seek)) // takes the event
        return {E_FAIL, "The file refused to be positioned there."};
    lastPositionNs_ = ns;
    Failure f = waitSettled(kSeekTimeoutMs);
    if (f.code == VFW_E_TIMEOUT)
        f.reason = "Positioning took longer than 5 seconds.";
    return f;
}

Failure FilterGraph::stepOneFrame()
{
    // Flushing, not intermediate: the sink drops the frame it holds and
    // prerolls on the next one. Only when the pipeline has settled again
    // (after STEP_DONE) is that frame in place.
    GstEvent* step = gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE);
    if (!gst_element_send_event(playbin_.get(), step))
        return {E_FAIL, "The file refused to step."};
    Failure f = waitSettled(kStepTimeoutMs);
    if (f.code == VFW_E_TIMEOUT)
        f.reason = "Stepping took longer than 2 seconds.";
    return f;
}

HRESULT FilterGraph::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = rate_;
    return S_OK;
}

HRESULT FilterGraph::SetRate(double rate)
{
    // GStreamer asserts on 0 and plays backwards on negative rates; neither
    // is a speed the player offers.
    if (!(rate > 0) || !std::isfinite(rate))
        return fail({E_INVALIDARG, "The playback rate must be a positive number."});
    if (!rendered_)
        return VFW_E_WRONG_STATE;
    if (rate == rate_)
        return S_OK;
    // A flushing seek to where the file is now carries the new rate; it
    // works the same in every container, unlike an instant rate change.
    std::int64_t ns = lastPositionNs_;
    if (queryPosition(ns) && frameTimeAvailable() && state_ != UserState::Running)
        ns = middleOfFrame(frameOfTime(ns));
    if (Failure f = seekExact(ns, rate); FAILED(f.code))
        return fail(f);
    rate_ = rate;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Control

Failure FilterGraph::changeState(GstState state, int waitMs)
{
    const GstStateChangeReturn ret = gst_element_set_state(playbin_.get(), state);
    if (ret == GST_STATE_CHANGE_FAILURE)
        return errorFromBus();
    if (ret == GST_STATE_CHANGE_ASYNC && waitMs > 0)
        gst_element_get_state(playbin_.get(), nullptr, nullptr, GstClockTime(waitMs) * GST_MSECOND);
    return {S_OK, {}};
}

HRESULT FilterGraph::Run()
{
    if (!rendered_)
        return fail({VFW_E_WRONG_STATE, "No file is open."});
    if (grabber_)
        grabber_->store()->setPresentable(true);
    if (Failure f = changeState(GST_STATE_PLAYING, 0); FAILED(f.code))
        return fail(f);
    state_ = UserState::Running;
    return S_OK;
}

HRESULT FilterGraph::Pause()
{
    if (!rendered_)
        return fail({VFW_E_WRONG_STATE, "No file is open."});
    if (grabber_)
        grabber_->store()->setPresentable(true);
    // Waiting for the pause to settle makes the position read next the
    // frame on screen.
    if (Failure f = changeState(GST_STATE_PAUSED, kStateTimeoutMs); FAILED(f.code))
        return fail(f);
    state_ = UserState::Paused;
    return S_OK;
}

HRESULT FilterGraph::Stop()
{
    if (!rendered_)
        return S_OK;
    // Stopped is paused underneath: the picture stays and a later Run goes
    // on from the current position. Releasing the pipeline's resources
    // (READY/NULL) would lose both.
    if (state_ == UserState::Running) {
        if (Failure f = changeState(GST_STATE_PAUSED, kStateTimeoutMs); FAILED(f.code))
            return fail(f);
    }
    state_ = UserState::Stopped;
    return S_OK;
}

HRESULT FilterGraph::GetState(std::int32_t timeoutMs, OAFilterState* state)
{
    if (!state)
        return E_POINTER;
    *state = state_ == UserState::Running ? State_Running
             : state_ == UserState::Paused ? State_Paused
                                           : State_Stopped;
    if (!playbin_)
        return S_OK;
    GstState current, pending;
    const GstClockTime wait = timeoutMs < 0 ? GstClockTime(kStateTimeoutMs) * GST_MSECOND
                                            : GstClockTime(timeoutMs) * GST_MSECOND;
    if (gst_element_get_state(playbin_.get(), &current, &pending, wait) == GST_STATE_CHANGE_ASYNC)
        return VFW_S_STATE_INTERMEDIATE;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Sound

HRESULT FilterGraph::put_Volume(std::int32_t volume)
{
    if (volume < -10000 || volume > 0)
        return E_INVALIDARG;
    if (!rendered_ || !hasAudio_)
        return fail({E_NOTIMPL, "The file has no sound."});
    // Hundredths of a decibel to playbin's linear amplitude factor.
    const double factor = volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0);
    g_object_set(playbin_.get(), "volume", factor, nullptr);
    volume_ = volume;
    return S_OK;
}

HRESULT FilterGraph::get_Volume(std::int32_t* volume)
{
    if (!volume)
        return E_POINTER;
    if (!rendered_ || !hasAudio_)
        return E_NOTIMPL;
    *volume = volume_;
    return S_OK;
}

HRESULT FilterGraph::put_Balance(std::int32_t balance)
{
    if (balance < -10000 || balance > 10000)
        return E_INVALIDARG;
    if (!rendered_ || !hasAudio_ || !panorama_)
        return fail({E_NOTIMPL, "The file has no sound."});
    // The balance attenuates the opposite channel by |balance| hundredths of
    // a decibel; audiopanorama takes the fraction of it that is cut.
    const double cut = 1.0 - std::pow(10.0, -std::abs(balance) / 2000.0);
    const float panorama = static_cast<float>(balance < 0 ? -cut : cut);
    g_object_set(panorama_.get(), "panorama", panorama, nullptr);
    balance_ = balance;
    return S_OK;
}

HRESULT FilterGraph::get_Balance(std::int32_t* balance)
{
    if (!balance)
        return E_POINTER;
    if (!rendered_ || !hasAudio_)
        return E_NOTIMPL;
    *balance = balance_;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Video window

VideoWidget* FilterGraph::ensureWidget()
{
    if (widget_)
        return widget_;
    // Widgets live on the GUI thread; without an application there is no
    // window to show video in.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return nullptr;
    // The widget dies with the graph, or earlier with its owner; a new one
    // then takes over what the file shows.
    widget_ = new VideoWidget(frames_);
    widget_->onTargetSize = [this](QSize size) { setTargetSize(size); };
    widget_->setSourceAspect(aspect_);
    widget_->setHasVideo(hasVideo_);
    return widget_;
}

VideoWidget* FilterGraph::videoWidget() const
{
    return widget_;
}

void FilterGraph::setTargetSize(QSize size)
{
    if (!fit_)
        return;
    // Changing the caps makes the converter renegotiate: the next frame is
    // converted and scaled in one step to exactly the size it is shown at.
    auto caps = adopt(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "pixel-aspect-ratio",
                                          GST_TYPE_FRACTION, 1, 1, nullptr));
    if (!size.isEmpty())
        gst_caps_set_simple(caps.get(), "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(),
                            nullptr);
    g_object_set(fit_.get(), "caps", caps.get(), nullptr);
}

HRESULT FilterGraph::get_WindowStyle(std::int32_t* style)
{
    if (!style)
        return E_POINTER;
    *style = style_;
    return S_OK;
}

HRESULT FilterGraph::put_WindowStyle(std::int32_t style)
{
    style_ = style;
    return S_OK;
}

HRESULT FilterGraph::put_Owner(OAHWND owner)
{
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    QWidget* ownerWidget = nullptr;
    if (owner) {
        ownerWidget = WidgetOf(owner);
        if (!ownerWidget)
            return fail({E_INVALIDARG, "The owner window does not exist."});
    }
    w->setOwner(ownerWidget);
    return S_OK;
}

HRESULT FilterGraph::get_Owner(OAHWND* owner)
{
    if (!owner)
        return E_POINTER;
    *owner = widget_ && widget_->owner() ? HandleOf(widget_->owner()) : 0;
    return S_OK;
}

HRESULT FilterGraph::put_Visible(std::int32_t visible)
{
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    w->setWanted(visible != OAFALSE);
    return S_OK;
}

HRESULT FilterGraph::get_Visible(std::int32_t* visible)
{
    if (!visible)
        return E_POINTER;
    *visible = widget_ && widget_->isVisible() ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT FilterGraph::put_FullScreenMode(std::int32_t mode)
{
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    if (mode == OAFALSE) {
        w->setFullScreen(false);
        return S_OK;
    }
    if (!hasVideo_)
        return fail({VFW_E_NOT_CONNECTED, "There is no video to show full screen."});
    w->setFullScreen(true);
    return S_OK;
}

HRESULT FilterGraph::get_FullScreenMode(std::int32_t* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = widget_ && widget_->fullScreen() ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT FilterGraph::SetWindowPosition(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    if (width < 0 || height < 0)
        return E_INVALIDARG;
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    w->setPlace(QRect(left, top, width, height));
    return S_OK;
}

HRESULT FilterGraph::GetWindowPosition(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                                       std::int32_t* height)
{
    if (!left || !top || !width || !height)
        return E_POINTER;
    const QRect r = widget_ ? widget_->place() : QRect();
    *left = r.x();
    *top = r.y();
    *width = r.width();
    *height = r.height();
    return S_OK;
}

// ---------------------------------------------------------------------------
// Events

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, std::int32_t message, LONG_PTR instanceData)
{
    events_->setNotify(window, static_cast<std::uint32_t>(message), instanceData);
    return S_OK;
}

HRESULT FilterGraph::GetEvent(std::int32_t* code, LONG_PTR* param1, LONG_PTR* param2, std::int32_t timeoutMs)
{
    if (!code || !param1 || !param2)
        return E_POINTER;
    EventQueue::Event event;
    if (!events_->pop(event, timeoutMs))
        return E_ABORT; // nothing queued within the timeout
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    if (event.code == EC_ERRORABORT && busContext_) {
        std::lock_guard guard(busContext_->lock);
        lastError_ = busContext_->lastReason;
        SetErrorDescription(lastError_);
    }
    return S_OK;
}

HRESULT FilterGraph::FreeEventParams(std::int32_t, LONG_PTR, LONG_PTR)
{
    // Event parameters are plain numbers; nothing to release.
    return S_OK;
}

FilterGraph::VideoStats FilterGraph::videoStats() const
{
    VideoStats stats;
    if (display_) {
        GstStructure* raw = nullptr;
        g_object_get(display_.get(), "stats", &raw, nullptr);
        GstStructurePtr s(raw);
        guint64 value = 0;
        if (s && gst_structure_get_uint64(s.get(), "rendered", &value))
            stats.rendered = value;
        if (s && gst_structure_get_uint64(s.get(), "dropped", &value))
            stats.dropped = value;
    }
    stats.superseded = frames_->superseded();
    if (widget_)
        stats.painted = widget_->painted();
    return stats;
}

} // namespace media
