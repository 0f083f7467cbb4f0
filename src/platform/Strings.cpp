/*
 * Converts between UTF-8 and UTF-16 one code point at a time, and trims both kinds of string
 * through one template. Malformed input does not fail a conversion: U+FFFD takes the place of what
 * cannot be decoded, so only well-formed text survives a round trip. Nothing is kept between
 * calls.
 */
#include "Strings.h"

#include <cstdint>

namespace {
constexpr char32_t kReplacement = 0xFFFD;

template <class S>
S trimmed(const S& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast makes a negative char a huge number, so where char is signed the UTF-8 bytes from
    // 0x80 up are not taken for blanks.
    while (begin < end && static_cast<std::uint32_t>(text[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<std::uint32_t>(text[end - 1]) <= 0x20)
        --end;
    return text.substr(begin, end - begin);
}
} // namespace

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t cp = kReplacement;
        std::size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b >> 5) == 0x6) {
            len = 2;
        } else if ((b >> 4) == 0xE) {
            len = 3;
        } else if ((b >> 3) == 0x1E) {
            len = 4;
        }
        if (len > 1) {
            // Keeps the payload bits of the lead byte. For len 3 the mask is 0x0F, so E2 82 AC
            // gives 0x2, then 0x82, then 0x20AC.
            char32_t v = b & (0xFF >> (len + 1));
            bool valid = i + len <= text.size();
            for (std::size_t k = 1; valid && k < len; ++k) {
                const auto c = static_cast<unsigned char>(text[i + k]);
                valid = (c >> 6) == 0x2;
                v = (v << 6) | (c & 0x3F);
            }
            // Indexed by len: the smallest value that needs that many bytes. Anything lower is an
            // overlong form, such as C0 80 for zero.
            static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            // A refused sequence uses up its lead byte only, so a good character right after it is
            // not lost: C3 41 gives U+FFFD, then "A".
            if (valid && v >= minimum[len] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF))
                cp = v;
            else
                len = 1;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // Skips the low half just used, which would otherwise come round again as a lone
            // surrogate.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string Trim(const std::u16string& text)
{
    return trimmed(text);
}

std::string Trim(const std::string& text)
{
    return trimmed(text);
}
