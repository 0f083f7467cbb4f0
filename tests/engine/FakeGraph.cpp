/*
 * Turns calls on the graph and the grabber into text lines for the script's log and answers them
 * from the script's fields. A fake graph is one object built from a part per interface, and
 * MakeFakeGraph picks the set of parts, so a missing interface is one the object really does not
 * implement. The parts and the grabber share one Script by reference and keep no state of their
 * own. A test can therefore change the answers between calls, but the Script must outlive the
 * objects, whose destructors write to it too.
 */
#include "FakeGraph.h"

#include "Strings.h"

#include <algorithm>
#include <cstring>
#include <sstream>

// The entry is the full line with its arguments, the operation the bare key for the lookup:
// "SetRate 2" is logged while the script is asked for "SetRate". One scripted result thus covers a
// call whatever its arguments are.
HRESULT Script::Record(const std::string& entry, const std::string& operation)
{
    // Noted before the lookups, so an onCall handler that changes the results or reasons still
    // affects this very call.
    Note(entry);
    auto it = results.find(operation);
    if (auto why = reasons.find(operation); why != reasons.end())
        SetErrorDescription(why->second);
    // The reason is left before returning, where the caller can fetch it right after the call. It
    // depends only on the reasons map, not on the result.
    return it == results.end() ? S_OK : it->second;
}

// Used directly for what has no result to look up by name, such as creation and release.
void Script::Note(const std::string& entry)
{
    // Logged first, so the handler finds the current call as the last entry of the log.
    log.push_back(entry);
    if (onCall)
        onCall(entry);
}

