/*
 * Builds a media graph for one file at a time, takes it down again and passes window, sound, track
 * and timing requests on to it. OpenFile closes what was open, then LoadGraph creates the graph,
 * fills the member pointers, renders the file and picks the unit of positions: frames where
 * supported, else media time in units of 50 ms. FMediaTimeMode keeps that choice and decides how
 * positions are scaled elsewhere in the player. The host window, subtitle size and deinterlacing
 * setting outlive a file and go to the next graph; the notification window must be set again after
 * an open.
 */
#include "VantuPlayer.h"

#include "Log.h"
#include "PlayerCalls.h"
#include "Strings.h"

using namespace engine;

namespace {

void ShowHostText(HWND host, const std::string& text)
{
    // The host may already be gone while its form is being destroyed; both
    // calls then do nothing.
    SetWindowText(host, text);
    // Marks the whole client area for repainting without erasing the background first.
    InvalidateRect(host, nullptr, false);
}

// A duration the framework cannot tell yet counts as 0: keeping the previous
// file's value would give this file a length that belongs to another.
std::int64_t ReadDuration(IMediaSeeking& seeking)
{
    std::int64_t duration = 0;
    if (FAILED(seeking.GetDuration(&duration)))
        duration = 0;
    return duration;
}

} // namespace


TVantuPlayer::TVantuPlayer() = default;

TVantuPlayer::~TVantuPlayer()
{
    Close();
}

// ---------------------------------------------------------------------------
// Opening and closing

TResult TVantuPlayer::OpenFile(const std::u16string& AFileName)
{
    // The old graph goes before the new name is stored, because Close clears FFileName.
    Close();
    FFileName = AFileName;
    const TResult r = Asked([this] { return LoadGraph(); });
    if (FAILED(r))
        LogLine(LogArea::Engine, "open failed: " + ResultText(r));
    // A graph that failed to load is not kept half-built: the player is left
    // empty, so nothing can run, seek or capture on it.
    if (FAILED(r))
        Close();
    SetFullScreen(false);
    return r;
}

