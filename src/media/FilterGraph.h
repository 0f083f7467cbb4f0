#pragma once
// The filter graph: one object that answers every graph-side interface the
// player uses. It checks arguments, keeps the user's state (stopped, paused,
// running; time format; rate; volume and balance), decides what a position
// means in frames or time, and maps failures to result codes with reasons.
// The pipeline (Pipeline.h) does the real work; the move on its way
// (Move.h), one frame back (StepBack.h) and the stall watch (StallWatch.h)
// are units of their own. Its interfaces are answered in four files:
// FilterGraph.cpp (building, control, events), FilterGraphSeeking.cpp
// (time, positions, steps, rate), FilterGraphVideo.cpp (the video window
// and the texts over it), FilterGraphSound.cpp (volume, balance, tracks, delays and
// the subtitles' size).
//
// Threads: every interface call comes from the GUI thread, which also drains
// the pipeline's bus. Streaming threads only queue graph events (locked) and
// hand frames over to the video window (locked, then posted).
#include "Chapters.h"
#include "DurationScan.h"
#include "EventQueue.h"
#include "FrameTime.h"
#include "MediaErrors.h"
#include "MediaInterfaces.h"
#include "Move.h"
#include "Pipeline.h"
#include "SampleGrabber.h"
#include "StallWatch.h"
#include "VideoWidget.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include <string>

