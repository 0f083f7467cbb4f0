#pragma once
// The media framework's interfaces as the player uses them. One filter graph
// object implements the graph-side interfaces; the sample grabber is a filter
// of its own that the graph leads video through.
#include "MediaTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct IBaseFilter : virtual IUnknown {
};

struct IGraphBuilder : virtual IUnknown {
    virtual HRESULT AddFilter(const ComPtr<IBaseFilter>& filter, const std::u16string& name) = 0;
    // Builds the whole chain that plays the file. playList must be null.
    virtual HRESULT RenderFile(const std::u16string& file, const char16_t* playList) = 0;
};

struct IMediaControl : virtual IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(std::int32_t timeoutMs, OAFilterState* state) = 0;
};

struct IMediaSeeking : virtual IUnknown {
    // S_OK exactly when the format is supported, S_FALSE otherwise.
    virtual HRESULT IsFormatSupported(const GUID& format) = 0;
    virtual HRESULT SetTimeFormat(const GUID& format) = 0;
    virtual HRESULT GetTimeFormat(GUID* format) = 0;
    virtual HRESULT GetDuration(std::int64_t* duration) = 0;
    virtual HRESULT GetCurrentPosition(std::int64_t* current) = 0;
    virtual HRESULT GetPositions(std::int64_t* current, std::int64_t* stop) = 0;
    virtual HRESULT SetPositions(std::int64_t* current, std::uint32_t currentFlags, std::int64_t* stop,
                                 std::uint32_t stopFlags) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    // A position in sourceFormat given in targetFormat; a null format is the
    // current one. A frame reads as the time it starts at, and a time as the
    // frame shown then.
    virtual HRESULT ConvertTimeFormat(std::int64_t* target, const GUID* targetFormat, std::int64_t source,
                                      const GUID* sourceFormat) = 0;
};

struct IBasicAudio : virtual IUnknown {
    // Hundredths of a decibel: -10000 (silence) to 0 (full).
    virtual HRESULT put_Volume(std::int32_t volume) = 0;
    virtual HRESULT get_Volume(std::int32_t* volume) = 0;
    // -10000 (left only) to 10000 (right only).
    virtual HRESULT put_Balance(std::int32_t balance) = 0;
    virtual HRESULT get_Balance(std::int32_t* balance) = 0;
};

struct IBasicVideo : virtual IUnknown {
    // The average time one frame is shown, in seconds, at the rate frames
    // are counted at; fails where there is no video.
    virtual HRESULT get_AvgTimePerFrame(double* seconds) = 0;
    // The width of the picture as the file gives it; fails where there is
    // no video.
    virtual HRESULT get_SourceWidth(std::int32_t* width) = 0;
};

struct IVideoWindow : virtual IUnknown {
    virtual HRESULT get_WindowStyle(std::int32_t* style) = 0;
    virtual HRESULT put_WindowStyle(std::int32_t style) = 0;
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT get_Owner(OAHWND* owner) = 0;
    virtual HRESULT put_Visible(std::int32_t visible) = 0;
    virtual HRESULT get_Visible(std::int32_t* visible) = 0;
    virtual HRESULT put_FullScreenMode(std::int32_t mode) = 0;
    virtual HRESULT get_FullScreenMode(std::int32_t* mode) = 0;
    virtual HRESULT SetWindowPosition(std::int32_t left, std::int32_t top, std::int32_t width,
                                      std::int32_t height) = 0;
    virtual HRESULT GetWindowPosition(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                                      std::int32_t* height) = 0;
    // Our own: a window of the owner's (its controls) that the video window
    // lays over the bottom of the picture while full screen, shown while
    // the mouse pointer is and hidden with it, and hands back, hidden, when
    // full screen ends or the video window goes; 0: none.
    virtual HRESULT put_ControlBar(OAHWND bar) = 0;
};

struct IMediaEventEx : virtual IUnknown {
    // Posts message to window whenever an event is queued.
    virtual HRESULT SetNotifyWindow(OAHWND window, std::int32_t message, LONG_PTR instanceData) = 0;
    // Timeout in milliseconds; 0 fails at once on an empty queue.
    virtual HRESULT GetEvent(std::int32_t* code, LONG_PTR* param1, LONG_PTR* param2, std::int32_t timeoutMs) = 0;
    virtual HRESULT FreeEventParams(std::int32_t code, LONG_PTR param1, LONG_PTR param2) = 0;
};

// Short texts over the video, drawn by the video window itself: never part
// of a frame that is grabbed.
struct IVideoOverlay : virtual IUnknown {
    // Shows text (UTF-8) for durationMs, or until replaced when 0; an empty
    // text clears it. Fails where there is no video to draw over.
    virtual HRESULT ShowText(const std::string& text, std::int32_t durationMs) = 0;
    // The same for where playback stands, in a place of its own.
    virtual HRESULT ShowStatus(const std::string& text, std::int32_t durationMs) = 0;
    // Where playback stands as the user reads it: "h:mm:ss.mmm / h:mm:ss.mmm",
    // with " · frame N" in frame time.
    virtual HRESULT DescribePosition(std::string* text) = 0;
    // A position in the current time format as h:mm:ss.mmm.
    virtual HRESULT DescribeTime(std::int64_t position, std::string* text) = 0;
    // "Artist – Title" from the file's tags (either alone when only one is
    // there); empty when it has neither.
    virtual HRESULT GetTitle(std::string* text) = 0;
    // The file's title and artist tags on their own (a track's name is not
    // the file's title); each empty where not tagged.
    virtual HRESULT GetTags(std::string* title, std::string* artist) = 0;
};

