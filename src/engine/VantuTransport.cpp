// Transport, position, rate and events.
#include "VantuPlayer.h"

#include "MathErrors.h"
#include "PlayerCalls.h"

#include <algorithm>
#include <cmath>

using namespace engine;

// ---------------------------------------------------------------------------
// Transport

TResult TVantuPlayer::Play()
{
    if (!FControl)
        return E_FAIL;
    // Run may answer S_FALSE while the graph is still changing state; that is a success code, so
    // FPlaying becomes true.
    const TResult r = Asked([this] { return FControl->Run(); });
    FPlaying = SUCCEEDED(r);
    return r;
}

void TVantuPlayer::Pause()
{
    if (!FControl)
        return;
    // FPlaying turns false whatever the graph answers; State is the method that asks the graph
    // itself.
    FControl->Pause();
    FPlaying = false;
}

void TVantuPlayer::Stop()
{
    // Stops and rewinds from any state of a loaded graph, paused included.
    if (!FControl)
        return;
    FControl->Stop();
    // Rewinding comes after the stop, since stopping a graph does not move its position back.
    // FPlaying is cleared even if the seek fails.
    SetPosition(0);
    FPlaying = false;
}

HRESULT TVantuPlayer::GetPosition(std::int64_t& Pos)
{
    if (!FSeeking)
        return E_FAIL;
    const HRESULT r = FSeeking->GetCurrentPosition(&Pos);
    // The division runs whatever the result, so callers start Pos at 0 and use it only on success.
    // It rounds down: 1,240,000 (124 ms) becomes unit 2, which starts at 100 ms.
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
    // Only fills the argument; the NoPositioning flag makes its value irrelevant.
    std::int64_t stop = 0;
    return Asked(
        [&] { return FSeeking->SetPositions(&Pos, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning); });
}

void TVantuPlayer::SeekTo(std::int64_t Pos)
{
    // For callers that take no result: the code is kept for LastResult, the reason text is
    // dropped.
    FLastResult = SetPosition(Pos);
}

