#pragma once
// The player component: owns one media graph, opens and closes files, moves
// through them and captures frames. It speaks only the platform's media and
// window interfaces, so it runs the same against the real framework and
// against fakes.
#include "Dib.h"
#include "MediaInterfaces.h"
#include "Window.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A chapter of the open file: where it starts, in player units (in frame
// time its first frame), and its title (UTF-8, empty where it has none).
struct TChapter {
    std::int64_t Start = 0;
    std::string Title;
};

// What an operation answers: its result code and, where it failed, why, in
// words a user can read (empty when nothing said why). It reads as the code
// itself wherever a code is expected.
struct TResult {
    HRESULT Code = S_OK;
    std::string Reason;

    TResult() = default;
    TResult(HRESULT code, std::string reason = {}) : Code(code), Reason(std::move(reason)) {}
    operator HRESULT() const { return Code; }
};

// A frame as a bitmap holds it: the header (24 bits per pixel, bottom-up
// rows when the height is positive, each padded to 4 bytes) and biSizeImage
// bytes of rows.
struct TFrameCopy {
    BITMAPINFOHEADER Header{};
    std::vector<std::uint8_t> Bits;
};

class TVantuPlayer {
public:
    TVantuPlayer();
    virtual ~TVantuPlayer(); // closes the graph
    TVantuPlayer(const TVantuPlayer&) = delete;
    TVantuPlayer& operator=(const TVantuPlayer&) = delete;

    // Opening and closing.
    TResult OpenFile(const std::u16string& AFileName);
    void Close();

    // Host window and notification.
    HRESULT SetOwnerWindow(HWND Wnd);
    HRESULT SetVideoRect(const RECT& R);
    HRESULT SetFullScreen(bool Value);
    // Whether the video is shown full screen now.
    bool FullScreen();
    // A window of the host's own (its controls) that the video lays over
    // the bottom of the picture in full screen while the pointer is shown;
    // given again for each file opened.
    HRESULT SetFullScreenBar(HWND Wnd);
    HRESULT SetNotifyWindow(HWND Wnd, std::uint32_t Msg);

    // Transport.
    TResult Play();
    void Pause();
    void Stop();
    HRESULT GetPosition(std::int64_t& Pos);
    TResult SetPosition(std::int64_t Pos);
    void SeekTo(std::int64_t Pos);
    // Seeks Milliseconds forward (negative: back) from the position now, in
    // player units: frames at the file's rate in frame time, units of 50 ms
    // in media time; held at the start and at the end. S_FALSE where the
    // position stays as it is (already at that edge).
    TResult SkipBy(std::int64_t Milliseconds);
    TResult StepForward(std::int64_t Amount);
    TResult StepBackward(std::int64_t Amount);
    // A floating-point fault of the rate arithmetic raises EZeroDivide,
    // EOverflow or EInvalidOp (MathErrors.h) before the rate is touched.
    TResult Faster(bool Additive, double Amount);
    TResult Slower(bool Additive, double Amount);
    HRESULT GetEvent(std::int32_t& Code, std::int32_t& Param1, std::int32_t& Param2, std::int32_t TimeoutMs);
    // The same, and for an event that ends playback (EC_ERRORABORT) why it
    // ended, in words; empty for any other.
    HRESULT GetEvent(std::int32_t& Code, std::int32_t& Param1, std::int32_t& Param2, std::int32_t TimeoutMs,
                     std::string& Reason);
    // Reads the duration again, in player units, after the graph has said
    // it changed; E_FAIL without a graph.
    HRESULT UpdateDuration();
    // The rate the graph plays at; E_FAIL without a graph.
    HRESULT GetRate(double& Rate);
    // Plays at Rate (1: normal speed); E_FAIL without a graph.
    TResult SetRate(double Rate);

    // A short text over the video for DurationMs (0: until replaced); fails
    // where there is no video to show it over.
    HRESULT ShowMessage(const std::string& Text, std::int32_t DurationMs);
    // Where playback stands, over the video in a place of its own.
    HRESULT ShowStatus(const std::string& Text, std::int32_t DurationMs);
    // Where playback stands as the user reads it (time / duration, frame).
    HRESULT DescribePosition(std::string& Text);
    // A position in player units (as GetPosition gives) as h:mm:ss.mmm.
    HRESULT DescribeTime(std::int64_t Pos, std::string& Text);
    // Artist and title from the file's tags; empty when it has none.
    HRESULT GetTitle(std::string& Text);
    // The same tags one by one; each empty where the file has none.
    HRESULT GetTags(std::string& Title, std::string& Artist);
    // A position in player units as a time in 100 ns units from the start
    // (a frame: the time it starts at), and a time as the position shown
    // then; E_FAIL without a graph.
    HRESULT TimeOfUnits(std::int64_t Pos, std::int64_t& Time);
    HRESULT UnitsAtTime(std::int64_t Time, std::int64_t& Pos);

    // The open file's sound and subtitle tracks: none without a file.
    // SelectTrack switches while playing; Index -1 turns subtitles off.
    std::int32_t TrackCount(TrackKind Kind);
    std::string TrackLabel(TrackKind Kind, std::int32_t Index);
    std::int32_t CurrentTrack(TrackKind Kind);
    TResult SelectTrack(TrackKind Kind, std::int32_t Index);

