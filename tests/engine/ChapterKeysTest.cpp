// Where the chapter keys go: the chapter playing, the next one, and back to
// the start of the one playing or, early in it, the one before.
#include "VantuPlayer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Chapters at frames 0, 60, 137 and 200; a second is 25 frames, the
// previous-chapter key's time 50.
const std::vector<TChapter> kList{{0, "A"}, {60, "B"}, {137, "C"}, {200, ""}};
constexpr std::int64_t kWithin = 50;

} // namespace

TEST(ChapterKeys, ThePlayingChapterIsTheLastStartedOne)
{
    struct Case {
        std::int64_t pos;
        std::int32_t playing;
    };
    for (const Case c : {Case{0, 0}, Case{59, 0}, Case{60, 1}, Case{136, 1}, Case{137, 2}, Case{250, 3}})
        EXPECT_EQ(TVantuPlayer::ChapterAt(kList, c.pos), c.playing) << c.pos;
    const std::vector<TChapter> late{{25, "late"}};
    EXPECT_EQ(TVantuPlayer::ChapterAt(late, 24), -1);
    EXPECT_EQ(TVantuPlayer::ChapterAt({}, 24), -1);
}

TEST(ChapterKeys, NextAndPrevious)
{
    struct Case {
        std::int64_t pos;
        std::int32_t next;
        std::int32_t previous;
    };
    for (const Case c : {
             Case{0, 1, -1},    // at the first start: nothing before
             Case{10, 1, 0},    // early in the first: its start
             Case{60, 2, 0},    // at a start: the one before
             Case{109, 2, 0},   // 49 frames in: still early
             Case{110, 2, 1},   // 50 frames in: its own start
             Case{199, 3, 2},
             Case{200, -1, 2},  // the last: no next
             Case{249, -1, 2},
             Case{250, -1, 3},
         }) {
        EXPECT_EQ(TVantuPlayer::ChapterToGo(kList, c.pos, true, kWithin), c.next) << "next from " << c.pos;
        EXPECT_EQ(TVantuPlayer::ChapterToGo(kList, c.pos, false, kWithin), c.previous) << "previous from " << c.pos;
    }
    // Before the first chapter, which starts late: next is it, previous none.
    const std::vector<TChapter> late{{25, "late"}, {100, "later"}};
    EXPECT_EQ(TVantuPlayer::ChapterToGo(late, 10, true, kWithin), 0);
    EXPECT_EQ(TVantuPlayer::ChapterToGo(late, 10, false, kWithin), -1);
    // Two chapters at one place: next moves past both.
    const std::vector<TChapter> twice{{0, "a"}, {60, "b"}, {60, "c"}, {90, "d"}};
    EXPECT_EQ(TVantuPlayer::ChapterToGo(twice, 60, true, kWithin), 3);
    EXPECT_EQ(TVantuPlayer::ChapterToGo({}, 60, true, kWithin), -1);
    EXPECT_EQ(TVantuPlayer::ChapterToGo({}, 60, false, kWithin), -1);
}
