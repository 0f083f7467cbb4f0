#pragma once
// The video window: a Qt widget painted from the frames an appsink hands
// over. Frames arrive already converted to BGRx and scaled to the size the
// picture takes on screen, so painting one is a plain copy.
#include "FrameSlot.h"
#include "GstRef.h"
#include "OverlayText.h"

#include <QPainter>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <gst/video/video.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace media {

class VideoWidget : public QWidget {
public:
    explicit VideoWidget(std::shared_ptr<FrameSlot> slot);
    ~VideoWidget() override;

    // Called with the picture's size in device pixels whenever it changes,
    // so that the pipeline scales to exactly that; an empty size while the
    // window is hidden (frames then keep the source's size).
    std::function<void(QSize)> onTargetSize;

    // Shape of the source picture (display aspect ratio); zero: no video.
    void setSourceAspect(double aspect);
    QSize targetSize() const { return target_; }
    // The size frames are asked for: target_ while shown, else empty.
    QSize requestedSize() const { return requested_; }

    // Placement as the graph's owner sees it. Changes made in full screen
    // apply when it is left.
    void setOwner(QWidget* owner);
    QWidget* owner() const { return owner_; }
    void setPlace(const QRect& place);
    QRect place() const { return place_; }
    void setWanted(bool visible);
    bool wanted() const { return wanted_; }
    // Full screen fills the owner's screen (the picture keeps its shape,
    // with black bars); the mouse pointer hides after kCursorIdleMs without
    // movement over it and comes back when the mouse moves. Esc, a
    // double-click or closing the window leaves it; a double-click on the
    // picture inside its owner enters it.
    void setFullScreen(bool on);
    bool fullScreen() const { return fullScreen_; }
    static constexpr int kCursorIdleMs = 1000;
    // The owner's bar of controls: laid over the bottom of the picture in
    // full screen, shown while the pointer is and hidden with it (not
    // while the thumb of a slider of its is held: a drag); outside full
    // screen, and when this window goes, it is back with its own parent,
    // hidden. Null: none.
    void setControlBar(QWidget* bar);
    QWidget* controlBar() const { return bar_; }
    // Without a video stream there is nothing to show, owner or not.
    void setHasVideo(bool hasVideo);

    // A short text over the picture for ms milliseconds (0: until
    // replaced); empty clears it.
    void showMessage(const QString& text, int ms);
    QString message() const { return message_.text(); }
    // Where playback stands, in the top-left corner, the same way.
    void showStatus(const QString& text, int ms);
    QString status() const { return status_.text(); }

    std::uint64_t painted() const { return painted_; }
    // Whether a frame handed over now will be painted: shown, of some size,
    // in a window that is not minimised.
    bool paints() const
    {
        return isVisible() && !size().isEmpty() && !(window()->windowState() & Qt::WindowMinimized);
    }

    // TOVARO_TRACE: what waits for a picture to be on screen. say() runs
    // once, at the first paint (or now, when it is painted already) of the
    // picture that starts at pts (ns), or of any picture starting at or past
    // pts among the frames put after the afterNumber-th (any picture at all
    // for pts -1). A new wait of a kind replaces the one before.
    enum class ShownWait { FirstFrame, Move };
    void whenShown(ShownWait kind, std::uint64_t afterNumber, std::int64_t pts, std::function<void()> say);
    // The frame shown now (empty before the first), for checks of the picture.
    FrameSlot::Frame currentFrame() const { return current_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void frameArrived();
    void paintMessage(QPainter& painter);
    void apply();
    QRect pictureRect() const;
    void updateTarget();
    // Shows the pointer and starts its idle time again (full screen only).
    void wakeCursor();
    void cursorRested();
    // The bar over the bottom of the picture, or back with its parent.
    void placeBar();
    void returnBar();
    QRect textArea() const;

    std::shared_ptr<FrameSlot> slot_;
    FrameSlot::Frame current_;
    GstVideoInfo currentInfo_{};
    double aspect_ = 0;
    QSize target_;
    QSize requested_;

    QPointer<QWidget> owner_;
    // The owner's top-level window, watched so that full screen ends with it.
    QPointer<QWidget> ownerWindow_;
    QRect place_;
    bool wanted_ = true;
    bool fullScreen_ = false;
    bool hasVideo_ = false;
    std::uint64_t painted_ = 0;
    // current_ has been painted since it arrived.
    bool currentPainted_ = false;
    struct Waiting {
        ShownWait kind;
        std::uint64_t afterNumber;
        std::int64_t pts;
        std::function<void()> say;
    };
    std::vector<Waiting> waiting_;
    void sayShown();
    OverlayMessage message_{this};
    OverlayMessage status_{this, Qt::AlignLeft | Qt::AlignTop};
    // Hides the pointer when it has not moved for kCursorIdleMs in full screen.
    QTimer cursorIdle_;
    QPointer<QWidget> bar_;
    // Where the bar lives outside full screen (none: it is a window).
    QPointer<QWidget> barHome_;
};

} // namespace media
