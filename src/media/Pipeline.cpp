#include "Pipeline.h"

#include "ErrorTap.h"
#include "StepBack.h"
#include "LogQt.h"
#include "Tracks.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace media {

namespace {

// How long a failed state change or an error a bin swallowed may be
// followed by progress before it counts: the explaining error message, or
// the replacement of a failed candidate element, comes within milliseconds.
constexpr auto kSuspectGrace = std::chrono::milliseconds(300);

// playbin's flags: video, audio, subtitles drawn into the picture, and
// software volume; no visualisation. Not native video: with it playbin
// cannot link its subtitle overlay at all (GStreamer 1.22). Its own
// conversion before our output passes pictures through untouched, since our
// output takes any format and scales and converts to the size shown itself.
constexpr guint kPlayFlags = (1u << 0) | (1u << 1) | kPlayFlagText | (1u << 4);

const char* stateName(GstState state)
{
    return gst_element_state_get_name(state);
}

Failure makeAudioSink(GstRef<GstElement>& sink)
{
    const char* description = std::getenv("TOVARO_AUDIO_SINK");
    if (!description || !*description) {
        // autoaudiosink falls back to a clocked fake sink when there is no
        // sound device, so playback still runs in real time.
        sink = adopt(gst_element_factory_make("autoaudiosink", nullptr));
        if (!sink)
            return {E_FAIL, "No sound output is available (autoaudiosink is missing)."};
        return {};
    }
    GErrorPtr error;
    sink = adopt(gst_parse_bin_from_description(description, TRUE, GErrorOut(error)));
    if (!sink || error)
        return {E_INVALIDARG, std::string("The sound output TOVARO_AUDIO_SINK=\"") + description +
                                  "\" cannot be used: " +
                                  (error && error->message ? error->message : "it does not parse.")};
    return {};
}

// Runs on the streaming thread that plugs a new element in.
void onElementSetup(GstElement*, GstElement* element, gpointer data)
{
    // Captures are taken before the subtitle is drawn in.
    if (GstElementFactory* factory = gst_element_get_factory(element);
        factory && g_str_equal(GST_OBJECT_NAME(factory), "subtitleoverlay"))
        static_cast<VideoOutput*>(data)->grabAhead(element);
    if (GstElementFactory* factory = gst_element_get_factory(element);
        factory && g_str_equal(GST_OBJECT_NAME(factory), "subparse"))
        KeepSubtitleSegments(element);
    // libav decoding straight into our buffers keeps each frame referenced
    // as a reference picture, so the decoder base class copies every frame
    // (12 MB at 1080p, into fresh memory) to make it writable; decoding into
    // libav's own frames and copying 3 MB into a pooled buffer costs far
    // less (measured: 1080p CPU +60 % against +20 %).
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "direct-rendering")) {
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_"))
            g_object_set(element, "direct-rendering", FALSE, nullptr);
    }
}

// Runs on the streaming thread that plugs a new element in.
void onDecoderSetup(GstElement*, GstElement* element, gpointer data)
{
    SeekSkip::Watch(*static_cast<std::shared_ptr<SeekSkip>*>(data), element);
}

void onDemuxerSetup(GstElement*, GstElement* element, gpointer data)
{
    KeyStart::Watch(*static_cast<std::shared_ptr<KeyStart>*>(data), element);
}

// On the thread that sets the source up, before it reads.
void onSourceSetup(GstElement*, GstElement* source, gpointer data)
{
    const auto& restated = *static_cast<const Pipeline::Restated*>(data);
    RestateLength(source, restated.field, restated.ns);
}

} // namespace

Failure Pipeline::Open(const std::string& path, const Outputs& outputs, std::unique_ptr<Pipeline>& out,
                       const Restated& restated)
{
    out.reset();
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<Pipeline> pipeline(new Pipeline);
    Failure f = pipeline->build(path, outputs, restated);
    if (FAILED(f.code)) {
        LogFailure(qPrintable(QStringLiteral("open failed after %1 ms:").arg(timer.elapsed())), f);
        return f;
    }
    qCDebug(lcMedia).noquote() << "opened in" << timer.elapsed() << "ms:" << QString::fromStdString(pipeline->info_.describe());
    out = std::move(pipeline);
    return f;
}

