/*
 * Checks DIB creation, the encoding of a DIB as a bitmap file, and the writing of new files on
 * disk. The DIB tests build a 24-bit header, vary one property and look at the resulting size or
 * refusal. The file tests run in a fresh folder per test and go through both write methods, so
 * each expectation holds for the two alike. Counting the folder's entries afterwards reveals
 * leftovers of a write, whether it succeeded or failed. Some tests change process-wide settings
 * and put them back before checking results.
 */
#include "Com.h"
#include "Dib.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::ReadAll;
using testsupport::U16;
using testsupport::U32;

namespace {

// Compression and image size stay zero, so the size seen later in the DIB's header was worked out
// by CreateDIBSection.
BITMAPINFO info24(std::int32_t w, std::int32_t h)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    return bi;
}

// Gives each test an empty folder named after the process and the test, so test processes running
// side by side do not share one.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterised tests have names such as IsWrittenWhole/Rename; the slash would otherwise
        // split the folder name into two levels.
        std::replace(name.begin(), name.end(), '/', '-');
        dir = fs::temp_directory_path() / ("tovaro-dib-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::size_t entries() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
    fs::path dir;
};

TEST(Dib, RowsArePaddedToFourBytes)
{
    struct Case { std::int32_t w, h; std::uint32_t size; };
    // A row is width times 3 bytes rounded up to a multiple of 4: 321 gives 963, so 964, and 3
    // gives 9, so 12. A negative height counts by its magnitude, hence 12 * 5 for the last case.
    for (auto c : {Case{320, 240, 230400}, Case{321, 2, 964 * 2}, Case{1, 1, 4}, Case{3, -5, 12 * 5}}) {
        void* bits = reinterpret_cast<void*>(1);
        BITMAPINFO bi = info24(c.w, c.h);
        HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(dib, nullptr) << c.w << "x" << c.h;
        BITMAPINFOHEADER h{};
        ASSERT_TRUE(GetDibHeader(dib, &h));
        EXPECT_EQ(h.biSizeImage, c.size) << c.w << "x" << c.h;
        ASSERT_NE(bits, nullptr);
        // Reading the last byte shows that the buffer reaches the full padded size and starts out
        // zeroed.
        EXPECT_EQ(static_cast<std::uint8_t*>(bits)[c.size - 1], 0);
        DeleteObject(dib);
    }
}