// Fills the members step by step and returns at the first failure that matters, leaving what it
// has made so far; OpenFile then calls Close to drop it. A name of nothing but blanks is refused
// before a graph exists.
HRESULT TVantuPlayer::LoadGraph()
{
    if (Trim(FFileName).empty())
        return E_FAIL;

    HRESULT r = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, FGraph);
    if (FAILED(r))
        return r;
    r = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, FGrabberFilter);
    if (FAILED(r))
        return r;
    // A grabber filter without the grabber interface still plays; only
    // capture is lost.
    QueryInterface(FGrabberFilter, FGrabber);

    // The grabber joins the graph, and gets its media type below, before RenderFile connects the
    // filters; added later it would not be in the path the frames take.
    r = FGraph->AddFilter(FGrabberFilter, u"GRABBER");
    if (FAILED(r))
        return r;

    if (FGrabber) {
        AM_MEDIA_TYPE mt{};
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = MEDIASUBTYPE_RGB24;
        mt.formattype = FORMAT_VideoInfo;
        r = FGrabber->SetMediaType(&mt);
        if (FAILED(r))
            return r;
        // Buffering keeps a copy of the latest sample for capture, and one-shot mode stays off so
        // that the graph does not stop after the first sample.
        FGrabber->SetBufferSamples(1);
        FGrabber->SetOneShot(0);
    }

    // These results are not checked: an interface the graph lacks leaves its pointer null, and the
    // methods that use the pointer test it first. A file can therefore open without sound control
    // or a video window.
    QueryInterface(FGraph, FControl);
    QueryInterface(FGraph, FVideoWindow);
    QueryInterface(FGraph, FSeeking);
    QueryInterface(FGraph, FAudio);
    QueryInterface(FGraph, FBasicVideo);
    // Subtitles are drawn at the size chosen from the first picture on.
    if (ComPtr<IStreamTiming> timing; SUCCEEDED(QueryInterface(FGraph, timing)))
        timing->put_SubtitleSize(FSubtitleSize);
    QueryInterface(FGraph, FLoop);

    if (ComPtr<IVideoPicture> picture; SUCCEEDED(QueryInterface(FGraph, picture)))
        picture->put_Deinterlace(FDeinterlace ? 1 : 0);

    r = FGraph->RenderFile(FFileName, nullptr);
    if (FAILED(r))
        return r;

    bool formatChosen = false;
    if (FSeeking) {
        // Compared with S_OK because S_FALSE, which means the format is not supported, would pass
        // SUCCEEDED. Frames are tried first, so a file that supports both formats runs in frame
        // time.
        if (FSeeking->IsFormatSupported(TIME_FORMAT_FRAME) == S_OK) {
            // Frame time: the file has video, which goes into the host.
            FSeeking->SetTimeFormat(TIME_FORMAT_FRAME);
            // Read after the format is set, since the framework gives the duration in the format
            // selected at that moment.
            FDuration = ReadDuration(*FSeeking);
            if (FOwnerWindow != 0)
                ShowHostText(FOwnerWindow, FstrVideoLoaded);
            if (FVideoWindow) {
                std::int32_t style = 0;
                FVideoWindow->get_WindowStyle(&style);
                if (FOwnerWindow != 0)
                    FVideoWindow->put_Owner(FOwnerWindow);
                // The bits are added to the style the window already has. WS_CHILD keeps it inside
                // the host, and WS_CLIPSIBLINGS keeps it from drawing over sibling windows.
                FVideoWindow->put_WindowStyle(style | WS_CHILD | WS_CLIPSIBLINGS);
            }
            FMediaTimeMode = false;
            formatChosen = true;
        } else if (FSeeking->IsFormatSupported(TIME_FORMAT_MEDIA_TIME) == S_OK) {
            FSeeking->SetTimeFormat(TIME_FORMAT_MEDIA_TIME);
            // From 100 ns to units of 50 ms, rounded down: 12,300,000 (1.23 s) gives 24 units,
            // which is 1.2 s.
            FDuration = ReadDuration(*FSeeking) / kMediaTimeUnit;
            FMediaTimeMode = true;
            formatChosen = true;
        }
    }
    if (!formatChosen) {
        // Without a time format nothing of the previous file may carry over:
        // its duration and mode would scale this file's positions wrongly.
        FDuration = 0;
        FMediaTimeMode = false;
        LogLine(LogArea::Engine, "opened without a time format");
    } else {
        LogLine(LogArea::Engine, std::string("opened in ") + (FMediaTimeMode ? "media time" : "frame time") +
                                     ", duration " + std::to_string(FDuration) +
                                     (FMediaTimeMode ? " units of 50 ms" : " frames"));
    }
    // This is still RenderFile's own success code, so a caller can tell a partly rendered file
    // from a full one by comparing it with S_OK.
    return r;
}

// Works on an empty or half-built player too, which OpenFile relies on both before loading and
// after a failed load. FOwnerWindow is kept, so the next file appears in the same host.
void TVantuPlayer::Close()
{
    FLoop.reset();
    FLoopA = FLoopB = -1;
    FAudio.reset();
    FBasicVideo.reset();
    FEvents.reset();
    FPlaying = false;
    FFileName.clear();
    FSeeking.reset();
    FGrabber.reset();
    FGrabberFilter.reset();
    // The video window is hidden and taken from its owner while the graph still exists; otherwise
    // it could flash up as a window of its own or go on sending messages to the host.
    if (FVideoWindow) {
        FVideoWindow->put_Visible(OAFALSE);
        FVideoWindow->put_Owner(0);
        FVideoWindow.reset();
    }
    // Releasing the last reference to the graph ends playback; it is not
    // stopped first.
    FControl.reset();
    FGraph.reset();
    if (FOwnerWindow != 0)
        ShowHostText(FOwnerWindow, FstrVideoNotLoaded);
}

