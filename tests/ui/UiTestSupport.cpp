#include "UiTestSupport.h"

#include "FormMain.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDevice>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// Headless weston offers no seat: no keyboard, so no keyboard focus, and it
// activates no window (it activates a window for a seat). Qt takes its
// active window from the compositor, so there it has none, and no key
// reaches a shortcut. Where Qt sees a Wayland compositor without any input
// device, the tests stand in for the seat's focus as weston's desktop shell
// moves it: each top-level window is activated when it is shown, and when
// the active one is hidden the one shown before it is. Menus and tooltips
// are never activated. Everything else (the windows the compositor makes,
// their states and sizes) stays the compositor's.
class SeatFocus : public QObject {
public:
    static bool needed()
    {
        return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")) &&
               QInputDevice::devices().isEmpty();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || widget->windowType() == Qt::Popup ||
            widget->windowType() == Qt::ToolTip)
            return false;
        shown_.removeAll(widget);
        if (event->type() == QEvent::Show)
            shown_.append(widget);
        focusTop();
        return false;
    }

private:
    void focusTop()
    {
        shown_.removeIf([](const QPointer<QWidget>& w) { return !w || !w->isVisible() || !w->isWindow(); });
        if (!shown_.isEmpty() && QApplication::activeWindow() != shown_.last())
            QApplication::setActiveWindow(shown_.last());
    }

    QList<QPointer<QWidget>> shown_;
};

// Installed once, with the first window a test shows.
bool StandInForTheSeat()
{
    static SeatFocus* focus = [] {
        if (!SeatFocus::needed())
            return static_cast<SeatFocus*>(nullptr);
        auto* f = new SeatFocus;
        f->setParent(qApp);
        qApp->installEventFilter(f);
        return f;
    }();
    return focus != nullptr;
}

// Made before main, so before anything reads a setting.
struct OwnFolders {
    QTemporaryDir config;
    QTemporaryDir state;

    OwnFolders()
    {
        if (!config.isValid() || !state.isValid()) {
            std::fprintf(stderr, "the test's own settings folders cannot be made\n");
            std::exit(1);
        }
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    }
};

const OwnFolders ownFolders;

} // namespace

QString TestMedia(const QString& name)
{
    return QString::fromStdString(testsupport::MediaPath(name.toStdString()));
}

QList<SeenBox> AnswerErrorBoxes(const std::function<void()>& action,
                                const std::function<void(const SeenBox&)>& onSeen)
{
    QList<SeenBox> seen;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&seen, &onSeen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Recorded before the button is pressed, while the box is certain to exist.
        seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        if (onSeen)
            onSeen(seen.back());
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
    watcher.start();
    action();
    watcher.stop();
    return seen;
}

QList<SeenBox> PlayIntoAFullSoundOutput(TMainForm& form, const std::function<void()>& open, int timeoutMs)
{
    const QString output =
        QDir::temp().filePath(QStringLiteral("tovaro-sound-%1.raw").arg(QCoreApplication::applicationPid()));
    const QByteArray previousSink = qgetenv("TOVARO_AUDIO_SINK");
    qputenv("TOVARO_AUDIO_SINK", QStringLiteral("filesink sync=true location=\"%1\"").arg(output).toUtf8());
    open();
    qputenv("TOVARO_AUDIO_SINK", previousSink);
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 400000;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const auto boxes = AnswerErrorBoxes([&] {
        form.buttonPlay->click();
        WaitFor([&] { return !form.VantuPlayer1.Playing(); }, timeoutMs);
    });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousSignal);
    QFile::remove(output);
    return boxes;
}

QList<SeenBox> OpenThroughDialog(TMainForm& form, const QString& path)
{
    bool chosen = false;
    QTimer chooser;
    chooser.setInterval(10);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (chosen || !dialog || !dialog->isVisible())
            return;
        // Set before typing, since the dialog can still be up at the next tick and the path must
        // be entered only once.
        chosen = true;
        // As a user does: the name typed into the dialog's name field.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The dialog is rejected so that the click on buttonOpen can return; chosen stays true,
        // which keeps the later warning quiet.
        if (!name) {
            qWarning("the open dialog has no name field");
            dialog->reject();
            return;
        }
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    chooser.start();
    auto seen = AnswerErrorBoxes([&] { form.buttonOpen->click(); });
    chooser.stop();
    if (!chosen)
        qWarning("the open dialog never showed");
    return seen;
}

void ShowAndActivate(QWidget& window)
{
    const bool standIn = StandInForTheSeat();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qWarning("window not exposed");
    window.activateWindow();
    // (Qt Test's own wait would say activation is not to be had there.)
    if (!(standIn ? QTest::qWaitFor([&window] { return window.isActiveWindow(); }) : QTest::qWaitForWindowActive(&window)))
        qWarning("window not active");
}

QImage Grab(QWidget* widget)
{
    // Handles pending events first, so that waiting repaints are done before the pixels are read.
    QApplication::processEvents();
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    QScreen* screen = widget->screen();
    return screen->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so a timeout of 0 still gets one check, and a
    // condition met during the last 10 ms wait counts as success.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