namespace {

std::string Name(const GUID& g)
{
    if (g == TIME_FORMAT_FRAME)
        return "frame";
    if (g == TIME_FORMAT_MEDIA_TIME)
        return "media";
    if (g == MEDIATYPE_Video)
        return "Video";
    if (g == MEDIASUBTYPE_RGB24)
        return "RGB24";
    if (g == FORMAT_VideoInfo)
        return "VideoInfo";
    if (g == GUID_NULL)
        return "null";
    return "other";
}

// Joins the parts with single blanks: the separator is empty before the first part and a blank
// from then on, so Line("SetLoop", 100, 250) gives "SetLoop 100 250". Doubles take the stream's
// default format, so a rate of 2.0 reads "2".
template <class... T>
std::string Line(const T&... parts)
{
    std::ostringstream out;
    const char* sep = "";
    ((out << sep << parts, sep = " "), ...);
    return out.str();
}

// One part per interface; a fake graph is put together from the parts that
// the script leaves in.
struct Part {
    explicit Part(Script& s) : s(s) {}
    Script& s;
};

struct BuilderPart : Part, IGraphBuilder {
    using Part::Part;
    HRESULT AddFilter(const ComPtr<IBaseFilter>& filter, const std::u16string& name) override
    {
        // The filter is not kept: the grabber's lifetime shows when the
        // player lets go of it.
        return s.Record(Line("AddFilter", filter ? "filter" : "null", Utf16ToUtf8(name)), "AddFilter");
    }
    HRESULT RenderFile(const std::u16string& file, const char16_t* playList) override
    {
        // The brackets make blanks at either end of the name, or an empty name, visible in the
        // log.
        return s.Record(Line("RenderFile", "[" + Utf16ToUtf8(file) + "]", playList ? "list" : "nolist"),
                        "RenderFile");
    }
};

struct ControlPart : Part, IMediaControl {
    using Part::Part;
    HRESULT Run() override { return s.Record("Run", "Run"); }
    HRESULT Pause() override { return s.Record("Pause", "Pause"); }
    HRESULT Stop() override { return s.Record("Stop", "Stop"); }
    HRESULT GetState(std::int32_t, OAFilterState*) override { return s.Record("GetState", "GetState"); }
};

struct SeekingPart : Part, IMediaSeeking {
    using Part::Part;
    HRESULT IsFormatSupported(const GUID& format) override
    {
        // Noted rather than recorded: the answer comes from the two fields, and an entry in the
        // results map has no effect here. Setting frameSupported to S_FALSE is how a test steers
        // the player to media time.
        s.Note(Line("IsFormatSupported", Name(format)));
        if (format == TIME_FORMAT_FRAME)
            return s.frameSupported;
        if (format == TIME_FORMAT_MEDIA_TIME)
            return s.mediaTimeSupported;
        return S_FALSE;
    }
    HRESULT SetTimeFormat(const GUID& format) override
    {
        return s.Record(Line("SetTimeFormat", Name(format)), "SetTimeFormat");
    }
    HRESULT GetTimeFormat(GUID*) override { return s.Record("GetTimeFormat", "GetTimeFormat"); }
    HRESULT GetDuration(std::int64_t* duration) override
    {
        // The duration is written only on success; a scripted failure leaves the caller's variable
        // as it was.
        const HRESULT r = s.Record("GetDuration", "GetDuration");
        if (SUCCEEDED(r))
            *duration = s.duration;
        return r;
    }
    // The position is written before the call is recorded, so it arrives even with a scripted
    // failure, and a change made by onCall during this call shows only in the next one.
    HRESULT GetCurrentPosition(std::int64_t* current) override
    {
        *current = s.position;
        return s.Record("GetCurrentPosition", "GetCurrentPosition");
    }
    HRESULT GetPositions(std::int64_t* current, std::int64_t* stop) override
    {
        *current = s.position;
        *stop = s.stop;
        return s.Record("GetPositions", "GetPositions");
    }
    HRESULT SetPositions(std::int64_t* current, std::uint32_t currentFlags, std::int64_t* stop,
                         std::uint32_t stopFlags) override
    {
        // Both pointers are read for the log and must not be null. The script's position does not
        // move; a test that wants the seek to show sets it itself.
        return s.Record(Line("SetPositions", *current, currentFlags, *stop, stopFlags), "SetPositions");
    }
    HRESULT GetRate(double* rate) override
    {
        *rate = s.rate;
        return s.Record("GetRate", "GetRate");
    }
    HRESULT SetRate(double rate) override
    {
        // A refused rate is still logged, but only an accepted one is kept for GetRate. The test
        // !(rate > 0) catches zero, negative values and NaN alike.
        HRESULT r = s.Record(Line("SetRate", rate), "SetRate");
        // Like the real graph: no standing still, no running backwards.
        if (SUCCEEDED(r) && !(rate > 0))
            r = E_INVALIDARG;
        if (SUCCEEDED(r))
            s.rate = rate;
        return r;
    }
    // Frames at 25 a second, from 0.
    HRESULT ConvertTimeFormat(std::int64_t* target, const GUID* targetFormat, std::int64_t source,
                              const GUID* sourceFormat) override
    {
        // One frame in 100 ns units: 40 ms.
        constexpr std::int64_t kFrame = 400000;
        const HRESULT r = s.Record(Line("ConvertTimeFormat", source), "ConvertTimeFormat");
        if (SUCCEEDED(r)) {
            // A null format, or one other than frames, counts as media time. Equal sides pass the
            // value through; otherwise 10 frames become 4000000, and 4399999 becomes 10, since the
            // division drops the part frame.
            const bool toFrames = targetFormat && *targetFormat == TIME_FORMAT_FRAME;
            const bool fromFrames = sourceFormat && *sourceFormat == TIME_FORMAT_FRAME;
            *target = toFrames == fromFrames ? source : fromFrames ? source * kFrame : source / kFrame;
        }
        return r;
    }
};

struct AudioPart : Part, IBasicAudio {
    using Part::Part;
    HRESULT put_Volume(std::int32_t v) override { return s.Record(Line("put_Volume", v), "put_Volume"); }
    HRESULT get_Volume(std::int32_t*) override { return s.Record("get_Volume", "get_Volume"); }
    HRESULT put_Balance(std::int32_t v) override { return s.Record(Line("put_Balance", v), "put_Balance"); }
    HRESULT get_Balance(std::int32_t*) override { return s.Record("get_Balance", "get_Balance"); }
};

struct BasicVideoPart : Part, IBasicVideo {
    using Part::Part;
    HRESULT get_AvgTimePerFrame(double* seconds) override
    {
        // A scripted failure comes first; only then does a frameSeconds of 0 make the call fail as
        // on a graph without video.
        const HRESULT r = s.Record("get_AvgTimePerFrame", "get_AvgTimePerFrame");
        if (SUCCEEDED(r) && !(s.frameSeconds > 0))
            return VFW_E_NOT_CONNECTED;
        if (SUCCEEDED(r))
            *seconds = s.frameSeconds;
        return r;
    }
    HRESULT get_SourceWidth(std::int32_t* width) override
    {
        // Hangs on frameSeconds as well, so one field takes the whole picture away: no frame time
        // and no width.
        const HRESULT r = s.Record("get_SourceWidth", "get_SourceWidth");
        if (SUCCEEDED(r) && !(s.frameSeconds > 0))
            return VFW_E_NOT_CONNECTED;
        if (SUCCEEDED(r))
            *width = 640;
        return r;
    }
};

struct VideoWindowPart : Part, IVideoWindow {
    using Part::Part;
    HRESULT get_WindowStyle(std::int32_t* style) override
    {
        *style = s.style;
        return s.Record("get_WindowStyle", "get_WindowStyle");
    }
    HRESULT put_WindowStyle(std::int32_t style) override
    {
        // Hex without a prefix keeps style bits readable: 0x00C00000 is logged as "put_WindowStyle
        // c00000".
        std::ostringstream hex;
        hex << std::hex << style;
        return s.Record(Line("put_WindowStyle", hex.str()), "put_WindowStyle");
    }
    HRESULT put_Owner(OAHWND owner) override { return s.Record(Line("put_Owner", owner), "put_Owner"); }
    HRESULT get_Owner(OAHWND*) override { return s.Record("get_Owner", "get_Owner"); }
    HRESULT put_Visible(std::int32_t v) override { return s.Record(Line("put_Visible", v), "put_Visible"); }
    HRESULT get_Visible(std::int32_t*) override { return s.Record("get_Visible", "get_Visible"); }
    HRESULT put_FullScreenMode(std::int32_t m) override
    {
        return s.Record(Line("put_FullScreenMode", m), "put_FullScreenMode");
    }
    HRESULT get_FullScreenMode(std::int32_t*) override { return s.Record("get_FullScreenMode", "get_FullScreenMode"); }
    HRESULT put_ControlBar(OAHWND bar) override { return s.Record(Line("put_ControlBar", bar), "put_ControlBar"); }
    HRESULT SetWindowPosition(std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) override
    {
        return s.Record(Line("SetWindowPosition", l, t, w, h), "SetWindowPosition");
    }
    HRESULT GetWindowPosition(std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*) override
    {
        return s.Record("GetWindowPosition", "GetWindowPosition");
    }
};

struct EventsPart : Part, IMediaEventEx {
    using Part::Part;
    HRESULT SetNotifyWindow(OAHWND window, std::int32_t message, LONG_PTR data) override
    {
        return s.Record(Line("SetNotifyWindow", window, message, data), "SetNotifyWindow");
    }
    HRESULT GetEvent(std::int32_t* code, LONG_PTR* p1, LONG_PTR* p2, std::int32_t timeoutMs) override
    {
        // A scripted failure returns before the queue is touched, so no event is lost. An empty
        // queue answers E_ABORT at once; the timeout is logged but never waited for.
        HRESULT r = s.Record(Line("GetEvent", timeoutMs), "GetEvent");
        if (FAILED(r))
            return r;
        if (s.events.empty())
            return E_ABORT;
        *code = s.events.front().code;
        *p1 = s.events.front().param1;
        *p2 = s.events.front().param2;
        s.events.pop_front();
        return r;
    }
    HRESULT FreeEventParams(std::int32_t code, LONG_PTR p1, LONG_PTR p2) override
    {
        return s.Record(Line("FreeEventParams", code, p1, p2), "FreeEventParams");
    }
};

struct LoopPart : Part, IMediaLoop {
    using Part::Part;
    HRESULT SetLoop(std::int64_t start, std::int64_t stop) override
    {
        return s.Record(Line("SetLoop", start, stop), "SetLoop");
    }
    HRESULT ClearLoop() override { return s.Record("ClearLoop", "ClearLoop"); }
    // Reports -1 for both ends whatever SetLoop was given, since the part only logs the loop and
    // does not keep it.
    HRESULT GetLoop(std::int64_t* start, std::int64_t* stop) override
    {
        *start = *stop = -1;
        return s.Record("GetLoop", "GetLoop");
    }
};

// The builder part is in each variant, and the others are added by the parameter pack. Each part
// gets the same script.
template <class... Parts>
struct FakeGraph final : BuilderPart, Parts... {
    explicit FakeGraph(Script& s) : BuilderPart(s), Parts(s)... {}
    // Logged when the last reference goes, which lets a test check where the release falls among
    // the other calls. The name s exists once per part, so it has to be qualified here.
    ~FakeGraph() override { BuilderPart::s.Note("graph released"); }
};

template <class... Parts>
ComPtr<IUnknown> Make(Script& s)
{
    auto graph = std::make_shared<FakeGraph<Parts...>>(s);
    // Goes through IGraphBuilder because that interface is present in each variant, whatever parts
    // were left out.
    ComPtr<IUnknown> unknown = std::static_pointer_cast<IGraphBuilder>(graph);
    // Kept as a weak reference, so the script does not prolong the graph's life and GraphRefs
    // counts only what others hold.
    s.graph = unknown;
    return unknown;
}

// An empty object to hand out as pUnk; the script watches it to see whether the receiver let go of
// it.
struct TypeObject : IUnknown {
};

// A filter without the grabber interface. It is used as it stands when the script lacks that
// interface, and as the base of the full grabber otherwise.
struct GrabberFilter : IBaseFilter {
    explicit GrabberFilter(Script& s) : s(s) {}
    ~GrabberFilter() override { s.Note("grabber released"); }
    Script& s;
};

struct Grabber final : GrabberFilter, ISampleGrabber {
    using GrabberFilter::GrabberFilter;
    HRESULT SetOneShot(std::int32_t v) override { return s.Record(Line("SetOneShot", v), "SetOneShot"); }
    HRESULT SetMediaType(const AM_MEDIA_TYPE* t) override
    {
        // Folds the fields besides the three GUIDs into one word, so the log shows at once whether
        // the caller left something else set in the type.
        const bool restZero = !t->bFixedSizeSamples && !t->bTemporalCompression && !t->lSampleSize &&
                              !t->pUnk && !t->cbFormat && !t->pbFormat;
        return s.Record(Line("SetMediaType", Name(t->majortype), Name(t->subtype), Name(t->formattype),
                             restZero ? "rest-zero" : "rest-set"),
                        "SetMediaType");
    }
    // On success the receiver owns the format block, allocated with CoTaskMemAlloc, and a
    // reference to the type object, and has to release both. A scripted failure leaves the type
    // untouched.
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* t) override
    {
        HRESULT r = s.Record("GetConnectedMediaType", "GetConnectedMediaType");
        if (FAILED(r))
            return r;
        t->majortype = MEDIATYPE_Video;
        t->subtype = MEDIASUBTYPE_RGB24;
        t->formattype = FORMAT_VideoInfo;
        t->lSampleSize = s.sampleSizeField;
        t->cbFormat = static_cast<std::uint32_t>(s.format.size());
        // An empty scripted format gives a null block with a length of 0, the case of a connected
        // type without a header.
        t->pbFormat = s.format.empty() ? nullptr : static_cast<std::uint8_t*>(CoTaskMemAlloc(s.format.size()));
        if (t->pbFormat)
            std::memcpy(t->pbFormat, s.format.data(), s.format.size());
        t->pUnk = std::make_shared<TypeObject>();
        s.typeObject = t->pUnk;
        return r;
    }
    HRESULT SetBufferSamples(std::int32_t v) override
    {
        return s.Record(Line("SetBufferSamples", v), "SetBufferSamples");
    }
    HRESULT GetCurrentBuffer(std::int32_t* size, std::uint8_t* buffer) override
    {
        // A null buffer asks for the size, a second call fetches the data. The two have separate
        // operation names, so a script can fail either one alone.
        if (!buffer) {
            *size = s.reportedSize == -2 ? static_cast<std::int32_t>(s.sample.size()) : s.reportedSize;
            return s.Record("GetCurrentBuffer size", "GetCurrentBuffer size");
        }
        HRESULT r = s.Record(Line("GetCurrentBuffer data", *size), "GetCurrentBuffer data");
        if (FAILED(r))
            return r;
        // Copies no more than the caller's room or the sample holds: room for 100 bytes and a
        // sample of 60 copies 60 and reports 60. A reportedSize larger than the sample thus shows
        // up as a short second read.
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(*size), s.sample.size());
        std::memcpy(buffer, s.sample.data(), n);
        *size = static_cast<std::int32_t>(n);
        return r;
    }
};

} // namespace

