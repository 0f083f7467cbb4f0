#pragma once
// One open file as a GStreamer pipeline: playbin with our video output and
// sound chain. It builds and prerolls, changes state, seeks and steps
// exactly, and every wait on it is bounded. It knows nothing of the graph's
// interfaces or the player's units; the filter graph decides what to ask.
//
// GUI thread only; streaming threads reach out only through the bus watch,
// the frame slot and the grabber's store. The calls into GStreamer that can
// wait without bound (state changes, seeks, steps, track switches) run on
// the pipeline's command thread; the GUI thread waits for them within its
// bounds only.
#include "BusWatch.h"
#include "CommandThread.h"
#include "MediaErrors.h"
#include "MediaInterfaces.h"
#include "KeyStart.h"
#include "Loop.h"
#include "SeekSkip.h"
#include "StatedLength.h"
#include "StreamInfo.h"
#include "SubtitleLook.h"
#include "VideoOutput.h"
#include "VideoStreams.h"

#include <QSize>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace media {

class Pipeline : private BusWatch::Owner {
public:
    // Bounds of the waits. Normal preroll takes 10-300 ms, an exact seek at
    // most about a second (decoding from the previous key frame), a step a
    // few milliseconds.
    static constexpr int kPrerollTimeoutMs = 10000;
    static constexpr int kSeekTimeoutMs = 5000;
    static constexpr int kStepTimeoutMs = 2000;
    static constexpr int kStateTimeoutMs = 2000;
    // How long closing waits for the pipeline to shut down before it is
    // left to shut down by itself. Normally it takes 5-60 ms; after a seek
    // made while paused from playing faster than normal, playbin's
    // subtitle selector holds it until its next cue is due (measured: 1.9 s
    // at twice the speed).
    static constexpr int kCloseTimeoutMs = 300;

    struct Outputs {
        std::shared_ptr<FrameSlot> frames;  // where the video window takes frames
        std::shared_ptr<FrameStore> grabber; // may be null
        std::shared_ptr<EventQueue> events;  // graph events for the window
        int subtitlePercent = kSubtitleSizeBase; // the size subtitles are drawn at from the first picture
        bool deinterlace = true;             // interlaced pictures deinterlaced on screen
    };

    // A length to read in place of the one the file states (see
    // StatedLength.h); none by default.
    struct Restated {
        StatedLength field;
        std::int64_t ns = -1;
    };

    // Builds the pipeline for the local file path (checked already) and
    // prerolls it paused, decoding the video stream videoStream only (see
    // VideoStreams.h). On failure out stays empty.
    static Failure Open(const std::string& path, const Outputs& outputs, std::unique_ptr<Pipeline>& out,
                        const Restated& restated, int videoStream = 0);
    static Failure Open(const std::string& path, const Outputs& outputs, std::unique_ptr<Pipeline>& out)
    {
        return Open(path, outputs, out, Restated{});
    }
    ~Pipeline() override;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    const StreamInfo& info() const { return info_; }

    // Starts playing, waiting up to waitMs for GStreamer to take the
    // request (not for the sinks to run).
    Failure play(int waitMs);
    // Pauses, waiting up to waitMs for the pause to settle: S_FALSE when it
    // is still under way then (the sinks pause as soon as data reaches
    // them).
    Failure pause(int waitMs);
    // Whether a state change (or any call still with the command thread) is
    // under way after waiting up to waitMs.
    bool changing(int waitMs) const;
    // The call into GStreamer that has not returned for the longest, and
    // for how long (ms); none when every call has returned.
    CommandThread::Busy busy() const { return commands_->busy(); }
    // Chooses a sound or subtitle track (index as Tracks.h counts them),
    // waiting up to waitMs: S_FALSE when the switch is still under way.
    // flushSubtitles first releases the subtitle path of a paused pipeline:
    // the caller then seeks, which starts it again.
    Failure selectTrack(TrackKind kind, int index, int waitMs, bool flushSubtitles = false);
    // Subtitles turned off (at the overlay, the track kept for turning on).
    bool subtitlesHidden() const { return subtitlesHidden_; }
    // The end was reached (and not left again by a seek or a step).
    bool ended() const { return bus_->ended(); }
    const std::string& fileTitle() const { return bus_->fileTitle(); }
    const std::string& fileArtist() const { return bus_->fileArtist(); }
    // The chapters of the table of contents the pipeline posted, if any.
    const std::vector<Chapter>& tocChapters() const { return bus_->chapters(); }
    // A network or slow source is filling its buffer: not moving is expected.
    bool buffering() const { return bus_->buffering(); }
    // Takes what the bus says now (GUI thread; Qt's event loop does so too).
    void drainBus() { bus_->drain(); }

    // A flushing, accurate seek to ns at rate; one frame forward from a
    // paused picture. Each waits up to waitMs for the new picture: S_OK once
    // it is in place, S_FALSE while it is still on its way (see moving and
    // poll), or the failure.
    Failure seek(std::int64_t ns, double rate, int waitMs);
    Failure step(int waitMs);
    // A seek or step is still on its way.
    bool moving() const { return change_.has_value(); }
    // GUI thread, now and then while moving: S_OK once the seek or step is
    // done, S_FALSE while it is still within its bound, or the failure that
    // ended it (marked reported when the bus has told the window of it).
    Failure poll();
    // GUI thread: called as the bus tells that the pipeline has completed a
    // change that went on by itself while a seek or step is on its way (it
    // may be that one), so that it is polled then rather than on the next
    // tick.
    void whenSettling(std::function<void()> call) { whenSettling_ = std::move(call); }
    // The picture the video output holds; on a paused pipeline, the one on
    // screen (invalid without video, or when a seek found none).
    VideoOutput::Picture shownPicture() const { return video_->lastPicture(); }
    // The picture that came just before the shown one since the last seek.
    VideoOutput::Picture pictureBefore() const { return video_->pictureBefore(); }