    // Sound and subtitles in step with the picture, in milliseconds
    // (positive: later than the picture): the open file's, 0 for each file
    // opened; 0 and E_FAIL without a file.
    std::int32_t AudioDelay();
    TResult SetAudioDelay(std::int32_t Ms);
    std::int32_t SubtitleDelay();
    TResult SetSubtitleDelay(std::int32_t Ms);
    // The size subtitles are drawn at, in percent (IStreamTiming's range),
    // for the open file and every file opened after.
    std::int32_t SubtitleSize() const { return FSubtitleSize; }
    TResult SetSubtitleSize(std::int32_t Percent);
    // The open file's chapters in the order they start: none without a file
    // or where it has none (VantuChapters.cpp).
    std::vector<TChapter> Chapters();
    // The chapter playing at Pos (player units): the last that starts at or
    // before it; -1 before the first, or without chapters.
    static std::int32_t ChapterAt(const std::vector<TChapter>& List, std::int64_t Pos);
    // Where the next chapter key goes from Pos (Forward) and where the
    // previous one goes: the chapter after the one playing; back, the start
    // of the one playing, or the one before it while the one playing began
    // less than Within units ago. -1 where there is none to go to.
    static std::int32_t ChapterToGo(const std::vector<TChapter>& List, std::int64_t Pos, bool Forward,
                                    std::int64_t Within);
    // The same from the position now, Within being kChapterBackSeconds;
    // -1 also where the position cannot be read.
    std::int32_t ChapterToGo(const std::vector<TChapter>& List, bool Forward);
    static constexpr double kChapterBackSeconds = 2.0;
    // The A-B loop: playback repeats the stretch from A to B (player
    // units, B included) for ever; seeks and steps keep it.
    // MarkLoop is what L does, press by press: A at the position now; then
    // B (the two taken in order when the position is before A; refused,
    // with A kept, on A itself); then off.
    enum class TLoopMark { A, Loop, Off };
    struct TLoopStep {
        TLoopMark Mark = TLoopMark::Off;
        std::int64_t A = -1;
        std::int64_t B = -1;
        TResult Result;
    };
    TLoopStep MarkLoop();
    TResult SetLoop(std::int64_t A, std::int64_t B);
    TResult ClearLoop();
    // -1 where not set; B is set only while a loop plays.
    std::int64_t LoopA() const { return FLoopA; }
    std::int64_t LoopB() const { return FLoopB; }
    bool LoopSet() const { return FLoopB >= 0; }
    // Whether interlaced video is deinterlaced on screen: on at first, kept
    // for every file opened after; progressive video is never touched.
    bool Deinterlace() const { return FDeinterlace; }
    void SetDeinterlace(bool On);
    // The open sound file's cover as encoded in it; empty without one.
    std::vector<std::uint8_t> CoverImage();

    // Frame capture.
    TResult CaptureFrame(const std::string& AFileName);
    // The frame CaptureFrame would save, as the bitmap file would hold it
    // (its header, and its pixel rows in memory order), for a picture
    // written in another format. Nothing is handed out (AFrame empty) when
    // the capture would write nothing, with the same result.
    TResult CopyFrame(TFrameCopy& AFrame);

    // Published properties.
    const std::string& strVideoLoaded() const { return FstrVideoLoaded; }
    void setStrVideoLoaded(const std::string& v) { FstrVideoLoaded = v; }
    const std::string& strVideoNotLoaded() const { return FstrVideoNotLoaded; }
    void setStrVideoNotLoaded(const std::string& v) { FstrVideoNotLoaded = v; }
    const std::u16string& FileName() const { return FFileName; }
    void setFileName(const std::u16string& v) { FFileName = v; }
    std::int32_t Volume() const { return FVolume; }
    void setVolume(std::int32_t v);
    std::int32_t Balance() const { return FBalance; }
    void setBalance(std::int32_t v);

    // Public, read-only.
    std::int64_t Duration() const { return FDuration; }
    HRESULT LastResult() const { return FLastResult; }
    bool Playing() const { return FPlaying; }
    bool MediaTimeMode() const { return FMediaTimeMode; }
    // The open file has a picture (a sound file has none).
    bool HasVideo() const;
    // Stopped, paused or running, as the graph is now; State_Stopped
    // without one.
    OAFilterState State() const;

private:
    HRESULT LoadGraph();
    TResult StepBy(std::int64_t Amount, std::int64_t (*Move)(std::int64_t, std::int64_t));

    ComPtr<IGraphBuilder> FGraph;
    ComPtr<IMediaControl> FControl;
    ComPtr<IVideoWindow> FVideoWindow;
    ComPtr<IBaseFilter> FGrabberFilter;
    ComPtr<ISampleGrabber> FGrabber;
    ComPtr<IMediaSeeking> FSeeking;
    ComPtr<IBasicAudio> FAudio;
    ComPtr<IBasicVideo> FBasicVideo;
    ComPtr<IMediaEventEx> FEvents;
    ComPtr<IMediaLoop> FLoop;
    std::int64_t FLoopA = -1;
    std::int64_t FLoopB = -1;
    std::u16string FFileName;
    bool FPlaying = false;
    HWND FOwnerWindow = 0;
    std::int64_t FDuration = 0;
    bool FMediaTimeMode = false;
    std::string FstrVideoLoaded;
    std::string FstrVideoNotLoaded;
    std::int32_t FVolume = 0;
    std::int32_t FBalance = 0;
    std::int32_t FSubtitleSize = 100;
    bool FDeinterlace = true;
    HRESULT FLastResult = S_OK;
};
