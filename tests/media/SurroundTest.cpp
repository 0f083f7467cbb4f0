// Surround sound reaches the output with the file's channels while the
// balance is centred, and as stereo where the output takes two channels
// only or the balance is moved; the change while playing leaves no hole in
// the sound.
#include "GstRef.h"
#include "MediaTestSupport.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace mediatest;

namespace {

// What reaches the sound output: each buffer's time, length and channels,
// and the level of its first two channels.
class Ear {
public:
    struct Block {
        std::int64_t pts = -1, duration = -1;
        int channels = 0;
        double first = 0, second = 0; // RMS of channel 0 and 1
    };
    void attach(GstElement* sink)
    {
        auto pad = media::adopt(gst_element_get_static_pad(sink, "sink"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &Ear::onBuffer, this, nullptr);
    }
    std::vector<Block> heard() const
    {
        std::lock_guard guard(lock_);
        return blocks_;
    }
    int channels() const
    {
        std::lock_guard guard(lock_);
        return blocks_.empty() ? 0 : blocks_.back().channels;
    }

private:
    // On the sink's streaming thread.
    static GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data)
    {
        auto* self = static_cast<Ear*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        auto caps = media::adopt(gst_pad_get_current_caps(pad));
        GstAudioInfo audio;
        if (!caps || !gst_audio_info_from_caps(&audio, caps.get()))
            return GST_PAD_PROBE_OK;
        Block block{std::int64_t(GST_BUFFER_PTS(buffer)), std::int64_t(GST_BUFFER_DURATION(buffer)),
                    GST_AUDIO_INFO_CHANNELS(&audio)};
        GstMapInfo map;
        if (GST_AUDIO_INFO_FORMAT(&audio) == GST_AUDIO_FORMAT_F32 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* f = reinterpret_cast<const float*>(map.data);
            const std::size_t frames = map.size / GST_AUDIO_INFO_BPF(&audio);
            double a = 0, b = 0;
            for (std::size_t i = 0; i < frames; ++i) {
                a += double(f[i * block.channels]) * f[i * block.channels];
                if (block.channels > 1)
                    b += double(f[i * block.channels + 1]) * f[i * block.channels + 1];
            }
            if (frames) {
                block.first = std::sqrt(a / frames);
                block.second = std::sqrt(b / frames);
            }
            gst_buffer_unmap(buffer, &map);
        }
        std::lock_guard guard(self->lock_);
        self->blocks_.push_back(block);
        return GST_PAD_PROBE_OK;
    }
    mutable std::mutex lock_; // guards blocks_: the sink's streaming thread adds, the test reads
    std::vector<Block> blocks_;
};

// A graph whose sound output is the description given (the fake sink in it
// named "ear"), listened to.
struct Listening {
    explicit Listening(const char* file, const std::string& output)
    {
        const char* kept = std::getenv("TOVARO_AUDIO_SINK");
        const std::string before = kept ? kept : "";
        setenv("TOVARO_AUDIO_SINK", output.c_str(), 1);
        opened = g.open(MediaPath(file));
        kept ? setenv("TOVARO_AUDIO_SINK", before.c_str(), 1) : unsetenv("TOVARO_AUDIO_SINK");
        if (FAILED(opened))
            return;
        auto sink = media::adopt(gst_bin_get_by_name(GST_BIN(g.impl->pipeline()), "ear"));
        if (sink)
            ear.attach(sink.get());
        found = bool(sink);
    }
    // Plays until a buffer of channels has reached the output.
    bool hears(int channels)
    {
        return ProcessEventsUntil([&] { return ear.channels() == channels; }, 5000);
    }
    Graph g;
    Ear ear;
    HRESULT opened = E_FAIL;
    bool found = false;
};

std::string Output(const char* channels)
{
    return std::string("capsfilter caps=audio/x-raw,channels=") + channels + " ! fakesink name=ear sync=true";
}

struct ChannelCase {
    const char* name;
    const char* file;
    const char* output; // the channels the output takes
    std::int32_t balance;
    int heard;
};

void PrintTo(const ChannelCase& c, std::ostream* os)
{
    *os << c.name;
}

class Channels : public ::testing::TestWithParam<ChannelCase> {};

} // namespace

