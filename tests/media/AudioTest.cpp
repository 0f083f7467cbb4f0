// Volume and balance: the values handed to GStreamer, the refusals, and what
// comes out of the sound output (level, balance and pitch at another rate).
#include "MediaTestSupport.h"

#include <gst/app/gstappsink.h>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace mediatest;

namespace {

// Reads back the linear factor the pipeline holds. The start value of -1 is no possible volume, so
// a read that sets nothing cannot match an expected factor.
double PlaybinVolume(Graph& g)
{
    double volume = -1;
    g_object_get(g.impl->pipeline(), "volume", &volume, nullptr);
    return volume;
}

double Panorama(Graph& g)
{
    // Must be a float: g_object_get writes through the pointer in the property's own type. -2 lies
    // outside the property's range of -1 to 1.
    float panorama = -2;
    g_object_get(g.impl->panorama(), "panorama", &panorama, nullptr);
    return panorama;
}

} // namespace

TEST(Audio, VolumeAndBalanceReachGStreamer)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath("av.mkv")), S_OK);
    // Hundredths of a decibel to a linear factor: 10^(v/2000).
    const std::pair<std::int32_t, double> volumes[] = {
        {0, 1.0}, {-600, 0.501187}, {-2000, 0.1}, {-4000, 0.01}, {-9999, 1.00115e-5}, {-10000, 0.0}};
    for (auto [v, factor] : volumes) {
        ASSERT_EQ(g.audio->put_Volume(v), S_OK) << v;
        // The tolerance is relative, so that -9999 (about 1e-5) is still told apart from silence;
        // the 1e-9 leaves room for rounding where the factor is 0.
        EXPECT_NEAR(PlaybinVolume(g), factor, factor * 1e-3 + 1e-9) << v;
        std::int32_t back = 1;
        ASSERT_EQ(g.audio->get_Volume(&back), S_OK);
        EXPECT_EQ(back, v);
    }
    // The balance attenuates the opposite channel: panorama is the part cut.
    const std::pair<std::int32_t, double> balances[] = {
        {0, 0.0}, {-600, -0.498813}, {600, 0.498813}, {2000, 0.9}, {-10000, -0.99999}, {10000, 0.99999}};
    for (auto [b, panorama] : balances) {
        ASSERT_EQ(g.audio->put_Balance(b), S_OK) << b;
        // The sign is the side favoured, the size 1 - 10^(-|b|/2000): 600 gives 1 - 0.501187 =
        // 0.498813.
        EXPECT_NEAR(Panorama(g), panorama, 1e-5) << b;
    }

    // Known values first, so that the checks after the refusals show that a refused call changes
    // neither the pipeline nor what the getters return.
    ASSERT_EQ(g.audio->put_Volume(-600), S_OK);
    ASSERT_EQ(g.audio->put_Balance(600), S_OK);
    for (std::int32_t bad : {1, 100, -10001, -20000}) {
        EXPECT_EQ(g.audio->put_Volume(bad), E_INVALIDARG) << bad;
    }
    for (std::int32_t bad : {10001, -10001, 32767}) {
        EXPECT_EQ(g.audio->put_Balance(bad), E_INVALIDARG) << bad;
    }
    EXPECT_NEAR(PlaybinVolume(g), 0.501187, 1e-4);
    EXPECT_NEAR(Panorama(g), 0.498813, 1e-5);
    std::int32_t volume = 1, balance = 0;
    g.audio->get_Volume(&volume);
    g.audio->get_Balance(&balance);
    EXPECT_EQ(volume, -600);
    EXPECT_EQ(balance, 600);
}

TEST(Audio, GraphWithoutSoundRefuses)
{
    Graph g;
    ASSERT_EQ(g.open(MediaPath("v25.webm")), S_OK);
    EXPECT_TRUE(FAILED(g.audio->put_Volume(-100)));
    EXPECT_TRUE(FAILED(g.audio->put_Balance(100)));
    Graph empty;
    EXPECT_TRUE(FAILED(empty.audio->put_Volume(-100)));
}

