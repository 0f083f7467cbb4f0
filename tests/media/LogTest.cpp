// The log a user can send: silent unless turned on, and then it says what
// was opened, how long a seek took, and why a file failed, with GStreamer's
// own account of the error.
#include "Log.h"
#include "MediaTestSupport.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace mediatest;

namespace {

QStringList* captured = nullptr;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (captured && context.category && QString(context.category).startsWith("tovaro."))
        captured->append(QString(context.category) + ": " + message);
}

// Collects what the tovaro categories write while it lives.
class LogCapture {
public:
    LogCapture() : previous_(qInstallMessageHandler(capture)) { captured = &lines; }
    ~LogCapture()
    {
        captured = nullptr;
        qInstallMessageHandler(previous_);
        EnableLog(false);
    }
    QStringList matching(const QString& pattern) const { return lines.filter(QRegularExpression(pattern)); }

    QStringList lines;

private:
    QtMessageHandler previous_;
};

void OpenSeekAndFail()
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath("v25.mp4")), S_OK);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    std::int64_t frame = 1500;
    ASSERT_EQ(SeekTo(g, frame), S_OK);
    ASSERT_TRUE(FAILED(g.open(MediaPath("random.bin"))));
}

} // namespace

TEST(Log, SilentUntilTurnedOn)
{
    LogCapture log;
    EnableLog(false);
    OpenSeekAndFail();
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
}

TEST(Log, TellsOpenSeekAndErrorWithGStreamersDebugString)
{
    LogCapture log;
    EnableLog(true);
    OpenSeekAndFail();
    const std::string all = log.lines.join('\n').toStdString();
    EXPECT_EQ(log.matching(R"(^tovaro\.media: opened in \d+ ms: video 320x240 at 25/1 fps, aspect 1\.333, no sound, seekable, duration 120\.000 s$)").size(), 1)
        << all;
    EXPECT_EQ(log.matching(R"(^tovaro\.media: seek to 60\.02 s at rate 1 in \d+ ms)").size(), 1) << all;
    // The reason the user is shown, then GStreamer's debug string: the
    // element's source file and what it was doing.
    EXPECT_EQ(log.matching(R"(^tovaro\.media: open failed after \d+ ms: 0x[0-9a-f]{8} error: Could not determine type of stream\. \| .*\.c\(\d+\))").size(), 1)
        << all;
}

TEST(Log, ASoundlessFileIsNoError)
{
    LogCapture log;
    EnableLog(true);
    Graph g;
    ASSERT_EQ(g.open(MediaPath("v25.mp4")), S_OK);
    // What the player does with every file it opens.
    EXPECT_EQ(g.audio->put_Volume(0), E_NOTIMPL);
    EXPECT_EQ(g.audio->put_Balance(0), E_NOTIMPL);
    EXPECT_EQ(GetErrorDescription(), "The file has no sound.");
    const std::string all = log.lines.join('\n').toStdString();
    EXPECT_TRUE(log.matching("error").isEmpty()) << all;
    EXPECT_EQ(log.matching("not offered: The file has no sound").size(), 2) << all;
}
