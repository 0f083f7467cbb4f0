#pragma once
// The chapters of an open file: from GStreamer's table of contents where the
// demuxer gives one (Matroska, WebM), and for MP4 from the chapter list the
// file keeps in its header (the `chpl` box under moov/udta), else from the
// chapter text track a `chap` reference names. GStreamer 1.22's MP4 demuxer
// gives neither: it leaves that box unparsed and hides that track.
//
// Pure functions over a table or a file: nothing here touches a pipeline.
#include "FrameTime.h"

#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct Chapter {
    std::int64_t startNs = 0; // stream time
    std::string title;        // UTF-8; empty where the file names none
};

// The chapters of a table of contents in the order they start: the
// chapters of its first edition (or its own top-level chapters), not their
// sub-chapters. Empty for null.
std::vector<Chapter> ChaptersOfToc(const GstToc* toc);

// The chapters of an MP4 (ISO base media) file: its header's chapter list,
// else its chapter track; empty where the file is none, or has neither.
// Reads the box headers, the list or the track's tables and samples only,
// never the rest of the media data.
std::vector<Chapter> Mp4ChapterList(const std::string& path);

// The same over the bytes of a `chpl` box's body (after its size and type).
std::vector<Chapter> ParseChapterList(const std::uint8_t* body, std::size_t size);

// The frame a chapter starts with: the first whose start is at or after
// startNs; frame 0 for a chapter that starts before the first picture.
std::int64_t FirstFrameFrom(std::int64_t startNs, const FrameClock& clock);

} // namespace media
