// The player on the real media framework and generated files: units, seeks,
// steps, rate and the captured picture against the picture on screen.
#include "Strings.h"
#include "TestSupport.h"
#include "VantuPlayer.h"
#include "WindowQt.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

std::u16string Media(const char* name)
{
    return Utf8ToUtf16(MediaPath(name));
}

// Share of pixels whose colour differs clearly (more than 48 in a channel):
// two conversions of one frame stay near 0, neighbouring frames do not.
double ChangedShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    long changed = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col]))});
            changed += d > 48;
        }
    }
    return double(changed) / (double(x.width()) * x.height());
}

} // namespace

class RealMedia : public ::testing::Test {
protected:
    RealMedia()
    {
        char pattern[] = "/tmp/tovaro-engine-media-XXXXXX";
        dir = ::mkdtemp(pattern);
        host.resize(320, 240);
        host.show();
        player.setStrVideoLoaded("loaded");
        player.setStrVideoNotLoaded("not loaded");
        player.SetOwnerWindow(HandleOf(&host));
    }
    ~RealMedia() override
    {
        player.Close();
        fs::remove_all(dir);
    }

    std::string HostText() const { return host.windowTitle().toStdString(); }

    // Opens a file on a graph the test can question directly as well.
    ComPtr<IMediaSeeking> OpenWatched(const char* name)
    {
        ComPtr<IUnknown> graph;
        EXPECT_EQ(CoCreateInstanceUnknown(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, graph), S_OK);
        ScopedClassRegistration only(CLSID_FilterGraph, [graph] { return graph; });
        EXPECT_EQ(player.OpenFile(Media(name)), S_OK);
        ComPtr<IMediaSeeking> seeking;
        QueryInterface(graph, seeking);
        return seeking;
    }

    // Captures into the test folder; the bitmap's pixel data, empty on failure.
    std::vector<std::uint8_t> Capture(const std::string& name)
    {
        const fs::path file = dir / name;
        const HRESULT r = player.CaptureFrame(file.string());
        EXPECT_EQ(r, S_OK) << name;
        if (r != S_OK)
            return {};
        const auto b = ReadAll(file);
        return b.size() > 54 ? std::vector<std::uint8_t>(b.begin() + 54, b.end()) : std::vector<std::uint8_t>{};
    }

    std::int64_t Position()
    {
        std::int64_t pos = -1;
        EXPECT_EQ(player.GetPosition(pos), S_OK);
        return pos;
    }

    // A seek or step, made and waited for as the window waits: until the
    // graph says it settled and its picture is on screen (EC_MOVE_SETTLED).
    // S_OK then; the call's failure, or the one that ended it on its way;
    // E_ABORT when nothing came within 10 s.
    template <typename Call>
    HRESULT Moved(Call call)
    {
        player.SetNotifyWindow(HandleOf(&host), WM_USER + 1000);
        std::int32_t code = 0, p1 = 0, p2 = 0;
        while (player.GetEvent(code, p1, p2, 0) == S_OK) {
        } // earlier notices are not this move's
        const HRESULT asked = call();
        if (FAILED(asked))
            return asked;
        HRESULT result = E_ABORT;
        ProcessEventsUntil(
            [&] {
                while (result == E_ABORT && player.GetEvent(code, p1, p2, 0) == S_OK) {
                    if (code == EC_MOVE_SETTLED)
                        result = S_OK;
                    else if (code == EC_ERRORABORT)
                        result = HRESULT(p1);
                }
                return result != E_ABORT;
            },
            10000);
        return result;
    }

    ComScope com;
    fs::path dir;
    QWidget host;
    TVantuPlayer player;
};

