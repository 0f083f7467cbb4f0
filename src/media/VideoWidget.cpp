#include "VideoWidget.h"

#include "OverlayText.h"

#include <QGuiApplication>
#include <QAbstractSlider>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace media {

VideoWidget::VideoWidget(std::shared_ptr<FrameSlot> slot) : slot_(std::move(slot))
{
    // Every pixel is painted by paintEvent: the picture and black bars.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Video"));
    // Full screen, this is a window of its own; it must never keep the
    // program running once the main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    message_.setArea([this] { return textArea(); });
    cursorIdle_.setSingleShot(true);
    cursorIdle_.setInterval(kCursorIdleMs);
    QObject::connect(&cursorIdle_, &QTimer::timeout, this, [this] { cursorRested(); });
    slot_->attach(this, [this] { frameArrived(); });
}

VideoWidget::~VideoWidget()
{
    // The bar is the owner's: it does not go with this window.
    returnBar();
    clearFocus();
    slot_->detach();
}

void VideoWidget::frameArrived()
{
    FrameSlot::Frame frame = slot_->take();
    if (!frame.buffer)
        return;
    if (!current_.caps || !gst_caps_is_equal(current_.caps.get(), frame.caps.get())) {
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, frame.caps.get()))
            return;
        currentInfo_ = info;
    }
    current_ = std::move(frame);
    currentPainted_ = false;
    if (isVisible())
        update(pictureRect());
}

void VideoWidget::setSourceAspect(double aspect)
{
    aspect_ = aspect;
    updateTarget();
    update();
}