    bool position(std::int64_t& ns) const;
    bool duration(std::int64_t& ns) const;

    // Waits up to waitMs for the volume to be set; it is set later if not.
    void setVolume(double amplitude, int waitMs);
    void setPanorama(float panorama);
    // The sound against the picture (ns; positive: the sound later), set
    // within waitMs or later by itself.
    void setAudioDelay(std::int64_t ns, int waitMs);
    // The subtitles against the picture (ns; positive: later), from the
    // next segment on (a seek brings one), and their size in percent of
    // the overlay's own, from the next picture drawn.
    void setSubtitleDelay(std::int64_t ns);
    void setSubtitleSize(int percent);
    void setDisplaySize(QSize size);
    void setDeinterlace(bool on);
    // The sink's presented frames; the frames dropped anywhere on the video
    // path (decoder or sink), from the QoS messages taken off the bus.
    VideoOutput::Counts counts() const;
    // What exact seeks left undecoded on their way, and whether the decoder
    // is still told to (never once a seek is done).
    SeekSkip::Counts seekSkipCounts() const { return seekSkip_->counts(); }
    bool seekSkipping() const { return seekSkip_->skipping(); }

    // The length read in place of the stated one (none where it was not).
    const Restated& restated() const { return restated_; }
    const VideoStreams& videoStreams() const { return *videoStreams_; }
    // The stretch played over and over, which every seek takes into
    // account (see Loop.h).
    Loop& loop() const { return *loop_; }
    // Whether the file's demuxer takes segment seeks: MPEG-TS's refuses
    // them, and refuses every seek after one.
    bool takesSegmentSeeks() const;

    GstElement* element() const { return playbin_.get(); }
    GstElement* panorama() const { return panorama_.get(); }

private:
    Pipeline() = default;
    Failure build(const std::string& path, const Outputs& outputs, const Restated& restated, int videoStream);
    // Whether the file's demuxer counts stream time the same way in its
    // first segment and after a seek, shifted or not.
    bool keepsTimelineAcrossSeeks() const;
    // playbin's suburi, from a subtitle file of the same base name.
    void useSubtitleBeside(const std::string& path);
    Failure measureRate();
    // The time per frame the margin of an exact seek's skipping is counted
    // in; 0 skips nothing.
    std::int64_t skipFrameNs() const;
    // Asks for state, waiting up to askMs for GStreamer to take the request
    // and up to waitMs in all for the state to settle.
    Failure changeState(GstState state, int askMs, int waitMs);
    // Follows a preroll, seek or step just asked for (the call posted as
    // ticket); it must settle within boundMs, or fail as "<what> within N
    // seconds.".
    void begin(const char* what, int boundMs);
    // Posts the sending of an event (a seek or a step) for the change just
    // begun.
    // Sends the seek change_ describes.
    void sendSeek();
    void sendForChange(GstEvent* event, const char* call);
    // Waits up to waitMs for it: S_OK, S_FALSE or the failure, as for seek.
    Failure settle(int waitMs);
    // BusWatch::Owner
    void busError(const Failure& failure) override;
    void busSuspect(const Failure& failure) override;
    void clockLost() override;
    void asyncDone() override;
    bool queryTime(gboolean (*query)(GstElement*, GstFormat, gint64*), std::int64_t& ns) const;

    // First in, last out: the calls posted to it hold their own references.
    std::unique_ptr<CommandThread> commands_ = std::make_unique<CommandThread>();
    GstRef<GstElement> playbin_;
    GstRef<GstElement> panorama_;
    std::unique_ptr<VideoOutput> video_;
    std::unique_ptr<BusWatch> bus_;
    StreamInfo info_;
    // Shared with the probe on the decoder's input.
    std::shared_ptr<SeekSkip> seekSkip_ = std::make_shared<SeekSkip>();
    std::shared_ptr<KeyStart> keyStart_ = std::make_shared<KeyStart>();
    // Shared with the hook that tells the subtitle overlay as it is plugged in.
    std::shared_ptr<SubtitleLook> subtitleLook_ = std::make_shared<SubtitleLook>();
    std::shared_ptr<VideoStreams> videoStreams_;
    Restated restated_;
    // Shared with the bus's sync handler.
    std::shared_ptr<Loop> loop_ = std::make_shared<Loop>();
    struct Change {
        using Clock = std::chrono::steady_clock;
        const char* what = "";
        int boundMs = 0;
        Clock::time_point until;
        // The call that asks for it, and whether GStreamer refused it (set
        // when the call returns).
        CommandThread::Ticket call = 0;
        std::shared_ptr<std::atomic<bool>> refused = std::make_shared<std::atomic<bool>>(false);
        const char* refusal = "";
        // A seek's target and rate (ns; -1: not a seek), to send it again.
        std::int64_t seekNs = -1;
        double rate = 1.0;
        // An error message: the end of the change.
        std::optional<Failure> error;
        // A failed state change, or an error a bin swallowed: the end of the
        // change unless it settles within a grace period.
        std::optional<Failure> suspect;
        Clock::time_point suspectUntil = Clock::time_point::max();
    };
    std::optional<Change> change_;
    // The last error the bus brought, for a state change that failed.
    std::optional<Failure> busError_;
    bool running_ = false;
    bool subtitlesHidden_ = false; // subtitles off at the overlay
    std::function<void()> whenSettling_;
};

} // namespace media
