#include "UiTestSupport.h"

#include "FormMain.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <csignal>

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
        chosen = true;
        // As a user does: the name typed into the dialog's name field.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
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
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qWarning("window not exposed");
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        qWarning("window not active");
}

QImage Grab(QWidget* widget)
{
    QApplication::processEvents();
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    QScreen* screen = widget->screen();
    return screen->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
