// A seeded random walk over the window's own actions: keys, buttons, the
// progress slider, the track menus, speed, full screen, mute, opening the
// next file, on files with several sound and subtitle tracks, a variable
// rate, a plain video and a sound file. After each action the window must
// answer, no error box may come up, and where a video with a steady rate
// stands still, the frame the player names must be the picture on screen,
// and the progress slider must stand there too
// (identified by its stream time among the file's pictures as ffprobe lists
// them, edit lists applied as GStreamer's stream time applies them).
//
// TOVARO_WALK_STEPS (default 100) sets the actions per seed and
// TOVARO_WALK_SEEDS (default "1 2 3") the seeds; bench/walk runs long walks.
#include "Com.h"
#include "FormMain.h"
#include "Log.h"
#include "MediaClasses.h"
#include "Panel.h"
#include "TrackBar.h"
#include "MediaWindowTests.h"
#include "UiTestSupport.h"
#include "VideoWidget.h"
#include "WindowKeys.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

// How long the window may keep an event waiting before the walk counts it
// as hung: beyond every bound of the player (an open waits up to 10 s for
// its first picture).
constexpr int kHungMs = 15000;

// The window's answers, from a thread of its own: an event posted to the
// GUI thread every 50 ms, and how long each waited to be handled.
class Watchdog : public QObject {
public:
    Watchdog()
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Watchdog() override
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // The longest an event has waited so far, and with what action.
    qint64 longestMs() const { return longest_.load(); }
    void setAction(const QString& action)
    {
        std::lock_guard guard(lock_);
        action_ = action;
    }
    QString longestAction()
    {
        std::lock_guard guard(lock_);
        return longestAction_;
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        std::lock_guard guard(lock_);
        answered_ = true;
        wake_.notify_all();
        return true;
    }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock guard(lock_);
        while (!stopping_) {
            answered_ = false;
            const auto posted = Clock::now();
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
            while (!answered_ && !stopping_) {
                if (wake_.wait_for(guard, std::chrono::milliseconds(kHungMs)) == std::cv_status::timeout &&
                    !answered_ && !stopping_) {
                    std::fprintf(stderr, "walk: the window has not answered for %d ms, during: %s\n", kHungMs,
                                 qPrintable(action_));
                    std::fflush(stderr);
                    std::abort();
                }
            }
            const qint64 waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - posted).count();
            if (waited > longest_) {
                longest_ = waited;
                longestAction_ = action_;
            }
            wake_.wait_for(guard, std::chrono::milliseconds(50), [this] { return stopping_; });
        }
    }

    std::thread thread_;
    std::mutex lock_; // guards everything below but longest_
    std::condition_variable wake_;
    bool answered_ = false;
    bool stopping_ = false;
    QString action_;
    QString longestAction_;
    std::atomic<qint64> longest_{0};
};

struct WalkFile {
    QString name;
    // The start of each picture (s), in order; empty where frames are not
    // pictures one to one (a variable rate) or there is no video.
    std::vector<double> pictures;
};

// The pictures' start times of the first video stream, as ffprobe finds them.
std::vector<double> PictureTimes(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                            QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                            QStringLiteral("-show_entries"), QStringLiteral("frame=pts_time"),
                                            QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    probe.waitForFinished(60000);
    std::vector<double> times;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        bool ok = false;
        // Some lines carry an empty field after the time.
        const double t = line.split(',').front().trimmed().toDouble(&ok);
        if (ok)
            times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Which picture a buffer's time falls in: the last one starting at or
// before it (a seek clips the picture it lands in to its target), or -1.
int PictureAt(const std::vector<double>& pictures, double seconds)
{
    const auto it = std::upper_bound(pictures.begin(), pictures.end(), seconds + 0.0005);
    return int(it - pictures.begin()) - 1;
}

// The media layer's picture widget in the panel, visible or not.
media::VideoWidget* TheVideoOf(TPanel* panel)
{
    for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (auto* video = dynamic_cast<media::VideoWidget*>(child))
            return video;
    return nullptr;
}

} // namespace

