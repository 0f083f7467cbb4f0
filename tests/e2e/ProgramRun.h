#pragma once
// What the tests of the built program share: X input and windows through
// xdotool, and a run of the program whose standard input and error are the
// test's (commands written, trace and log lines read as they come).
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs xdotool and returns what it printed; empty when it failed.
QString Xdotool(const QStringList& arguments, int timeoutMs = 5000);
// The first visible window whose name matches the pattern, waiting for it.
QString FindWindow(const QString& namePattern, int timeoutMs = 10000);
QPoint WindowPosition(const QString& window);
void Click(QPoint at);

// The program run with its standard input and error in the test's hands.
struct TracedRun {
    explicit TracedRun(const QProcessEnvironment& env) { process.setProcessEnvironment(env); }
    ~TracedRun();
    TracedRun(const TracedRun&) = delete;
    TracedRun& operator=(const TracedRun&) = delete;

    QProcess process;
    QString text;           // all standard error so far
    qsizetype consumed = 0; // how far waitFor has read text

    void start(const QString& program, const QStringList& arguments);
    void send(const QString& lines);
    // Until a trace line says event (with traced false: until the text
    // appears anywhere), after what the last wait found.
    bool waitFor(const QString& event, bool traced = true);
    bool waitForExit();
    // The events of the trace lines, without their times; and the times.
    QStringList events() const;
    QList<double> times() const;
};
