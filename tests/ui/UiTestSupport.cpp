#include "UiTestSupport.h"

#include "FormMain.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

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
