// Frame capture: the bitmap file's bytes and every way a capture can fail
// without leaving a file behind or touching an existing one.
#include "PlayerFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>

using ::testing::ElementsAre;
using testsupport::ReadAll;
using testsupport::U16;
using testsupport::U32;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Counting(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{1});
    return v;
}

std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

} // namespace

class Capture : public PlayerFixture {
protected:
    Capture()
    {
        char pattern[] = "/tmp/tovaro-capture-XXXXXX";
        dir = ::mkdtemp(pattern);
        // A 3 x 2 picture: rows of 9 bytes padded to 12, 24 bytes in all.
        s.format = VideoFormat(3, 2);
        s.sample = Counting(24);
        s.sampleSizeField = 24;
    }
    ~Capture() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_F(Capture, WritesABitmapFileOfTheLatestSample)
{
    ASSERT_EQ(Open(), S_OK);
    const fs::path file = dir / "cap1.bmp";
    EXPECT_EQ(player.CaptureFrame(file.string()), S_OK);
    EXPECT_THAT(s.log, ElementsAre("GetCurrentBuffer size", "GetConnectedMediaType", "GetCurrentBuffer data 24"));

    const auto b = ReadAll(file);
    ASSERT_EQ(b.size(), 14u + 40u + 24u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), 78u);  // file size
    EXPECT_EQ(U32(b, 6), 0u);   // two reserved words
    EXPECT_EQ(U32(b, 10), 54u); // pixel data offset
    EXPECT_EQ(U32(b, 14), 40u); // header size
    EXPECT_EQ(U32(b, 18), 3u);  // width
    EXPECT_EQ(U32(b, 22), 2u);  // height: positive, bottom-up
    EXPECT_EQ(U16(b, 26), 1u);  // planes
    EXPECT_EQ(U16(b, 28), 24u); // bits per pixel
    EXPECT_EQ(U32(b, 30), 0u);  // uncompressed
    EXPECT_EQ(U32(b, 34), 24u); // image size
    // The sample's bytes in memory order, row padding included.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 54, b.end()), s.sample);

    EXPECT_TRUE(s.typeObject.expired()); // the connected type was released
    EXPECT_THAT(Entries(dir), ElementsAre("cap1.bmp"));
}

TEST_F(Capture, CopiesNoMoreThanTheTypeTheSampleAndThePictureHold)
{
    struct Case {
        const char* name;
        std::size_t sampleBytes;  // what the grabber holds at the second read
        std::int32_t firstSize;   // size reported by the first read; -2: the sample's
        std::uint32_t typeSize;   // lSampleSize of the connected type
        std::size_t copied;       // leading sample bytes in the picture; the rest is zero
    };
    const Case cases[] = {
        {"the type's sample size", 24, -2, 10, 10},
        {"the picture's size", 40, -2, 40, 24},
        {"the size first reported", 24, 12, 24, 12},
        {"a smaller sample at the second read", 8, 24, 24, 8},
    };
    ASSERT_EQ(Open(), S_OK);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.sample = Counting(c.sampleBytes);
        s.reportedSize = c.firstSize;
        s.sampleSizeField = c.typeSize;
        const fs::path file = dir / ("cap" + std::to_string(++n) + ".bmp");
        ASSERT_EQ(player.CaptureFrame(file.string()), S_OK);

        const auto b = ReadAll(file);
        ASSERT_EQ(b.size(), 78u);
        std::vector<std::uint8_t> expected(24, 0);
        std::copy_n(s.sample.begin(), c.copied, expected.begin());
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 54, b.end()), expected);
    }
}