// ---------------------------------------------------------------------------
// Volume and balance: the fields hold the last values the framework accepted

void TVantuPlayer::setVolume(std::int32_t v)
{
    // There is no return value: the outcome is read through LastResult. Without an audio interface
    // that is E_FAIL, and Volume goes on giving the earlier value.
    const HRESULT r = FAudio ? FAudio->put_Volume(v) : E_FAIL;
    FLastResult = r;
    if (SUCCEEDED(r))
        FVolume = v;
}

void TVantuPlayer::setBalance(std::int32_t v)
{
    const HRESULT r = FAudio ? FAudio->put_Balance(v) : E_FAIL;
    FLastResult = r;
    if (SUCCEEDED(r))
        FBalance = v;
}

// ---------------------------------------------------------------------------
// Host window and notification

HRESULT TVantuPlayer::SetOwnerWindow(HWND Wnd)
{
    // A window given here is remembered even when no video is open, and LoadGraph hands it to the
    // next one. Zero does not detach the video: it means the host already remembered.
    if (Wnd != 0)
        FOwnerWindow = Wnd;
    else
        Wnd = FOwnerWindow;
    if (!FVideoWindow)
        return E_FAIL;
    return FVideoWindow->put_Owner(Wnd);
}

HRESULT TVantuPlayer::SetVideoRect(const RECT& R)
{
    if (!FVideoWindow || FMediaTimeMode)
        return E_FAIL;
    // The interface takes a width and a height, not the far edges: left 10 and right 330 give a
    // width of 320.
    return FVideoWindow->SetWindowPosition(R.left, R.top, R.right - R.left, R.bottom - R.top);
}

HRESULT TVantuPlayer::SetFullScreen(bool Value)
{
    if (!FVideoWindow)
        return E_FAIL;
    return FVideoWindow->put_FullScreenMode(Value ? OATRUE : OAFALSE);
}

HRESULT TVantuPlayer::SetFullScreenBar(HWND Wnd)
{
    if (!FVideoWindow)
        return E_FAIL;
    return FVideoWindow->put_ControlBar(Wnd);
}

bool TVantuPlayer::FullScreen()
{
    std::int32_t mode = OAFALSE;
    // Tested against OAFALSE rather than OATRUE, so a nonzero value other than -1 also counts as
    // full screen.
    return FVideoWindow && SUCCEEDED(FVideoWindow->get_FullScreenMode(&mode)) && mode != OAFALSE;
}

HRESULT TVantuPlayer::SetNotifyWindow(HWND Wnd, std::uint32_t Msg)
{
    if (!FGraph)
        return E_FAIL;
    // Close drops FEvents and LoadGraph does not fetch it, so GetEvent fails after an open until
    // this method has been called again.
    FEvents.reset();
    const HRESULT r = QueryInterface(FGraph, FEvents);
    if (FAILED(r))
        return r;
    return FEvents->SetNotifyWindow(Wnd, static_cast<std::int32_t>(Msg), 0);
}

// ---------------------------------------------------------------------------
// Tracks

namespace {

// Asks the graph afresh at each call, and the reference ends with the caller's variable, so Close
// has no further pointer to release. The result is null both without a graph and where the graph
// has no track selection.
ComPtr<IStreamSelect> StreamSelectOf(const ComPtr<IGraphBuilder>& Graph)
{
    ComPtr<IStreamSelect> select;
    if (Graph)
        QueryInterface(Graph, select);
    return select;
}

} // namespace

std::int32_t TVantuPlayer::TrackCount(TrackKind Kind)
{
    std::int32_t count = 0;
    if (auto select = StreamSelectOf(FGraph); !select || FAILED(select->GetTrackCount(Kind, &count)))
        return 0;
    return count;
}

std::string TVantuPlayer::TrackLabel(TrackKind Kind, std::int32_t Index)
{
    std::string label;
    if (auto select = StreamSelectOf(FGraph); !select || FAILED(select->GetTrackLabel(Kind, Index, &label)))
        return {};
    return label;
}

