// The chapter arithmetic on its own: an MP4 header's chapter list as muxers
// write it, whole and cut short, and which frame a chapter starts with.
#include "Chapters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using media::Chapter;

namespace {

// A chapter list's body: version, flags, (version 1) reserved, count, then
// the chapters as given.
std::vector<std::uint8_t> ListBody(int version, int count,
                                   const std::vector<std::pair<std::uint64_t, std::string>>& chapters)
{
    std::vector<std::uint8_t> body(version >= 1 ? 8 : 4, 0);
    body[0] = std::uint8_t(version);
    body.push_back(std::uint8_t(count));
    for (const auto& [start, title] : chapters) {
        for (int shift = 56; shift >= 0; shift -= 8)
            body.push_back(std::uint8_t(start >> shift));
        body.push_back(std::uint8_t(title.size()));
        body.insert(body.end(), title.begin(), title.end());
    }
    return body;
}

std::vector<std::pair<std::int64_t, std::string>> Read(const std::vector<std::uint8_t>& body, std::size_t size)
{
    // A copy of exactly size bytes, so that a read past it is one past the
    // allocation.
    const std::vector<std::uint8_t> cut(body.begin(), body.begin() + std::ptrdiff_t(size));
    std::vector<std::pair<std::int64_t, std::string>> read;
    for (const Chapter& c : media::ParseChapterList(cut.data(), cut.size()))
        read.emplace_back(c.startNs, c.title);
    return read;
}

} // namespace

TEST(ChapterList, ReadsBothVersionsInTheOrderChaptersStart)
{
    const std::vector<std::pair<std::uint64_t, std::string>> written{{54800000, "Three"}, {0, "One"}, {23700000, ""}};
    const std::vector<std::pair<std::int64_t, std::string>> read{
        {0, "One"}, {2370000000, ""}, {5480000000, "Three"}};
    for (int version : {0, 1}) {
        const auto body = ListBody(version, 3, written);
        EXPECT_EQ(Read(body, body.size()), read) << "version " << version;
    }
}

TEST(ChapterList, ACutListKeepsTheWholeChaptersBeforeTheCut)
{
    const auto body = ListBody(1, 2, {{0, "Alpha"}, {10000000, "Beta"}});
    const std::size_t first = 9 + 9 + 5; // head, then the first chapter
    struct Case {
        std::size_t size;
        std::size_t chapters;
    };
    for (const Case c : {Case{0, 0}, Case{4, 0}, Case{9, 0}, Case{9 + 8, 0}, Case{first - 1, 0}, Case{first, 1},
                         Case{first + 9, 1}, Case{body.size() - 1, 1}, Case{body.size(), 2}})
        EXPECT_EQ(Read(body, c.size).size(), c.chapters) << "cut at " << c.size;
    // A count beyond what follows reads what is there.
    const auto more = ListBody(1, 200, {{0, "Alpha"}});
    EXPECT_EQ(Read(more, more.size()).size(), 1u);
}

TEST(ChapterList, NoFileOrNoMp4HasNone)
{
    EXPECT_TRUE(media::Mp4ChapterList("/nonexistent/file.mp4").empty());
    EXPECT_TRUE(media::Mp4ChapterList("/proc/self/cmdline").empty());
}

TEST(ChapterStart, IsTheFirstFrameAtOrAfterIt)
{
    struct Case {
        media::FrameClock clock;
        std::int64_t startNs;
        std::int64_t frame;
    };
    const media::FrameClock at25{{25, 1}, 0};
    const media::FrameClock ntsc{{30000, 1001}, 0};
    const media::FrameClock late{{25, 1}, 21000000}; // the first picture 21 ms in
    for (const Case& c : {
             Case{at25, 0, 0},
             Case{at25, 2360000000, 59},  // on a frame's start
             Case{at25, 2370000000, 60},  // between two: the later
             Case{at25, 2359500000, 59},  // just before a start
             Case{at25, 2360500000, 59},  // a rounded stamp after it names it still
             Case{at25, 2362000000, 60},  // past the stamps' slack
             Case{ntsc, 1902000000, 57},  // 1.9019 s kept as 1.902
             Case{ntsc, 1901000000, 57},
             Case{late, 0, 0},            // before the first picture: the first
             Case{late, 1021000000, 25},
             Case{late, 1000000000, 25},
         })
        EXPECT_EQ(media::FirstFrameFrom(c.startNs, c.clock), c.frame)
            << c.startNs << " ns at " << c.clock.rate.num << "/" << c.clock.rate.den;
}
