// Soak: drives the player through many open-to-close cycles over several
// formats and watches what the process keeps (resident memory, open file
// descriptors, threads). A leak of any of them shows as growth after the
// warm-up, when every plugin, decoder and pool has been loaded once.
//
//   tovaro_soak [CYCLES] [--media DIR]     (CYCLES default 1000)
//
// One cycle: open, play, ten seeks to pseudo-random positions, pause, one
// frame forward and back, play, rate doubled and halved, capture into a
// temporary folder (the file is deleted), close. Every 50 cycles one line:
// cycle, RSS, descriptors, threads. Exit 1 when, from the baseline (after
// cycle 200, or after half the run when it is shorter than 400 cycles) to the
// end, RSS grew by more than 10 MB or descriptors or threads by more than 4;
// also when no file could be opened at all.
#include "Com.h"
#include "MediaClasses.h"
#include "VantuPlayer.h"
#include "WindowQt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kGraphNotify = WM_USER + 1000;
constexpr int kReportEvery = 50;
constexpr int kBaselineCycle = 200;
constexpr long kMaxRssGrowthKb = 10 * 1024;
constexpr int kMaxFdGrowth = 4;
constexpr int kMaxThreadGrowth = 4;

// Video in every container the tests make, a video with sound, a sound file
// (media time, no picture to capture) and a stream without a stated rate.
const char* const kFiles[] = {"v25.mp4", "v25.webm", "v25.ogv", "v25.avi", "av.mkv", "tone.ogg", "vfr.webm"};

struct Sample {
    int cycle = 0;
    long rssKb = 0;
    int fds = 0;
    int threads = 0;
};

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int CountEntries(const char* dir)
{
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

Sample Measure(int cycle)
{
    // The iterator's own descriptor on /proc/self/fd is counted too; it is
    // there at every measure, so differences are unaffected.
    return {cycle, ResidentKb(), CountEntries("/proc/self/fd"), CountEntries("/proc/self/task")};
}

void Print(const char* label, const Sample& s)
{
    std::printf("%s cycle %5d  rss %7.1f MB  fds %4d  threads %3d\n", label, s.cycle, s.rssKb / 1024.0, s.fds,
                s.threads);
    std::fflush(stdout);
}

// The owner of the notifications: drains the player's events whenever the
// graph posts one, as the main window does.
class Host : public QWidget {
public:
    TVantuPlayer* player = nullptr;
    std::map<std::int32_t, long> eventCounts;

    void Drain()
    {
        std::int32_t code = 0, p1 = 0, p2 = 0;
        while (player && player->GetEvent(code, p1, p2, 0) == S_OK)
            ++eventCounts[code];
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == WindowMessageEvent::eventType()) {
            if (static_cast<WindowMessageEvent*>(e)->message == kGraphNotify)
                Drain();
            return true;
        }
        return QWidget::event(e);
    }
};

// Lets the GUI thread hand frames to the widget and deliver graph
// notifications for a while, as the window's loop would between clicks.
void Pump(Host& host, int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, ms);
        host.Drain();
        QThread::msleep(1);
    } while (t.elapsed() < ms);
}

struct Failures {
    std::map<std::string, long> byCall;
    void Note(const char* call, HRESULT r)
    {
        if (FAILED(r))
            ++byCall[call];
    }
};