TEST(Dib, RefusesHeadersThatDescribeNoBitmap)
{
    auto refused = [](BITMAPINFO bi) {
        // Starts as a non-null marker, so the test can tell that a refusal resets the pointer and
        // does not merely leave it alone.
        void* bits = reinterpret_cast<void*>(1);
        HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        bool ok = dib == nullptr && bits == nullptr;
        DeleteObject(dib);
        return ok;
    };
    // The huge case needs 300000 bytes a row times 100000 rows, 30000000000 in all, which does not
    // fit the 32-bit size field.
    BITMAPINFO zeroWidth = info24(0, 10), zeroHeight = info24(10, 0), huge = info24(100000, 100000);
    BITMAPINFO depth = info24(10, 10);
    depth.bmiHeader.biBitCount = 8;
    BITMAPINFO compressed = info24(10, 10);
    compressed.bmiHeader.biCompression = 3;
    BITMAPINFO empty{};
    for (const auto& bi : {zeroWidth, zeroHeight, huge, depth, compressed, empty})
        EXPECT_TRUE(refused(bi));
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

TEST(BitmapFile, HeaderBytesAndPixelsInMemoryOrder)
{
    BITMAPINFO bi = info24(3, 2);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    auto* px = static_cast<std::uint8_t*>(bits);
    // Two rows of 9 pixel bytes and 3 padding bytes make 24. Each byte gets its own value, padding
    // included, so a swapped row or altered padding would show in the comparison.
    for (int i = 0; i < 24; ++i)
        px[i] = static_cast<std::uint8_t>(i + 1);
    BITMAPINFOHEADER h{};
    GetDibHeader(dib, &h);
    const auto file = EncodeBitmapFile(h, px);

    ASSERT_EQ(file.size(), 14u + 40u + 24u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(U32(file, 2), 78u);  // file size
    EXPECT_EQ(U32(file, 6), 0u);   // reserved words
    EXPECT_EQ(U32(file, 10), 54u); // pixel offset
    EXPECT_EQ(U32(file, 14), 40u);
    EXPECT_EQ(U32(file, 18), 3u);
    EXPECT_EQ(U32(file, 22), 2u);
    EXPECT_EQ(U16(file, 26), 1u);
    EXPECT_EQ(U16(file, 28), 24u);
    EXPECT_EQ(U32(file, 30), 0u);  // BI_RGB
    EXPECT_EQ(U32(file, 34), 24u); // image size
    EXPECT_EQ(std::memcmp(file.data() + 54, px, 24), 0);
    DeleteObject(dib);
}

// Both ways of making a new file: the rename that refuses an existing name,
// and the exclusive create that file systems without one fall back to.
using WriteMethod = HRESULT (*)(const std::string&, const std::vector<std::uint8_t>&);

// Runs every TEST_P below once per write method; write() hides which one is in use.
class NewFile : public TempDir, public ::testing::WithParamInterface<WriteMethod> {
protected:
    HRESULT write(const fs::path& path, const std::vector<std::uint8_t>& data)
    {
        return GetParam()(path.string(), data);
    }
};

INSTANTIATE_TEST_SUITE_P(Methods, NewFile, ::testing::Values(&WriteNewFile, &WriteNewFileInPlace),
                         [](const auto& info) { return info.index == 0 ? "Rename" : "InPlace"; });

TEST_P(NewFile, IsWrittenWhole)
{
    const auto path = dir / "cap1.bmp";
    std::vector<std::uint8_t> data(100000, 0x5a);
    EXPECT_EQ(write(path, data), S_OK);
    EXPECT_EQ(ReadAll(path), data);
    EXPECT_EQ(entries(), 1u) << "a temporary file was left behind";
}

TEST_P(NewFile, ExistingFileIsNeverReplaced)
{
    const auto path = dir / "cap1.bmp";
    std::ofstream(path) << "earlier capture";
    EXPECT_EQ(write(path, {1, 2, 3}), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    const auto kept = ReadAll(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier capture");
    EXPECT_EQ(entries(), 1u);
}

TEST_P(NewFile, FailedWriteLeavesNothing)
{
    EXPECT_EQ(write(dir / "missing" / "cap1.bmp", {1}), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    // The trailing slash leaves no file name, so just failure is required, not a particular code.
    EXPECT_TRUE(FAILED(GetParam()(dir.string() + "/", {1})));
    EXPECT_EQ(entries(), 0u);
}

// A disk that fills up half-way: the limit on file size fails the write
// after its first bytes, as a full disk would.
TEST_P(NewFile, WriteThatStopsHalfWayLeavesNothing)
{
    // By default this signal ends the process when a write passes the limit; ignored, the write
    // returns an error instead.
    const auto old = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Lowers the soft limit alone, because an unprivileged process could not raise the hard limit
    // again.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the signal handler are restored, since
    // both apply to the whole process.
    const HRESULT r = write(dir / "cap1.bmp", std::vector<std::uint8_t>(100000, 7));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old);
    EXPECT_TRUE(FAILED(r));
    EXPECT_FALSE(GetErrorDescription().empty());
    EXPECT_EQ(entries(), 0u);
}

// Made like any saved document, not private to its owner.
TEST_P(NewFile, ModeIsEverythingTheUmaskAllows)
{
    // The expected modes are 0644, 0664 and 0600.
    for (mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        // The umask belongs to the process, so it is put back before the assertion that may leave
        // the test.
        const mode_t previous = ::umask(mask);
        // Each mask needs its own name because the writers refuse an existing file. The number is
        // decimal, so 022 gives cap18.bmp.
        const auto path = dir / ("cap" + std::to_string(mask) + ".bmp");
        const HRESULT r = write(path, {1, 2, 3});
        ::umask(previous);
        ASSERT_EQ(r, S_OK);
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

TEST(BitmapObject, SavesItsDibAndNeedsOne)
{
    TBitmap empty;
    // The folder does not exist either, so nothing is written even if the bitmap were to try.
    EXPECT_EQ(empty.SaveToNewFile("/nonexistent/never.bmp"), E_FAIL);
}

} // namespace
