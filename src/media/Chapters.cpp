/*
 * Collects a file's chapters as a list sorted by start time in nanoseconds. ChaptersOfToc takes
 * them from a table of contents GStreamer has parsed. Mp4ChapterList opens the file itself and
 * walks its nested boxes with readBox and findBox, to reach either a chapter list, decoded by
 * ParseChapterList, or a text track, decoded by chapterTrack. Sizes read from the file are checked
 * against the bytes at hand, and damage gives a shorter or an empty list rather than an error.
 * FirstFrameFrom then maps a chapter's start to a frame number.
 */
#include "Chapters.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <memory>

namespace media {

namespace {

std::string titleOf(const GstTocEntry* entry)
{
    const GstTagList* tags = gst_toc_entry_get_tags(entry);
    gchar* value = nullptr;
    // A chapter without a title is still kept, under an empty string.
    if (!tags || !gst_tag_list_get_string(tags, GST_TAG_TITLE, &value))
        return {};
    std::string title(value);
    g_free(value);
    return title;
}

// Appends the chapters that stand directly in this list and does not descend, so chapters nested
// in a chapter are left out.
void takeChapters(GList* entries, std::vector<Chapter>& chapters)
{
    for (GList* at = entries; at; at = at->next) {
        const auto* entry = static_cast<const GstTocEntry*>(at->data);
        if (gst_toc_entry_get_entry_type(entry) != GST_TOC_ENTRY_TYPE_CHAPTER)
            continue;
        gint64 start = 0, stop = 0;
        // Without a start there is nowhere to seek to, so such an entry is dropped.
        if (!gst_toc_entry_get_start_stop_times(entry, &start, &stop) || start < 0)
            continue;
        chapters.push_back({start, titleOf(entry)});
    }
}

void ordered(std::vector<Chapter>& chapters)
{
    // Stable, so chapters that share a start keep the order the file gave them.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.startNs < b.startNs; });
}

// The caller vouches for the bytes being there. Up to 8 fit the result: 00 00 01 2C gives 300.
std::uint64_t bigEndian(const std::uint8_t* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | at[i];
    return value;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Box {
    std::uint32_t type = 0;
    std::uint64_t bodyAt = 0; // offset of the body
    std::uint64_t bodySize = 0;
};

// The array of 5 admits just four letters and the closing null at compile time. Going through
// uint8_t keeps a character above 127 from spreading its sign over the others. The result compares
// directly with the type readBox reads.
constexpr std::uint32_t fourcc(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// The box at offset within [offset, end); false where none fits there.
bool readBox(std::FILE* f, std::uint64_t offset, std::uint64_t end, Box& box)
{
    std::array<std::uint8_t, 16> head{};
    // The subtraction is unsigned and needs offset <= end. Walks keep to that, because a box
    // reaching past end is refused below; at offset == end it gives 0, and the walk stops.
    if (end - offset < 8 || fseeko(f, off_t(offset), SEEK_SET) != 0 || std::fread(head.data(), 1, 8, f) != 8)
        return false;
    std::uint64_t size = bigEndian(head.data(), 4);
    box.type = std::uint32_t(bigEndian(head.data() + 4, 4));
    std::uint64_t headSize = 8;
    // A size of 1 says that the real size follows the type as 64 bits, making the header 16 bytes
    // rather than 8.
    if (size == 1) {
        if (end - offset < 16 || std::fread(head.data() + 8, 1, 8, f) != 8)
            return false;
        size = bigEndian(head.data() + 8, 8);
        headSize = 16;
    } else if (size == 0) {
        size = end - offset; // to the end of what holds it
    }
    // A size below its own header would stall the walk or turn it back; as it is, each accepted
    // box moves it on by at least 8 bytes. Comparing with end - offset avoids a sum that could
    // overflow.
    if (size < headSize || size > end - offset)
        return false;
    box.bodyAt = offset + headSize;
    box.bodySize = size - headSize;
    return true;
}

// The first box of type among the boxes in [offset, end).
bool findBox(std::FILE* f, std::uint64_t offset, std::uint64_t end, std::uint32_t type, Box& found)
{
    Box box;
    while (readBox(f, offset, end, box)) {
        if (box.type == type) {
            found = box;
            return true;
        }
        offset = box.bodyAt + box.bodySize;
    }
    return false;
}

// A box's body, or its first `most` bytes; empty where it cannot be read.
std::vector<std::uint8_t> bodyOf(std::FILE* f, const Box& box, std::uint64_t most)
{
    // The size comes from the file, so most caps what is allocated whatever the box claims.
    std::vector<std::uint8_t> body(std::size_t(std::min(box.bodySize, most)));
    if (fseeko(f, off_t(box.bodyAt), SEEK_SET) != 0 || std::fread(body.data(), 1, body.size(), f) != body.size())
        return {};
    return body;
}

// The box found by following types down from the boxes in outer's body.
bool findPath(std::FILE* f, const Box& outer, std::initializer_list<std::uint32_t> types, Box& found)
{
    Box at = outer;
    for (std::uint32_t type : types) {
        // The bounds go in by value and the result is written on success alone, so at can serve as
        // both the box searched and the box found.
        if (!findBox(f, at.bodyAt, at.bodyAt + at.bodySize, type, at))
            return false;
    }
    found = at;
    return true;
}

// A full box's fields after its version and flags: each 4 bytes, or 8 in
// version 1 where wide.
struct Fields {
    // A reference, so the vector has to outlive the reader; callers keep each body in a named
    // variable for that reason.
    const std::vector<std::uint8_t>& body;
    std::size_t at = 4;
    bool ok = true;
    std::uint64_t take(int bytes)
    {
        // After one failed read, this and later ones give 0 and leave ok false. A caller can
        // therefore take several fields and check ok once, and an empty body fails at the first.
        if (!ok || body.size() < at + std::size_t(bytes)) {
            ok = false;
            return 0;
        }
        const std::uint64_t value = bigEndian(body.data() + at, bytes);
        at += std::size_t(bytes);
        return value;
    }
};

// A title as the file gives it, its bytes that are no UTF-8 replaced: a menu
// shows it.
std::string readable(const char* bytes, std::size_t length)
{
    gchar* valid = g_utf8_make_valid(bytes, gssize(length));
    std::string result(valid);
    g_free(valid);
    return result;
}

// A chapter sample's text: a 16-bit length, then UTF-8, or UTF-16 after
// its byte-order mark.
std::string sampleText(const std::vector<std::uint8_t>& sample)
{
    if (sample.size() < 2)
        return {};
    // The stated length is cut to what the sample holds: 300 stated in a sample of 12 bytes gives
    // 10.
    const std::size_t length = std::min<std::size_t>(bigEndian(sample.data(), 2), sample.size() - 2);
    const std::uint8_t* text = sample.data() + 2;
    if (length >= 2 && ((text[0] == 0xFE && text[1] == 0xFF) || (text[0] == 0xFF && text[1] == 0xFE))) {
        const bool big = text[0] == 0xFE;
        std::vector<gunichar2> units;
        // Starts behind the byte-order mark; an odd last byte is ignored.
        for (std::size_t i = 2; i + 1 < length; i += 2)
            units.push_back(big ? gunichar2(text[i] << 8 | text[i + 1]) : gunichar2(text[i + 1] << 8 | text[i]));
        gchar* utf8 = g_utf16_to_utf8(units.data(), glong(units.size()), nullptr, nullptr, nullptr);
        // The conversion gives null for invalid UTF-16, such as a lone surrogate, and the title is
        // then empty.
        std::string result = utf8 ? utf8 : "";
        g_free(utf8);
        return result;
    }
    return readable(reinterpret_cast<const char*>(text), length);
}

// The chapters of the text track that a track's `chap` reference names,
// as QuickTime keeps them: one sample per chapter, its time the chapter's
// start.
std::vector<Chapter> chapterTrack(std::FILE* f, const Box& moov)
{
    // Limits for tables whose lengths the file dictates: at most 1 MiB is read of each, and at
    // most 10000 entries are kept.
    constexpr std::uint64_t kTableMost = 1 << 20;
    constexpr std::size_t kSamplesMost = 10000;
    std::uint32_t chapterId = 0;
    std::vector<Box> tracks;
    for (std::uint64_t offset = moov.bodyAt; offset < moov.bodyAt + moov.bodySize;) {
        Box box;
        if (!readBox(f, offset, moov.bodyAt + moov.bodySize, box))
            break;
        offset = box.bodyAt + box.bodySize;
        if (box.type != fourcc("trak"))
            continue;
        // All tracks are gathered before any is decoded, since the chapter track may stand before
        // or after the one that refers to it. The first reference found wins.
        tracks.push_back(box);
        Box chap;
        if (!chapterId && findPath(f, box, {fourcc("tref"), fourcc("chap")}, chap)) {
            const auto id = bodyOf(f, chap, 4);
            if (id.size() == 4)
                chapterId = std::uint32_t(bigEndian(id.data(), 4));
        }
    }
    if (!chapterId)
        return {};
    for (const Box& track : tracks) {
        Box tkhd, mdhd, stbl, stts, stsz, stsc, stco;
        if (!findPath(f, track, {fourcc("tkhd")}, tkhd))
            continue;
        const auto head = bodyOf(f, tkhd, 32);
        Fields tk{head};
        // Two times precede the track's id, 4 bytes each in version 0 and 8 in version 1, so the
        // id is at byte 12 or 20 of the body.
        const int wide = head.empty() || head[0] == 0 ? 4 : 8;
        tk.take(wide);
        tk.take(wide);
        if (std::uint32_t(tk.take(4)) != chapterId || !tk.ok)
            continue;
        if (!findPath(f, track, {fourcc("mdia"), fourcc("mdhd")}, mdhd) ||
            !findPath(f, track, {fourcc("mdia"), fourcc("minf"), fourcc("stbl")}, stbl) ||
            !findPath(f, stbl, {fourcc("stts")}, stts) || !findPath(f, stbl, {fourcc("stsz")}, stsz) ||
            !findPath(f, stbl, {fourcc("stsc")}, stsc))
            return {};
        // Chunk offsets come as 32 bits in stco or 64 bits in co64; the entry width below follows
        // from which was found.
        const bool longOffsets = !findPath(f, stbl, {fourcc("stco")}, stco);
        if (longOffsets && !findPath(f, stbl, {fourcc("co64")}, stco))
            return {};
        const auto mediaHead = bodyOf(f, mdhd, 32);
        Fields md{mediaHead};
        const int mdWide = mediaHead.empty() || mediaHead[0] == 0 ? 4 : 8;
        md.take(mdWide);
        md.take(mdWide);
        const std::uint64_t timescale = md.take(4);
        // Starts are divided by the timescale further down, so zero cannot be used.
        if (!md.ok || timescale == 0)
            return {};

        // Sample times, sizes and offsets, each table bounded.
        const auto timesBody = bodyOf(f, stts, kTableMost);
        Fields times{timesBody};
        std::vector<std::uint64_t> starts;
        std::uint64_t t = 0;
        for (std::uint64_t n = times.take(4); n-- > 0 && times.ok && starts.size() < kSamplesMost;) {
            const std::uint64_t count = times.take(4), delta = times.take(4);
            // The table is run-length coded: runs (2, 600) and (1, 900) give the starts 0, 600 and
            // 1200, the last delta moving just the end. The cap is tested here as well, because a
            // single run can claim billions of samples.
            for (std::uint64_t i = 0; i < count && times.ok && starts.size() < kSamplesMost; ++i, t += delta)
                starts.push_back(t);
        }
        const auto sizesBody = bodyOf(f, stsz, kTableMost);
        Fields sizes{sizesBody};
        const std::uint64_t sameSize = sizes.take(4);
        // Never more than the starts found, so that starts[sample] exists for each sample with a
        // size.
        const std::uint64_t sampleCount = std::min<std::uint64_t>(sizes.take(4), starts.size());
        std::vector<std::uint64_t> sampleSizes;
        // A size other than zero holds for all samples, and no list follows it; otherwise each
        // sample has its own entry.
        for (std::uint64_t i = 0; i < sampleCount && sizes.ok; ++i)
            sampleSizes.push_back(sameSize ? sameSize : sizes.take(4));
        if (!sizes.ok)
            return {};
        const auto chunksBody = bodyOf(f, stco, kTableMost);
        Fields chunks{chunksBody};
        std::vector<std::uint64_t> chunkOffsets;
        for (std::uint64_t n = chunks.take(4); n-- > 0 && chunks.ok && chunkOffsets.size() < kSamplesMost;)
            chunkOffsets.push_back(chunks.take(longOffsets ? 8 : 4));
        const auto runsBody = bodyOf(f, stsc, kTableMost);
        Fields runs{runsBody};
        std::vector<std::pair<std::uint64_t, std::uint64_t>> perChunk; // first chunk (from 1), samples
        for (std::uint64_t n = runs.take(4); n-- > 0 && runs.ok && perChunk.size() < kSamplesMost;) {
            const std::uint64_t first = runs.take(4), samples = runs.take(4);
            // Skips the third field, which plays no part here but has to be stepped over to reach
            // the next run.
            runs.take(4);
            perChunk.emplace_back(first, samples);
        }
        if (!chunks.ok || !runs.ok)
            return {};

        std::vector<Chapter> chapters;
        std::size_t sample = 0;
        for (std::size_t chunk = 0; chunk < chunkOffsets.size() && sample < sampleSizes.size(); ++chunk) {
            std::uint64_t inChunk = 0;
            // A run holds from its first chunk until the next run begins, so the last match
            // counts. With (1, 1) and (3, 2), chunks 1 and 2 hold one sample each and those from 3
            // on hold two. Chunks count from 1 in the file, hence chunk + 1.
            for (const auto& [first, samples] : perChunk)
                if (first <= chunk + 1)
                    inChunk = samples;
            std::uint64_t offset = chunkOffsets[chunk];
            for (std::uint64_t i = 0; i < inChunk && sample < sampleSizes.size(); ++i, ++sample) {
                // A box made up by hand so that bodyOf can read the sample. Samples lie back to
                // back: a chunk at 5000 with sizes 20 and 30 has them at 5000 and 5020.
                Box text{0, offset, sampleSizes[sample]};
                offset += sampleSizes[sample];
                // Start 3000 at a timescale of 600 is 5 seconds, or 5000000000 ns. The function
                // multiplies in wider arithmetic and gives the largest 64-bit value on overflow,
                // which the next check turns away.
                const std::uint64_t ns = gst_util_uint64_scale(starts[sample], GST_SECOND, timescale);
                if (ns <= std::uint64_t(INT64_MAX))
                    chapters.push_back({std::int64_t(ns), sampleText(bodyOf(f, text, 2 + 65535))});
            }
        }
        ordered(chapters);
        return chapters;
    }
    return {};
}

} // namespace

std::vector<Chapter> ChaptersOfToc(const GstToc* toc)
{
    std::vector<Chapter> chapters;
    if (!toc)
        return chapters;
    GList* top = gst_toc_get_entries(toc);
    takeChapters(top, chapters);
    if (chapters.empty()) {
        // Matroska's chapters stand in editions; one edition plays.
        for (GList* at = top; at; at = at->next) {
            const auto* entry = static_cast<const GstTocEntry*>(at->data);
            if (gst_toc_entry_get_entry_type(entry) != GST_TOC_ENTRY_TYPE_EDITION)
                continue;
            takeChapters(gst_toc_entry_get_sub_entries(entry), chapters);
            // Stops at the first edition that yields chapters, so those of several editions are
            // not mixed.
            if (!chapters.empty())
                break;
        }
    }
    ordered(chapters);
    return chapters;
}

// The body as muxers write it: version (1 byte), flags (3), in version 1
// four reserved bytes, the count (1), then per chapter its start in 100 ns
// units (8 bytes), the title's length (1) and the title (UTF-8).
std::vector<Chapter> ParseChapterList(const std::uint8_t* body, std::size_t size)
{
    std::vector<Chapter> chapters;
    if (size < 5)
        return chapters;
    // Version 0 has its count at byte 4, version 1 at byte 8, behind the reserved bytes.
    std::size_t at = body[0] >= 1 ? 8 : 4;
    if (at >= size)
        return chapters;
    const int count = body[at++];
    for (int i = 0; i < count; ++i) {
        // at never passes size, so the subtraction cannot wrap. A list cut short keeps the
        // chapters read before the cut.
        if (size - at < 9)
            break;
        const std::uint64_t start = bigEndian(body + at, 8);
        const std::size_t length = body[at + 8];
        at += 9;
        if (size - at < length)
            break;
        // Checked before multiplying by 100, which could overflow. A start of 50000000 units is 5
        // seconds. A chapter too large is left out, but its title is still stepped over to reach
        // the next.
        if (start <= std::uint64_t(INT64_MAX / 100))
            chapters.push_back(
                {std::int64_t(start) * 100, readable(reinterpret_cast<const char*>(body + at), length)});
        at += length;
    }
    ordered(chapters);
    return chapters;
}

std::vector<Chapter> Mp4ChapterList(const std::string& path)
{
    File f(std::fopen(path.c_str(), "rb"));
    if (!f || fseeko(f.get(), 0, SEEK_END) != 0)
        return {};
    const off_t length = ftello(f.get());
    // Covers an empty file as well as ftello's -1 on failure.
    if (length <= 0)
        return {};
    const auto end = std::uint64_t(length);
    // Only a file that starts as ISO media is walked: other formats' bytes
    // read as boxes would only be skipped over, but need not be.
    Box first, moov, udta, chpl;
    if (!readBox(f.get(), 0, end, first) ||
        (first.type != fourcc("ftyp") && first.type != fourcc("moov") && first.type != fourcc("wide") &&
         first.type != fourcc("free") && first.type != fourcc("mdat")))
        return {};
    if (!findBox(f.get(), 0, end, fourcc("moov"), moov))
        return {};
    // The chapter list, else the chapter track, which some tools write
    // alone.
    if (!findBox(f.get(), moov.bodyAt, moov.bodyAt + moov.bodySize, fourcc("udta"), udta) ||
        !findBox(f.get(), udta.bodyAt, udta.bodyAt + udta.bodySize, fourcc("chpl"), chpl))
        return chapterTrack(f.get(), moov);
    // 255 chapters of 255 bytes each at most.
    constexpr std::uint64_t kLargest = 8 + 1 + 255 * (9 + 255);
    // The bound works out as 9 + 255 * 264 = 67329 bytes, all that a one-byte count and one-byte
    // title lengths can describe; anything beyond is not read.
    std::vector<std::uint8_t> body(std::size_t(std::min(chpl.bodySize, kLargest)));
    if (fseeko(f.get(), off_t(chpl.bodyAt), SEEK_SET) != 0 ||
        std::fread(body.data(), 1, body.size(), f.get()) != body.size())
        return {};
    return ParseChapterList(body.data(), body.size());
}

// Gives the first frame that belongs to a chapter, and 0 for a start at or before the clock's own.
std::int64_t FirstFrameFrom(std::int64_t startNs, const FrameClock& clock)
{
    if (startNs <= clock.startNs)
        return 0;
    // This frame may have begun well before the chapter and would then show the previous scene.
    // With a slack of 1 ms, a frame starting 0.4 ms early is kept, while one starting 20 ms early
    // gives way to the next.
    std::int64_t frame = clock.frameOf(startNs);
    // A frame that starts a whole-millisecond stamp before the chapter is
    // the one it names: containers round both to the millisecond.
    if (clock.startOf(frame) < startNs - clock.stampSlack())
        ++frame;
    return frame;
}

} // namespace media