Failure Pipeline::build(const std::string& path, const Outputs& outputs, const Restated& restated)
{
    GErrorPtr error;
    GCharPtr uri(gst_filename_to_uri(path.c_str(), GErrorOut(error)));
    if (!uri)
        return FailureOfError(error.get(), nullptr, "The file name cannot be turned into a URI.");
    qCDebug(lcMedia).noquote() << "opening" << uri.get();

    auto playbin = adopt(gst_element_factory_make("playbin", nullptr));
    if (!playbin)
        return {E_FAIL, "GStreamer's playbin is not installed."};

    GstRef<GstElement> audioSink;
    if (Failure f = makeAudioSink(audioSink); FAILED(f.code))
        return f;

    // Pitch stays as it is at any rate (scaletempo); audiopanorama's simple
    // method on stereo is a true balance that leaves the centre untouched.
    GErrorPtr filterError;
    auto audioFilter = adopt(gst_parse_bin_from_description(
        "scaletempo ! audioconvert ! audiopanorama name=balance method=simple", TRUE, GErrorOut(filterError)));
    if (!audioFilter)
        return FailureOfError(filterError.get(), nullptr, "The sound filters are missing.");
    panorama_ = adopt(gst_bin_get_by_name(GST_BIN(audioFilter.get()), "balance"));

    video_ = VideoOutput::Create(outputs.frames, outputs.grabber);
    if (!video_)
        return {E_FAIL, "The video output cannot be built (videoscale, videoconvert, videoflip or appsink is missing)."};

    g_object_set(playbin.get(), "uri", uri.get(), "flags", kPlayFlags, "video-sink", video_->bin(), "audio-sink",
                 audioSink.get(), "audio-filter", audioFilter.get(), nullptr);
    playbin_ = std::move(playbin);
    TapErrorsOf(playbin_.get());
    g_signal_connect(playbin_.get(), "element-setup", G_CALLBACK(onElementSetup), video_.get());
    g_signal_connect_data(
        playbin_.get(), "element-setup", G_CALLBACK(onDecoderSetup), new std::shared_ptr<SeekSkip>(seekSkip_),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<SeekSkip>*>(data); }, GConnectFlags(0));
    g_signal_connect_data(
        playbin_.get(), "element-setup", G_CALLBACK(onDemuxerSetup), new std::shared_ptr<KeyStart>(keyStart_),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<KeyStart>*>(data); }, GConnectFlags(0));
    if (restated.field.found() && restated.ns > 0)
        g_signal_connect_data(
            playbin_.get(), "source-setup", G_CALLBACK(onSourceSetup), new Restated(restated),
            [](gpointer data, GClosure*) { delete static_cast<Restated*>(data); }, GConnectFlags(0));
    useSubtitleBeside(path);
    bus_ = std::make_unique<BusWatch>(playbin_.get(), video_->bin(), outputs.events, static_cast<BusWatch::Owner&>(*this));

    begin("The file did not open", kPrerollTimeoutMs);
    change_->call = commands_->post("open", [playbin = playbin_] {
        // A failure here is explained by the error message that comes with
        // it, which settle() waits for.
        gst_element_set_state(playbin.get(), GST_STATE_PAUSED);
    });
    if (Failure f = settle(kPrerollTimeoutMs); FAILED(f.code))
        return f;
    info_ = ReadStreamInfo(playbin_.get(), video_->orientation());
    if (!info_.hasVideo && !info_.hasAudio)
        return {VFW_E_UNSUPPORTED_STREAM, "The file holds no sound or video that can be played."};
    // Some demuxers (Matroska's) start a file's first segment at its first
    // timestamp but count its stream time from 0, and after any seek count
    // both from the same 0: the same picture would read 23 or 80 ms earlier
    // before the first seek than after it. Seeking to the start at once
    // gives the file the timeline every later seek keeps.
    if (info_.hasVideo && info_.seekable && video_->streamTimeShifted() && !keepsTimelineAcrossSeeks()) {
        qCDebug(lcMedia) << "stream time shifted from the first timestamps: seeking to the start";
        if (Failure f = seek(0, 1.0, kSeekTimeoutMs); FAILED(f.code))
            return f;
    }
    // Prerolled from the start, the picture held is the first one.
    if (const VideoOutput::Picture first = shownPicture(); info_.hasVideo && first.valid())
        info_.videoStartNs = first.pts;
    if (info_.hasVideo && !info_.rate.valid() && info_.seekable) {
        if (Failure f = measureRate(); FAILED(f.code))
            return f;
    }
    bus_->setOpening(false);
    return {};
}

