/*
 * Runs xdotool as a child process for window lookup and input, and keeps the traced program's
 * standard error in one growing string. Output enters text only while waitFor or waitForExit runs,
 * so events and times see no more than those waits have fetched. Successive waitFor calls share
 * consumed and so match in order, each starting where the last match ended.
 */
#include "ProgramRun.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

QString Xdotool(const QStringList& arguments, int timeoutMs)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    // Also false when xdotool could not be started, so a missing tool and a timeout both give an
    // empty result.
    if (!xdotool.waitForFinished(timeoutMs)) {
        xdotool.kill();
        xdotool.waitForFinished();
        return {};
    }
    if (xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
}

QString FindWindow(const QString& namePattern, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QString found = Xdotool({"search", "--onlyvisible", "--name", namePattern});
        if (!found.isEmpty())
            return found.split(u'\n').front();
        QTest::qWait(50);
    }
    return {};
}

QPoint WindowPosition(const QString& window)
{
    // Stays at -1, -1 when xdotool fails, since its empty output has no X= or Y= line.
    QPoint at(-1, -1);
    for (const QString& line : Xdotool({"getwindowgeometry", "--shell", window}).split(u'\n')) {
        if (line.startsWith("X="))
            at.setX(line.mid(2).toInt());
        else if (line.startsWith("Y="))
            at.setY(line.mid(2).toInt());
    }
    return at;
}

void Click(QPoint at)
{
    Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    Xdotool({"click", "1"});
}

TracedRun::~TracedRun()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

void TracedRun::start(const QString& program, const QStringList& arguments)
{
    process.start(program, arguments);
    QVERIFY(process.waitForStarted());
}

void TracedRun::send(const QString& lines)
{
    process.write((lines + u'\n').toLocal8Bit());
}

bool TracedRun::waitFor(const QString& event, bool traced)
{
    // The event is escaped, so dots and brackets in paths match literally. A traced event must
    // fill the rest of its line: "step-done 1" is not found in "trace 2.5 step-done 12".
    const QRegularExpression line(traced ? QStringLiteral("^trace [0-9.]+ ") + QRegularExpression::escape(event) + u'$'
                                         : QRegularExpression::escape(event),
                                  QRegularExpression::MultilineOption);
    bool found = false;
    testsupport::ProcessEventsUntil([&] {
        // Once found, a further call must not search again, or it would move consumed past a later
        // occurrence.
        if (found)
            return true;
        text += QString::fromLocal8Bit(process.readAllStandardError());
        const QRegularExpressionMatch match = line.match(text, consumed);
        if (match.hasMatch()) {
            consumed = match.capturedEnd();
            found = true;
        }
        return found;
    }, 20000);
    return found;
}

bool TracedRun::waitForExit()
{
    const bool ended = testsupport::ProcessEventsUntil([&] {
        text += QString::fromLocal8Bit(process.readAllStandardError());
        return process.state() == QProcess::NotRunning;
    }, 20000);
    // Picks up what the program wrote between the last read and its end.
    text += QString::fromLocal8Bit(process.readAllStandardError());
    return ended;
}

namespace {

// Searches the whole text, whatever waitFor has consumed; "trace 1.25 step-done 1" yields "1.25"
// and "step-done 1".
QList<QRegularExpressionMatch> TraceLines(const QString& text)
{
    static const QRegularExpression line(QStringLiteral("^trace ([0-9.]+) (.*)$"), QRegularExpression::MultilineOption);
    QList<QRegularExpressionMatch> found;
    for (auto it = line.globalMatch(text); it.hasNext();)
        found << it.next();
    return found;
}

} // namespace

QStringList TracedRun::events() const
{
    QStringList found;
    for (const QRegularExpressionMatch& m : TraceLines(text))
        found << m.captured(2);
    return found;
}

// Same lines in the same order as events, so equal indexes belong together.
QList<double> TracedRun::times() const
{
    QList<double> found;
    for (const QRegularExpressionMatch& m : TraceLines(text))
        found << m.captured(1).toDouble();
    return found;
}