class WalkTest : public QObject {
    Q_OBJECT

    std::vector<WalkFile> files;

private slots:
    void initTestCase()
    {
        QVERIFY2(StartMediaWindowTests(), "test media missing");
        for (const char* name : {"multi.mkv", "v25.mp4", "vfr.mkv", "tone.ogg"}) {
            WalkFile file{QString::fromLatin1(name), {}};
            QVERIFY2(QFileInfo::exists(TestMedia(file.name)), name);
            if (file.name == QStringLiteral("multi.mkv") || file.name == QStringLiteral("v25.mp4")) {
                file.pictures = PictureTimes(TestMedia(file.name));
                QVERIFY2(!file.pictures.empty(), "ffprobe listed no pictures");
            }
            files.push_back(file);
        }
    }

    void walk_data()
    {
        QTest::addColumn<unsigned>("seed");
        const QByteArray seeds = qgetenv("TOVARO_WALK_SEEDS");
        for (const QByteArray& seed : (seeds.isEmpty() ? QByteArray("1 2 3") : seeds).split(' '))
            if (!seed.isEmpty())
                QTest::newRow(seed.constData()) << seed.toUInt();
    }

    void walk()
    {
        QFETCH(unsigned, seed);
        const int steps = qEnvironmentVariableIsSet("TOVARO_WALK_STEPS")
                              ? qEnvironmentVariableIntValue("TOVARO_WALK_STEPS")
                              : 100;
        std::mt19937 random(seed);
        const auto pick = [&random](int n) { return int(random() % unsigned(n)); };

        QTemporaryDir captures;
        TMainForm form;
        ShowAndActivate(form);
        Watchdog watchdog;
        // Every error box, whenever it comes (a failure while playing comes
        // through the event loop), is answered and counted.
        QList<SeenBox> boxes;
        QTimer answerer;
        answerer.setInterval(20);
        connect(&answerer, &QTimer::timeout, [&boxes] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            boxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
            box->accept();
        });
        answerer.start();