bool Pipeline::keepsTimelineAcrossSeeks() const
{
    // MP4 (an edit list) and MPEG-TS (the first timestamp) shift stream time
    // against their timestamps in every segment, the first and each after
    // a seek alike: nothing to put right, and the seek would cost an open
    // 40-55 ms at 1080p.
    bool keeps = false;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(playbin_.get()));
    GValue item = G_VALUE_INIT;
    for (bool more = true; more;) {
        switch (gst_iterator_next(elements, &item)) {
        case GST_ITERATOR_OK:
            if (GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item))))
                keeps = keeps || g_str_equal(GST_OBJECT_NAME(factory), "qtdemux") ||
                        g_str_equal(GST_OBJECT_NAME(factory), "tsdemux");
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            keeps = false;
            gst_iterator_resync(elements);
            break;
        default:
            more = false;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return keeps;
}

void Pipeline::useSubtitleBeside(const std::string& path)
{
    const std::string subtitle = SubtitleBeside(path);
    if (subtitle.empty())
        return;
    GErrorPtr error;
    GCharPtr uri(gst_filename_to_uri(subtitle.c_str(), GErrorOut(error)));
    // A subtitle that cannot be named is no reason to refuse the video.
    if (!uri) {
        qCDebug(lcMedia).noquote() << "subtitle beside it cannot be named:" << QString::fromStdString(subtitle);
        return;
    }
    qCDebug(lcMedia).noquote() << "subtitle beside it:" << uri.get();
    g_object_set(playbin_.get(), "suburi", uri.get(), nullptr);
}

Failure Pipeline::measureRate()
{
    // Video that states no rate (recorders that stamp each picture as it
    // comes write none) is counted at the rate its first pictures keep.
    // Their start times are read by stepping from the first picture, one
    // decoded picture at a time, and the pipeline then goes back to the
    // start: a bounded number of decodes, in presentation order, whatever
    // the container and codec. Queues before the decoder fill at their own
    // pace, so what passes them at preroll is not a count to rely on.
    constexpr int kPictures = 16;
    QElapsedTimer timer;
    timer.start();
    class Stepping : public Stepper {
    public:
        explicit Stepping(Pipeline& pipeline) : pipeline_(pipeline) {}
        Failure seek(std::int64_t ns) override { return pipeline_.seek(ns, 1.0, kSeekTimeoutMs); }
        Failure step() override { return pipeline_.step(kStepTimeoutMs); }
        Picture shown() const override { return pipeline_.shownPicture(); }
        bool timeLeft() const override { return true; }

    private:
        Pipeline& pipeline_;
    } stepping(*this);
    std::vector<std::int64_t> starts;
    for (const Picture& picture : ReadPictures(stepping, kPictures - 1, [](const Picture&) { return true; }).pictures)
        starts.push_back(picture.pts);
    info_.rate = NominalRate(starts);
    info_.rateSource = RateSource::Measured;
    if (!info_.rate.valid()) {
        // A single picture: any rate counts it; this one is common.
        info_.rate = {25, 1};
        info_.rateSource = RateSource::Assumed;
    }
    qCDebug(lcMedia) << "rate" << info_.rate.num << "/" << info_.rate.den << "from" << starts.size() << "pictures in"
                     << timer.elapsed() << "ms";
    return seek(0, 1.0, kSeekTimeoutMs);
}

Pipeline::~Pipeline()
{
    if (playbin_) {
        // Nothing is plugged in on the way down; the handlers' data goes
        // with this object.
        g_signal_handlers_disconnect_matched(playbin_.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(&onElementSetup), nullptr);
        g_signal_handlers_disconnect_matched(playbin_.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(&onDecoderSetup), nullptr);
        video_->retire();
        const auto call = commands_->post("close", [playbin = playbin_] {
            QElapsedTimer timer;
            timer.start();
            gst_element_set_state(playbin.get(), GST_STATE_NULL);
            qCDebug(lcMedia) << "shut down in" << timer.elapsed() << "ms";
        });
        // A call that has hung already will not let the close through.
        const CommandThread::Busy busy = commands_->busy();
        const bool hung = busy.what && busy.ms >= kStateTimeoutMs;
        if (!commands_->wait(call, hung ? 0 : kCloseTimeoutMs)) {
            if (hung)
                qCWarning(lcMedia) << "the pipeline is left to shut down by itself: a" << busy.what
                                   << "has not returned for" << busy.ms << "ms";
            else
                qCDebug(lcMedia) << "the pipeline goes on shutting down by itself";
            CommandThread::Abandon(std::move(commands_));
        }
    }
    bus_.reset();
}

