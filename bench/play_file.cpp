// Plays one file through the media layer the way the player does (grabber
// added, video embedded in a window), to the end, and reports what the video
// output did. With --seek it instead times exact seeks and one-frame steps,
// each until its picture is in place.
//
//   tovaro_bench_play FILE [--size WxH] [--seek]
#include "GrabbingGraph.h"
#include "MediaClasses.h"
#include "WindowQt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::uint32_t kNotify = WM_USER + 1000;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The owner of the video; it hears the graph's notifications.
class Host : public QWidget {
public:
    ComPtr<IMediaEventEx> events;
    bool ended = false;
    std::int32_t failure = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != WindowMessageEvent::eventType())
            return QWidget::event(e);
        std::int32_t code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (events && SUCCEEDED(events->GetEvent(&code, &p1, &p2, 0))) {
            if (code == EC_COMPLETE)
                ended = true;
            if (code == EC_ERRORABORT) {
                ended = true;
                failure = static_cast<std::int32_t>(p1);
            }
            events->FreeEventParams(code, p1, p2);
        }
        return true;
    }
};

struct Graph : media::GrabbingGraph {
    HRESULT open(const QString& file) { return GrabbingGraph::open(file.toStdU16String()); }
};

// CPU seconds of each live thread of this process, summed by thread name:
// where playback spends its time (decoder workers, the video chain, the
// window).
void PrintThreadCpu()
{
    const double tick = double(sysconf(_SC_CLK_TCK));
    std::map<std::string, double> byName;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream commFile(entry.path() / "comm"), statFile(entry.path() / "stat");
        std::string name, stat;
        std::getline(commFile, name);
        std::getline(statFile, stat);
        // The fields after the parenthesised name: state is field 3, utime 14, stime 15.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i)
            if (i >= 14)
                ticks += std::stod(field);
        byName[name] += ticks / tick;
    }
    std::printf("cpu by thread:");
    for (const auto& [name, seconds] : byName)
        std::printf(" %s %.2f;", name.c_str(), seconds);
    std::printf("\n");
}

double Milliseconds(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// Milliseconds from t's start until the picture a seek or step asked for is
// in place. The call itself answers within the window's budget and leaves a
// slower one to go on by itself; the pipeline's state says when it is done.
// Then the graph is given time to notice (it polls every 50 ms), so that the
// next call finds nothing on its way.
double UntilSettled(Graph& g, const QElapsedTimer& t)
{
    OAFilterState state;
    while (g.control->GetState(10, &state) == VFW_S_STATE_INTERMEDIATE)
        QCoreApplication::processEvents();
    const double ms = Milliseconds(t);
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ms;
}

int TimeSeeks(Graph& g)
{
    g.seeking->SetTimeFormat(TIME_FORMAT_FRAME);
    g.control->Pause();
    std::int64_t duration = 0;
    g.seeking->GetDuration(&duration);
    // Frames right after a key frame, in the middle of a group and at its
    // end (x264's default key frame interval is 250).
    std::vector<double> seeks;
    for (std::int64_t frame : {1, 125, 249, 260, 375, 499, 510, 587}) {
        if (frame >= duration)
            continue;
        QElapsedTimer t;
        t.start();
        HRESULT hr = g.seeking->SetPositions(&frame, AM_SEEKING_AbsolutePositioning, nullptr, 0);
        seeks.push_back(UntilSettled(g, t));
        std::printf("seek to frame %lld: %.1f ms%s\n", (long long)frame, seeks.back(), FAILED(hr) ? " (failed)" : "");
    }
    // Steps forward from the middle of a group of pictures; steps back from
    // its end, the worst case (each is an exact seek decoding from the key
    // frame before it).
    auto stepFrom = [&](std::int64_t start, int by, int count) {
        std::vector<double> times;
        QElapsedTimer first;
        first.start();
        g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0);
        UntilSettled(g, first);
        for (int i = 0; i < count; ++i) {
            std::int64_t current = 0, stop = 0;
            g.seeking->GetPositions(&current, &stop);
            current += by;
            QElapsedTimer t;
            t.start();
            g.seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning);
            times.push_back(UntilSettled(g, t));
        }
        return times;
    };
    const std::vector<double> steps = stepFrom(std::min<std::int64_t>(125, duration / 2), +1, 20);
    const std::vector<double> backs = stepFrom(std::min<std::int64_t>(290, duration - 1), -1, 5);
    auto summary = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (double x : v)
            sum += x;
        std::printf("%s: n=%zu min %.1f ms, median %.1f ms, mean %.1f ms, max %.1f ms\n", what, v.size(), v.front(),
                    v[v.size() / 2], sum / v.size(), v.back());
    };
    summary("exact seek", seeks);
    summary("one-frame step forward", steps);
    summary("one-frame step backward", backs);
    const auto stats = g.impl->videoStats();
    std::printf("exact seeks that left unreferenced pictures undecoded: %llu (%llu pictures taken in meanwhile)\n",
                (unsigned long long)stats.seeksSkipping, (unsigned long long)stats.skippable);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString file;
    int width = 555, height = 233;
    bool seek = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seek"))
            seek = true;
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        else
            file = QString::fromLocal8Bit(argv[i]);
    }
    if (file.isEmpty()) {
        std::fprintf(stderr, "usage: %s FILE [--size WxH] [--seek]\n", argv[0]);
        return 2;
    }

    CoInitialize(nullptr);
    RegisterMediaClasses();
    Host host;
    host.resize(width, height);
    host.show();

    Graph g;
    if (HRESULT hr = g.open(file); FAILED(hr)) {
        std::fprintf(stderr, "cannot open %s: 0x%08x %s\n", qPrintable(file), unsigned(hr),
                     GetErrorDescription().c_str());
        return 1;
    }
    host.events = g.events;
    g.events->SetNotifyWindow(HandleOf(&host), kNotify, 0);
    g.window->put_Owner(HandleOf(&host));
    g.window->SetWindowPosition(0, 0, width, height);

    if (seek)
        return TimeSeeks(g);

    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = CpuSeconds();
    g.control->Run();
    while (!host.ended)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const double cpu = CpuSeconds() - cpuBefore;
    media::FilterGraph* impl = g.impl;
    const auto stats = impl->videoStats();
    std::printf("played %s at %dx%d: wall %.2f s, cpu %.2f s while playing\n", qPrintable(file), width, height,
                wall.elapsed() / 1000.0, cpu);
    std::printf("frames rendered %llu, dropped %llu, painted %llu, replaced before painting %llu\n",
                (unsigned long long)stats.rendered, (unsigned long long)stats.dropped,
                (unsigned long long)stats.painted, (unsigned long long)stats.superseded);
    PrintThreadCpu();
    if (host.failure)
        std::printf("playback failed: 0x%08x\n", unsigned(host.failure));
    return host.failure ? 1 : 0;
}
