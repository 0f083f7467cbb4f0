/*
 * Serves what the graph offers around its picture: frame time and size, the video window, the
 * texts laid over it, and descriptions, tags and cover of the open file. The window is a single
 * widget, made on demand by the calls that change it; calls that only ask, and the overlay texts,
 * make none and answer for a missing widget themselves. The widget reports its target size back to
 * the graph, which hands it to the pipeline. Calls about the file itself need it rendered, while
 * window settings can be made before.
 */
#include "FilterGraph.h"

#include "CoverArt.h"
#include "FrameTime.h"
#include "WindowQt.h"

#include <QCoreApplication>
#include <QThread>

namespace media {

namespace {

constexpr std::int64_t kNsPer100ns = 100;

} // namespace

// ---------------------------------------------------------------------------
// Basic video

HRESULT FilterGraph::get_AvgTimePerFrame(double* seconds)
{
    if (!seconds)
        return E_POINTER;
    // The time is the rate turned over: 30000/1001 pictures a second give 1001/30000, about 0.0334
    // s. The rate is read only after this test has passed.
    if (!frameTime())
        return VFW_E_NOT_CONNECTED;
    *seconds = double(info().rate.den) / double(info().rate.num);
    return S_OK;
}

HRESULT FilterGraph::get_SourceWidth(std::int32_t* width)
{
    if (!width)
        return E_POINTER;
    if (!rendered() || !info().hasVideo)
        return VFW_E_NOT_CONNECTED;
    *width = info().width;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Video window

VideoWidget* FilterGraph::ensureWidget()
{
    if (widget_)
        return widget_;
    // Widgets live on the GUI thread; without an application there is no
    // window to show video in.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return nullptr;
    // The widget dies with the graph, or earlier with its owner; a new one
    // then takes over what the file shows.
    widget_ = new VideoWidget(frames_);
    // The callback holds a plain pointer to the graph, so the widget must not outlive it.
    widget_->onTargetSize = [this](QSize size) { setTargetSize(size); };
    move_.setWidget(widget_);
    // A file may already be open when the widget is made, so its aspect and whether it has a
    // picture are told here; with none open they are 0 and false.
    widget_->setSourceAspect(rendered() ? info().aspect : 0);
    widget_->setHasVideo(rendered() && info().hasVideo);
    return widget_;
}

VideoWidget* FilterGraph::videoWidget() const
{
    return widget_;
}

void FilterGraph::setTargetSize(QSize size)
{
    // The widget can exist without a pipeline; a size reported then is not kept here.
    if (pipeline_)
        pipeline_->setDisplaySize(size);
}

HRESULT FilterGraph::get_WindowStyle(std::int32_t* style)
{
    if (!style)
        return E_POINTER;
    *style = style_;
    return S_OK;
}

HRESULT FilterGraph::put_WindowStyle(std::int32_t style)
{
    // Kept for get_WindowStyle to give back; the widget is not told.
    style_ = style;
    return S_OK;
}

HRESULT FilterGraph::put_Owner(OAHWND owner)
{
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    QWidget* ownerWidget = nullptr;
    // A handle of 0 passes null on to setOwner. Any other must lead to a widget, and where it does
    // not, the present owner stays as it was.
    if (owner) {
        ownerWidget = WidgetOf(owner);
        if (!ownerWidget)
            return fail({E_INVALIDARG, "The owner window does not exist."});
    }
    w->setOwner(ownerWidget);
    return S_OK;
}

HRESULT FilterGraph::get_Owner(OAHWND* owner)
{
    if (!owner)
        return E_POINTER;
    *owner = widget_ && widget_->owner() ? HandleOf(widget_->owner()) : 0;
    return S_OK;
}

HRESULT FilterGraph::put_ControlBar(OAHWND bar)
{
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    QWidget* barWidget = nullptr;
    // The same rule as for the owner: 0 passes null, and an unknown handle changes nothing.
    if (bar) {
        barWidget = WidgetOf(bar);
        if (!barWidget)
            return fail({E_INVALIDARG, "The control bar does not exist."});
    }
    w->setControlBar(barWidget);
    return S_OK;
}

HRESULT FilterGraph::put_Visible(std::int32_t visible)
{
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    // This states a wish, while get_Visible reports what Qt says of the widget. The two can
    // differ: a child of a hidden window is not visible, however much it is wanted.
    w->setWanted(visible != OAFALSE);
    return S_OK;
}

HRESULT FilterGraph::get_Visible(std::int32_t* visible)
{
    if (!visible)
        return E_POINTER;
    *visible = widget_ && widget_->isVisible() ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT FilterGraph::put_FullScreenMode(std::int32_t mode)
{
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    // Leaving full screen comes before the test for a video, so it still works once the file is
    // closed. Entering needs a picture to show.
    if (mode == OAFALSE) {
        w->setFullScreen(false);
        return S_OK;
    }
    if (!rendered() || !info().hasVideo)
        return fail({VFW_E_NOT_CONNECTED, "There is no video to show full screen."});
    w->setFullScreen(true);
    return S_OK;
}

HRESULT FilterGraph::get_FullScreenMode(std::int32_t* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = widget_ && widget_->fullScreen() ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT FilterGraph::SetWindowPosition(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    // A size of 0 passes; a negative one is refused before a widget is made for it.
    if (width < 0 || height < 0)
        return E_INVALIDARG;
    VideoWidget* w = ensureWidget();
    if (!w)
        return fail({E_UNEXPECTED, "Video windows need the GUI thread of a running application."});
    w->setPlace(QRect(left, top, width, height));
    return S_OK;
}

HRESULT FilterGraph::GetWindowPosition(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                                       std::int32_t* height)
{
    if (!left || !top || !width || !height)
        return E_POINTER;
    // Without a widget the answer is an empty rectangle, four zeros, and still S_OK.
    const QRect r = widget_ ? widget_->place() : QRect();
    *left = r.x();
    *top = r.y();
    *width = r.width();
    *height = r.height();
    return S_OK;
}

// ---------------------------------------------------------------------------
// Overlay

HRESULT FilterGraph::ShowText(const std::string& text, std::int32_t durationMs)
{
    // A text is refused, not kept for later, while no window is visible to show it.
    if (!rendered() || !info().hasVideo || !widget_ || !widget_->isVisible())
        return VFW_E_NOT_CONNECTED;
    widget_->showMessage(QString::fromStdString(text), durationMs);
    return S_OK;
}

HRESULT FilterGraph::ShowStatus(const std::string& text, std::int32_t durationMs)
{
    if (!rendered() || !info().hasVideo || !widget_ || !widget_->isVisible())
        return VFW_E_NOT_CONNECTED;
    widget_->showStatus(QString::fromStdString(text), durationMs);
    return S_OK;
}

HRESULT FilterGraph::DescribePosition(std::string* text)
{
    if (!text)
        return E_POINTER;
    if (!rendered())
        return VFW_E_WRONG_STATE;
    // The result may be ignored: where the pipeline cannot tell its position, as during a seek,
    // lastPositionNs_ still holds the last one known or the seek's target, and that is described.
    updatePosition();
    // In frame time the frame reads as the moment it starts: frame 25 at
    // 25 a second is 0:00:01.000, wherever in it the position stands.
    const std::int64_t frame = frameTime() ? frameAt(lastPositionNs_) : -1;
    *text = TimeText(frame >= 0 ? clock().startOf(frame) : lastPositionNs_);
    std::int64_t endNs;
    if (knownDuration(endNs))
        *text += " / " + TimeText(endNs);
    // -1 stands for a file without frame time, which gets no number; frame 0 is a real frame and
    // is named.
    if (frame >= 0)
        *text += " \u00b7 frame " + std::to_string(frame);
    return S_OK;
}

HRESULT FilterGraph::DescribeTime(std::int64_t position, std::string* text)
{
    if (!text)
        return E_POINTER;
    if (!rendered())
        return VFW_E_WRONG_STATE;
    // The position is read in the time format now set: in media time 15'000'000 is 1.5 s. It is
    // not held against the file's length.
    if (position < 0)
        return E_INVALIDARG;
    // In frame time a frame reads as its start, as the position does.
    *text = TimeText(timeFormat_ == TIME_FORMAT_FRAME ? clock().startOf(position) : position * kNsPer100ns);
    return S_OK;
}

HRESULT FilterGraph::GetTitle(std::string* text)
{
    if (!text)
        return E_POINTER;
    if (!rendered())
        return VFW_E_WRONG_STATE;
    *text = info().title;
    return S_OK;
}

// Title and artist fall back separately: a sound file that states its title but no artist gives
// its own title with its stream's artist. With a picture, an empty file tag stays empty.
HRESULT FilterGraph::GetTags(std::string* title, std::string* artist)
{
    if (!title || !artist)
        return E_POINTER;
    if (!rendered())
        return VFW_E_WRONG_STATE;
    // A sound file's one stream carries the file's tags (an Ogg file's
    // comments, say); in a file with a picture a stream's title is the
    // name of its track, and only the file's own tags count.
    const bool soundOnly = !info().hasVideo;
    *title = !pipeline_->fileTitle().empty() || !soundOnly ? pipeline_->fileTitle() : info().titleTag;
    *artist = !pipeline_->fileArtist().empty() || !soundOnly ? pipeline_->fileArtist() : info().artistTag;
    return S_OK;
}

} // namespace media

namespace media {

// ---------------------------------------------------------------------------
// How the picture is shown

HRESULT FilterGraph::put_Deinterlace(std::int32_t on)
{
    deinterlace_ = on != 0;
    // The choice is kept in either case; a pipeline that already exists is told at once.
    if (pipeline_)
        pipeline_->setDeinterlace(deinterlace_);
    return S_OK;
}

HRESULT FilterGraph::GetCover(std::vector<std::uint8_t>* image)
{
    if (!image)
        return E_POINTER;
    // Emptied before the state is tested, so that a failed call does not leave the caller with an
    // earlier file's image.
    image->clear();
    if (!rendered())
        return VFW_E_WRONG_STATE;
    // A file with video gets S_OK and an empty image, so the caller must look at the image, not
    // the result, to learn whether there is a cover.
    if (!info().hasVideo)
        *image = CoverImage(pipeline());
    return S_OK;
}

HRESULT FilterGraph::get_Deinterlace(std::int32_t* on)
{
    if (!on)
        return E_POINTER;
    *on = deinterlace_ ? 1 : 0;
    return S_OK;
}

} // namespace media
