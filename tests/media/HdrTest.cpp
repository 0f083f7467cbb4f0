// HDR video (PQ and HLG) is tone-mapped for an SDR screen: the picture on
// screen and the captured frame keep the mean levels of ffmpeg's zscale and
// tonemap (Hable) of the same frame, where the plain conversion of the same
// code values is far brighter and greyer.
#include "MediaTestSupport.h"
#include "WindowQt.h"

#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace mediatest;

namespace {

// Mean blue, green and red of a picture, 0-255.
std::array<double, 3> MeanLevels(const Picture& p)
{
    std::array<double, 3> sum{};
    const std::size_t pixels = std::size_t(p.width) * p.height;
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            sum[c] += p.bgr[i * 3 + c];
    for (double& s : sum)
        s /= pixels ? double(pixels) : 1.0;
    return sum;
}

// Frame n as ffmpeg tone-maps it: to linear light in units of 100 cd/m²,
// BT.709 primaries, Hable's curve with 1000 cd/m² as white (desaturation
// off), BT.709 transfer, straight to RGB (no Y'CbCr on the way
// to leave room for a matrix of its own).
Picture FfmpegToneMapped(const std::string& path, int n, int width, int height)
{
    const QString filter =
        QString("select=eq(n\\,%1),zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0:peak=10,"
                "zscale=t=bt709:w=%2:h=%3,format=gbrp")
            .arg(n)
            .arg(width)
            .arg(height);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-nostdin", "-i", QString::fromStdString(path), "-vf", filter, "-fps_mode",
                            "passthrough", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    Picture p;
    if (!ffmpeg.waitForFinished(60000))
        return p;
    const QByteArray data = ffmpeg.readAllStandardOutput();
    if (data.size() != width * height * 3)
        return p;
    p.width = width;
    p.height = height;
    p.bgr.assign(data.begin(), data.end());
    return p;
}

struct HdrFile {
    const char* name;
    const char* file;
};

void PrintTo(const HdrFile& f, std::ostream* os)
{
    *os << f.name;
}

// Mean levels within this many of ffmpeg's, per channel (of 255): the two
// differ in their lookup tables' steps and in chroma, which ours takes from
// each 2x2 block's tone-mapped mean.
constexpr double kLevels = 3.0;

class ToneMapped : public ::testing::TestWithParam<HdrFile> {};

} // namespace

TEST_P(ToneMapped, MeanLevelsAsFfmpegsToneMapping)
{
    constexpr int kWidth = 640, kHeight = 360, kFrame = 5;
    QWidget owner;
    owner.resize(kWidth, kHeight);
    owner.show();
    Graph g;
    const std::string path = MediaPath(GetParam().file);
    ASSERT_EQ(g.open(path), S_OK) << GetErrorDescription();
    ASSERT_EQ(g.window->put_Owner(HandleOf(&owner)), S_OK);
    ASSERT_EQ(g.window->SetWindowPosition(0, 0, kWidth, kHeight), S_OK);
    ASSERT_EQ(g.seeking->SetTimeFormat(TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK);
    ASSERT_EQ(SeekTo(g, kFrame), S_OK);

    const Picture reference = FfmpegToneMapped(path, kFrame, kWidth, kHeight);
    ASSERT_EQ(reference.width, kWidth);
    const auto wanted = MeanLevels(reference);
    // The same code values converted as SDR: what showed before.
    const auto plain = MeanLevels(ReferenceFrames(path, {kFrame}).at(kFrame));
    SCOPED_TRACE(testing::Message() << "ffmpeg tone-mapped B G R " << wanted[0] << " " << wanted[1] << " "
                                    << wanted[2] << ", plain " << plain[0] << " " << plain[1] << " " << plain[2]);
    // A check that can fail: the plain conversion is far from it.
    ASSERT_GT(std::abs(plain[1] - wanted[1]), 6 * kLevels);

    const auto captured = MeanLevels(Grabbed(*g.grabber));
    Picture shown;
    ProcessEventsUntil([&] { return (shown = OnScreen(*g.impl)).width == kWidth; }, 5000);
    const auto onScreen = MeanLevels(shown);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(captured[c], wanted[c], kLevels) << "captured, channel " << c;
        EXPECT_NEAR(onScreen[c], wanted[c], kLevels) << "on screen, channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Hdr, ToneMapped,
                         ::testing::Values(HdrFile{"PqHevc", "hdr-pq.mkv"}, HdrFile{"HlgVp9", "hdr-hlg.mkv"}),
                         [](const auto& info) { return std::string(info.param.name); });
