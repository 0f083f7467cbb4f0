#include "WindowQt.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

// A handle is the widget's address. It is only ever turned back into a
// widget after checking it against the live widgets, so a stale handle is
// harmless.
HWND HandleOf(const QWidget* widget)
{
    return reinterpret_cast<HWND>(widget);
}

QWidget* WidgetOf(HWND window)
{
    if (window == 0 || !qApp)
        return nullptr;
    const auto widgets = QApplication::allWidgets();
    for (QWidget* w : widgets) {
        if (HandleOf(w) == window)
            return w;
    }
    return nullptr;
}

WindowMessageEvent::WindowMessageEvent(std::uint32_t msg, WPARAM w, LPARAM l)
    : QEvent(eventType()), message(msg), wParam(w), lParam(l)
{
}

QEvent::Type WindowMessageEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool IsWindow(HWND window)
{
    return WidgetOf(window) != nullptr;
}

bool SetWindowText(HWND window, const std::string& text)
{
    QWidget* w = WidgetOf(window);
    if (!w)
        return false;
    w->setWindowTitle(QString::fromStdString(text));
    return true;
}

bool InvalidateRect(HWND window, const RECT* rect, bool)
{
    QWidget* w = WidgetOf(window);
    if (!w)
        return false;
    if (rect)
        w->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        w->update();
    return true;
}

bool PostMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (window == 0 || !qApp)
        return false;
    // The widget is looked up on the GUI thread when the message arrives: it
    // may be gone by then, and the widget list is not for other threads.
    return QMetaObject::invokeMethod(
        qApp,
        [window, message, wParam, lParam] {
            if (QWidget* w = WidgetOf(window)) {
                WindowMessageEvent event(message, wParam, lParam);
                QCoreApplication::sendEvent(w, &event);
            }
        },
        Qt::QueuedConnection);
}

namespace {

QPoint lastPress;
bool pressNoted = false;

} // namespace

void NoteMousePress(const QPoint& global)
{
    lastPress = global;
    pressNoted = true;
}

namespace {

// Where a client cannot put its windows anywhere: under Wayland a window's
// place on the screen is the compositor's.
bool PlatformPlacesNoWindows()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Without a window manager that offers a system move (a bare X server), the
// window follows the mouse itself until the button is released.
class WindowFollower : public QObject {
public:
    explicit WindowFollower(QWidget* window)
        : window_(window), windowStart_(window->pos()), cursorStart_(pressNoted ? lastPress : QCursor::pos())
    {
        pressNoted = false;
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove) {
            auto* move = static_cast<QMouseEvent*>(event);
            if (move->buttons() == Qt::NoButton) {
                finish();
            } else if (window_) {
                window_->move(windowStart_ + (move->globalPosition().toPoint() - cursorStart_));
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            finish();
        }
        return false;
    }

private:
    void finish()
    {
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> window_;
    QPoint windowStart_;
    QPoint cursorStart_;
};

} // namespace

LRESULT SendMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = WidgetOf(window);
    if (!w)
        return 0;
    if (message == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
        QWidget* topLevel = w->window();
        QWindow* handle = topLevel->windowHandle();
        if (!handle)
            return 1;
        if (handle->startSystemMove())
            return 0;
        // A Wayland compositor alone places windows: it may refuse the move
        // (it has no pointer whose press could start one), and then nothing
        // moves the window. Following the mouse would set positions the
        // compositor never applies, and Qt would believe the window moved.
        if (PlatformPlacesNoWindows())
            return 1;
        new WindowFollower(topLevel);
        return 0;
    }
    WindowMessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(w, &event);
    return event.result;
}

bool ReleaseCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    return true;
}
