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

    // Frame capture.
    TResult CaptureFrame(const std::string& AFileName);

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
    std::u16string FFileName;
    bool FPlaying = false;
    HWND FOwnerWindow = 0;
    std::int64_t FDuration = 0;
    bool FMediaTimeMode = false;
    std::string FstrVideoLoaded;
    std::string FstrVideoNotLoaded;
    std::int32_t FVolume = 0;
    std::int32_t FBalance = 0;
    HRESULT FLastResult = S_OK;
};
