#pragma once
// Device-independent bitmaps and the bitmap file writer.
#include "MediaTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct DibSection;
using HBITMAP = DibSection*;

constexpr std::uint32_t DIB_RGB_COLORS = 0;

// Creates a zero-filled, uncompressed 24- or 32-bit bitmap for the header in
// info and hands back its pixel memory through bits. Null when the header
// does not describe one (no size, another depth, compression, too large).
HBITMAP CreateDIBSection(void* dc, const BITMAPINFO* info, std::uint32_t usage, void** bits,
                         void* section, std::uint32_t offset);
bool DeleteObject(HBITMAP bitmap);
// The header as the bitmap was made: biSizeImage filled in.
bool GetDibHeader(HBITMAP bitmap, BITMAPINFOHEADER* header);

// The bytes of a bitmap file for a header and its pixel memory: 14-byte file
// header, the 40-byte info header, no colour table, then biSizeImage bytes.
std::vector<std::uint8_t> EncodeBitmapFile(const BITMAPINFOHEADER& header, const std::uint8_t* bits);

// Writes data to a file that must not exist yet, never replacing one: the
// bytes go to a temporary file in the same folder, which takes the name by a
// rename that refuses an existing target, only when complete. Where the file
// system has no such rename, WriteNewFileInPlace does the work. The file is
// made like any saved document (0666 less the umask). Returns
// HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) when the name is taken; no file is
// left behind on failure, and the error description says why it failed.
HRESULT WriteNewFile(const std::string& path, const std::vector<std::uint8_t>& data);

// The same by creating the name exclusively and writing into it; a file that
// cannot be completed is removed.
HRESULT WriteNewFileInPlace(const std::string& path, const std::vector<std::uint8_t>& data);

// Holds a DIB and saves it as a bitmap file.
class TBitmap {
public:
    TBitmap() = default;
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Takes ownership of the DIB, freeing any earlier one.
    void SetHandle(HBITMAP bitmap);
    HBITMAP Handle() const { return handle_; }
    // Saves to a new file; see WriteNewFile. E_FAIL without a DIB.
    HRESULT SaveToNewFile(const std::string& path) const;

private:
    HBITMAP handle_ = nullptr;
};