TEST_F(Capture, FailuresReturnACodeAndWriteNothing)
{
    struct Case {
        const char* name;
        std::function<void(Script&)> setup;
        std::string file; // inside the test folder
        HRESULT expected;
        std::size_t grabberCalls;
    };
    const Case cases[] = {
        {"no sample yet", [](Script& s) { s.reportedSize = 0; }, "cap.bmp", E_FAIL, 1},
        {"negative size", [](Script& s) { s.reportedSize = -1; }, "cap.bmp", E_FAIL, 1},
        {"no sample, the grabber's code",
         [](Script& s) {
             s.reportedSize = 0;
             s.results["GetCurrentBuffer size"] = VFW_E_WRONG_STATE;
         },
         "cap.bmp", VFW_E_WRONG_STATE, 1},
        {"size read failed", [](Script& s) { s.results["GetCurrentBuffer size"] = E_UNEXPECTED; }, "cap.bmp",
         E_UNEXPECTED, 1},
        {"not connected", [](Script& s) { s.results["GetConnectedMediaType"] = VFW_E_NOT_CONNECTED; }, "cap.bmp",
         VFW_E_NOT_CONNECTED, 2},
        {"format block too short", [](Script& s) { s.format.resize(60); }, "cap.bmp", E_FAIL, 2},
        {"no format block", [](Script& s) { s.format.clear(); }, "cap.bmp", E_FAIL, 2},
        {"no DIB for 8 bits per pixel", [](Script& s) { s.format = VideoFormat(3, 2, 8); }, "cap.bmp", E_FAIL, 2},
        {"no DIB for zero width", [](Script& s) { s.format = VideoFormat(0, 2); }, "cap.bmp", E_FAIL, 2},
        // A refused read would leave a black picture: that is not the frame.
        {"second read refused", [](Script& s) { s.results["GetCurrentBuffer data"] = E_UNEXPECTED; }, "cap.bmp",
         E_UNEXPECTED, 3},
        {"folder missing", [](Script&) {}, "missing/cap.bmp", E_FAIL, 3},
        {"no name", [](Script&) {}, "", E_FAIL, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s = Script{};
        s.format = VideoFormat(3, 2);
        s.sample = Counting(24);
        s.sampleSizeField = 24;
        ASSERT_EQ(Open(), S_OK);
        c.setup(s);
        const std::string name = c.file.empty() ? std::string() : (dir / c.file).string();
        EXPECT_EQ(player.CaptureFrame(name), c.expected);
        EXPECT_EQ(s.log.size(), c.grabberCalls);
        EXPECT_THAT(Entries(dir), ::testing::IsEmpty());
        EXPECT_TRUE(s.typeObject.expired());
    }
}

TEST_F(Capture, NeverReplacesAnExistingFile)
{
    const fs::path file = dir / "cap1.bmp";
    std::ofstream(file) << "keep me";
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(player.CaptureFrame(file.string()), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    const auto b = ReadAll(file);
    EXPECT_EQ(std::string(b.begin(), b.end()), "keep me");
    EXPECT_THAT(Entries(dir), ElementsAre("cap1.bmp"));
}

// The frame handed out for a picture in another format is the one the
// bitmap file holds, header and rows; where a capture would write nothing,
// nothing is handed out, with the capture's own code.
TEST_F(Capture, CopyFrameHandsOutWhatTheBitmapHolds)
{
    ASSERT_EQ(Open(), S_OK);
    TFrameCopy frame;
    ASSERT_EQ(player.CopyFrame(frame), S_OK);
    EXPECT_THAT(s.log, ElementsAre("GetCurrentBuffer size", "GetConnectedMediaType", "GetCurrentBuffer data 24"));
    const fs::path file = dir / "cap1.bmp";
    ASSERT_EQ(player.CaptureFrame(file.string()), S_OK);
    const auto b = ReadAll(file);
    ASSERT_EQ(b.size(), 78u);
    const auto* header = reinterpret_cast<const std::uint8_t*>(&frame.Header);
    EXPECT_EQ(std::vector<std::uint8_t>(header, header + 40), std::vector<std::uint8_t>(b.begin() + 14, b.begin() + 54));
    EXPECT_EQ(frame.Bits, std::vector<std::uint8_t>(b.begin() + 54, b.end()));
    EXPECT_TRUE(s.typeObject.expired());

    struct Case {
        const char* name;
        std::function<void(Script&)> setup;
        HRESULT expected;
    };
    const Case cases[] = {
        {"no sample yet", [](Script& s) { s.reportedSize = 0; }, E_FAIL},
        {"not connected", [](Script& s) { s.results["GetConnectedMediaType"] = VFW_E_NOT_CONNECTED; },
         VFW_E_NOT_CONNECTED},
        {"no DIB for 8 bits per pixel", [](Script& s) { s.format = VideoFormat(3, 2, 8); }, E_FAIL},
        {"second read refused", [](Script& s) { s.results["GetCurrentBuffer data"] = E_UNEXPECTED; }, E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup(s);
        frame.Bits.assign(5, 1);
        EXPECT_EQ(player.CopyFrame(frame), c.expected);
        EXPECT_TRUE(frame.Bits.empty());
        EXPECT_EQ(frame.Header.biWidth, 0);
        EXPECT_TRUE(s.typeObject.expired());
        s.results.clear();
        s.reportedSize = -2;
        s.format = VideoFormat(3, 2);
    }
}
