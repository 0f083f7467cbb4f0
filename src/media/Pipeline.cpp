#include "Pipeline.h"

#include "LogQt.h"
#include "Tracks.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace media {

namespace {


// How long a failed state change or an error a bin swallowed may be
// followed by progress before it counts: the explaining error message, or
// the replacement of a failed candidate element, comes within milliseconds.
constexpr auto kSuspectGrace = std::chrono::milliseconds(300);

const char* stateName(GstState state)
{
    return gst_element_state_get_name(state);
}

} // namespace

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

void Pipeline::asyncDone()
{
    if (change_ && whenSettling_)
        whenSettling_();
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
    // Before a loop's end, a segment seek that stops there.
    const Loop::Seek how = loop_->seekTo(change_->seekNs);
    GstEvent* seek = gst_event_new_seek(change_->rate, GST_FORMAT_TIME, how.flags, GST_SEEK_TYPE_SET, change_->seekNs,
                                        GST_SEEK_TYPE_SET, how.stopNs >= 0 ? how.stopNs : GST_CLOCK_TIME_NONE);
    loop_->sent(how, gst_event_get_seqnum(seek), change_->rate);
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

bool Pipeline::takesSegmentSeeks() const
{
    bool takes = true;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(playbin_.get()));
    GValue item = G_VALUE_INIT;
    while (takes && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        takes = !factory || std::strcmp(GST_OBJECT_NAME(factory), "tsdemux") != 0;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return takes;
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

void Pipeline::setAudioDelay(std::int64_t ns, int waitMs)
{
    // playbin's offset is the picture's against the sound: a positive one
    // holds the picture's sink back (measured: +300 ms of it played the
    // sound 300 ms before the picture), a negative one the sound's. playsink
    // takes its own lock for it, which it holds through a state change.
    const auto call = commands_->post("sound delay", [playbin = playbin_, ns] {
        g_object_set(playbin.get(), "av-offset", gint64(-ns), nullptr);
    });
    commands_->wait(call, waitMs);
}

void Pipeline::setSubtitleDelay(std::int64_t ns)
{
    subtitleLook_->delayNs = ns;
}

void Pipeline::setSubtitleSize(int percent)
{
    subtitleLook_->percent = percent;
    ApplySubtitleLook(video_->subtitleOverlay().get(), *subtitleLook_);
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

void Pipeline::setDeinterlace(bool on)
{
    video_->setDeinterlace(on, running_);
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
