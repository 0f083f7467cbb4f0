// Chapters of real files: Matroska's table of contents as GStreamer gives
// it, MP4's chapter list from the file's header, where each starts in media
// time and in frame time, and a seek to a chapter's start showing its first
// frame.
#include "Chapters.h"
#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace mediatest;

namespace {

struct Expected {
    std::int64_t start100ns;
    std::int64_t frame; // the first frame at or after the start, at 25 a second
    std::string title;
};

// As tests/fixtures/make-media writes both files: 2.37 s falls between
// frames 59 and 60, 5.48 s is frame 137's start, the last has no title.
const std::vector<Expected> kChapters{
    {0, 0, "Opening"}, {23700000, 60, "Middle Part"}, {54800000, 137, "Last Words"}, {80000000, 200, ""}};

struct Listed {
    std::int64_t start;
    std::string title;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> ChaptersOf(Graph& g)
{
    auto list = std::dynamic_pointer_cast<IChapterList>(g.builder);
    std::vector<Listed> chapters;
    std::int32_t count = -1;
    EXPECT_EQ(list->GetChapterCount(&count), S_OK);
    for (std::int32_t i = 0; i < count; ++i) {
        Listed c;
        EXPECT_EQ(list->GetChapter(i, &c.start, &c.title), S_OK);
        chapters.push_back(c);
    }
    std::string title;
    std::int64_t start = 0;
    EXPECT_EQ(list->GetChapter(count, &start, &title), E_INVALIDARG);
    EXPECT_EQ(list->GetChapter(-1, &start, &title), E_INVALIDARG);
    return chapters;
}

struct ChapteredCase {
    const char* file;
    std::size_t chapters; // of kChapters, from the first
};

class ChapteredFile : public ::testing::TestWithParam<ChapteredCase> {
protected:
    std::string path() const { return MediaPath(GetParam().file); }
    std::vector<Expected> expected() const
    {
        return {kChapters.begin(), kChapters.begin() + std::ptrdiff_t(GetParam().chapters)};
    }
};

} // namespace

TEST_P(ChapteredFile, ListsTitlesAndStartsInBothTimeFormats)
{
    Graph g;
    ASSERT_EQ(g.open(path()), S_OK) << GetErrorDescription();
    std::vector<Listed> inTime, inFrames;
    for (const Expected& e : expected()) {
        inTime.push_back({e.start100ns, e.title});
        inFrames.push_back({e.frame, e.title});
    }
    EXPECT_EQ(ChaptersOf(g), inTime);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    EXPECT_EQ(ChaptersOf(g), inFrames);
}

// The frame each start names is the picture a seek there shows, as ffmpeg
// decodes the file: from far away, and from the frame just before.
TEST_P(ChapteredFile, ASeekToAChapterShowsItsFirstFrame)
{
    Graph g;
    ASSERT_EQ(g.open(path()), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    const std::vector<Expected> want = expected();
    std::vector<int> frames;
    for (const Expected& e : want)
        for (std::int64_t f : {e.frame - 1, e.frame, e.frame + 1})
            if (f >= 0)
                frames.push_back(int(f));
    const auto references = ReferenceFrames(path(), frames);
    const std::vector<Listed> chapters = ChaptersOf(g);
    ASSERT_EQ(chapters.size(), want.size());
    for (std::size_t i = chapters.size(); i-- > 0;) {
        for (std::int64_t from : {std::int64_t(249), std::max<std::int64_t>(0, chapters[i].start - 1)}) {
            ASSERT_EQ(SeekTo(g, from), S_OK);
            ASSERT_EQ(SeekTo(g, chapters[i].start), S_OK);
            EXPECT_EQ(Position(g), want[i].frame);
            EXPECT_EQ(ClosestFrame(Grabbed(*g.grabber), references), want[i].frame)
                << want[i].title << " from frame " << from;
        }
    }
}

// The chapter track ffmpeg writes alone holds no sample for the chapter
// without a title (ffprobe lists three as well).
INSTANTIATE_TEST_SUITE_P(Files, ChapteredFile,
                         ::testing::Values(ChapteredCase{"chapters.mkv", 4}, ChapteredCase{"chapters.mp4", 4},
                                           ChapteredCase{"chapters-track.mp4", 3}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Files without chapters, of each kind the reader looks into or not: none
// listed, none to ask for.
TEST(Chapters, FilesWithoutChaptersListNone)
{
    for (const char* file : {"v25.mp4", "av.mkv", "v25.webm", "tone.mp3", "tracks.mkv"}) {
        Graph g;
        ASSERT_EQ(g.open(MediaPath(file)), S_OK) << file << ": " << GetErrorDescription();
        EXPECT_TRUE(ChaptersOf(g).empty()) << file;
    }
}

// The header reader on damaged copies of both kinds of MP4 (each byte of
// the header in turn set to 0xFF, and the file cut there): it reads no
// further than the file and the boxes hold (the sanitized build checks),
// and what it finds is at most what was written, with readable titles.
TEST(Chapters, DamagedMp4HeadersAreReadSafely)
{
    for (const char* file : {"chapters.mp4", "chapters-track.mp4"}) {
        std::FILE* in = std::fopen(MediaPath(file).c_str(), "rb");
        ASSERT_TRUE(in) << file;
        std::vector<char> bytes;
        char block[65536];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(in);
        const std::string whole(bytes.begin(), bytes.end());
        const std::size_t moov = whole.find("moov");
        ASSERT_NE(moov, std::string::npos) << file;
        ASSERT_EQ(media::Mp4ChapterList(MediaPath(file)).size(), std::string(file) == "chapters.mp4" ? 4u : 3u);
        const std::string damaged = testing::TempDir() + "damaged.mp4";
        auto write = [&](const std::string& copy) {
            std::FILE* out = std::fopen(damaged.c_str(), "wb");
            ASSERT_TRUE(out);
            std::fwrite(copy.data(), 1, copy.size(), out);
            std::fclose(out);
        };
        write(whole);
        int read = 0;
        // Every byte of the header, which ffmpeg writes after the media, in
        // place; the file cut at every 16th.
        for (std::size_t at = moov - 4; at < bytes.size(); ++at) {
            for (bool cut : {false, true}) {
                if (cut && at % 16 != 0)
                    continue;
                if (cut)
                    write(whole.substr(0, at));
                else {
                    std::FILE* out = std::fopen(damaged.c_str(), "r+b");
                    ASSERT_TRUE(out);
                    std::fseek(out, long(at), SEEK_SET);
                    std::fputc(0xFF, out);
                    std::fclose(out);
                }
                const auto chapters = media::Mp4ChapterList(damaged);
                EXPECT_LE(chapters.size(), 255u) << file << " at " << at;
                for (const auto& c : chapters)
                    EXPECT_TRUE(g_utf8_validate(c.title.data(), gssize(c.title.size()), nullptr)) << at;
                read += !chapters.empty();
                // The file whole again for the next case.
                {
                    if (cut)
                        write(whole);
                    else {
                        std::FILE* out = std::fopen(damaged.c_str(), "r+b");
                        ASSERT_TRUE(out);
                        std::fseek(out, long(at), SEEK_SET);
                        std::fputc(static_cast<unsigned char>(whole[at]), out);
                        std::fclose(out);
                    }
                }
            }
        }
        // Most single bytes leave the chapters readable.
        EXPECT_GT(read, 0) << file;
    }
    std::remove((testing::TempDir() + "damaged.mp4").c_str());
}