// The open file's sound, subtitle and video tracks, and which of them plays.
// Tracks count from 0 in the file's order; a side-by-side subtitle file
// comes after the subtitles the file holds. Only the video track shown is
// decoded.
enum class TrackKind : std::int32_t { Audio, Text, Video };

struct IStreamSelect : virtual IUnknown {
    // 0 without an open file.
    virtual HRESULT GetTrackCount(TrackKind kind, std::int32_t* count) = 0;
    // A label for a menu (UTF-8), from the track's title and language tags,
    // or "Track N" where it has none.
    virtual HRESULT GetTrackLabel(TrackKind kind, std::int32_t index, std::string* label) = 0;
    // The track that plays; -1 when none does (subtitles off).
    virtual HRESULT GetCurrentTrack(TrackKind kind, std::int32_t* index) = 0;
    // Switches while playing, without a stop; -1 turns subtitles off.
    virtual HRESULT SelectTrack(TrackKind kind, std::int32_t index) = 0;
};

// Sound and subtitles in step with the picture, and the subtitles' size.
// The delays are the open file's: each file rendered starts at 0. The size
// holds for every file rendered after it is set.
struct IStreamTiming : virtual IUnknown {
    // Milliseconds, -kMaxDelayMs..kMaxDelayMs; positive: later than the
    // picture. A still picture is drawn again with its subtitle as the new
    // delay or size has it.
    static constexpr std::int32_t kMaxDelayMs = 60000;
    virtual HRESULT put_AudioDelay(std::int32_t ms) = 0;
    virtual HRESULT get_AudioDelay(std::int32_t* ms) = 0;
    virtual HRESULT put_SubtitleDelay(std::int32_t ms) = 0;
    virtual HRESULT get_SubtitleDelay(std::int32_t* ms) = 0;
    // Percent of the size subtitles are drawn at by default,
    // kMinSubtitleSize..kMaxSubtitleSize; text styled by the file itself
    // (ASS) keeps its own sizes.
    static constexpr std::int32_t kMinSubtitleSize = 50;
    static constexpr std::int32_t kMaxSubtitleSize = 300;
    virtual HRESULT put_SubtitleSize(std::int32_t percent) = 0;
    virtual HRESULT get_SubtitleSize(std::int32_t* percent) = 0;
};

// The open file's chapters (its table of contents), in the order they start.
struct IChapterList : virtual IUnknown {
    // 0 without an open file, or where the file has no chapters.
    virtual HRESULT GetChapterCount(std::int32_t* count) = 0;
    // Where chapter index (from 0) starts, in the current time format (in
    // frame time the first frame that starts at or after the chapter's
    // start), and its title (UTF-8; empty where the file names none).
    virtual HRESULT GetChapter(std::int32_t index, std::int64_t* start, std::string* title) = 0;
};

// A stretch of the open file played over and over (the A-B loop).
// Positions are in the current time format; the stop's own frame is
// played. Seeks and steps keep the loop: playing goes back to its start
// when it reaches the stop from anywhere before it, and runs on to the end
// from anywhere after it.
struct IMediaLoop : virtual IUnknown {
    // start must come before stop; E_INVALIDARG otherwise. Playing, it
    // goes to the start at once unless playback stands before it;
    // not playing, the picture on screen stays where it lies before the stop.
    virtual HRESULT SetLoop(std::int64_t start, std::int64_t stop) = 0;
    // Playing, playback goes on past the stop without a seek; not
    // playing, the picture on screen stays.
    virtual HRESULT ClearLoop() = 0;
    // S_FALSE, with both -1, when none is set.
    virtual HRESULT GetLoop(std::int64_t* start, std::int64_t* stop) = 0;
};

// How the picture is shown.
struct IVideoPicture : virtual IUnknown {
    // Whether video whose pictures state themselves interlaced is
    // deinterlaced on screen (on at first); progressive pictures are never
    // touched, and captures stay the frame as decoded. Set before a file is
    // rendered, it holds from its first picture.
    virtual HRESULT put_Deinterlace(std::int32_t on) = 0;
    virtual HRESULT get_Deinterlace(std::int32_t* on) = 0;
    // The picture a file without video carries of itself (a cover), as
    // encoded in the file (JPEG, PNG); empty when it has none.
    virtual HRESULT GetCover(std::vector<std::uint8_t>* image) = 0;
};

struct ISampleGrabber : virtual IUnknown {
    virtual HRESULT SetOneShot(std::int32_t oneShot) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetBufferSamples(std::int32_t bufferThem) = 0;
    // With a null buffer, *size receives the byte size of the latest sample;
    // otherwise up to *size bytes are copied into buffer.
    virtual HRESULT GetCurrentBuffer(std::int32_t* size, std::uint8_t* buffer) = 0;
};
