/*
 * Answers questions about a file's chapters from one list: the table of contents the pipeline has
 * received or, where that is empty, a list read out of the file itself. The count and the single
 * chapter are both served from it, and a chapter's start is given in the time format now set.
 */
#include "FilterGraph.h"

#include "LogQt.h"

namespace media {

// ---------------------------------------------------------------------------
// Chapters

namespace {
constexpr std::int64_t kNsPer100ns = 100;
} // namespace

const std::vector<Chapter>& FilterGraph::chapters()
{
    static const std::vector<Chapter> none;
    if (!rendered())
        return none;
    // The table of contents comes on the bus before the first picture, so
    // it is there once the file has opened.
    pipeline_->drainBus();
    if (!pipeline_->tocChapters().empty())
        return pipeline_->tocChapters();
    // An empty result is kept as well, so a file without chapters is not read anew at each call.
    // The pipeline's table is still asked first.
    if (!headerChapters_) {
        headerChapters_ = Mp4ChapterList(path_);
        if (!headerChapters_->empty())
            qCDebug(lcMedia) << headerChapters_->size() << "chapters in the file's header";
    }
    return *headerChapters_;
}

HRESULT FilterGraph::GetChapterCount(std::int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = std::int32_t(std::min<std::size_t>(chapters().size(), INT32_MAX));
    return S_OK;
}

HRESULT FilterGraph::GetChapter(std::int32_t index, std::int64_t* start, std::string* title)
{
    if (!start || !title)
        return E_POINTER;
    if (!rendered())
        return VFW_E_WRONG_STATE;
    const std::vector<Chapter>& list = chapters();
    if (index < 0 || std::size_t(index) >= list.size())
        return E_INVALIDARG;
    // In media time a start of 90 s, 90'000'000'000 ns, is given as 900'000'000.
    const Chapter& chapter = list[std::size_t(index)];
    *start = timeFormat_ == TIME_FORMAT_FRAME && frameTime() ? FirstFrameFrom(chapter.startNs, clock())
                                                              : chapter.startNs / kNsPer100ns;
    *title = chapter.title;
    return S_OK;
}

} // namespace media