TEST_F(RealMedia, VideoFilesOpenInFrameTime)
{
    for (const char* name : {"v25.mp4", "v25.webm", "v25.ogv", "v25.avi"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(player.OpenFile(Media(name)), S_OK);
        EXPECT_FALSE(player.MediaTimeMode());
        EXPECT_EQ(player.Duration(), 3000);
        EXPECT_EQ(HostText(), "loaded");
        EXPECT_EQ(player.SetVideoRect(RECT{0, 0, 320, 240}), S_OK);
    }
}

TEST_F(RealMedia, SoundFilesOpenInMediaTimeAndHaveNoPicture)
{
    for (const char* name : {"tone.wav", "tone.ogg", "tone.flac", "tone.mp3"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(player.OpenFile(Media(name)), S_OK);
        EXPECT_TRUE(player.MediaTimeMode());
        // The mp3 (60.024 s with its padding) states no length: 1200 all the same.
        EXPECT_EQ(player.Duration(), 1200); // 60 s in 50 ms units
        EXPECT_EQ(HostText(), "not loaded");
        EXPECT_EQ(player.SetVideoRect(RECT{0, 0, 320, 240}), E_FAIL);
        player.Pause();
        EXPECT_TRUE(FAILED(player.CaptureFrame((dir / "cap.bmp").string())));
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

TEST_F(RealMedia, MediaTimePositionsAreFiftyMillisecondUnits)
{
    const auto seeking = OpenWatched("tone.wav");
    ASSERT_TRUE(seeking);
    ASSERT_TRUE(player.MediaTimeMode());
    player.Pause();
    ASSERT_EQ(Moved([&] { return player.SetPosition(246); }), S_OK);
    std::int64_t raw = -1;
    ASSERT_EQ(seeking->GetCurrentPosition(&raw), S_OK);
    EXPECT_EQ(raw, 123'000'000); // 12.3 s in 100 ns units
    EXPECT_EQ(Position(), 246);
}

TEST_F(RealMedia, StepsMoveExactlyOneFrame)
{
    ASSERT_EQ(player.OpenFile(Media("v25.mp4")), S_OK);
    player.Pause();
    ASSERT_EQ(Moved([&] { return player.SetPosition(100); }), S_OK);
    ASSERT_EQ(Position(), 100);
    const auto at100 = Capture("a.bmp");

    ASSERT_EQ(Moved([&] { return player.StepForward(1); }), S_OK);
    EXPECT_EQ(Position(), 101);
    const auto stepped = Capture("b.bmp");
    EXPECT_NE(stepped, at100);
    // The frame a step reaches is the one a seek to 101 shows.
    ASSERT_EQ(Moved([&] { return player.SetPosition(101); }), S_OK);
    EXPECT_EQ(Capture("c.bmp"), stepped);

    ASSERT_EQ(Moved([&] { return player.StepBackward(1); }), S_OK);
    EXPECT_EQ(Position(), 100);
    EXPECT_EQ(Capture("d.bmp"), at100);
}

TEST_F(RealMedia, FasterTimesTwoDoublesTheRate)
{
    const auto seeking = OpenWatched("v25.mp4");
    ASSERT_TRUE(seeking);
    ASSERT_EQ(player.Play(), S_OK);
    ASSERT_EQ(Moved([&] { return player.Faster(false, 2); }), S_OK);
    double rate = 0;
    ASSERT_EQ(seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 2.0);

    // And the file really runs at twice its speed: 50 frames a second of
    // the time measured around the readings, once it has got going.
    const std::int64_t started = Position();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Position() > started; }, 5000));
    const Advance advance = MeasureAdvance([this] { return Position(); }, 1000);
    EXPECT_TRUE(PlaysAt(advance, 50.0)) << advance.describe();

    ASSERT_EQ(Moved([&] { return player.Slower(false, 2); }), S_OK);
    ASSERT_EQ(seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);
}

TEST_F(RealMedia, StopRewindsAlsoWhenPaused)
{
    ASSERT_EQ(player.OpenFile(Media("v25.mp4")), S_OK);
    ASSERT_EQ(player.Play(), S_OK);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Position() > 0; }, 5000));
    player.Pause();
    ASSERT_GT(Position(), 0);
    player.Stop();
    EXPECT_EQ(Position(), 0);
    EXPECT_FALSE(player.Playing());
}

TEST_F(RealMedia, CaptureWhilePausedSavesThePictureOnScreen)
{
    ASSERT_EQ(player.OpenFile(Media("v25.mp4")), S_OK);
    ASSERT_EQ(player.SetVideoRect(RECT{0, 0, 320, 240}), S_OK);
    // Nothing has been shown yet, so there is nothing to save.
    EXPECT_TRUE(FAILED(player.CaptureFrame((dir / "early.bmp").string())));
    EXPECT_TRUE(fs::is_empty(dir));

    ASSERT_EQ(Moved([&] { return player.SetPosition(250); }), S_OK);
    player.Pause();
    const auto first = Capture("cap1.bmp");
    const auto second = Capture("cap2.bmp");
    EXPECT_EQ(first, second);
    EXPECT_EQ(ReadAll(dir / "cap1.bmp"), ReadAll(dir / "cap2.bmp"));

    const auto file = ReadAll(dir / "cap1.bmp");
    ASSERT_EQ(file.size(), 54u + 230400u);
    EXPECT_EQ(U32(file, 18), 320u);
    EXPECT_EQ(U32(file, 22), 240u);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(U32(file, 34), 230400u);
    EXPECT_EQ(first.size(), 230400u);

    const QImage captured(QString::fromStdString((dir / "cap1.bmp").string()));
    ASSERT_EQ(captured.size(), QSize(320, 240));
    // The picture reaches the widget by a posted call; wait for it.
    QImage screen;
    ProcessEventsUntil([&] {
        screen = host.grab().toImage();
        return ChangedShare(captured, screen) <= 0.005;
    }, 3000);
    EXPECT_LT(ChangedShare(captured, screen), 0.005);

    // A neighbouring frame is told apart by the same measure.
    ASSERT_EQ(Moved([&] { return player.StepForward(1); }), S_OK);
    Capture("cap3.bmp");
    const QImage next(QString::fromStdString((dir / "cap3.bmp").string()));
    EXPECT_GT(ChangedShare(next, screen), 0.02);
}

TEST_F(RealMedia, NamesThatCannotBePlayedLeaveThePlayerEmpty)
{
    ASSERT_EQ(player.OpenFile(Media("v25.mp4")), S_OK);
    {
        // A blank name makes nothing at all.
        int created = 0;
        ScopedClassRegistration counting(CLSID_FilterGraph, [&created] {
            ++created;
            return ComPtr<IUnknown>();
        });
        EXPECT_EQ(player.OpenFile(u"   "), E_FAIL);
        EXPECT_EQ(created, 0);
    }
    EXPECT_EQ(HostText(), "not loaded");
    for (const char* name : {"empty.mp4", "text.mp4", "random.bin", "cut.mp4", "no-such-file.mp4"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(player.OpenFile(Media("v25.mp4")), S_OK);
        ASSERT_EQ(HostText(), "loaded");
        EXPECT_TRUE(FAILED(player.OpenFile(Media(name))));
        EXPECT_EQ(HostText(), "not loaded");
        EXPECT_EQ(player.Play(), E_FAIL);
        EXPECT_EQ(player.Duration(), 3000); // the last file that opened
        EXPECT_EQ(player.CaptureFrame((dir / "cap.bmp").string()), E_FAIL);
    }
    EXPECT_TRUE(fs::is_empty(dir));
}
