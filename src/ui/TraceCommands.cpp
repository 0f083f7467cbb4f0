/*
 * Turns lines from standard input into calls on the window. A socket notifier wakes the reader
 * from the event loop; the bytes go into a buffer that lives between wake-ups, and whole lines are
 * cut from it and run in order. RunTraceCommand splits a line into name and argument, checks the
 * argument, and runs the handler through the form's Guarded.
 */
#include "TraceCommands.h"

#include "FormMain.h"
#include "Trace.h"
#include "WindowKeys.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QString>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

void RunTraceCommand(TMainForm& form, const QString& line)
{
    const QString text = line.trimmed();
    if (text.isEmpty())
        return;
    // Only the first space splits, so a path may hold spaces: "open my clip.mkv" gives "open" and
    // "my clip.mkv".
    const qsizetype space = text.indexOf(u' ');
    const QString name = text.left(space < 0 ? text.size() : space);
    const QString argument = space < 0 ? QString() : text.mid(space + 1).trimmed();
    // Text after a command that takes none is refused, not ignored: "pause now" does not pause.
    auto withoutArgument = [&](auto handler) {
        if (!argument.isEmpty())
            Trace("error bad-argument");
        else
            form.Guarded(handler);
    };
    if (name == QStringLiteral("pause")) {
        withoutArgument([&] { form.buttonPauseClick(&form); });
    } else if (name == QStringLiteral("play")) {
        withoutArgument([&] { form.buttonPlayClick(&form); });
    } else if (name == QStringLiteral("step")) {
        withoutArgument([&] { form.buttonNextClick(&form); });
    } else if (name == QStringLiteral("step-back")) {
        withoutArgument([&] { form.buttonPrevClick(&form); });
    } else if (name == QStringLiteral("fullscreen")) {
        withoutArgument([&] { KeyFullScreen(form); });
    } else if (name == QStringLiteral("quit")) {
        withoutArgument([&] { KeyQuit(form); });
    } else if (name == QStringLiteral("seek-frame")) {
        bool number = false;
        const qlonglong frame = argument.toLongLong(&number);
        // An empty argument is no number either, so "seek-frame" alone is refused; frame 0 is
        // accepted.
        if (!number || frame < 0)
            Trace("error bad-argument");
        else
            form.Guarded([&] { form.SeekToFrame(frame); });
    } else if (name == QStringLiteral("open")) {
        // As OPEN opens the file chosen: it is not played.
        if (argument.isEmpty())
            Trace("error bad-argument");
        else
            form.Guarded([&] { form.OpenChosenFile(QDir::current().absoluteFilePath(argument)); });
    } else if (name == QStringLiteral("capture")) {
        // A relative path counts from the program's current folder; an absolute one is taken as it
        // is.
        if (argument.isEmpty())
            Trace("error bad-argument");
        else
            form.Guarded([&] { form.SaveFrameAs(QDir::current().absoluteFilePath(argument)); });
    } else {
        Trace("error unknown-command");
    }
}

void ListenForTraceCommands(TMainForm& form)
{
    // F_GETFD fails when the descriptor is closed, as when the program was started without
    // standard input; there is then nothing to watch.
    if (!TraceOn() || ::fcntl(STDIN_FILENO, F_GETFD) == -1)
        return;
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &form);
    // Both lambdas below share this buffer by pointer. It is freed with the notifier, which the
    // form owns as its parent.
    auto* pending = new QByteArray;
    QObject::connect(notifier, &QObject::destroyed, [pending] { delete pending; });
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form, notifier, pending] {
        char chunk[4096];
        // One read per wake-up, so that it cannot block; the notifier fires again while bytes
        // remain.
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        // At end of input the descriptor stays readable, so a notifier left enabled would fire
        // without end.
        if (got <= 0) {
            // The writer is gone: nothing more will come.
            notifier->setEnabled(false);
            return;
        }
        pending->append(chunk, got);
        // A line runs once it is whole; a command may close the window, so
        // the lines are taken out before any runs.
        qsizetype end;
        // With "pau" left from the last read, "se\nplay\nst" gives the lines "pause" and "play",
        // and "st" waits for the rest.
        QList<QByteArray> lines;
        while ((end = pending->indexOf('\n')) >= 0) {
            lines << pending->left(end);
            pending->remove(0, end + 1);
        }
        for (const QByteArray& line : lines)
            RunTraceCommand(form, QString::fromLocal8Bit(line));
    });
}