std::string MediaDir(const char* fromArgs)
{
    if (fromArgs)
        return fromArgs;
    if (const char* env = std::getenv("TOVARO_TEST_MEDIA"); env && *env)
        return env;
    return "media";
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int cycles = 1000;
    const char* mediaArg = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--media") && i + 1 < argc)
            mediaArg = argv[++i];
        else if (std::atoi(argv[i]) > 0)
            cycles = std::atoi(argv[i]);
        else {
            std::fprintf(stderr, "usage: %s [CYCLES] [--media DIR]\n", argv[0]);
            return 2;
        }
    }
    const fs::path media = MediaDir(mediaArg);
    std::vector<fs::path> files;
    for (const char* name : kFiles) {
        if (!fs::exists(media / name)) {
            std::fprintf(stderr, "soak: %s is missing (run tests/fixtures/make-media %s)\n",
                         (media / name).c_str(), media.c_str());
            return 2;
        }
        files.push_back(fs::absolute(media / name));
    }

    char captureTemplate[] = "/tmp/tovaro-soak-XXXXXX";
    if (!mkdtemp(captureTemplate)) {
        std::perror("soak: mkdtemp");
        return 2;
    }
    const fs::path captureDir = captureTemplate;

    const HRESULT com = CoInitialize(nullptr);
    RegisterMediaClasses();

    Host host;
    host.resize(480, 360);
    QWidget panel(&host);
    panel.setGeometry(0, 0, 480, 320);
    host.show();

    const int baselineCycle = std::max(1, cycles >= 2 * kBaselineCycle ? kBaselineCycle : cycles / 2);
    const Sample start = Measure(0);
    Print("start", start);
    Sample baseline = start;

    Failures failures;
    long opened = 0, captured = 0, exceptions = 0;
    std::mt19937 rng(20261215); // fixed: every run makes the same seeks
    {
        TVantuPlayer player;
        host.player = &player;
        player.SetOwnerWindow(HandleOf(&panel));
        for (int cycle = 1; cycle <= cycles; ++cycle) {
            const fs::path& file = files[(cycle - 1) % files.size()];
            try {
                const HRESULT r = player.OpenFile(file.u16string());
                failures.Note("OpenFile", r);
                if (SUCCEEDED(r)) {
                    ++opened;
                    player.SetNotifyWindow(HandleOf(&host), kGraphNotify);
                    player.SetVideoRect(RECT{0, 0, 480, 320});
                    player.SetOwnerWindow(HandleOf(&panel));
                    failures.Note("Play", player.Play());
                    Pump(host, 20);

                    const std::int64_t duration = std::max<std::int64_t>(player.Duration(), 1);
                    for (int i = 0; i < 10; ++i) {
                        failures.Note("SetPosition", player.SetPosition(static_cast<std::int64_t>(rng() % duration)));
                        Pump(host, 5);
                    }

                    player.Pause();
                    failures.Note("StepForward", player.StepForward(1));
                    Pump(host, 5);
                    failures.Note("StepBackward", player.StepBackward(1));
                    Pump(host, 5);

                    failures.Note("Play", player.Play());
                    failures.Note("Faster", player.Faster(false, 2.0));
                    Pump(host, 10);
                    failures.Note("Slower", player.Slower(false, 2.0));
                    Pump(host, 10);

                    // A sound file has no picture: its capture fails by design
                    // and is not counted.
                    const fs::path shot = captureDir / ("cap" + std::to_string(cycle) + ".bmp");
                    const HRESULT c = player.CaptureFrame(shot.string());
                    if (SUCCEEDED(c))
                        ++captured;
                    else if (file.extension() != ".ogg")
                        failures.Note("CaptureFrame", c);
                    std::error_code ec;
                    fs::remove(shot, ec);
                }
            } catch (const std::exception& e) {
                ++exceptions;
                std::fprintf(stderr, "soak: cycle %d (%s): %s\n", cycle, file.filename().c_str(), e.what());
            }
            player.Close();
            Pump(host, 5);

            if (cycle == baselineCycle)
                baseline = Measure(cycle);
            if (cycle % kReportEvery == 0)
                Print("at", cycle == baselineCycle ? baseline : Measure(cycle));
        }
        host.player = nullptr;
    }
    // Threads that GStreamer winds down after the last close get a moment to
    // end before the final count.
    for (int i = 0; i < 10 && CountEntries("/proc/self/task") > baseline.threads; ++i)
        Pump(host, 50);
    const Sample end = Measure(cycles);
    Print("end", end);

    std::error_code ec;
    fs::remove_all(captureDir, ec);

    const long rssGrowth = end.rssKb - baseline.rssKb;
    std::printf("summary: %d cycles over %zu files, %ld opened, %ld captures\n", cycles, files.size(), opened,
                captured);
    std::printf("  rss: start %.1f MB, at cycle %d %.1f MB, end %.1f MB (%+.1f MB since cycle %d)\n",
                start.rssKb / 1024.0, baseline.cycle, baseline.rssKb / 1024.0, end.rssKb / 1024.0,
                rssGrowth / 1024.0, baseline.cycle);
    std::printf("  fds: start %d, at cycle %d %d, end %d\n", start.fds, baseline.cycle, baseline.fds, end.fds);
    std::printf("  threads: start %d, at cycle %d %d, end %d\n", start.threads, baseline.cycle, baseline.threads,
                end.threads);
    std::printf("  failed calls:");
    if (failures.byCall.empty())
        std::printf(" none");
    for (const auto& [call, n] : failures.byCall)
        std::printf(" %s %ld;", call.c_str(), n);
    std::printf("\n  graph events:");
    for (const auto& [code, n] : host.eventCounts)
        std::printf(" 0x%x x%ld;", unsigned(code), n);
    std::printf("\n");
    if (exceptions)
        std::printf("  exceptions: %ld\n", exceptions);

    std::vector<std::string> verdict;
    if (opened == 0)
        verdict.push_back("no file could be opened");
    if (rssGrowth > kMaxRssGrowthKb)
        verdict.push_back("RSS grew by " + std::to_string(rssGrowth / 1024) + " MB after cycle " +
                          std::to_string(baseline.cycle) + " (limit 10 MB)");
    if (end.fds - baseline.fds > kMaxFdGrowth)
        verdict.push_back("open descriptors grew from " + std::to_string(baseline.fds) + " to " +
                          std::to_string(end.fds) + " (limit +" + std::to_string(kMaxFdGrowth) + ")");
    if (end.threads - baseline.threads > kMaxThreadGrowth)
        verdict.push_back("threads grew from " + std::to_string(baseline.threads) + " to " +
                          std::to_string(end.threads) + " (limit +" + std::to_string(kMaxThreadGrowth) + ")");

    if (SUCCEEDED(com))
        CoUninitialize();
    if (!verdict.empty()) {
        for (const std::string& v : verdict)
            std::printf("SOAK FAILED: %s\n", v.c_str());
        return 1;
    }
    std::printf("soak passed\n");
    return 0;
}
