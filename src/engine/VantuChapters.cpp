#include "VantuPlayer.h"

#include "PlayerCalls.h"

#include <cmath>

using namespace engine;

// ---------------------------------------------------------------------------
// Chapters

std::vector<TChapter> TVantuPlayer::Chapters()
{
    std::vector<TChapter> list;
    ComPtr<IChapterList> chapters;
    std::int32_t count = 0;
    if (!FGraph || FAILED(QueryInterface(FGraph, chapters)) || FAILED(chapters->GetChapterCount(&count)))
        return list;
    for (std::int32_t i = 0; i < count; ++i) {
        TChapter chapter;
        if (FAILED(chapters->GetChapter(i, &chapter.Start, &chapter.Title)))
            return {};
        // A sound file's chapter starts in the unit it is in: a seek there
        // lands at the chapter's start or just before it, never in the
        // chapter before.
        if (FMediaTimeMode)
            chapter.Start /= kMediaTimeUnit;
        list.push_back(std::move(chapter));
    }
    return list;
}

std::int32_t TVantuPlayer::ChapterAt(const std::vector<TChapter>& List, std::int64_t Pos)
{
    std::int32_t at = -1;
    for (std::size_t i = 0; i < List.size() && List[i].Start <= Pos; ++i)
        at = static_cast<std::int32_t>(i);
    return at;
}

std::int32_t TVantuPlayer::ChapterToGo(const std::vector<TChapter>& List, std::int64_t Pos, bool Forward,
                                       std::int64_t Within)
{
    const std::int32_t playing = ChapterAt(List, Pos);
    const auto count = static_cast<std::int32_t>(List.size());
    if (Forward) {
        // Chapters that start at the same place count as one: the key moves.
        for (std::int32_t i = playing + 1; i < count; ++i)
            if (List[static_cast<std::size_t>(i)].Start > Pos)
                return i;
        return -1;
    }
    if (playing < 0)
        return -1;
    const std::int64_t into = Pos - List[static_cast<std::size_t>(playing)].Start;
    if (into >= Within)
        return playing;
    if (playing > 0)
        return playing - 1;
    // Early in the first chapter there is none before it: back to its start,
    // and from its start nowhere.
    return into > 0 ? playing : -1;
}

std::int32_t TVantuPlayer::ChapterToGo(const std::vector<TChapter>& List, bool Forward)
{
    std::int64_t pos = 0;
    if (List.empty() || FAILED(GetPosition(pos)))
        return -1;
    std::int64_t within = 0;
    if (FMediaTimeMode) {
        within = static_cast<std::int64_t>(kChapterBackSeconds * 1e7) / kMediaTimeUnit;
    } else {
        double frameSeconds = 0.0;
        if (!FBasicVideo || FAILED(FBasicVideo->get_AvgTimePerFrame(&frameSeconds)) || !(frameSeconds > 0))
            return -1;
        within = std::llround(kChapterBackSeconds / frameSeconds);
    }
    return ChapterToGo(List, pos, Forward, within);
}
