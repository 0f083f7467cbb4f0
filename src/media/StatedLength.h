#pragma once
// The length a Matroska or WebM file states in its header, and the same
// header handed to GStreamer with the true length in its place.
//
// GStreamer's Matroska demuxer trusts the stated length: every seek is
// clamped to it and every segment it sends ends there, so in a file that
// states 8 s for 12 nothing after 8 s can be reached once anything has been
// sought, and playback after a seek ends at 8 s. The stated length is read
// once, from the segment's Info; where the scan of the file's end has found
// it short, the file is opened again with its Info put right in the bytes
// the demuxer reads (the file itself is never written).
#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct StatedLength {
    std::uint64_t offset = 0; // of the value in the file
    int size = 0;             // bytes: 4 or 8, a big-endian float; 0 when none was found
    std::uint64_t unitNs = 1000000; // the file's timestamp unit (TimestampScale)

    bool found() const { return size == 4 || size == 8; }
    // The value's bytes for a length of ns, rounded up to the next whole
    // unit, so that the last picture is never cut.
    std::vector<std::uint8_t> encode(std::int64_t ns) const;
};

// The Duration in the Info of a Matroska or WebM segment, looked for in the
// header up to the first cluster; nothing for any other file, or one that
// states no length.
StatedLength FindStatedLength(const std::string& path);
// The same, from the file's first bytes.
StatedLength FindStatedLength(const std::uint8_t* data, std::size_t size);

// From now on every buffer source hands on that holds the stated length
// carries ns instead. On the thread that sets the source up.
void RestateLength(GstElement* source, const StatedLength& field, std::int64_t ns);

} // namespace media
