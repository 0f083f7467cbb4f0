#include "VantuPlayer.h"

#include "Log.h"
#include "MathErrors.h"
#include "Strings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// One player unit in media time: 50 ms in the framework's 100 ns units.
constexpr std::int64_t kMediaTimeUnit = 500000;

// Signed 64-bit arithmetic that wraps like the hardware instead of being
// undefined on overflow; positions come from the user and are not range
// checked here, the framework refuses what it cannot seek to.
std::int64_t WrappingAdd(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t WrappingSub(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

std::int64_t WrappingMul(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

void ShowHostText(HWND host, const std::string& text)
{
    // The host may already be gone while its form is being destroyed; both
    // calls then do nothing.
    SetWindowText(host, text);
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

// The graph leaves the reason of a failed call for the calling thread, as
// component error objects do: what an earlier call left is cleared before
// the call, and the reason is taken right after it, into the result.
template <class Call>
TResult Asked(Call&& call)
{
    ClearErrorDescription();
    const HRESULT r = call();
    if (SUCCEEDED(r))
        return r;
    TResult result(r, GetErrorDescription());
    ClearErrorDescription();
    return result;
}

// Frees what the connected media type holds however the capture ends.
struct MediaTypeHolder {
    AM_MEDIA_TYPE mt{};
    MediaTypeHolder() = default;
    MediaTypeHolder(const MediaTypeHolder&) = delete;
    MediaTypeHolder& operator=(const MediaTypeHolder&) = delete;
    ~MediaTypeHolder() { FreeMediaType(mt); }
};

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
        FGrabber->SetBufferSamples(1);
        FGrabber->SetOneShot(0);
    }

    QueryInterface(FGraph, FControl);
    QueryInterface(FGraph, FVideoWindow);
    QueryInterface(FGraph, FSeeking);
    QueryInterface(FGraph, FAudio);
    QueryInterface(FGraph, FBasicVideo);

    r = FGraph->RenderFile(FFileName, nullptr);
    if (FAILED(r))
        return r;

    bool formatChosen = false;
    if (FSeeking) {
        if (FSeeking->IsFormatSupported(TIME_FORMAT_FRAME) == S_OK) {
            // Frame time: the file has video, which goes into the host.
            FSeeking->SetTimeFormat(TIME_FORMAT_FRAME);
            FDuration = ReadDuration(*FSeeking);
            if (FOwnerWindow != 0)
                ShowHostText(FOwnerWindow, FstrVideoLoaded);
            if (FVideoWindow) {
                std::int32_t style = 0;
                FVideoWindow->get_WindowStyle(&style);
                if (FOwnerWindow != 0)
                    FVideoWindow->put_Owner(FOwnerWindow);
                FVideoWindow->put_WindowStyle(style | WS_CHILD | WS_CLIPSIBLINGS);
            }
            FMediaTimeMode = false;
            formatChosen = true;
        } else if (FSeeking->IsFormatSupported(TIME_FORMAT_MEDIA_TIME) == S_OK) {
            FSeeking->SetTimeFormat(TIME_FORMAT_MEDIA_TIME);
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
    return r;
}

void TVantuPlayer::Close()
{
    FAudio.reset();
    FBasicVideo.reset();
    FEvents.reset();
    FPlaying = false;
    FFileName.clear();
    FSeeking.reset();
    FGrabber.reset();
    FGrabberFilter.reset();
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
    return FVideoWindow->SetWindowPosition(R.left, R.top, R.right - R.left, R.bottom - R.top);
}

HRESULT TVantuPlayer::SetFullScreen(bool Value)
{
    if (!FVideoWindow)
        return E_FAIL;
    return FVideoWindow->put_FullScreenMode(Value ? OATRUE : OAFALSE);
}

bool TVantuPlayer::FullScreen()
{
    std::int32_t mode = OAFALSE;
    return FVideoWindow && SUCCEEDED(FVideoWindow->get_FullScreenMode(&mode)) && mode != OAFALSE;
}

HRESULT TVantuPlayer::SetNotifyWindow(HWND Wnd, std::uint32_t Msg)
{
    if (!FGraph)
        return E_FAIL;
    FEvents.reset();
    const HRESULT r = QueryInterface(FGraph, FEvents);
    if (FAILED(r))
        return r;
    return FEvents->SetNotifyWindow(Wnd, static_cast<std::int32_t>(Msg), 0);
}

// ---------------------------------------------------------------------------
// Transport

TResult TVantuPlayer::Play()
{
    if (!FControl)
        return E_FAIL;
    const TResult r = Asked([this] { return FControl->Run(); });
    FPlaying = SUCCEEDED(r);
    return r;
}

void TVantuPlayer::Pause()
{
    if (!FControl)
        return;
    FControl->Pause();
    FPlaying = false;
}

void TVantuPlayer::Stop()
{
    // Stops and rewinds from any state of a loaded graph, paused included.
    if (!FControl)
        return;
    FControl->Stop();
    SetPosition(0);
    FPlaying = false;
}

HRESULT TVantuPlayer::GetPosition(std::int64_t& Pos)
{
    if (!FSeeking)
        return E_FAIL;
    const HRESULT r = FSeeking->GetCurrentPosition(&Pos);
    if (FMediaTimeMode)
        Pos /= kMediaTimeUnit;
    return r;
}

TResult TVantuPlayer::SetPosition(std::int64_t Pos)
{
    if (!FSeeking)
        return E_FAIL;
    // The stop position goes with no positioning: the framework does not
    // read it, so it is not read first either (for a file whose length is
    // not known yet that read fails, on every seek).
    if (FMediaTimeMode)
        Pos = WrappingMul(Pos, kMediaTimeUnit);
    std::int64_t stop = 0;
    return Asked(
        [&] { return FSeeking->SetPositions(&Pos, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning); });
}

void TVantuPlayer::SeekTo(std::int64_t Pos)
{
    FLastResult = SetPosition(Pos);
}

TResult TVantuPlayer::SkipBy(std::int64_t Milliseconds)
{
    if (!FSeeking)
        return E_FAIL;
    std::int64_t units = 0;
    if (FMediaTimeMode) {
        units = Milliseconds * 10000 / kMediaTimeUnit;
    } else {
        double frameSeconds = 0.0;
        if (!FBasicVideo || FAILED(FBasicVideo->get_AvgTimePerFrame(&frameSeconds)) || !(frameSeconds > 0))
            return E_FAIL;
        units = static_cast<std::int64_t>(std::llround(double(Milliseconds) / 1000.0 / frameSeconds));
    }
    std::int64_t now = 0;
    const TResult r = Asked([&] { return GetPosition(now); });
    if (FAILED(r))
        return r;
    // The end is the last frame in frame time, the last whole unit in media
    // time; an unknown length (0) holds nothing back.
    const std::int64_t last = FMediaTimeMode ? FDuration : FDuration - 1;
    std::int64_t target = WrappingAdd(now, units);
    if (units > 0 && FDuration > 0)
        target = std::max(now, std::min(target, last));
    if (units < 0)
        target = std::max<std::int64_t>(0, std::min(target, now));
    if (target == now)
        return S_FALSE;
    return SetPosition(target);
}

// Steps are in the framework's own unit of the selected format (a frame, or
// 100 ns in media time), never converted to player units.
TResult TVantuPlayer::StepForward(std::int64_t Amount)
{
    return StepBy(Amount, WrappingAdd);
}

TResult TVantuPlayer::StepBackward(std::int64_t Amount)
{
    return StepBy(Amount, WrappingSub);
}

TResult TVantuPlayer::StepBy(std::int64_t Amount, std::int64_t (*Move)(std::int64_t, std::int64_t))
{
    if (!FSeeking)
        return E_FAIL;
    std::int64_t current = 0;
    std::int64_t stop = 0;
    FSeeking->GetPositions(&current, &stop);
    current = Move(current, Amount);
    return Asked(
        [&] { return FSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning); });
}

// The arithmetic raises before SetRate is reached, so a faulty factor leaves
// the rate as it was.
TResult TVantuPlayer::Faster(bool Additive, double Amount)
{
    if (!FSeeking)
        return E_FAIL;
    double rate = 0.0;
    if (FAILED(FSeeking->GetRate(&rate)))
        return E_FAIL;
    const double newRate = Additive ? CheckedAdd(rate, Amount) : CheckedMul(rate, Amount);
    return Asked([&] { return FSeeking->SetRate(newRate); });
}

TResult TVantuPlayer::Slower(bool Additive, double Amount)
{
    if (!FSeeking)
        return E_FAIL;
    double rate = 0.0;
    if (FAILED(FSeeking->GetRate(&rate)))
        return E_FAIL;
    const double newRate = Additive ? CheckedSub(rate, Amount) : CheckedDiv(rate, Amount);
    return Asked([&] { return FSeeking->SetRate(newRate); });
}

HRESULT TVantuPlayer::GetEvent(std::int32_t& Code, std::int32_t& Param1, std::int32_t& Param2,
                               std::int32_t TimeoutMs, std::string& Reason)
{
    // The graph says why playback ended as it hands out the event.
    ClearErrorDescription();
    const HRESULT r = GetEvent(Code, Param1, Param2, TimeoutMs);
    Reason = r == S_OK && Code == EC_ERRORABORT ? GetErrorDescription() : std::string();
    ClearErrorDescription();
    return r;
}

HRESULT TVantuPlayer::GetEvent(std::int32_t& Code, std::int32_t& Param1, std::int32_t& Param2,
                               std::int32_t TimeoutMs)
{
    if (!FEvents)
        return E_FAIL;
    std::int32_t code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    if (FAILED(FEvents->GetEvent(&code, &param1, &param2, TimeoutMs)))
        return E_FAIL;
    // The caller sees 32-bit parameters; what they point to is released with
    // the full values the framework handed out.
    Code = code;
    Param1 = static_cast<std::int32_t>(param1);
    Param2 = static_cast<std::int32_t>(param2);
    return FEvents->FreeEventParams(code, param1, param2);
}

HRESULT TVantuPlayer::UpdateDuration()
{
    if (!FSeeking)
        return E_FAIL;
    std::int64_t duration = 0;
    const HRESULT r = FSeeking->GetDuration(&duration);
    if (SUCCEEDED(r))
        FDuration = FMediaTimeMode ? duration / kMediaTimeUnit : duration;
    return r;
}

HRESULT TVantuPlayer::GetRate(double& Rate)
{
    if (!FSeeking)
        return E_FAIL;
    return FSeeking->GetRate(&Rate);
}

TResult TVantuPlayer::SetRate(double Rate)
{
    if (!FSeeking)
        return E_FAIL;
    return Asked([&] { return FSeeking->SetRate(Rate); });
}

HRESULT TVantuPlayer::ShowMessage(const std::string& Text, std::int32_t DurationMs)
{
    ComPtr<IVideoOverlay> overlay;
    if (!FGraph || FAILED(QueryInterface(FGraph, overlay)))
        return E_FAIL;
    return overlay->ShowText(Text, DurationMs);
}

HRESULT TVantuPlayer::ShowStatus(const std::string& Text, std::int32_t DurationMs)
{
    ComPtr<IVideoOverlay> overlay;
    if (!FGraph || FAILED(QueryInterface(FGraph, overlay)))
        return E_FAIL;
    return overlay->ShowStatus(Text, DurationMs);
}

HRESULT TVantuPlayer::DescribePosition(std::string& Text)
{
    ComPtr<IVideoOverlay> overlay;
    if (!FGraph || FAILED(QueryInterface(FGraph, overlay)))
        return E_FAIL;
    return overlay->DescribePosition(&Text);
}

HRESULT TVantuPlayer::DescribeTime(std::int64_t Pos, std::string& Text)
{
    ComPtr<IVideoOverlay> overlay;
    if (!FGraph || FAILED(QueryInterface(FGraph, overlay)))
        return E_FAIL;
    return overlay->DescribeTime(FMediaTimeMode ? WrappingMul(Pos, kMediaTimeUnit) : Pos, &Text);
}

HRESULT TVantuPlayer::GetTitle(std::string& Text)
{
    ComPtr<IVideoOverlay> overlay;
    if (!FGraph || FAILED(QueryInterface(FGraph, overlay)))
        return E_FAIL;
    return overlay->GetTitle(&Text);
}

// ---------------------------------------------------------------------------
// Tracks

namespace {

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
    if (auto select = StreamSelectOf(FGraph); !select || FAILED(select->GetCurrentTrack(Kind, &index)))
        return -1;
    return index;
}

TResult TVantuPlayer::SelectTrack(TrackKind Kind, std::int32_t Index)
{
    auto select = StreamSelectOf(FGraph);
    if (!select)
        return E_FAIL;
    return Asked([&] { return select->SelectTrack(Kind, Index); });
}

// ---------------------------------------------------------------------------
// Frame capture

TResult TVantuPlayer::CaptureFrame(const std::string& AFileName)
{
    if (!FGrabber)
        return {E_FAIL, "the file's pictures are not kept for saving."};

    std::int32_t size = 0;
    TResult r = Asked([&] { return FGrabber->GetCurrentBuffer(&size, nullptr); });
    if (FAILED(r))
        return r;
    // No sample buffered yet: nothing to write, and that is no success.
    if (size <= 0)
        return {E_FAIL, "no picture has been decoded yet."};

    // Declared first so that it is released last, after the pixel buffers.
    MediaTypeHolder type;
    TBitmap bitmap;

    r = Asked([&] { return FGrabber->GetConnectedMediaType(&type.mt); });
    if (FAILED(r))
        return r;

    // The format block is the framework's: read only what it really holds.
    if (!type.mt.pbFormat || type.mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return {E_FAIL, "the picture's format is not known."};
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, type.mt.pbFormat, sizeof vih);
    BITMAPINFO bmi{};
    bmi.bmiHeader = vih.bmiHeader;

    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bitmap.SetHandle(dib);
    BITMAPINFOHEADER dibHeader{};
    if (!dib || !bits || !GetDibHeader(dib, &dibHeader))
        return {E_FAIL, "no memory for a bitmap of the picture's size."};

    std::vector<std::uint8_t> sample(static_cast<std::size_t>(size), 0);

    try {
        // The streaming thread may have replaced the sample since the size
        // was read; the copy below stays within both buffers.
        std::int32_t got = size;
        const TResult read = Asked([&] { return FGrabber->GetCurrentBuffer(&got, sample.data()); });
        // A refused read leaves only zeros: a black picture is not the
        // frame, so nothing is written.
        if (FAILED(read))
            return read;

        const std::size_t count = std::min<std::size_t>(
            {static_cast<std::size_t>(type.mt.lSampleSize), sample.size(), dibHeader.biSizeImage});
        std::memcpy(bits, sample.data(), count);

        const TResult saved = Asked([&] { return bitmap.SaveToNewFile(AFileName); });
        if (saved.Code == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS))
            return saved;
        if (FAILED(saved))
            return {E_FAIL, saved.Reason};
    } catch (const std::exception& e) {
        return {E_FAIL, std::string("the picture could not be written: ") + e.what()};
    }
    return r;
}
