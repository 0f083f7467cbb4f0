// tovaro [OPTION]... [--] [FILE]...: the main window; the files named on the
// command line are opened as OPEN would and play one after another.
#include "Com.h"
#include "CommandLine.h"
#include "DesktopServices.h"
#include "FormMain.h"
#include "Log.h"
#include "LogQt.h"
#include "MediaClasses.h"
#include "RecentFiles.h"
#include "TraceCommands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#ifndef TOVARO_VERSION
#error TOVARO_VERSION must be the version of the project
#endif

namespace {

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
    // Ours first: Qt sees only the options of its own that were given
    // before "--" (a file named like one of them stays a file).
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case CommandLine::Action::Help:
        std::cout << UsageText() << std::flush;
        return 0;
    case CommandLine::Action::Version:
        std::cout << "tovaro " TOVARO_VERSION "\n" << std::flush;
        return 0;
    case CommandLine::Action::Error:
        std::cerr << "tovaro: " << line.error << "\nTry 'tovaro --help' for more information.\n" << std::flush;
        return kUsageErrorStatus;
    case CommandLine::Action::Run:
        break;
    }
    // Before Qt starts: GStreamer and its plugins load beside Qt's own.
    const MediaWarmUp warmUp(line.files);
    std::vector<std::string> qtWords = line.qtArguments;
    std::vector<char*> qtArgv{argv[0]};
    for (std::string& word : qtWords)
        qtArgv.push_back(word.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgv.size()) - 1;

    LogRequest log = ParseLogRequest(std::getenv("TOVARO_DEBUG"));
    log.log = line.verbose || log.log;
    QApplication app(qtArgc, qtArgv.data());
    NameTheApplication();
    // The desktop entry the windows belong to (dist/tovaro.desktop), not
    // whatever the program's file is called: a Wayland compositor, its panel
    // and the portal find the name and icon there.
    QGuiApplication::setDesktopFileName(QStringLiteral("tovaro"));
    QApplication::setApplicationVersion(QStringLiteral(TOVARO_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tovaro.svg")));
    EnableLog(log.log);
    const HRESULT com = CoInitialize(nullptr);
    RegisterMediaClasses();
    if (log.gstLevel > 0)
        SetGstDebugLevel(log.gstLevel);

    int status = 0;
    {
        TMainForm form;
        if (line.startOver)
            form.Resume().IgnoreKept();
        form.show();
        const TDesktopServices desktop(form);
        if (log.log)
            WatchTheWindowThread(&form);
        ListenForTraceCommands(form);
        QStringList files;
        for (const std::string& file : line.files)
            files << QFileInfo(QFile::decodeName(QByteArray::fromStdString(file))).absoluteFilePath();
        if (!files.isEmpty())
            QTimer::singleShot(0, &form, [&form, files] { form.PlayFiles(files); });
        status = QApplication::exec();
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return status;
}