std::int32_t TVantuPlayer::CurrentTrack(TrackKind Kind)
{
    std::int32_t index = -1;
    // A failure gives -1, the same value that stands for no subtitle track in SelectTrack.
    if (auto select = StreamSelectOf(FGraph); !select || FAILED(select->GetCurrentTrack(Kind, &index)))
        return -1;
    return index;
}

void TVantuPlayer::SetDeinterlace(bool On)
{
    // Stored even without a graph; LoadGraph applies it to the next file before rendering.
    FDeinterlace = On;
    if (ComPtr<IVideoPicture> picture; FGraph && SUCCEEDED(QueryInterface(FGraph, picture)))
        picture->put_Deinterlace(On ? 1 : 0);
}

std::vector<std::uint8_t> TVantuPlayer::CoverImage()
{
    std::vector<std::uint8_t> image;
    if (ComPtr<IVideoPicture> picture; FGraph && SUCCEEDED(QueryInterface(FGraph, picture)))
        picture->GetCover(&image);
    return image;
}

TResult TVantuPlayer::SelectTrack(TrackKind Kind, std::int32_t Index)
{
    auto select = StreamSelectOf(FGraph);
    if (!select)
        return E_FAIL;
    return Asked([&] { return select->SelectTrack(Kind, Index); });
}

// ---------------------------------------------------------------------------
// Sound and subtitles in step

namespace {

ComPtr<IStreamTiming> StreamTimingOf(const ComPtr<IGraphBuilder>& Graph)
{
    ComPtr<IStreamTiming> timing;
    if (Graph)
        QueryInterface(Graph, timing);
    return timing;
}

// Tells apart two reasons for a null timing interface, so the user reads whether a file is missing
// or the open one cannot be adjusted.
TResult NoTiming(const ComPtr<IGraphBuilder>& Graph)
{
    return Graph ? TResult(E_NOINTERFACE, "This graph cannot move sound or subtitles.")
                 : TResult(E_FAIL, "No file is open.");
}

} // namespace

std::int32_t TVantuPlayer::AudioDelay()
{
    std::int32_t ms = 0;
    if (auto timing = StreamTimingOf(FGraph); !timing || FAILED(timing->get_AudioDelay(&ms)))
        return 0;
    return ms;
}

TResult TVantuPlayer::SetAudioDelay(std::int32_t Ms)
{
    auto timing = StreamTimingOf(FGraph);
    if (!timing)
        return NoTiming(FGraph);
    // The delay is not kept in the player: AudioDelay reads it back from the graph, so it ends
    // with the graph.
    return Asked([&] { return timing->put_AudioDelay(Ms); });
}

std::int32_t TVantuPlayer::SubtitleDelay()
{
    std::int32_t ms = 0;
    if (auto timing = StreamTimingOf(FGraph); !timing || FAILED(timing->get_SubtitleDelay(&ms)))
        return 0;
    return ms;
}

TResult TVantuPlayer::SetSubtitleDelay(std::int32_t Ms)
{
    auto timing = StreamTimingOf(FGraph);
    if (!timing)
        return NoTiming(FGraph);
    return Asked([&] { return timing->put_SubtitleDelay(Ms); });
}

TResult TVantuPlayer::SetSubtitleSize(std::int32_t Percent)
{
    // Checked before anything is stored, because FSubtitleSize also goes to files opened later: 40
    // is refused and the former size stays.
    if (Percent < IStreamTiming::kMinSubtitleSize || Percent > IStreamTiming::kMaxSubtitleSize)
        return TResult(E_INVALIDARG, "Subtitles are drawn at 50 to 300 %.");
    FSubtitleSize = Percent;
    // Without a file the size waits for the next one.
    auto timing = StreamTimingOf(FGraph);
    // An open graph without stream timing also answers S_OK, as the size has been stored.
    if (!timing)
        return S_OK;
    return Asked([&] { return timing->put_SubtitleSize(Percent); });
}