void Pipeline::begin(const char* what, int boundMs)
{
    change_.emplace();
    change_->what = what;
    change_->boundMs = boundMs;
    change_->until = Change::Clock::now() + std::chrono::milliseconds(boundMs);
}

Failure Pipeline::settle(int waitMs)
{
    // The pipeline's own state says when a preroll, a seek or a step is
    // complete: a flushing seek or step makes it lose its state before the
    // event call returns, and it commits once the new frame is prerolled.
    // Unlike ASYNC_DONE on the bus, this cannot be confused with the end of
    // an earlier change. The bus is read alongside for errors (BusWatch).
    using Clock = Change::Clock;
    const auto waitUntil = Clock::now() + std::chrono::milliseconds(waitMs);
    auto finish = [this](Failure f) {
        change_.reset();
        seekSkip_->disarm();
        return f;
    };
    while (change_) {
        const auto until = std::min({waitUntil, change_->until, change_->suspectUntil});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        const int sliceMs = int(std::clamp<long long>(left, 0, 10));
        // Until the call that asks for the change has returned, the state
        // the pipeline reports is the one from before it.
        const bool asked = commands_->wait(change_->call, sliceMs);
        GstStateChangeReturn ret = GST_STATE_CHANGE_ASYNC;
        if (asked && !change_->refused->load())
            ret = gst_element_get_state(playbin_.get(), nullptr, nullptr, GstClockTime(sliceMs) * GST_MSECOND);
        bus_->drain();
        if (!change_)
            break;
        if (change_->error)
            return finish(*change_->error);
        if (asked && change_->refused->load())
            return finish({E_FAIL, change_->refusal});
        if (ret == GST_STATE_CHANGE_SUCCESS || ret == GST_STATE_CHANGE_NO_PREROLL) {
            // Decoded from between key frames: the picture is not the
            // frame. Sought again from further back, within the same bound.
            if (change_->seekNs >= 0 && keyStart_->missed() && keyStart_->lengthen()) {
                qCDebug(lcMedia) << "seeking again, reading from" << keyStart_->leadNs() / 1e9 << "s before";
                sendSeek();
                continue;
            }
            return finish({});
        }
        // A state change that failed, or an error that a bin swallowed, ends
        // the change only after a grace period: the error message that
        // explains the failure may still be on its way, and a swallowed
        // error may have been a candidate element that was replaced.
        if (ret == GST_STATE_CHANGE_FAILURE && change_->suspectUntil == Clock::time_point::max()) {
            if (!change_->suspect)
                change_->suspect = Failure{E_FAIL, "The file cannot be played."};
            change_->suspectUntil = Clock::now() + kSuspectGrace;
        }
        const auto now = Clock::now();
        if (now >= change_->suspectUntil)
            return finish(*change_->suspect);
        if (now >= change_->until)
            return finish(TimeoutFailure(change_->what, change_->boundMs));
        if (now >= waitUntil)
            return {S_FALSE, {}};
    }
    return {};
}

Failure Pipeline::poll()
{
    return settle(0);
}

void Pipeline::busError(const Failure& failure)
{
    busError_ = failure;
    if (change_ && !change_->error)
        change_->error = failure;
}

void Pipeline::busSuspect(const Failure& failure)
{
    if (change_ && !change_->suspect) {
        change_->suspect = failure;
        change_->suspectUntil = Change::Clock::now() + kSuspectGrace;
    }
}

void Pipeline::clockLost()
{
    // The audio clock went away: a new one is picked by going through
    // PAUSED.
    if (!running_)
        return;
    qCDebug(lcMedia) << "clock lost; choosing a new one";
    commands_->post("new clock", [playbin = playbin_] {
        gst_element_set_state(playbin.get(), GST_STATE_PAUSED);
        gst_element_set_state(playbin.get(), GST_STATE_PLAYING);
    });
}