        const WalkFile* open = nullptr;
        int checked = 0;
        for (int step = 0; step < steps; ++step) {
            QString action;
            if (!open || pick(12) == 0) {
                open = &files[pick(int(files.size()))];
                action = QStringLiteral("open ") + open->name;
                watchdog.setAction(action);
                form.OpenAndPlay(TestMedia(open->name));
            } else {
                switch (pick(16)) {
                case 0: action = QStringLiteral("play/pause"); watchdog.setAction(action); KeyPlayPause(form); break;
                case 1: action = QStringLiteral("step"); watchdog.setAction(action); KeyStep(form, true); break;
                case 2: action = QStringLiteral("step back"); watchdog.setAction(action); KeyStep(form, false); break;
                case 3: {
                    const std::int64_t ms = std::int64_t(pick(2) ? 5000 : 1000) * (pick(2) ? 1 : -1);
                    action = QStringLiteral("seek %1 ms").arg(ms);
                    watchdog.setAction(action);
                    KeySeek(form, ms);
                    break;
                }
                case 4: {
                    const int to = form.trackBarProgress->maximum() > 0 ? pick(form.trackBarProgress->maximum() + 1) : 0;
                    action = QStringLiteral("slider to %1").arg(to);
                    watchdog.setAction(action);
                    form.trackBarProgress->setPosition(to);
                    break;
                }
                case 5: action = QStringLiteral("PLAY"); watchdog.setAction(action); form.buttonPlay->click(); break;
                case 6: action = QStringLiteral("PAUSE"); watchdog.setAction(action); form.buttonPause->click(); break;
                case 7: action = QStringLiteral("STOP"); watchdog.setAction(action); form.buttonStop->click(); break;
                case 8: action = QStringLiteral("faster"); watchdog.setAction(action); KeySpeed(form, true); break;
                case 9: action = QStringLiteral("slower"); watchdog.setAction(action); KeySpeed(form, false); break;
                case 10: action = QStringLiteral("normal speed"); watchdog.setAction(action); KeyNormalSpeed(form); break;
                case 11:
                case 12: {
                    QMenu* menu = pick(2) ? form.menuAudio : form.menuSubtitles;
                    QList<QAction*> choices;
                    for (QAction* a : menu->actions())
                        if (a->isEnabled() && !a->isSeparator())
                            choices.append(a);
                    if (choices.isEmpty())
                        continue;
                    QAction* choice = choices[pick(int(choices.size()))];
                    action = menu->title() + QStringLiteral(": ") + choice->text();
                    watchdog.setAction(action);
                    choice->trigger();
                    break;
                }
                case 13: {
                    action = QStringLiteral("full screen and back");
                    watchdog.setAction(action);
                    KeyFullScreen(form);
                    QTest::qWait(50);
                    KeyFullScreen(form);
                    break;
                }
                case 14: {
                    action = pick(2) ? QStringLiteral("mute") : QStringLiteral("volume");
                    watchdog.setAction(action);
                    if (action == QStringLiteral("mute"))
                        KeyMute(form);
                    else
                        KeyVolume(form, pick(2) ? 1 : -1);
                    break;
                }
                default: {
                    action = QStringLiteral("save frame");
                    watchdog.setAction(action);
                    form.SaveFrameAs(captures.filePath(QStringLiteral("cap%1.bmp").arg(step)));
                    break;
                }
                }
            }
            // A moment of playback or settling between actions, as a user
            // leaves.
            QTest::qWait(pick(4) == 0 ? 300 : 30);
            watchdog.setAction(action + QStringLiteral(" (after)"));
            QVERIFY2(boxes.isEmpty(), qPrintable(QStringLiteral("step %1, %2: box \"%3\"")
                                                     .arg(step)
                                                     .arg(action, boxes.isEmpty() ? QString() : boxes.front().text)));

            // Standing still on a video with a steady rate: the frame named
            // is the picture shown, once whatever move was asked for has
            // settled.
            if (!open->pictures.empty() && !form.VantuPlayer1.Playing() && !form.VantuPlayer1.MediaTimeMode()) {
                std::int64_t position = -1;
                int shown = -1;
                int slider = -1;
                const bool agree = WaitFor(
                    [&] {
                        if (form.VantuPlayer1.Playing())
                            return true; // a file that followed plays
                        media::VideoWidget* video = TheVideoOf(form.panelVideo);
                        if (!video || !video->currentFrame().buffer ||
                            FAILED(form.VantuPlayer1.GetPosition(position)))
                            return false;
                        const std::int64_t ns = video->currentFrame().streamNs;
                        shown = ns >= 0 ? PictureAt(open->pictures, ns / 1e9) : -1;
                        // The slider follows within its refresh.
                        slider = form.trackBarProgress->position();
                        return shown >= 0 && shown == position && slider == position / 100;
                    },
                    10000);
                QVERIFY2(agree, qPrintable(QStringLiteral("seed %1 step %2 after %3 in %4: frame %5 named, picture %6 "
                                                          "shown, slider at %7")
                                               .arg(seed)
                                               .arg(step)
                                               .arg(action, open->name)
                                               .arg(position)
                                               .arg(shown)
                                               .arg(slider)));
                ++checked;
            }
        }
        answerer.stop();
        std::printf("walk seed %u: %d actions, %d frames checked, longest wait for the window %lld ms (%s)\n", seed,
                    steps, checked, static_cast<long long>(watchdog.longestMs()),
                    qPrintable(watchdog.longestAction()));
        std::fflush(stdout);
    }

    void cleanupTestCase() { CoUninitialize(); }
};

QTEST_MAIN(WalkTest)
#include "WalkTest.moc"
