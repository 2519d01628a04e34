/*
 * Puts one table of byte strings through isUTF8Text and utf16Length, which have to agree on what
 * is well-formed. A second test walks decodeUTF8 along a string by its index, which moves on by
 * the bytes of each code point and stays where it is at a bad one.
 */
#include "platform/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

using platform::decodeUTF8;
using platform::isUTF8Text;
using platform::utf16Length;

namespace {

struct TextCase {
    std::string text;
    int utf16Units;  // -1: not well-formed
    const char* why;
};

// Rows stand on both sides of each border, such as c2 80 and the overlong c1 bf. The mixed text
// has nine code points, and the last counts twice, which makes 11. Its literal is split before the
// "e" because a hex escape would take that letter as another digit.
const TextCase kTexts[] = {
    { "", 0, "empty" },
    { "plain", 5, "ASCII" },
    { std::string("nul\0inside", 10), 10, "NUL is ASCII" },
    { "\xc3\xa9", 1, "two bytes" },
    { "\xe6\x9d\xb1", 1, "three bytes" },
    { "\xf0\x9f\x9a\x80", 2, "four bytes: a surrogate pair in UTF-16" },
    { "Gr\xc3\xbc\xc3\x9f" "e \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x9a\x80", 11, "mixed" },
    { "\xc2\x80", 1, "smallest two-byte form" },
    { "\xe0\xa0\x80", 1, "smallest three-byte form" },
    { "\xf0\x90\x80\x80", 2, "smallest four-byte form" },
    { "\xef\xbf\xbf", 1, "U+FFFF" },
    { "\xf4\x8f\xbf\xbf", 2, "U+10FFFF, the last code point" },
    { "\xed\x9f\xbf", 1, "U+D7FF, just below the surrogates" },
    { "\xee\x80\x80", 1, "U+E000, just above the surrogates" },
    { "\xc0\x80", -1, "overlong NUL" },
    { "\xc1\xbf", -1, "overlong two-byte form" },
    { "\xe0\x9f\xbf", -1, "overlong three-byte form" },
    { "\xf0\x8f\xbf\xbf", -1, "overlong four-byte form" },
    { "\xed\xa0\x80", -1, "high surrogate" },
    { "\xed\xbf\xbf", -1, "low surrogate" },
    { "\xf4\x90\x80\x80", -1, "above U+10FFFF" },
    { "\xf8\x88\x80\x80\x80", -1, "five-byte lead" },
    { "\xff", -1, "never a lead byte" },
    { "\x80", -1, "continuation byte alone" },
    { "a\x80", -1, "continuation byte after ASCII" },
    { "\xc3", -1, "two-byte form cut short" },
    { "\xe6\x9d", -1, "three-byte form cut short" },
    { "\xf0\x9f\x9a", -1, "four-byte form cut short" },
    { "\xc3(", -1, "lead byte followed by ASCII" },
    { "\xe6\x9d(", -1, "third byte not a continuation" },
    { "bplist00\xd1\x01\x02", -1, "a binary property list" },
};

}  // namespace

TEST(Utf8Text, WellFormedTextAndItsUtf16Length)
{
    for (const TextCase& c : kTexts) {
        // Zero units is a valid answer, for the empty text, so the test is for 0 or more and not
        // for a positive length.
        EXPECT_EQ(isUTF8Text(c.text), c.utf16Units >= 0) << c.why;
        EXPECT_EQ(utf16Length(c.text), c.utf16Units) << c.why;
    }
}

TEST(Utf8Text, DecodesOneCodePointAndStopsAtABadOne)
{
    // The code points take one, two and four bytes, so the index goes to 1, 3 and 7, where the
    // overlong form begins.
    const std::string text = "a\xc3\xa9\xf0\x9f\x9a\x80\xc0\x80";
    std::size_t index = 0;
    EXPECT_EQ(decodeUTF8(text, index), U'a');
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(decodeUTF8(text, index), U'\u00e9');
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(decodeUTF8(text, index), U'\U0001F680');
    EXPECT_EQ(index, 7u);
    EXPECT_EQ(decodeUTF8(text, index), std::nullopt);  // overlong: not decoded
    EXPECT_EQ(index, 7u);                               // and not moved past
}
