// tovaro [FILE]: the main window; a file named on the command line is opened
// as OPEN would and starts playing.
#include "Com.h"
#include "FormMain.h"
#include "Log.h"
#include "LogQt.h"
#include "MediaClasses.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>

#include <cstdlib>
#include <cstring>

namespace {

// --verbose is ours: taken out before Qt reads the command line.
bool TakeVerbose(int& argc, char* argv[])
{
    bool verbose = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return verbose;
}

// With the log on, every time the window did not answer for a while (its
// thread was held by a call) is written down: a timer that should tick
// every 50 ms notes how late it came.
void WatchTheWindowThread(QObject* owner)
{
    constexpr int kTickMs = 50;
    constexpr int kNotedMs = 250;
    auto* timer = new QTimer(owner);
    auto* since = new QElapsedTimer;
    since->start();
    QObject::connect(timer, &QTimer::destroyed, [since] { delete since; });
    QObject::connect(timer, &QTimer::timeout, [since] {
        const qint64 late = since->restart() - kTickMs;
        if (late >= kNotedMs)
            qCDebug(lcUi) << "the window did not answer for" << late << "ms";
    });
    timer->start(kTickMs);
}

} // namespace

int main(int argc, char* argv[])
{
    LogRequest log = ParseLogRequest(std::getenv("TOVARO_DEBUG"));
    log.log = TakeVerbose(argc, argv) || log.log;
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tovaro.svg")));
    EnableLog(log.log);
    const HRESULT com = CoInitialize(nullptr);
    RegisterMediaClasses();
    if (log.gstLevel > 0)
        SetGstDebugLevel(log.gstLevel);

    int status = 0;
    {
        TMainForm form;
        form.show();
        if (log.log)
            WatchTheWindowThread(&form);
        const QStringList arguments = QApplication::arguments();
        if (arguments.size() > 1) {
            const QString file = QFileInfo(arguments.at(1)).absoluteFilePath();
            QTimer::singleShot(0, &form, [&form, file] { form.OpenAndPlay(file); });
        }
        status = QApplication::exec();
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return status;
}