TEST_P(Channels, ReachTheOutput)
{
    const ChannelCase& c = GetParam();
    Listening l(c.file, Output(c.output));
    ASSERT_EQ(l.opened, S_OK) << GetErrorDescription();
    ASSERT_TRUE(l.found);
    ASSERT_EQ(l.g.audio->put_Balance(c.balance), S_OK);
    ASSERT_EQ(l.g.control->Run(), S_OK);
    EXPECT_TRUE(l.hears(c.heard)) << "heard " << l.ear.channels();
    // And stays so.
    ASSERT_TRUE(ProcessEventsUntil([&] { return l.ear.heard().size() > 20; }, 5000));
    EXPECT_EQ(l.ear.channels(), c.heard);
}

INSTANTIATE_TEST_SUITE_P(
    Surround, Channels,
    ::testing::Values(ChannelCase{"SixToAnOutputOfSix", "surround.mka", "[1,6]", 0, 6},
                      ChannelCase{"SixToAnOutputOfTwo", "surround.mka", "2", 0, 2},
                      ChannelCase{"SixWithTheBalanceMoved", "surround.mka", "[1,6]", 600, 2},
                      ChannelCase{"StereoToAnOutputOfSix", "tone.wav", "[1,6]", 0, 2},
                      ChannelCase{"StereoWithTheBalanceMoved", "tone.wav", "[1,6]", -600, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// While playing: centred, moved (stereo, the left cut), centred again; each
// change reaches the output within a few blocks, and stream time runs on
// without a hole or an overlap across both.
TEST(Surround, BalanceMovedAndBackWhilePlaying)
{
    Listening l("surround.mka", Output("[1,6]"));
    ASSERT_EQ(l.opened, S_OK) << GetErrorDescription();
    ASSERT_TRUE(l.found);
    ASSERT_EQ(l.g.control->Run(), S_OK);
    ASSERT_TRUE(l.hears(6));
    ASSERT_EQ(l.g.audio->put_Balance(10000), S_OK); // right only
    ASSERT_TRUE(l.hears(2));
    ASSERT_TRUE(ProcessEventsUntil([&] { return l.ear.heard().size() > 40; }, 5000));
    const Ear::Block moved = l.ear.heard().back();
    EXPECT_EQ(moved.channels, 2);
    // The left is cut to nothing; the right carries the mix: front right
    // whole, centre and right surround at -3 dB, scaled by their sum (2.41)
    // so nothing clips. Three tones of RMS 0.088 (ffmpeg's sine, 1/8 full
    // scale), each of its own frequency: 0.088 * sqrt(1 + 0.5 + 0.5) / 2.41.
    EXPECT_LT(moved.first, 0.01 * moved.second);
    EXPECT_NEAR(moved.second, 0.0516, 0.004);
    ASSERT_EQ(l.g.audio->put_Balance(0), S_OK);
    ASSERT_TRUE(l.hears(6));
    const std::size_t back = l.ear.heard().size();
    ASSERT_TRUE(ProcessEventsUntil([&] { return l.ear.heard().size() > back + 10; }, 5000));

    const auto heard = l.ear.heard();
    int changes = 0;
    for (std::size_t i = 1; i < heard.size(); ++i) {
        changes += heard[i].channels != heard[i - 1].channels;
        ASSERT_GE(heard[i - 1].duration, 0);
        // Matroska keeps whole milliseconds: within one; a block lost or
        // doubled at a change would be 21 ms.
        EXPECT_NEAR(double(heard[i].pts), double(heard[i - 1].pts + heard[i - 1].duration), 1.0e6)
            << "block " << i << " of " << heard.size();
    }
    EXPECT_EQ(changes, 2);
}
