// Every kind of bad input, through the player in one process: each one
// fails with a reason or plays to an end or a reported failure, the process
// survives, and the next good file opens and plays.
#include "FilterGraph.h"
#include "Strings.h"
#include "TestSupport.h"
#include "VantuPlayer.h"
#include "WindowQt.h"

#include <QWidget>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

constexpr std::uint32_t kNotify = WM_USER + 1000;

// How long a file may take to fail, end or be reported stalled before it
// counts as a hang: the corpus's files last 2 s and play at 4x, and the
// graph reports a stall after 5 s.
constexpr int kHangMs = 30000;

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(MediaPath("corpus")))
        if (entry.path().filename().string()[0] != '.')
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// GStreamer's AVI demuxer fails its own flow-combiner assertion on an AVI cut
// short (gst-launch-1.0 playbin does the same on cut01.avi); it recovers and
// the file still ends. With criticals made fatal (G_DEBUG=fatal-warnings, as
// the sanitized run has it) that one message is let through and every other
// still aborts.
gboolean OnlyTheDemuxersKnownCriticalPasses(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer)
{
    const bool known = domain && std::string_view(domain) == "GStreamer-Base" && message &&
        std::string_view(message).starts_with("gst_flow_combiner_update_pad_flow: assertion 'pad != NULL'");
    return known ? FALSE : TRUE;
}

} // namespace

class Corpus : public ::testing::Test {
protected:
    Corpus()
    {
        char pattern[] = "/tmp/tovaro-corpus-XXXXXX";
        scratch = ::mkdtemp(pattern);
        host.resize(320, 240);
        host.show();
        player.SetOwnerWindow(HandleOf(&host));
        g_test_log_set_fatal_handler(OnlyTheDemuxersKnownCriticalPasses, nullptr);
    }
    ~Corpus() override
    {
        player.Close();
        g_test_log_set_fatal_handler(nullptr, nullptr);
        fs::remove_all(scratch);
    }

    // As a click on the picture does: the video window takes the keyboard,
    // and must give it up safely when the next file replaces it.
    void FocusThePicture()
    {
        host.activateWindow();
        for (QWidget* child : host.findChildren<QWidget*>())
            if (child->isVisible())
                child->setFocus();
    }

    // Plays what is open until it ends or reports a failure, and handles
    // the end as the window does.
    bool PlaysToAnEnd()
    {
        FocusThePicture();
        player.SetNotifyWindow(HandleOf(&host), kNotify);
        player.Faster(false, 4.0);
        player.Play();
        std::int32_t code = 0;
        ProcessEventsUntil(
            [&] {
                std::int32_t p1 = 0, p2 = 0;
                while (player.GetEvent(code, p1, p2, 0) == S_OK)
                    if (code == EC_COMPLETE || code == EC_ERRORABORT)
                        return true;
                return false;
            },
            kHangMs);
        if (code == EC_COMPLETE) {
            player.Stop();
            player.SetPosition(0);
        } else if (code == EC_ERRORABORT) {
            player.Pause();
        }
        return code == EC_COMPLETE || code == EC_ERRORABORT;
    }

    // What a user tries next on a file that played: every call answers.
    void MovesAround()
    {
        player.Pause();
        player.SetPosition(player.Duration() / 2);
        player.StepForward(1);
        player.StepBackward(1);
        player.SetPosition(player.Duration() * 2);
        player.Play();
        player.Stop();
    }

    void ExpectTheNextFilePlays()
    {
        const TResult opened = player.OpenFile(Utf8ToUtf16(MediaPath("av.mkv")));
        ASSERT_EQ(opened, S_OK) << opened.Reason;
        ASSERT_EQ(player.Play(), S_OK);
        std::int64_t pos = 0;
        EXPECT_TRUE(ProcessEventsUntil([&] { return SUCCEEDED(player.GetPosition(pos)) && pos > 0; }, 10000));
    }

    fs::path scratch;
    QWidget host;
    TVantuPlayer player;
};

TEST_F(Corpus, EveryBadInputFailsOrEndsAndTheNextFilePlays)
{
    std::vector<std::string> paths = CorpusFiles();
    ASSERT_GT(paths.size(), 40u);
    // What cannot be generated into the build tree.
    const fs::path fifo = scratch / "pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = scratch / "folder.mkv";
    fs::create_directory(folder);
    const fs::path unreadable = scratch / "unreadable.mkv";
    fs::copy_file(MediaPath("corpus/base.mkv"), unreadable);
    fs::permissions(unreadable, fs::perms::none);
    for (const fs::path& p : {fifo, folder, unreadable, scratch / "missing.mp4"})
        paths.push_back(p.string());

    int failed = 0, ended = 0;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const TResult r = player.OpenFile(Utf8ToUtf16(path));
        if (FAILED(r)) {
            ++failed;
            EXPECT_FALSE(r.Reason.empty()) << "a failure without a reason";
        } else {
            ++ended;
            EXPECT_TRUE(PlaysToAnEnd()) << "neither ended nor reported a failure";
            MovesAround();
        }
        player.Close();
        ExpectTheNextFilePlays();
    }
    // Both kinds occur: the corpus holds files that cannot be opened at all
    // and damaged ones that still play.
    EXPECT_GT(failed, 5);
    EXPECT_GT(ended, 5);
    std::printf("corpus: %zu inputs, %d refused with a reason, %d played to an end or a reported failure\n",
                paths.size(), failed, ended);
}