namespace {

// The sound output replaced by an appsink, so that the test hears what a
// speaker would.
struct Heard {
    double frequency = 0;
    double left = 0; // RMS
    double right = 0;
};

// Drops the first tenth of a second, then measures interleaved stereo floats. Without a tap, or
// with fewer than two frames, all fields stay 0, which the callers' checks reject.
Heard Listen(Graph& g, double seconds)
{
    auto tap = media::adopt(gst_bin_get_by_name(GST_BIN(g.impl->pipeline()), "tap"));
    Heard heard;
    if (!tap)
        return heard;
    std::vector<float> samples;
    // Counts floats, not frames: 0.3 s is 14400 frames, so 28800. The five-second limit below ends
    // the wait if the pipeline stalls.
    const std::size_t wanted = std::size_t(seconds * 48000) * 2;
    QElapsedTimer timer;
    timer.start();
    std::size_t skipped = 0;
    while (samples.size() < wanted && timer.elapsed() < 5000) {
        auto sample = media::adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(tap.get()), 100 * GST_MSECOND));
        if (!sample)
            continue;
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            continue;
        const auto* f = reinterpret_cast<const float*>(map.data);
        const std::size_t n = map.size / sizeof(float);
        // The first tenth of a second may still be in flight from before.
        if (skipped < 4800 * 2)
            skipped += n;
        else
            samples.insert(samples.end(), f, f + n);
        // The samples have been copied by now; f points into the mapping and is invalid after
        // this.
        gst_buffer_unmap(buffer, &map);
    }
    if (samples.size() < 4)
        return heard;
    int crossings = 0;
    double l2 = 0, r2 = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        l2 += double(samples[i]) * samples[i];
        r2 += double(samples[i + 1]) * samples[i + 1];
        // Looks at the left channel only, comparing each sample with the one a frame (two floats)
        // earlier.
        if (i >= 2 && (samples[i - 2] < 0) != (samples[i] < 0))
            ++crossings;
    }
    const double frames = samples.size() / 2.0;
    // A period crosses zero twice: 600 crossings in 14400 frames are 300 periods in 0.3 s, or 1000
    // Hz.
    heard.frequency = crossings / 2.0 / (frames / 48000.0);
    heard.left = std::sqrt(l2 / frames);
    heard.right = std::sqrt(r2 / frames);
    return heard;
}

class TappedOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("TOVARO_AUDIO_SINK");
        // Copied at once, as setenv may invalidate the pointer getenv returned.
        saved = old ? old : "";
        // Listen depends on this: it finds the sink by the name and takes the format, rate and
        // channel count for granted. With sync=true samples arrive at playing speed.
        setenv("TOVARO_AUDIO_SINK", "appsink name=tap sync=true caps=audio/x-raw,format=F32LE,rate=48000,channels=2",
               1);
    }
    void TearDown() override { setenv("TOVARO_AUDIO_SINK", saved.c_str(), 1); }
    std::string saved;
};

} // namespace

TEST_F(TappedOutput, LevelBalanceAndPitchAsHeard)
{
    Heard plain;
    {
        Graph g;
        ASSERT_EQ(g.open(MediaPath("tone.wav")), S_OK) << GetErrorDescription();
        ASSERT_EQ(g.control->Run(), S_OK);
        plain = Listen(g, 0.3);
    }
    EXPECT_NEAR(plain.frequency, 1000.0, 20.0);
    // Stops here on silence, since the left level is a divisor below.
    ASSERT_GT(plain.left, 0.1);
    EXPECT_NEAR(plain.right / plain.left, 1.0, 0.02);

    // Twice as fast, 6 dB down, balance 6 dB to the right: the pitch stays,
    // the right channel is 6 dB down and the left 12 dB.
    Graph g;
    ASSERT_EQ(g.open(MediaPath("tone.wav")), S_OK);
    ASSERT_EQ(g.audio->put_Volume(-600), S_OK);
    ASSERT_EQ(g.audio->put_Balance(600), S_OK);
    ASSERT_EQ(Settled(g, g.seeking->SetRate(2.0)), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    const Heard fast = Listen(g, 0.3);
    // Sped up without pitch correction, the tone would be near 2000 Hz.
    EXPECT_NEAR(fast.frequency, 1000.0, 50.0);
    EXPECT_NEAR(fast.right / plain.right, 0.501, 0.03);
    // Volume and balance multiply on the left: 0.501 x 0.501 = 0.251. Dividing by the plain run
    // cancels the file's own level.
    EXPECT_NEAR(fast.left / plain.left, 0.251, 0.02);
}
