#pragma once
// Records, identifiers and constants of the media interfaces. The structure
// layouts are binary formats (the bitmap file, the video format block) and
// are pinned down with static_asserts.
#include "Com.h"

#include <cstddef>
#include <cstdint>

using REFERENCE_TIME = std::int64_t; // 100 ns units
using LONG_PTR = std::intptr_t;
using OAHWND = std::uintptr_t;
using HWND = std::uintptr_t;
using OAFilterState = std::int32_t;

constexpr std::int32_t OATRUE = -1;
constexpr std::int32_t OAFALSE = 0;

// Filter graph states, as IMediaControl::GetState reports them.
constexpr OAFilterState State_Stopped = 0;
constexpr OAFilterState State_Paused = 1;
constexpr OAFilterState State_Running = 2;

// Identifiers. Only identity matters; the values are this system's own.
namespace detail {
constexpr GUID tovaroGuid(std::uint32_t id)
{
    return GUID{id, 0x7a0e, 0x4c1d, {0x9e, 0x51, 0x54, 0x4f, 0x56, 0x41, 0x52, 0x4f}};
}
} // namespace detail

constexpr CLSID CLSID_FilterGraph = detail::tovaroGuid(0x00000001);
constexpr CLSID CLSID_SampleGrabber = detail::tovaroGuid(0x00000002);

constexpr GUID MEDIATYPE_Video = detail::tovaroGuid(0x00000101);
constexpr GUID MEDIATYPE_Audio = detail::tovaroGuid(0x00000102);
constexpr GUID MEDIASUBTYPE_RGB24 = detail::tovaroGuid(0x00000201);
constexpr GUID FORMAT_VideoInfo = detail::tovaroGuid(0x00000301);

constexpr GUID TIME_FORMAT_NONE = GUID_NULL;
constexpr GUID TIME_FORMAT_FRAME = detail::tovaroGuid(0x00000401);
constexpr GUID TIME_FORMAT_MEDIA_TIME = detail::tovaroGuid(0x00000402);

// Seeking flags.
constexpr std::uint32_t AM_SEEKING_NoPositioning = 0;
constexpr std::uint32_t AM_SEEKING_AbsolutePositioning = 1;

// Graph event codes.
constexpr std::int32_t EC_COMPLETE = 0x01;     // every stream has ended
constexpr std::int32_t EC_USERABORT = 0x02;
constexpr std::int32_t EC_ERRORABORT = 0x03;   // param1: the failure code
constexpr std::int32_t EC_DURATION_CHANGED = 0x4E;
// Our own, from the range kept for them: the seek or step asked for last has
// settled and its picture is on screen. param1: the frame it settled on in
// frame time, else -1; param2: the move's serial (FilterGraph::moveSerial).
constexpr std::int32_t EC_MOVE_SETTLED = 0x8001;

// Video window styles.
constexpr std::int32_t WS_CHILD = 0x40000000;
constexpr std::int32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr std::int32_t WS_CLIPCHILDREN = 0x02000000;

struct RECT {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};
static_assert(sizeof(RECT) == 16);

constexpr std::uint32_t BI_RGB = 0;

struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight; // positive: rows stored bottom-up
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20);
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == 36);

struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44);

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    std::uint32_t dwBitRate;
    std::uint32_t dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, rcTarget) == 16);
static_assert(offsetof(VIDEOINFOHEADER, dwBitRate) == 32);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

// Bytes of one row of a 24-bit bitmap: padded to a multiple of 4.
constexpr std::int32_t DibRowBytes(std::int32_t width, std::int32_t bitCount)
{
    return ((width * bitCount + 31) / 32) * 4;
}

// The description of a media stream. Value-initialise it ({}) to zero it.
// The format block belongs to task memory; pUnk is an optional object.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    std::int32_t bFixedSizeSamples;
    std::int32_t bTemporalCompression;
    std::uint32_t lSampleSize;
    GUID formattype;
    ComPtr<IUnknown> pUnk;
    std::uint32_t cbFormat;
    std::uint8_t* pbFormat;
};

// Releases what a media type record holds and leaves it empty.
inline void FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.pbFormat)
        CoTaskMemFree(mt.pbFormat);
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    mt.pUnk.reset();
}
