/*
 * A horizontal slider that raises `change` for each scroll notification of a user's action, and
 * directly for a value set by the program. event() lets QSlider handle the input with FUserInput
 * raised, countAction counts the actions meanwhile, and event() then emits the changes.
 * FMouseAction and FKeyAction carry an action from its press to its release, where a closing
 * notification is added. The bar also paints chapter marks, and hands a loop's band to a child
 * widget.
 */
#include "TrackBar.h"

#include "LoopMarks.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <algorithm>
#include <cmath>

TTrackBar::TTrackBar(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(0, 10);
    setValue(0);
    setSingleStep(1);
    setPageStep(2);
    setTickPosition(QSlider::NoTicks);
    // Not a tab stop, but it takes the keyboard once clicked.
    setFocusPolicy(Qt::ClickFocus);

    // With FUserInput at 0 the value was set from outside event() and is announced at once. During
    // input it stays silent here, or the same move would be announced twice.
    connect(this, &QAbstractSlider::valueChanged, this, [this] {
        if (FUserInput == 0)
            emit change();
    });
    // QAbstractSlider reports an action even when the value stays put, so End pressed at the
    // maximum still counts.
    connect(this, &QAbstractSlider::actionTriggered, this, &TTrackBar::countAction);
}

void TTrackBar::setPosition(int position)
{
    // setValue holds the value within the range, and raises nothing when it is unchanged: with a
    // maximum of 10, 15 becomes 10.
    setValue(position);
}

void TTrackBar::setMax(int maximum)
{
    // QAbstractSlider would pull the minimum down to such a maximum, so it is ignored.
    if (maximum < minimum())
        return;
    setMaximum(maximum);
}

void TTrackBar::countAction(int action)
{
    if (FUserInput > 0 && action != QAbstractSlider::SliderNoAction)
        ++FNotifications;
}

static bool isNavigationKey(int key)
{
    // Up and Down are here but not in isOwnAxisKey: they move a focused slider too, so their
    // release must end the action.
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

// The keys that move a focused track bar along its own (horizontal) axis:
// they stay the track bar's even where the window has shortcuts for them.
static bool isOwnAxisKey(const QKeyEvent* key)
{
    // Arrows on the keypad carry KeypadModifier and count as plain keys; with Ctrl, Shift or Alt
    // the key is left to the window's shortcuts.
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

// Every event may carry user input (mouse, keys, wheel, the auto-repeat
// timer of a held click), so each is processed with value changes muted and
// the scroll notifications it produced counted; the end-of-action
// notification that follows a release is added here, and then one `change`
// per notification is raised, after the slider is consistent again.
int TTrackBar::positionAt(int x) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The thumb's middle travels the groove less one handle width. For a groove at 0 and 110 wide,
    // a handle of 10 and a range of 0 to 100, x 55 is offset 50 of span 100: position 50. An
    // offset beyond either end gives that end.
    const int span = groove.width() - handle.width();
    const int offset = x - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), offset, span, option.upsideDown);
}

void TTrackBar::SetChapterMarks(const QList<double>& APositions)
{
    if (APositions == FChapterMarks)
        return;
    FChapterMarks = APositions;
    update();
}

int TTrackBar::MarkX(double APosition) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    // At least 1, so that an empty range does not divide by zero.
    const double range = std::max(1, maximum() - minimum());
    // A mark outside the range is drawn at the nearer end. With the measures in positionAt, 25
    // gives 0.25 of 100 pixels plus half a handle: x 30.
    const double along = std::clamp((APosition - minimum()) / range, 0.0, 1.0);
    return groove.x() + handle.width() / 2 + static_cast<int>(std::lround(along * span));
}

void TTrackBar::paintEvent(QPaintEvent* e)
{
    QSlider::paintEvent(e);
    if (FChapterMarks.isEmpty())
        return;
    // Over the handle too: a chapter under the thumb is still one.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    // The mark is 11 pixels high, five on each side of the groove's middle row, unless the bar's
    // top edge cuts in.
    const int top = std::max(0, groove.center().y() - 5);
    QPainter painter(this);
    for (double mark : FChapterMarks) {
        // A chapter at the very start gets no mark.
        if (mark <= minimum())
            continue;
        painter.fillRect(QRect(MarkX(mark) - 1, top, 2, 11), palette().color(QPalette::WindowText));
    }
}

bool TTrackBar::event(QEvent* e)
{
    // Accepting ShortcutOverride makes Qt send the key on as an ordinary key press instead of
    // firing a shortcut.
    if (e->type() == QEvent::ShortcutOverride && isOwnAxisKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::ToolTip && hoverText) {
        auto* help = static_cast<QHelpEvent*>(e);
        // The text is for the position under the pointer, not for the slider's own value.
        const QString text = hoverText(positionAt(help->pos().x()));
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    // Read before QSlider handles the event, since a release clears it.
    const bool wasDragging = isSliderDown();
    const int before = FNotifications;
    // A depth, not a flag: an event handled inside another must not lift the outer one's mute.
    ++FUserInput;
    const bool handled = QSlider::event(e);
    --FUserInput;
    int notifications = FNotifications - before;
    // Put back, so that an inner event's count is not added to the outer one's.
    FNotifications = before;

    switch (e->type()) {
    case QEvent::MouseButtonPress:
        // Pressing the thumb moves nothing yet but starts a drag, so it opens an action too.
        if (notifications > 0 || isSliderDown())
            FMouseAction = true;
        break;
    case QEvent::MouseButtonRelease:
        // Only the last button released ends the action. If the release itself counted nothing, a
        // drag ends with two changes and a click on the groove with one.
        if (FMouseAction && static_cast<QMouseEvent*>(e)->buttons() == Qt::NoButton) {
            if (wasDragging)
                ++notifications; // the thumb is dropped
            ++notifications;     // the action ends
            FMouseAction = false;
        }
        break;
    case QEvent::KeyPress:
        if (notifications > 0)
            FKeyAction = true;
        break;
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(e);
        // Auto-repeat can send releases while the key is still held; only the real one ends the
        // action.
        if (FKeyAction && !key->isAutoRepeat() && isNavigationKey(key->key())) {
            ++notifications;
            FKeyAction = false;
        }
        break;
    }
    case QEvent::Wheel:
        // A wheel has no release, so its end is added at once: an event that counted one raises
        // two.
        if (notifications > 0)
            ++notifications;
        break;
    case QEvent::FocusOut:
        // The key's release will go to another widget, so the action is dropped without a closing
        // notification.
        FKeyAction = false;
        break;
    default:
        break;
    }

    // Emitted after this event's mute is lifted, so a handler that moves the slider is not
    // silenced by it.
    for (int i = 0; i < notifications; ++i)
        emit change();
    return handled;
}

int TTrackBar::pointOf(int position) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    // The inverse of positionAt, in whole positions: with the measures there, 50 gives 50 + 5, x
    // 55.
    return groove.x() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), position, span, option.upsideDown);
}

void TTrackBar::SetLoop(int AStart, int AEnd)
{
    FLoopStart = AStart;
    FLoopEnd = AEnd;
    // Made with the first call and owned by the bar as its child; later calls only redraw it.
    if (!FLoopBand)
        FLoopBand = new TLoopBand(this);
    FLoopBand->update();
}

void TTrackBar::ClearLoop()
{
    // -1 at both ends stands for no loop; the band widget stays and is redrawn.
    SetLoop(-1, -1);
}
