/*
 * Makes bitmaps in memory, turns them into bitmap file bytes and writes those under a name that is
 * not yet taken. TBitmap joins the steps: SaveToNewFile encodes the header and pixels of its
 * handle and gives the bytes to WriteNewFile, which fills a temporary file and renames it, or
 * falls back to WriteNewFileInPlace. Both writers hand their descriptor to finishFile, which
 * closes it whatever happens, and report system errors through failed.
 */
#include "Dib.h"

#include "Com.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// What an HBITMAP points to. CreateDIBSection gives out a pointer into pixels, so the vector must
// not be resized while the section lives.
struct DibSection {
    BITMAPINFOHEADER header;
    std::vector<std::uint8_t> pixels;
};

namespace {

// Far above any video frame; keeps a corrupt header from asking for gigabytes.
constexpr std::int64_t kMaxImageBytes = std::int64_t{1} << 30;

// Low byte first whatever the host's byte order: 0x1234 goes out as 34 12.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

HRESULT fromErrno(int e)
{
    switch (e) {
    case EEXIST:
        return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    case ENOENT:
    case ENOTDIR:
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS:
        return E_ACCESSDENIED;
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

bool writeAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            // errno is left as write set it, for finishFile to read.
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

HBITMAP CreateDIBSection(void*, const BITMAPINFO* info, std::uint32_t usage, void** bits, void*, std::uint32_t)
{
    // Cleared first, so that every failing return below leaves the caller a null pointer.
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 ||
        (h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB)
        return nullptr;
    // Widened before the sign is turned, since the lowest 32-bit value has no positive counterpart
    // in 32 bits.
    const std::int64_t height = h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes for 15 used.
    const std::int64_t row = ((std::int64_t{h.biWidth} * h.biBitCount + 31) / 32) * 4;
    if (row * height > kMaxImageBytes)
        return nullptr;
    auto* dib = new (std::nothrow) DibSection{};
    if (!dib)
        return nullptr;
    // The vector reports lack of memory by throwing; callers get null instead, and the section is
    // freed.
    try {
        dib->pixels.assign(static_cast<std::size_t>(row * height), 0);
    } catch (const std::bad_alloc&) {
        delete dib;
        return nullptr;
    }
    dib->header = h;
    // A longer header is accepted but only these 40 bytes are kept, so biSize must say so.
    // biSizeImage is computed, not taken from the caller, because EncodeBitmapFile relies on it
    // for the pixel length.
    dib->header.biSize = sizeof(BITMAPINFOHEADER);
    dib->header.biSizeImage = static_cast<std::uint32_t>(row * height);
    if (bits)
        *bits = dib->pixels.data();
    return dib;
}

bool DeleteObject(HBITMAP bitmap)
{
    delete bitmap;
    return bitmap != nullptr;
}

bool GetDibHeader(HBITMAP bitmap, BITMAPINFOHEADER* header)
{
    if (!bitmap || !header)
        return false;
    *header = bitmap->header;
    return true;
}

std::vector<std::uint8_t> EncodeBitmapFile(const BITMAPINFOHEADER& h, const std::uint8_t* bits)
{
    // 14 + 40 = 54, where the pixels start. With 230400 bytes of pixels the file size written
    // below is 230454.
    constexpr std::uint32_t kOffset = 14 + sizeof(BITMAPINFOHEADER);
    std::vector<std::uint8_t> out;
    out.reserve(kOffset + h.biSizeImage);
    out.push_back('B');
    out.push_back('M');
    put32(out, kOffset + h.biSizeImage);
    put16(out, 0);
    put16(out, 0);
    put32(out, kOffset);
    put32(out, sizeof(BITMAPINFOHEADER));
    put32(out, static_cast<std::uint32_t>(h.biWidth));
    // A negative height keeps its bit pattern, so a top-down bitmap stays top-down in the file.
    put32(out, static_cast<std::uint32_t>(h.biHeight));
    put16(out, h.biPlanes);
    put16(out, h.biBitCount);
    put32(out, h.biCompression);
    put32(out, h.biSizeImage);
    put32(out, static_cast<std::uint32_t>(h.biXPelsPerMeter));
    put32(out, static_cast<std::uint32_t>(h.biYPelsPerMeter));
    put32(out, h.biClrUsed);
    put32(out, h.biClrImportant);
    // bits must hold at least biSizeImage bytes; null gives that many zero bytes.
    if (bits)
        out.insert(out.end(), bits, bits + h.biSizeImage);
    else
        out.resize(kOffset + h.biSizeImage, 0);
    return out;
}

namespace {

// Writes, flushes and closes fd; errno of the first failure, or 0.
int finishFile(int fd, const std::vector<std::uint8_t>& data)
{
    bool ok = writeAll(fd, data.data(), data.size()) && ::fsync(fd) == 0;
    // Taken before close, which may overwrite errno. A close error counts only when nothing failed
    // earlier.
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok)
        err = errno;
    return err;
}

HRESULT failed(int err, const std::string& path)
{
    SetErrorDescription(path + ": " + std::strerror(err));
    return fromErrno(err);
}

// A fresh name beside path for the bytes to be written under first. The
// kernel applies the umask, as it does to the final file.
int createTemporary(const std::string& path, std::string& temp)
{
    const auto slash = path.rfind('/');
    // The same folder, because a rename cannot cross file systems: "a.bmp" gives ".", "/a.bmp"
    // gives "/", "/x/a.bmp" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder + "/.tovaro-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part";
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name is worth another try; any other error goes back with errno intact.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool noReplaceUnsupported(int err)
{
    // Compared one by one because EOPNOTSUPP and ENOTSUP are the same number on Linux, which a
    // switch would reject as duplicate cases.
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP;
}

} // namespace

HRESULT WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& data)
{
    if (path.empty() || path.back() == '/')
        return E_INVALIDARG;
    struct stat st{};
    // lstat does not follow links, so even a dangling symbolic link counts as a taken name. The
    // check spares writing the data in vain; the rename below is what guarantees nothing is
    // replaced.
    if (::lstat(path.c_str(), &st) == 0)
        return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);

    std::string temp;
    int fd = createTemporary(path, temp);
    if (fd < 0)
        return failed(errno, path);
    if (int err = finishFile(fd, data); err != 0) {
        ::unlink(temp.c_str());
        return failed(err, path);
    }
    // The complete file takes its name in one step, and never an existing
    // name, even one that appeared after the check above.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return S_OK;
    // Saved before unlink can change it.
    const int err = errno;
    ::unlink(temp.c_str());
    // File systems without a no-replace rename (FAT and exFAT sticks, many
    // network shares) take the name exclusively instead.
    if (noReplaceUnsupported(err))
        return WriteNewFileInPlace(path, data);
    return failed(err, path);
}

HRESULT WriteNewFileInPlace(const std::string& path, const std::vector<std::uint8_t>& data)
{
    if (path.empty() || path.back() == '/')
        return E_INVALIDARG;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Nothing is removed here: the name, if it exists, belongs to someone else.
    if (fd < 0)
        return failed(errno, path);
    if (int err = finishFile(fd, data); err != 0) {
        // The name was ours from the exclusive create: a partial file is
        // removed, never left for a viewer to find.
        ::unlink(path.c_str());
        return failed(err, path);
    }
    return S_OK;
}

TBitmap::~TBitmap()
{
    DeleteObject(handle_);
}

void TBitmap::SetHandle(HBITMAP bitmap)
{
    // Setting the same handle again must not free it, or handle_ would dangle. Null frees the
    // current DIB and leaves the object empty.
    if (bitmap != handle_)
        DeleteObject(handle_);
    handle_ = bitmap;
}

HRESULT TBitmap::SaveToNewFile(const std::string& path) const
{
    if (!handle_)
        return E_FAIL;
    return WriteNewFile(path, EncodeBitmapFile(handle_->header, handle_->pixels.data()));
}