namespace media {

class FilterGraph : public IGraphBuilder,
                    public IMediaControl,
                    public IMediaSeeking,
                    public IBasicAudio,
                    public IBasicVideo,
                    public IVideoWindow,
                    public IMediaEventEx,
                    public IVideoOverlay,
                    public IStreamSelect,
                    public IStreamTiming,
                    public IChapterList,
                    public IMediaLoop,
                    public IVideoPicture {
public:
    // How long one call may keep the window waiting on the pipeline, all its
    // waits together. A seek or step that takes longer goes on by itself;
    // its failure, should it fail, arrives as a graph event.
    static constexpr int kAnswerMs = 400;

    explicit FilterGraph(int answerMs = kAnswerMs);
    ~FilterGraph() override;
    FilterGraph(const FilterGraph&) = delete;
    FilterGraph& operator=(const FilterGraph&) = delete;

    // IGraphBuilder
    HRESULT AddFilter(const ComPtr<IBaseFilter>& filter, const std::u16string& name) override;
    HRESULT RenderFile(const std::u16string& file, const char16_t* playList) override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(std::int32_t timeoutMs, OAFilterState* state) override;

    // IMediaSeeking
    HRESULT IsFormatSupported(const GUID& format) override;
    HRESULT SetTimeFormat(const GUID& format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT GetDuration(std::int64_t* duration) override;
    HRESULT GetCurrentPosition(std::int64_t* current) override;
    HRESULT GetPositions(std::int64_t* current, std::int64_t* stop) override;
    HRESULT SetPositions(std::int64_t* current, std::uint32_t currentFlags, std::int64_t* stop,
                         std::uint32_t stopFlags) override;
    HRESULT GetRate(double* rate) override;
    HRESULT SetRate(double rate) override;
    HRESULT ConvertTimeFormat(std::int64_t* target, const GUID* targetFormat, std::int64_t source,
                              const GUID* sourceFormat) override;

    // IBasicAudio
    HRESULT put_Volume(std::int32_t volume) override;
    HRESULT get_Volume(std::int32_t* volume) override;
    HRESULT put_Balance(std::int32_t balance) override;
    HRESULT get_Balance(std::int32_t* balance) override;

    // IBasicVideo
    HRESULT get_AvgTimePerFrame(double* seconds) override;
    HRESULT get_SourceWidth(std::int32_t* width) override;

    // IVideoWindow
    HRESULT get_WindowStyle(std::int32_t* style) override;
    HRESULT put_WindowStyle(std::int32_t style) override;
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Owner(OAHWND* owner) override;
    HRESULT put_ControlBar(OAHWND bar) override;
    HRESULT put_Visible(std::int32_t visible) override;
    HRESULT get_Visible(std::int32_t* visible) override;
    HRESULT put_FullScreenMode(std::int32_t mode) override;
    HRESULT get_FullScreenMode(std::int32_t* mode) override;
    HRESULT SetWindowPosition(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;
    HRESULT GetWindowPosition(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                              std::int32_t* height) override;

    // IMediaEventEx
    HRESULT SetNotifyWindow(OAHWND window, std::int32_t message, LONG_PTR instanceData) override;
    HRESULT GetEvent(std::int32_t* code, LONG_PTR* param1, LONG_PTR* param2, std::int32_t timeoutMs) override;
    HRESULT FreeEventParams(std::int32_t code, LONG_PTR param1, LONG_PTR param2) override;

    // IVideoOverlay
    HRESULT ShowText(const std::string& text, std::int32_t durationMs) override;
    HRESULT ShowStatus(const std::string& text, std::int32_t durationMs) override;
    HRESULT DescribePosition(std::string* text) override;
    HRESULT DescribeTime(std::int64_t position, std::string* text) override;
    HRESULT GetTitle(std::string* text) override;
    HRESULT GetTags(std::string* title, std::string* artist) override;

    // IStreamSelect
    HRESULT GetTrackCount(TrackKind kind, std::int32_t* count) override;
    HRESULT GetTrackLabel(TrackKind kind, std::int32_t index, std::string* label) override;
    HRESULT GetCurrentTrack(TrackKind kind, std::int32_t* index) override;
    HRESULT SelectTrack(TrackKind kind, std::int32_t index) override;

    // IStreamTiming
    HRESULT put_AudioDelay(std::int32_t ms) override;
    HRESULT get_AudioDelay(std::int32_t* ms) override;
    HRESULT put_SubtitleDelay(std::int32_t ms) override;
    HRESULT get_SubtitleDelay(std::int32_t* ms) override;
    HRESULT put_SubtitleSize(std::int32_t percent) override;
    HRESULT get_SubtitleSize(std::int32_t* percent) override;
    // IChapterList (FilterGraphChapters.cpp)
    HRESULT GetChapterCount(std::int32_t* count) override;
    HRESULT GetChapter(std::int32_t index, std::int64_t* start, std::string* title) override;
    // IMediaLoop (FilterGraphLoop.cpp)
    HRESULT SetLoop(std::int64_t start, std::int64_t stop) override;
    HRESULT ClearLoop() override;
    HRESULT GetLoop(std::int64_t* start, std::int64_t* stop) override;
    // IVideoPicture
    HRESULT put_Deinterlace(std::int32_t on) override;
    HRESULT get_Deinterlace(std::int32_t* on) override;
    HRESULT GetCover(std::vector<std::uint8_t>* image) override;

    // Inspection, for tests and measurements.
    GstElement* pipeline() const { return pipeline_ ? pipeline_->element() : nullptr; }
    GstElement* panorama() const { return pipeline_ ? pipeline_->panorama() : nullptr; }
    VideoWidget* videoWidget() const;
    // The readable reason of the last failure of an operation on this graph.
    std::string lastError() const { return lastError_; }
    struct VideoStats {
        std::uint64_t rendered = 0;   // frames the sink presented
        std::uint64_t dropped = 0;    // frames dropped late, by the decoder or the sink
        std::uint64_t superseded = 0; // frames replaced before the window took them
        std::uint64_t painted = 0;    // paints of the video window
        // Exact seeks that left pictures nothing refers to undecoded on
        // their way to the target, and those pictures.
        std::uint64_t seeksSkipping = 0;
        std::uint64_t skippable = 0;
        bool skipping = false; // the decoder is told to skip now
    };
    VideoStats videoStats() const;
    // The serial of the last seek or step asked for: its EC_MOVE_SETTLED
    // carries it, or a later one's does.
    std::uint64_t moveSerial() const { return move_.serial(); }

private:
    enum class UserState { Stopped, Paused, Running };
    class Stepping;

    HRESULT fail(const Failure& failure);
    HRESULT notOffered(const char* reason);
    void teardown();
    bool rendered() const { return pipeline_ != nullptr; }
    const StreamInfo& info() const { return pipeline_->info(); }
    bool frameTime() const { return rendered() && info().frameTime(); }
    Budget budget() const { return Budget(answerMs_); }
    // Frames count from the first picture's start: frame N is the same
    // picture however it is reached.
    FrameClock clock() const { return {info().rate, info().videoStartNs}; }
    // The frame a position is in; a still picture reached by a step counts
    // in the frame it starts in even where its start was rounded down.
    std::int64_t frameAt(std::int64_t ns) const;
    // What the scan found, taken for the length on the GUI thread.
    void takeScan();
    bool knownDuration(std::int64_t& ns);
    std::int64_t durationFrames();
    // Reads where playback stands into lastPositionNs_: false when the
    // pipeline cannot say now (a move on its way), which leaves it as it
    // was.
    bool updatePosition();
    // again: even where a seek to the same place is on its way.
    Failure seekExact(std::int64_t ns, double rate, const Budget& budget, bool again = false);
    Failure stepForward(std::int64_t frame, const Budget& budget);
    // The move the user asked for, followed until it is on screen; rest
    // goes on with a move of several seeks and steps.
    HRESULT asked(const Failure& result, Move::Rest rest = {});
    // A still picture drawn again where it stands, with its subtitle as it
    // now is; S_OK where nothing stands still to be drawn again (playing,
    // a file without video or one that cannot seek).
    HRESULT redrawStill();
    VideoWidget* ensureWidget();
    void watchForStall();
    void setTargetSize(QSize size);
    // The file states a shorter length than the ns it holds, which its
    // demuxer would clamp every seek to: it is opened again with the true
    // length, at the same place and with what the user set.
    void restateLength(std::int64_t ns);
    // The same file opened again, decoding video stream videoStream, at the
    // same place, in the same state and with what the user set; the
    // pipeline before goes only once the new one is in place. A failure to
    // open leaves playback as it was; one after that is reported as an
    // event.
    Failure openAgain(const Pipeline::Restated& restated, int videoStream);

    const int answerMs_;
    // The open file; null when none is.
    std::unique_ptr<Pipeline> pipeline_;
    std::string path_;
    // Counts the files rendered, so that what was found for one is not
    // applied to the next.
    std::uint64_t opened_ = 0;
    // Learns the exact length of a file whose headers do not state it, or
    // state it wrong.
    std::unique_ptr<DurationScan> scan_;
    // What the scan found (ns), -1 until then; written on its thread.
    std::shared_ptr<std::atomic<std::int64_t>> scannedNs_;
    // What it found has been taken for the length (GUI thread).
    bool scanTaken_ = false;
    std::int64_t reportedDurationNs_ = -1; // the length the window last heard of while playing
    // Outlives the pipelines: the video window stays attached to it.
    std::shared_ptr<FrameSlot> frames_ = std::make_shared<FrameSlot>();
    ComPtr<SampleGrabber> grabber_;
    std::shared_ptr<EventQueue> events_ = std::make_shared<EventQueue>();
    Move move_{events_, frames_};

    // The duration as last known: the pipeline may learn it only while
    // playing, and a sound file starts with an estimate.
    std::int64_t durationNs_ = -1;
    // The position last asked for or read, for when the pipeline cannot
    // answer (during a flushing seek).
    std::int64_t lastPositionNs_ = 0;

    UserState state_ = UserState::Stopped;
    // While running, once a second: whether playback still moves.
    QTimer* stallTimer_ = nullptr;
    StallWatch stall_;
    QElapsedTimer sinceCreated_; // the stall watch's clock
    GUID timeFormat_ = TIME_FORMAT_MEDIA_TIME;
    double rate_ = 1.0;
    std::int32_t volume_ = 0;
    std::int32_t balance_ = 0;
    std::int32_t style_;
    bool deinterlace_ = true;
    // A sound track chosen while not playing, switched to when playback
    // runs; -1 when none waits.
    std::int32_t pendingAudio_ = -1;
    // The open file's delays (ms), and the subtitles' size for every file.
    std::int32_t audioDelayMs_ = 0;
    std::int32_t subtitleDelayMs_ = 0;
    std::int32_t subtitleSize_ = kSubtitleSizeBase;
    // The picture on screen was found by a seek, which may have clipped it:
    // the position is where the seek went, not where the picture starts.
    bool sought_ = false;
    QPointer<VideoWidget> widget_;
    std::string lastError_;
    // The chapters the open file's header lists where GStreamer gives none
    // (MP4), read at the first question; unread while empty.
    std::optional<std::vector<Chapter>> headerChapters_;
    const std::vector<Chapter>& chapters();
    // The loop as asked for (in the time format it was asked in), and in
    // stream time, which a pipeline opened again takes over.
    std::int64_t loopStart_ = -1;
    std::int64_t loopStop_ = -1;
    Loop::Span loopSpan_;
};

} // namespace media