TResult TVantuPlayer::SkipBy(std::int64_t Milliseconds)
{
    if (!FSeeking)
        return E_FAIL;
    std::int64_t units = 0;
    if (FMediaTimeMode) {
        // Milliseconds times 10,000 are 100 ns units: 1500 ms is 15,000,000, or 30 units. Less
        // than 50 ms gives 0 units and ends in S_FALSE below.
        units = Milliseconds * 10000 / kMediaTimeUnit;
    } else {
        double frameSeconds = 0.0;
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values, before the division.
        if (!FBasicVideo || FAILED(FBasicVideo->get_AvgTimePerFrame(&frameSeconds)) || !(frameSeconds > 0))
            return E_FAIL;
        // Rounded to the nearest frame: 5000 ms at 0.04 s a frame is 125 frames.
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
    // With 1000 frames, 125 forward from 990 gives 1115 and is held at 999. The outer max keeps a
    // forward skip from moving back when the position is already past the last frame, or when the
    // sum has wrapped.
    if (units > 0 && FDuration > 0)
        target = std::max(now, std::min(target, last));
    // From frame 30, 125 back gives -95 and is held at 0. The min with now keeps a wrapped sum
    // from sending a backward skip forward.
    if (units < 0)
        target = std::max<std::int64_t>(0, std::min(target, now));
    // S_FALSE passes SUCCEEDED, so a caller that wants to know whether anything moved must compare
    // with it.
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

// Move is the wrapping add or subtract the two callers pass in. Unlike SkipBy, nothing is held at
// the start or end here: the target goes to the framework as computed, and the stop position is
// left alone.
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
    // From rate 1.5, an Amount of 0.5 gives 2.0 when added and 0.75 when multiplied, so a factor
    // below 1 slows playback down.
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
    // The reverse of Faster: from 1.5, an Amount of 0.5 gives 1.0 when subtracted and 3.0 when
    // divided. A zero divisor raises instead of sending infinity to the framework.
    const double newRate = Additive ? CheckedSub(rate, Amount) : CheckedDiv(rate, Amount);
    return Asked([&] { return FSeeking->SetRate(newRate); });
}

HRESULT TVantuPlayer::GetEvent(std::int32_t& Code, std::int32_t& Param1, std::int32_t& Param2,
                               std::int32_t TimeoutMs, std::string& Reason)
{
    // The graph says why playback ended as it hands out the event.
    ClearErrorDescription();
    // The description was cleared just before, so text left by an earlier call cannot pass for the
    // reason of this event.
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
    // Locals take the values first, so the caller's variables stay unchanged when no event arrives
    // in time.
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
    // Whatever the parameters pointed to is released here, so the caller may treat Param1 and
    // Param2 as numbers but must not follow them. The result returned is that of this release.
    return FEvents->FreeEventParams(code, param1, param2);
}

HRESULT TVantuPlayer::UpdateDuration()
{
    if (!FSeeking)
        return E_FAIL;
    std::int64_t duration = 0;
    const HRESULT r = FSeeking->GetDuration(&duration);
    // A failed read keeps the known duration, unlike opening a file, where it becomes 0: here the
    // old value still belongs to the same file.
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
    const HRESULT r = overlay->DescribePosition(&Text);
    // LoopSet needs B, so a lone A mark adds nothing to the text.
    if (SUCCEEDED(r) && LoopSet())
        Text += " \u00b7 A-B loop";
    return r;
}

HRESULT TVantuPlayer::DescribeTime(std::int64_t Pos, std::string& Text)
{
    ComPtr<IVideoOverlay> overlay;
    if (!FGraph || FAILED(QueryInterface(FGraph, overlay)))
        return E_FAIL;
    // The overlay expects the framework's own unit: frames pass unchanged, 50 ms units are scaled
    // to 100 ns.
    return overlay->DescribeTime(FMediaTimeMode ? WrappingMul(Pos, kMediaTimeUnit) : Pos, &Text);
}

bool TVantuPlayer::HasVideo() const
{
    // The width itself is not used. A graph can offer the interface without having a picture, so a
    // successful read is what shows there is video.
    std::int32_t width = 0;
    return FBasicVideo && SUCCEEDED(FBasicVideo->get_SourceWidth(&width));
}

OAFilterState TVantuPlayer::State() const
{
    OAFilterState state = State_Stopped;
    // A timeout of 0 asks for the state without waiting for a change in progress to finish.
    if (!FControl || FAILED(FControl->GetState(0, &state)))
        return State_Stopped;
    return state;
}

HRESULT TVantuPlayer::TimeOfUnits(std::int64_t Pos, std::int64_t& Time)
{
    if (!FSeeking)
        return E_FAIL;
    // Media time needs only a multiplication: unit 3 starts at 1,500,000. How long a frame lasts
    // depends on the file, so frame time leaves the conversion to the framework.
    if (FMediaTimeMode) {
        Time = WrappingMul(Pos, kMediaTimeUnit);
        return S_OK;
    }
    return FSeeking->ConvertTimeFormat(&Time, &TIME_FORMAT_MEDIA_TIME, Pos, &TIME_FORMAT_FRAME);
}

HRESULT TVantuPlayer::UnitsAtTime(std::int64_t Time, std::int64_t& Pos)
{
    if (!FSeeking)
        return E_FAIL;
    if (FMediaTimeMode) {
        // Rounds down to the unit that contains the time: 1,240,000 gives 2, and TimeOfUnits turns
        // 2 back into 1,000,000, so the round trip can lose just under 50 ms.
        Pos = Time / kMediaTimeUnit;
        return S_OK;
    }
    return FSeeking->ConvertTimeFormat(&Pos, &TIME_FORMAT_FRAME, Time, &TIME_FORMAT_MEDIA_TIME);
}

HRESULT TVantuPlayer::GetTags(std::string& Title, std::string& Artist)
{
    ComPtr<IVideoOverlay> overlay;
    if (!FGraph || FAILED(QueryInterface(FGraph, overlay)))
        return E_FAIL;
    return overlay->GetTags(&Title, &Artist);
}

HRESULT TVantuPlayer::GetTitle(std::string& Text)
{
    ComPtr<IVideoOverlay> overlay;
    if (!FGraph || FAILED(QueryInterface(FGraph, overlay)))
        return E_FAIL;
    return overlay->GetTitle(&Text);
}
