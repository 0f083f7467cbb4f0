#include "Chapters.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace media {

namespace {

std::string titleOf(const GstTocEntry* entry)
{
    const GstTagList* tags = gst_toc_entry_get_tags(entry);
    gchar* value = nullptr;
    if (!tags || !gst_tag_list_get_string(tags, GST_TAG_TITLE, &value))
        return {};
    std::string title(value);
    g_free(value);
    return title;
}

void takeChapters(GList* entries, std::vector<Chapter>& chapters)
{
    for (GList* at = entries; at; at = at->next) {
        const auto* entry = static_cast<const GstTocEntry*>(at->data);
        if (gst_toc_entry_get_entry_type(entry) != GST_TOC_ENTRY_TYPE_CHAPTER)
            continue;
        gint64 start = 0, stop = 0;
        if (!gst_toc_entry_get_start_stop_times(entry, &start, &stop) || start < 0)
            continue;
        chapters.push_back({start, titleOf(entry)});
    }
}

void ordered(std::vector<Chapter>& chapters)
{
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.startNs < b.startNs; });
}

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

constexpr std::uint32_t fourcc(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// The box at offset within [offset, end); false where none fits there.
bool readBox(std::FILE* f, std::uint64_t offset, std::uint64_t end, Box& box)
{
    std::array<std::uint8_t, 16> head{};
    if (end - offset < 8 || fseeko(f, off_t(offset), SEEK_SET) != 0 || std::fread(head.data(), 1, 8, f) != 8)
        return false;
    std::uint64_t size = bigEndian(head.data(), 4);
    box.type = std::uint32_t(bigEndian(head.data() + 4, 4));
    std::uint64_t headSize = 8;
    if (size == 1) {
        if (end - offset < 16 || std::fread(head.data() + 8, 1, 8, f) != 8)
            return false;
        size = bigEndian(head.data() + 8, 8);
        headSize = 16;
    } else if (size == 0) {
        size = end - offset; // to the end of what holds it
    }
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
    std::size_t at = body[0] >= 1 ? 8 : 4;
    if (at >= size)
        return chapters;
    const int count = body[at++];
    for (int i = 0; i < count; ++i) {
        if (size - at < 9)
            break;
        const std::uint64_t start = bigEndian(body + at, 8);
        const std::size_t length = body[at + 8];
        at += 9;
        if (size - at < length)
            break;
        if (start <= std::uint64_t(INT64_MAX / 100))
            chapters.push_back(
                {std::int64_t(start) * 100, std::string(reinterpret_cast<const char*>(body + at), length)});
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
    if (!findBox(f.get(), 0, end, fourcc("moov"), moov) ||
        !findBox(f.get(), moov.bodyAt, moov.bodyAt + moov.bodySize, fourcc("udta"), udta) ||
        !findBox(f.get(), udta.bodyAt, udta.bodyAt + udta.bodySize, fourcc("chpl"), chpl))
        return {};
    // 255 chapters of 255 bytes each at most.
    constexpr std::uint64_t kLargest = 8 + 1 + 255 * (9 + 255);
    std::vector<std::uint8_t> body(std::size_t(std::min(chpl.bodySize, kLargest)));
    if (fseeko(f.get(), off_t(chpl.bodyAt), SEEK_SET) != 0 ||
        std::fread(body.data(), 1, body.size(), f.get()) != body.size())
        return {};
    return ParseChapterList(body.data(), body.size());
}

std::int64_t FirstFrameFrom(std::int64_t startNs, const FrameClock& clock)
{
    if (startNs <= clock.startNs)
        return 0;
    std::int64_t frame = clock.frameOf(startNs);
    // A frame that starts a whole-millisecond stamp before the chapter is
    // the one it names: containers round both to the millisecond.
    if (clock.startOf(frame) < startNs - clock.stampSlack())
        ++frame;
    return frame;
}

} // namespace media
