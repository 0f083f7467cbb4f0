#include "FilterGraph.h"

#include "FrameTime.h"
#include "LogQt.h"
#include "Tracks.h"

namespace media {

// ---------------------------------------------------------------------------
// Sound

HRESULT FilterGraph::put_Volume(std::int32_t volume)
{
    if (volume < -10000 || volume > 0)
        return E_INVALIDARG;
    if (!rendered() || !info().hasAudio)
        return notOffered("The file has no sound.");
    pipeline_->setVolume(AmplitudeOfVolume(volume), budget().leftMs());
    volume_ = volume;
    return S_OK;
}

HRESULT FilterGraph::get_Volume(std::int32_t* volume)
{
    if (!volume)
        return E_POINTER;
    if (!rendered() || !info().hasAudio)
        return E_NOTIMPL;
    *volume = volume_;
    return S_OK;
}

HRESULT FilterGraph::put_Balance(std::int32_t balance)
{
    if (balance < -10000 || balance > 10000)
        return E_INVALIDARG;
    if (!rendered() || !info().hasAudio || !pipeline_->panorama())
        return notOffered("The file has no sound.");
    pipeline_->setPanorama(PanoramaOfBalance(balance));
    balance_ = balance;
    return S_OK;
}

HRESULT FilterGraph::get_Balance(std::int32_t* balance)
{
    if (!balance)
        return E_POINTER;
    if (!rendered() || !info().hasAudio)
        return E_NOTIMPL;
    *balance = balance_;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Tracks

HRESULT FilterGraph::GetTrackCount(TrackKind kind, std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = !rendered() ? 0 : kind == TrackKind::Video ? pipeline_->videoStreams().count(pipeline()) : TrackCount(pipeline(), kind);
    return S_OK;
}

HRESULT FilterGraph::GetTrackLabel(TrackKind kind, std::int32_t index, std::string* label)
{
    if (!label)
        return E_POINTER;
    if (!rendered())
        return VFW_E_NOT_CONNECTED;
    if (index < 0 || index >= TrackCount(pipeline(), kind))
        return E_INVALIDARG;
    *label = kind == TrackKind::Video ? pipeline_->videoStreams().label(pipeline(), index)
                                      : TrackLabelOf(pipeline(), kind, index);
    return S_OK;
}

HRESULT FilterGraph::GetCurrentTrack(TrackKind kind, std::int32_t* index)
{
    if (!index)
        return E_POINTER;
    if (kind == TrackKind::Audio && pendingAudio_ >= 0)
        *index = pendingAudio_;
    else if (kind == TrackKind::Video)
        *index = rendered() ? pipeline_->videoStreams().current(pipeline()) : -1;
    else
        *index = !rendered() || (kind == TrackKind::Text && pipeline_->subtitlesHidden()) ? -1
                                                                                          : CurrentTrack(pipeline(), kind);
    return S_OK;
}

HRESULT FilterGraph::SelectTrack(TrackKind kind, std::int32_t index)
{
    if (!rendered())
        return fail({VFW_E_NOT_CONNECTED, "No file is open."});
    const std::int32_t count = TrackCount(pipeline(), kind);
    if (index < -1 || index >= count || (index == -1 && kind != TrackKind::Text))
        return fail({E_INVALIDARG, "The file has no such track."});
    qCDebug(lcMedia) << (kind == TrackKind::Audio ? "sound track" : kind == TrackKind::Video ? "video stream" : "subtitle")
                     << index << "chosen";
    if (kind == TrackKind::Video && pipeline_->videoStreams().told(pipeline())) {
        // Only the stream shown has a decoder: another is shown by opening
        // the file again with that one decoded, on the same frame.
        if (index == pipeline_->videoStreams().chosen())
            return S_OK;
        if (Failure f = openAgain(pipeline_->restated(), index); FAILED(f.code))
            return fail(f);
        return S_OK;
    }
    if (kind == TrackKind::Audio && state_ != UserState::Running) {
        // Nothing is heard until playback runs, and switching GStreamer's
        // stream selector while its sound sink holds a paused buffer leaves
        // the old track's thread blocked behind it; the next flushing seek
        // then waits on that thread for ever (the demuxer flushes the old
        // track first, and the selector passes no flush from a track that
        // is not chosen). The switch is made when playback runs.
        pendingAudio_ = index == CurrentTrack(pipeline(), kind) ? -1 : index;
        return S_OK;
    }
    // A still picture keeps the subtitle it was drawn with until another
    // picture is decoded: the same place again draws it anew. The subtitle
    // path is flushed before the switch (see Pipeline::selectTrack), and
    // the seek starts it again.
    const bool redraw = kind == TrackKind::Text && state_ != UserState::Running && info().hasVideo && info().seekable;
    if (Failure f = pipeline_->selectTrack(kind, index, budget().leftMs(), redraw); FAILED(f.code))
        return fail(f);
    return redraw ? redrawStill() : S_OK;
}

HRESULT FilterGraph::redrawStill()
{
    if (state_ == UserState::Running || !info().hasVideo || !info().seekable)
        return S_OK;
    // Where a seek is on its way, to where it goes.
    std::int64_t ns = lastPositionNs_;
    if (updatePosition() && frameTime())
        ns = clock().middleOf(frameAt(lastPositionNs_));
    // Drawn anew even where the seek there is still on its way: its
    // picture may have been drawn with the subtitle as it was.
    if (Failure f = seekExact(ns, rate_, budget(), true); FAILED(f.code))
        return fail(f);
    else
        return asked(f);
}

// ---------------------------------------------------------------------------
// Sound and subtitles in step

HRESULT FilterGraph::put_AudioDelay(std::int32_t ms)
{
    if (ms < -kMaxDelayMs || ms > kMaxDelayMs)
        return fail({E_INVALIDARG, "A delay of more than a minute is not offered."});
    if (!rendered())
        return fail({VFW_E_NOT_CONNECTED, "No file is open."});
    if (!info().hasAudio || !info().hasVideo)
        return notOffered(info().hasAudio ? "The file has no picture to keep the sound in step with." : "The file has no sound.");
    qCDebug(lcMedia) << "sound delay" << ms << "ms";
    pipeline_->setAudioDelay(std::int64_t(ms) * 1'000'000, budget().leftMs());
    audioDelayMs_ = ms;
    return S_OK;
}

HRESULT FilterGraph::get_AudioDelay(std::int32_t* ms)
{
    if (!ms)
        return E_POINTER;
    *ms = audioDelayMs_;
    return S_OK;
}

HRESULT FilterGraph::put_SubtitleDelay(std::int32_t ms)
{
    if (ms < -kMaxDelayMs || ms > kMaxDelayMs)
        return fail({E_INVALIDARG, "A delay of more than a minute is not offered."});
    if (!rendered())
        return fail({VFW_E_NOT_CONNECTED, "No file is open."});
    if (!info().hasVideo || TrackCount(pipeline(), TrackKind::Text) == 0)
        return notOffered("The file has no subtitles.");
    qCDebug(lcMedia) << "subtitle delay" << ms << "ms";
    pipeline_->setSubtitleDelay(std::int64_t(ms) * 1'000'000);
    subtitleDelayMs_ = ms;
    if (state_ != UserState::Running || !info().seekable)
        return redrawStill();
    // The delay moves the subtitles from their next segment on: playing,
    // a seek to where playback stands brings one at once (a cue already
    // drawn would otherwise keep its old time until the next seek).
    updatePosition();
    if (Failure f = seekExact(lastPositionNs_, rate_, budget(), true); FAILED(f.code))
        return fail(f);
    else
        return asked(f);
}

HRESULT FilterGraph::get_SubtitleDelay(std::int32_t* ms)
{
    if (!ms)
        return E_POINTER;
    *ms = subtitleDelayMs_;
    return S_OK;
}

HRESULT FilterGraph::put_SubtitleSize(std::int32_t percent)
{
    if (percent < kMinSubtitleSize || percent > kMaxSubtitleSize)
        return fail({E_INVALIDARG, "Subtitles are drawn at 50 to 300 %."});
    subtitleSize_ = percent;
    // Kept for the files rendered after, with or without one open now.
    if (!rendered() || !info().hasVideo || TrackCount(pipeline(), TrackKind::Text) == 0)
        return S_OK;
    qCDebug(lcMedia) << "subtitle size" << percent << "%";
    pipeline_->setSubtitleSize(percent);
    return redrawStill();
}

HRESULT FilterGraph::get_SubtitleSize(std::int32_t* percent)
{
    if (!percent)
        return E_POINTER;
    *percent = subtitleSize_;
    return S_OK;
}

} // namespace media