QRect VideoWidget::pictureRect() const
{
    const QRect area = rect();
    if (aspect_ <= 0 || area.isEmpty())
        return area;
    int w = area.width();
    int h = static_cast<int>(std::lround(w / aspect_));
    if (h > area.height()) {
        h = area.height();
        w = static_cast<int>(std::lround(h * aspect_));
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    return QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
}

void VideoWidget::updateTarget()
{
    const qreal ratio = devicePixelRatioF();
    const QRect picture = pictureRect();
    target_ = QSize(std::max(2, static_cast<int>(std::lround(picture.width() * ratio))),
                    std::max(2, static_cast<int>(std::lround(picture.height() * ratio))));
    // A hidden window asks for nothing in particular: the frame it holds
    // keeps the source's full size, so that it looks right when shown before
    // the next frame comes.
    const QSize wanted = isVisible() && aspect_ > 0 ? target_ : QSize();
    if (wanted == requested_)
        return;
    requested_ = wanted;
    if (onTargetSize)
        onTargetSize(wanted);
}

void VideoWidget::resizeEvent(QResizeEvent*)
{
    updateTarget();
    if (bar_ && bar_->parentWidget() == this)
        placeBar();
}

void VideoWidget::showEvent(QShowEvent*)
{
    updateTarget();
}

void VideoWidget::hideEvent(QHideEvent*)
{
    updateTarget();
}

void VideoWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect picture = pictureRect();
    GstVideoFrame frame;
    const bool mapped = current_.buffer && gst_video_frame_map(&frame, &currentInfo_, current_.buffer.get(), GST_MAP_READ);
    if (!mapped) {
        painter.fillRect(rect(), Qt::black);
        paintMessage(painter);
        return;
    }
    // Black bars around the picture; the picture itself is copied over.
    const QRegion bars = QRegion(rect()).subtracted(QRegion(picture));
    for (const QRect& r : bars)
        painter.fillRect(r, Qt::black);
    {
        const QImage image(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                           GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                           GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
        // The frame normally has the picture's size already; until the
        // pipeline has caught up with a resize it is scaled here.
        painter.drawImage(picture, image);
    }
    gst_video_frame_unmap(&frame);
    ++painted_;
    currentPainted_ = true;
    paintMessage(painter);
    if (!waiting_.empty())
        sayShown();
}

void VideoWidget::whenShown(ShownWait kind, std::uint64_t afterNumber, std::int64_t pts,
                                 std::function<void()> say)
{
    std::erase_if(waiting_, [kind](const Waiting& w) { return w.kind == kind; });
    waiting_.push_back({kind, afterNumber, pts, std::move(say)});
    if (currentPainted_)
        sayShown();
}

void VideoWidget::sayShown()
{
    if (!current_.buffer)
        return;
    const GstClockTime start = GST_BUFFER_PTS(current_.buffer.get());
    const std::int64_t pts = GST_CLOCK_TIME_IS_VALID(start) ? std::int64_t(start) : -1;
    std::vector<std::function<void()>> due;
    std::erase_if(waiting_, [&](Waiting& w) {
        // The very picture, or (for frames put since the wait began, which
        // come after any flush) one as far or further on: while playing,
        // the one sought may have been replaced before it was painted.
        const bool shown = (w.pts >= 0 && pts == w.pts) ||
                           (current_.number > w.afterNumber && (w.pts < 0 || pts >= w.pts));
        if (shown)
            due.push_back(std::move(w.say));
        return shown;
    });
    for (auto& say : due)
        say();
}

void VideoWidget::showMessage(const QString& text, int ms)
{
    message_.show(text, ms);
}

void VideoWidget::showStatus(const QString& text, int ms)
{
    status_.show(text, ms);
}

QRect VideoWidget::textArea() const
{
    // A message stays readable above the bar while it is shown, in the
    // size it has without it.
    if (bar_ && bar_->parentWidget() == this && bar_->isVisible())
        return rect().translated(0, bar_->geometry().top() - height());
    return rect();
}

void VideoWidget::paintMessage(QPainter& painter)
{
    status_.paint(painter, rect());
    message_.paint(painter, textArea());
}

void VideoWidget::keyPressEvent(QKeyEvent* event)
{
    if (fullScreen_ && event->key() == Qt::Key_Escape) {
        setFullScreen(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

void VideoWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double-click on the picture toggles full screen, in the owner as
    // full screen.
    if (event->button() == Qt::LeftButton) {
        setFullScreen(!fullScreen_);
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void VideoWidget::mouseMoveEvent(QMouseEvent* event)
{
    wakeCursor();
    QWidget::mouseMoveEvent(event);
}

void VideoWidget::mousePressEvent(QMouseEvent* event)
{
    wakeCursor();
    QWidget::mousePressEvent(event);
}

void VideoWidget::wakeCursor()
{
    if (!fullScreen_)
        return;
    if (cursor().shape() == Qt::BlankCursor)
        unsetCursor();
    if (bar_ && bar_->parentWidget() == this && !bar_->isVisible()) {
        bar_->show();
        bar_->raise();
        update();
    }
    cursorIdle_.start();
}

void VideoWidget::cursorRested()
{
    if (!fullScreen_)
        return;
    // A drag on the bar's slider goes to the slider alone, and moves
    // nothing here: while its thumb is held, the pointer is in use. (Not
    // the application's buttons held: that state can outlive a release
    // that went to a window since hidden.)
    if (bar_ && bar_->isVisible()) {
        const auto sliders = bar_->findChildren<QAbstractSlider*>();
        if (std::any_of(sliders.begin(), sliders.end(), [](const QAbstractSlider* s) { return s->isSliderDown(); })) {
            cursorIdle_.start();
            return;
        }
    }
    setCursor(Qt::BlankCursor);
    if (bar_ && bar_->isVisible()) {
        bar_->hide();
        update();
    }
}

void VideoWidget::wheelEvent(QWheelEvent* event)
{
    // Inside its owner the wheel goes on to the owner by itself; full
    // screen, this window has no parent to pass it to, and the owner still
    // decides what it does.
    if (fullScreen_ && owner_) {
        QWheelEvent moved(owner_->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                          event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(),
                          event->phase(), event->inverted(), event->source());
        QCoreApplication::sendEvent(owner_, &moved);
        event->setAccepted(moved.isAccepted());
        return;
    }
    QWidget::wheelEvent(event);
}

void VideoWidget::setControlBar(QWidget* bar)
{
    if (bar == bar_)
        return;
    returnBar();
    bar_ = bar;
    barHome_ = bar ? bar->parentWidget() : nullptr;
    if (bar && fullScreen_)
        placeBar();
}

void VideoWidget::placeBar()
{
    if (!bar_)
        return;
    if (bar_->parentWidget() != this) {
        bar_->hide();
        bar_->setParent(this);
    }
    const int height = bar_->sizeHint().height();
    bar_->setGeometry(0, this->height() - height, width(), height);
}

void VideoWidget::returnBar()
{
    if (!bar_ || bar_->parentWidget() != this)
        return;
    bar_->hide();
    // Without a parent of its own it is a window of its own again, hidden;
    // its owner keeps it.
    bar_->setParent(barHome_.data());
    update();
}

void VideoWidget::closeEvent(QCloseEvent* event)
{
    // Closing the full-screen window returns the video to its owner; the
    // video window itself lives as long as the graph.
    if (fullScreen_)
        setFullScreen(false);
    event->ignore();
}

bool VideoWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Full screen never outlives the window it belongs to.
    if (watched == ownerWindow_ && fullScreen_ &&
        (event->type() == QEvent::Close || event->type() == QEvent::Hide))
        setFullScreen(false);
    return false;
}

void VideoWidget::setOwner(QWidget* owner)
{
    if (ownerWindow_)
        ownerWindow_->removeEventFilter(this);
    owner_ = owner;
    ownerWindow_ = owner ? owner->window() : nullptr;
    if (ownerWindow_)
        ownerWindow_->installEventFilter(this);
    if (!fullScreen_)
        apply();
}

void VideoWidget::setPlace(const QRect& place)
{
    place_ = place;
    if (!fullScreen_)
        apply();
}

void VideoWidget::setWanted(bool visible)
{
    wanted_ = visible;
    if (!fullScreen_)
        apply();
}

void VideoWidget::setHasVideo(bool hasVideo)
{
    hasVideo_ = hasVideo;
    if (!hasVideo) {
        current_ = {};
        currentPainted_ = false;
    }
    if (!fullScreen_)
        apply();
}

void VideoWidget::setFullScreen(bool on)
{
    if (on == fullScreen_)
        return;
    fullScreen_ = on;
    if (on) {
        QScreen* screen = owner_ ? owner_->screen() : QGuiApplication::primaryScreen();
        hide();
        setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        if (screen) {
            setScreen(screen);
            setGeometry(screen->geometry());
        }
        showFullScreen();
        raise();
        activateWindow();
        setFocus(Qt::OtherFocusReason);
        // Moves of the mouse without a button pressed wake the pointer.
        setMouseTracking(true);
        placeBar();
        // Shown with the pointer, which is until it rests.
        wakeCursor();
    } else {
        cursorIdle_.stop();
        returnBar();
        setMouseTracking(false);
        unsetCursor();
        hide();
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        apply();
        // A window keeps its cursor attribute through unsetCursor; back
        // inside its owner the video takes the owner's pointer again.
        unsetCursor();
    }
    updateTarget();
}

void VideoWidget::apply()
{
    // A video window without an owner stays hidden: it appears only inside
    // its owner or full screen, and only when there is video to show.
    if (parentWidget() != owner_.data() || isWindow() != !owner_) {
        // Qt keeps pointing at a focused widget that moves to another
        // window, and crashes when a later widget takes its place: the
        // focus is given up before the move.
        clearFocus();
        hide();
        setParent(owner_.data(), owner_ ? Qt::Widget : Qt::Window);
    }
    if (owner_)
        setGeometry(place_);
    setVisible(owner_ && wanted_ && hasVideo_);
    updateTarget();
}

} // namespace media