// The script's lacks is read once, here; changing it later affects only the next graph made.
ComPtr<IUnknown> MakeFakeGraph(Script& s)
{
    s.Note("create graph");
    switch (s.lacks) {
    case Lacks::Control:
        return Make<VideoWindowPart, SeekingPart, AudioPart, EventsPart, BasicVideoPart>(s);
    case Lacks::VideoWindow:
        return Make<ControlPart, SeekingPart, AudioPart, EventsPart, BasicVideoPart>(s);
    case Lacks::Seeking:
        return Make<ControlPart, VideoWindowPart, AudioPart, EventsPart, BasicVideoPart>(s);
    case Lacks::Audio:
        return Make<ControlPart, VideoWindowPart, SeekingPart, EventsPart, BasicVideoPart>(s);
    case Lacks::Events:
        return Make<ControlPart, VideoWindowPart, SeekingPart, AudioPart, BasicVideoPart>(s);
    // Nothing and GrabberInterface both end here with the complete graph. This is the only variant
    // with the loop part, so each graph lacking another interface also has no loop.
    default:
        return Make<ControlPart, VideoWindowPart, SeekingPart, AudioPart, EventsPart, BasicVideoPart, LoopPart>(s);
    }
}

ComPtr<IUnknown> MakeFakeGrabber(Script& s)
{
    s.Note("create grabber");
    if (s.lacks == Lacks::GrabberInterface)
        return std::static_pointer_cast<IBaseFilter>(std::make_shared<GrabberFilter>(s));
    return std::static_pointer_cast<IBaseFilter>(std::make_shared<Grabber>(s));
}

// Builds the bytes the script hands out as the connected type's format block. The height is stored
// as given, and a positive one means the rows run from the bottom up.
std::vector<std::uint8_t> VideoFormat(std::int32_t width, std::int32_t height, std::uint16_t bitCount)
{
    VIDEOINFOHEADER vih{};
    vih.rcSource = {0, 0, width, height};
    vih.rcTarget = vih.rcSource;
    vih.AvgTimePerFrame = 400000;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = bitCount;
    vih.bmiHeader.biCompression = BI_RGB;
    // Row length times height: 320 by 240 at 24 bits has rows of 960 bytes, which makes 230400.
    vih.bmiHeader.biSizeImage = static_cast<std::uint32_t>(DibRowBytes(width, bitCount) * height);
    // Only the header is copied, with no colour table after it, so the block is exactly as long as
    // the structure.
    std::vector<std::uint8_t> out(sizeof vih);
    std::memcpy(out.data(), &vih, sizeof vih);
    return out;
}