Failure Pipeline::changeState(GstState state, int askMs, int waitMs)
{
    QElapsedTimer timer;
    timer.start();
    auto result = std::make_shared<std::atomic<GstStateChangeReturn>>(GST_STATE_CHANGE_ASYNC);
    busError_.reset();
    const auto call = commands_->post("state change", [playbin = playbin_, state, result] {
        result->store(gst_element_set_state(playbin.get(), state));
    });
    if (!commands_->wait(call, askMs)) {
        qCDebug(lcMedia) << "state" << stateName(state) << "still being asked for after" << timer.elapsed() << "ms";
        return {S_FALSE, {}};
    }
    const GstStateChangeReturn ret = result->load();
    waitMs = std::max(0, waitMs - int(timer.elapsed()));
    if (ret == GST_STATE_CHANGE_FAILURE) {
        bus_->drain();
        Failure f = busError_.value_or(Failure{E_FAIL, "The file cannot be played."});
        LogFailure(qPrintable(QStringLiteral("state %1 failed:").arg(stateName(state))), f);
        return f;
    }
    if (ret == GST_STATE_CHANGE_ASYNC &&
        gst_element_get_state(playbin_.get(), nullptr, nullptr, GstClockTime(waitMs) * GST_MSECOND) ==
            GST_STATE_CHANGE_ASYNC) {
        qCDebug(lcMedia) << "state" << stateName(state) << "still under way after" << timer.elapsed() << "ms";
        return {S_FALSE, {}};
    }
    qCDebug(lcMedia) << "state" << stateName(state) << "in" << timer.elapsed() << "ms";
    return {};
}

Failure Pipeline::play(int waitMs)
{
    Failure f = changeState(GST_STATE_PLAYING, waitMs, 0);
    // Asked for, not yet settled: the sinks start as soon as they can.
    if (f.code == S_FALSE)
        f = {};
    if (SUCCEEDED(f.code))
        running_ = true;
    return f;
}

Failure Pipeline::pause(int waitMs)
{
    Failure f = changeState(GST_STATE_PAUSED, waitMs, waitMs);
    if (SUCCEEDED(f.code))
        running_ = false;
    return f;
}

bool Pipeline::changing(int waitMs) const
{
    QElapsedTimer timer;
    timer.start();
    if (!commands_->idle() && !commands_->wait(commands_->post("state check", [] {}), waitMs))
        return true;
    waitMs = std::max(0, waitMs - int(timer.elapsed()));
    GstState current, pending;
    return gst_element_get_state(playbin_.get(), &current, &pending, GstClockTime(waitMs) * GST_MSECOND) ==
           GST_STATE_CHANGE_ASYNC;
}

Failure Pipeline::seek(std::int64_t ns, double rate, int waitMs)
{
    QElapsedTimer timer;
    timer.start();
    bus_->forgetEnd();
    // A new seek replaces one still on its way, and so does its skipping.
    begin("Positioning did not finish", kSeekTimeoutMs);
    change_->refusal = "The file refused to be positioned there.";
    change_->seekNs = ns;
    change_->rate = rate;
    sendSeek();
    Failure f = settle(waitMs);
    qCDebug(lcMedia) << "seek to" << ns / 1e9 << "s at rate" << rate << (f.code == S_FALSE ? "on its way after" : "in")
                     << timer.elapsed() << "ms";
    if (FAILED(f.code))
        LogFailure("seek failed:", f);
    return f;
}

void Pipeline::sendSeek()
{
    // An open end, not the end of the segment before: after playback has
    // run past a length the file states too short, a seek there is not one
    // whose end comes before its start (which GStreamer refuses).
    GstEvent* seek = gst_event_new_seek(change_->rate, GST_FORMAT_TIME,
                                        GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                                        change_->seekNs, GST_SEEK_TYPE_SET, GST_CLOCK_TIME_NONE);
    seekSkip_->arm(gst_event_get_seqnum(seek), skipFrameNs());
    keyStart_->arm(gst_event_get_seqnum(seek));
    sendForChange(seek, "seek");
}

void Pipeline::sendForChange(GstEvent* event, const char* call)
{
    auto owned = adopt(event);
    change_->call = commands_->post(call, [playbin = playbin_, owned, refused = change_->refused]() mutable {
        if (!gst_element_send_event(playbin.get(), owned.release())) { // takes the event
            qCDebug(lcMedia) << "refused:" << GST_EVENT_TYPE_NAME(owned.get());
            refused->store(true);
        }
    });
}

