// Where a Matroska header states its length, read from the bytes as muxers
// write them, and the value put in its place.
#include "StatedLength.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The left side is a copy, so chains of + leave the shared constants below unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An element with a one-byte size.
Bytes element(const Bytes& id, const Bytes& body)
{
    // The top bit marks a size of one byte and the other seven hold the value: 20 bytes give 0x94.
    // Bodies must stay below 127 bytes, because 0xFF means an unknown size.
    return id + Bytes{std::uint8_t(0x80 | body.size())} + body;
}

const Bytes kEbml = element({0x1A, 0x45, 0xDF, 0xA3}, element({0x42, 0x82}, {'w', 'e', 'b', 'm'}));
const Bytes kSegment{0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; // unknown size
const Bytes kInfoId{0x15, 0x49, 0xA9, 0x66};
const Bytes kScaleUs = element({0x2A, 0xD7, 0xB1}, {0x03, 0xE8}); // 1000 ns
// Padding with 20 zero bytes, which the reader has to step over by its size to reach the info.
const Bytes kVoid = element({0xEC}, Bytes(20, 0));
const Bytes kCluster = element({0x1F, 0x43, 0xB6, 0x75}, {0xE7, 0x81, 0x00});
// 8000 counts units, not time: 8 s at the default unit of 1 ms, but 8 ms where kScaleUs applies.
const Bytes kDouble8s = element({0x44, 0x89}, {0x40, 0xBF, 0x40, 0, 0, 0, 0, 0});   // 8000.0
const Bytes kFloat8s = element({0x44, 0x89}, {0x45, 0xFA, 0x00, 0x00});              // 8000.0f

std::size_t find(const Bytes& in, const Bytes& what)
{
    // Adding on the left keeps the unsigned sizes from wrapping when what is longer than in.
    for (std::size_t i = 0; i + what.size() <= in.size(); ++i)
        if (std::memcmp(in.data() + i, what.data(), what.size()) == 0)
            return i;
    return std::size_t(-1);
}

} // namespace

TEST(StatedLength, FoundInTheSegmentsInfo)
{
    struct Case {
        const char* what;
        Bytes file;
        int size;            // 0: nothing found
        // Nanoseconds in one unit of the length: 1000000 where the info states no scale.
        std::uint64_t unitNs;
    };
    const Case cases[] = {
        {"a double, as ffmpeg writes it", kEbml + kSegment + kVoid + element(kInfoId, kDouble8s), 8, 1000000},
        {"a float, after its own scale", kEbml + kSegment + element(kInfoId, kScaleUs + kFloat8s), 4, 1000},
        {"no length stated", kEbml + kSegment + element(kInfoId, kScaleUs), 0, 0},
        {"info after the first cluster", kEbml + kSegment + kCluster + element(kInfoId, kDouble8s), 0, 0},
        {"not Matroska", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0} + kDouble8s, 0, 0},
        {"cut inside the info", [] {
             const Bytes b = kEbml + kSegment + element(kInfoId, kDouble8s);
             // Leaves five of the double's eight bytes, while the sizes before it still promise
             // all of them.
             return Bytes(b.begin(), b.end() - 3);
         }(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const media::StatedLength found = media::FindStatedLength(c.file.data(), c.file.size());
        EXPECT_EQ(found.size, c.size);
        if (!c.size)
            continue;
        // The offset is that of the value itself, past two bytes of id and one of size.
        EXPECT_EQ(find(c.file, c.size == 8 ? kDouble8s : kFloat8s) + 3, found.offset);
        EXPECT_EQ(found.unitNs, c.unitNs);
    }
}

TEST(StatedLength, TheTrueLengthRoundedUpToAWholeUnit)
{
    media::StatedLength ms{0, 8, 1000000};
    // 12.0071 s in milliseconds: 12008.0 as a big-endian double.
    EXPECT_EQ(ms.encode(12'007'100'000), (Bytes{0x40, 0xC7, 0x74, 0x00, 0, 0, 0, 0}));
    // Exactly 12007 ms stays 12007.0: only a remainder rounds up.
    EXPECT_EQ(ms.encode(12'007'000'000), (Bytes{0x40, 0xC7, 0x73, 0x80, 0, 0, 0, 0}));
    // With a size of 4 the value is written as a float: 8000000 ns in units of 1000 ns is 8000.
    media::StatedLength us{0, 4, 1000};
    EXPECT_EQ(us.encode(8'000'000), (Bytes{0x45, 0xFA, 0x00, 0x00})); // 8000.0f
}
