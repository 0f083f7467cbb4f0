/*
 * Checks UTF-8 and UTF-16 conversion and trimming, with empty and malformed input among the cases.
 */
#include "Strings.h"

#include <gtest/gtest.h>

namespace {

TEST(Strings, Utf8AndUtf16RoundTrip)
{
    for (std::string s : {"", "plain.mp4", "Видео файл.mkv", "emoji \xF0\x9F\x8E\xAC.webm", "日本語/パス"})
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x8E\xAC").size(), 2u); // a surrogate pair
}

TEST(Strings, MalformedUtf8BecomesReplacementCharacters)
{
    EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
    // A three-byte sequence cut short yields one replacement character for each of its two bytes,
    // not one for the whole.
    EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\uFFFD\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD"); // overlong
}

TEST(Strings, TrimRemovesBlanksAndControlsAtBothEnds)
{
    EXPECT_EQ(Trim(u" \t\r\n file name \x01"), u"file name");
    EXPECT_EQ(Trim(u"   "), u"");
    EXPECT_EQ(Trim(std::string("\t x \n")), "x");
}

} // namespace
