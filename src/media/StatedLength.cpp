/*
 * Finds where a Matroska header keeps its duration and overwrites those bytes in the buffers a
 * source element hands out. FindStatedLength walks the elements from the file's start and records
 * only the value's offset and width, with the timestamp unit. RestateLength encodes the new length
 * in that same width, so no other byte of the stream moves, and leaves it with a pad probe that
 * patches each buffer overlapping the field.
 */
#include "StatedLength.h"

#include "GstRef.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace media {

namespace {

// Element IDs of the Matroska header, as they stand in the file.
constexpr std::uint64_t kEbml = 0x1A45DFA3;
constexpr std::uint64_t kSegment = 0x18538067;
constexpr std::uint64_t kInfo = 0x1549A966;
constexpr std::uint64_t kTimestampScale = 0x2AD7B1;
constexpr std::uint64_t kDuration = 0x4489;
constexpr std::uint64_t kCluster = 0x1F43B675;

// Info comes before the first cluster, within a few kilobytes of the start
// as muxers write it; attachments or a large seek head ahead of it stay well
// inside this.
constexpr std::size_t kHeaderBytes = 1 << 20;

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    // A variable-length number: an element ID keeps its length marker, a
    // size does not. A size with every bit set is unknown.
    bool number(std::uint64_t& value, bool id, bool* unknown = nullptr)
    {
        // The first byte's leading zeros give the length: 0x44 starts a two-byte number, so the ID
        // 0x4489 is read whole, while the size 0x40 0x02 loses its marker and reads as 2. A zero
        // first byte gives length 9 and is refused.
        if (at >= size)
            return false;
        const std::uint8_t first = data[at];
        int length = 1;
        while (length <= 8 && !(first & (0x80u >> (length - 1))))
            ++length;
        if (length > (id ? 4 : 8) || at + std::size_t(length) > size)
            return false;
        value = id ? first : first & (0xFFu >> length);
        for (int i = 1; i < length; ++i)
            value = (value << 8) | data[at + std::size_t(i)];
        if (unknown)
            *unknown = !id && value == (std::uint64_t(1) << (7 * length)) - 1;
        at += std::size_t(length);
        return true;
    }

    // On success the position is at the payload's first byte; the caller has to add length to
    // reach the next element.
    bool element(std::uint64_t& id, std::uint64_t& length, bool& unknown)
    {
        return number(id, true) && number(length, false, &unknown);
    }
};

} // namespace

StatedLength FindStatedLength(const std::uint8_t* data, std::size_t size)
{
    Reader in{data, size};
    std::uint64_t id = 0, length = 0;
    bool unknown = false;
    if (!in.element(id, length, unknown) || id != kEbml || unknown || length > size - in.at)
        return {};
    in.at += std::size_t(length);
    // The segment's own length is not checked against size: it normally runs far past the bytes
    // read here, and may be unknown.
    if (!in.element(id, length, unknown) || id != kSegment)
        return {};
    // The segment's children up to the first cluster.
    while (in.element(id, length, unknown)) {
        // Written as a subtraction because the position never exceeds size, whereas adding a huge
        // length to it could wrap around.
        if (id == kCluster || unknown || length > size - in.at)
            return {};
        if (id != kInfo) {
            in.at += std::size_t(length);
            continue;
        }
        StatedLength found;
        const std::size_t end = in.at + std::size_t(length);
        while (in.at < end && in.element(id, length, unknown)) {
            if (unknown || length > end - in.at)
                return {};
            if (id == kTimestampScale && length >= 1 && length <= 8) {
                std::uint64_t scale = 0;
                for (std::size_t i = 0; i < length; ++i)
                    scale = (scale << 8) | data[in.at + i];
                // A zero scale keeps the default unit, as encode() divides by it.
                if (scale > 0)
                    found.unitNs = scale;
            } else if (id == kDuration && (length == 4 || length == 8)) {
                found.offset = in.at;
                found.size = int(length);
            }
            in.at += std::size_t(length);
        }
        // Without a Duration size is still 0, so found() is false.
        return found;
    }
    return {};
}

StatedLength FindStatedLength(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::vector<std::uint8_t> head(kHeaderBytes);
    file.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    // A file shorter than the buffer is parsed only as far as it was read.
    return FindStatedLength(head.data(), std::size_t(file.gcount()));
}

std::vector<std::uint8_t> StatedLength::encode(std::int64_t ns) const
{
    // Rounds up: with a 1000000 ns unit, 12000500000 ns becomes 12001 units.
    const std::uint64_t units = (std::uint64_t(std::max<std::int64_t>(0, ns)) + unitNs - 1) / unitNs;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::uint64_t bits = 0;
    if (size == 4) {
        float value = float(units);
        // A float holds whole numbers exactly only up to 2^24: 16777217 units would become
        // 16777216, so the next float up, 16777218, is taken.
        if (double(value) < double(units))
            value = std::nextafter(value, INFINITY);
        std::uint32_t raw;
        std::memcpy(&raw, &value, sizeof raw);
        bits = raw;
    } else {
        const double value = double(units);
        std::memcpy(&bits, &value, sizeof bits);
    }
    for (int i = 0; i < size; ++i)
        bytes[std::size_t(i)] = std::uint8_t(bits >> (8 * (size - 1 - i)));
    return bytes;
}

namespace {

struct Restated {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
};

// On the thread that reads the file: typefinding and the demuxer pull, or
// the source pushes.
GstPadProbeReturn restate(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    const auto& restated = *static_cast<const Restated*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    // The buffer's own offset comes first; a pulled buffer without one lies at the offset the pull
    // asked for. A pushed one without an offset can't be placed and passes unchanged.
    std::uint64_t offset = GST_BUFFER_OFFSET(buffer);
    if (offset == GST_BUFFER_OFFSET_NONE && (info->type & GST_PAD_PROBE_TYPE_PULL))
        offset = info->offset;
    if (offset == GST_BUFFER_OFFSET_NONE)
        return GST_PAD_PROBE_OK;
    const std::uint64_t size = gst_buffer_get_size(buffer);
    // The field may be split between buffers: with 8 bytes at 1000 and a buffer ending at 1004,
    // this one gets the first four and the next one the rest.
    const std::uint64_t from = std::max(offset, restated.offset);
    const std::uint64_t to = std::min(offset + size, restated.offset + restated.bytes.size());
    if (from >= to)
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    gst_buffer_fill(buffer, from - offset, restated.bytes.data() + (from - restated.offset), to - from);
    // Making the buffer writable may have replaced it with a copy, so the probe must pass on the
    // new pointer.
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

} // namespace

void RestateLength(GstElement* source, const StatedLength& field, std::int64_t ns)
{
    if (!field.found())
        return;
    auto pad = adopt(gst_element_get_static_pad(source, "src"));
    if (!pad)
        return;
    // The probe owns the Restated and deletes it when the probe goes.
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &restate, new Restated{field.offset, field.encode(ns)},
                      [](gpointer data) { delete static_cast<Restated*>(data); });
}

} // namespace media