std::int64_t Pipeline::skipFrameNs() const
{
    // Only a rate the stream states counts the frames of the margin before
    // the target; a rate measured or assumed says little of how far apart
    // the pictures are.
    if (!info_.hasVideo || !info_.rate.valid() || info_.rateSource != RateSource::Stated)
        return 0;
    return std::int64_t(gst_util_uint64_scale_ceil(GST_SECOND, guint64(info_.rate.den), guint64(info_.rate.num)));
}

Failure Pipeline::step(int waitMs)
{
    QElapsedTimer timer;
    timer.start();
    // Flushing, not intermediate: the sink drops the frame it holds and
    // prerolls on the next one. Only when the pipeline has settled again
    // (after STEP_DONE) is that frame in place.
    bus_->forgetEnd();
    GstEvent* step = gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE);
    begin("The step did not finish", kStepTimeoutMs);
    change_->refusal = "The file refused to step.";
    sendForChange(step, "step");
    Failure f = settle(waitMs);
    qCDebug(lcMedia) << "step" << (f.code == S_FALSE ? "on its way after" : "in") << timer.elapsed() << "ms";
    if (FAILED(f.code))
        LogFailure("step failed:", f);
    return f;
}

bool Pipeline::position(std::int64_t& ns) const
{
    return queryTime(gst_element_query_position, ns);
}

bool Pipeline::duration(std::int64_t& ns) const
{
    return queryTime(gst_element_query_duration, ns);
}

bool Pipeline::queryTime(gboolean (*query)(GstElement*, GstFormat, gint64*), std::int64_t& ns) const
{
    gint64 value = -1;
    if (!query(playbin_.get(), GST_FORMAT_TIME, &value) || value < 0)
        return false;
    ns = value;
    return true;
}

void Pipeline::setVolume(double amplitude, int waitMs)
{
    // playbin hands the volume on under its sink's lock, which a state
    // change holds.
    const auto call = commands_->post("volume", [playbin = playbin_, amplitude] {
        g_object_set(playbin.get(), "volume", amplitude, nullptr);
    });
    commands_->wait(call, waitMs);
}

void Pipeline::setPanorama(float panorama)
{
    if (panorama_)
        g_object_set(panorama_.get(), "panorama", panorama, nullptr);
}

Failure Pipeline::selectTrack(TrackKind kind, int index, int waitMs, bool flushSubtitles)
{
    QElapsedTimer timer;
    timer.start();
    auto chosen = std::make_shared<std::atomic<bool>>(false);
    // Off, and on again with the track that was on, only silence the
    // overlay and give it its voice back: nothing in the pipeline is
    // switched or flushed, which while paused can deadlock GStreamer's
    // subtitle path. The pipeline's text stream is switched only for
    // another track.
    GstRef<GstElement> overlay = kind == TrackKind::Text ? video_->subtitleOverlay() : GstRef<GstElement>{};
    const bool hiding = overlay && index < 0;
    const bool same = overlay && index >= 0 && subtitlesHidden_ && index == CurrentTrack(playbin_.get(), kind);
    if (overlay)
        subtitlesHidden_ = hiding;
    const auto call = commands_->post("track switch", [playbin = playbin_, overlay, kind, index, chosen,
                                                       flushSubtitles, hiding, same] {
        if (overlay)
            g_object_set(overlay.get(), "silent", hiding ? TRUE : FALSE, nullptr);
        if (hiding || same) {
            chosen->store(true);
            return;
        }
        if (flushSubtitles)
            FlushSubtitlePath(playbin.get());
        chosen->store(SelectTrack(playbin.get(), kind, index));
    });
    if (!commands_->wait(call, waitMs)) {
        qCDebug(lcMedia) << "track switch still under way after" << timer.elapsed() << "ms";
        return {S_FALSE, {}};
    }
    if (!chosen->load())
        return {E_INVALIDARG, "The file has no such track."};
    return {};
}

void Pipeline::setDisplaySize(QSize size)
{
    video_->setDisplaySize(size, running_);
}

VideoOutput::Counts Pipeline::counts() const
{
    VideoOutput::Counts counts = video_->counts();
    // Messages not yet taken off the bus are not in the sum; the sink's own
    // figure is never less than what it reported.
    counts.dropped = std::max(counts.dropped, bus_->dropped());
    return counts;
}

} // namespace media
