/*
 * Tests the string helpers: removing forbidden characters, cutting prefixes and suffixes, decoding
 * bytes, scoring passwords and reading numbers and truth values from replies. Most rules are
 * tables of cases, each a struct with an input and its expected result, run by one TEST_P body per
 * suite. text() turns the UTF-16 literals into QStrings, the PrintTo overloads make failures
 * readable, and namedByText() names each case after its input.
 */
#include "ZVMacUtilities/qt/ZVNSStringAdditions.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

namespace {

// Reads up to the terminating zero, so a case built this way cannot hold a zero character.
QString text(const char16_t* characters)
{
    return QString::fromUtf16(characters);
}

void printText(const char16_t* characters, std::ostream* out)
{
    *out << '"' << text(characters).toStdString() << '"';
}

// Names a case after the text it starts from (Text: that member of the case).
template <typename Case, const char16_t* Case::*Text>
std::string namedByText(const testing::TestParamInfo<Case>& info)
{
    return testing_support::textCaseName(info.index, text(info.param.*Text).toStdString());
}

}  // namespace

TEST(ZVNSStringAdditions, ForbiddenSetHoldsThe33CharactersInOrder)
{
    const QString& set = forbiddenCharacters();
    // Stops the test here on a wrong size, since the fixed positions below would be out of range
    // in a shorter set.
    ASSERT_EQ(set.size(), 33);
    EXPECT_EQ(set.front(), QChar(u'"'));
    EXPECT_EQ(set[5], QChar(u'\u00A3'));
    EXPECT_EQ(set[19], QChar(u'\u00D9'));
    EXPECT_EQ(set.back(), QChar(u'\u00B0'));
}

// A text and what an operation makes of it.
struct TextCase {
    const char16_t* input;
    const char16_t* expected;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stand in the namespace of its
// struct, here the global one.
void PrintTo(const TextCase& value, std::ostream* out)
{
    printText(value.input, out);
    *out << " -> ";
    printText(value.expected, out);
}

class RemoveForbiddenCharacters : public testing::TestWithParam<TextCase> {};

TEST_P(RemoveForbiddenCharacters, CutsTo16ThenDeletesForbidden)
{
    // The function changes its argument in place, hence the named variable.
    QString value = text(GetParam().input);
    removeForbiddenCharacters(value);
    EXPECT_EQ(value, text(GetParam().expected));
}

// In the second case the text has only 10 characters, so nothing is cut; the four forbidden ones
// go and "e E 1x" remains. The parentheses around namedByText keep the comma of its template
// arguments from splitting the macro argument.
INSTANTIATE_TEST_SUITE_P(Cases, RemoveForbiddenCharacters,
    testing::Values(
        // 20 characters, the 3rd forbidden: the cut comes first, so 15 remain.
        TextCase { u"ab\u00E9defghijklmnopqrs", u"abdefghijklmnop" },
        TextCase { u"e E 1@#\u00E4\"x", u"e E 1x" },
        TextCase { u"abcdefghijklmnop", u"abcdefghijklmnop" },
        TextCase { u"abcdefghijklmnopq", u"abcdefghijklmnop" },
        // A forbidden character beyond the 16th goes with the cut, nothing moves up.
        TextCase { u"abcdefghijklmnop@q", u"abcdefghijklmnop" },
        TextCase { u"|^&@\u00A3\u00A7#*~", u"" },
        // Only the precomposed characters are forbidden: e + combining acute stays.
        TextCase { u"e\u0301\u00C9", u"e\u0301\u00C9" },
        TextCase { u"", u"" }),
    (namedByText<TextCase, &TextCase::input>));

class StringByRemovingLastCharactersIfSpecial : public testing::TestWithParam<TextCase> {};

TEST_P(StringByRemovingLastCharactersIfSpecial, CleansTheLastTwoPositions)
{
    EXPECT_EQ(stringByRemovingLastCharactersIfSpecial(text(GetParam().input)), text(GetParam().expected));
}

// Only the two positions that are last at the start are looked at, each by itself. "abc@d" loses
// the "@" and keeps the "d", while in "a@bcd" the "@" lies too far forward. Of three forbidden
// characters the first stays, even though it is last afterwards.
INSTANTIATE_TEST_SUITE_P(Cases, StringByRemovingLastCharactersIfSpecial,
    testing::Values(TextCase { u"", u"" },
        TextCase { u"abc@#", u"abc" },
        TextCase { u"abc@d", u"abcd" },
        TextCase { u"a@bcd", u"a@bcd" },
        TextCase { u"a@bc#", u"a@bc" },
        TextCase { u"@", u"" },
        TextCase { u"@@", u"" },
        TextCase { u"@a", u"a" },
        TextCase { u"a@", u"a" },
        TextCase { u"\u00E9\u00E8\u00EA", u"\u00E9" }),
    (namedByText<TextCase, &TextCase::input>));

TEST(ZVNSStringAdditions, ContainsString)
{
    EXPECT_TRUE(containsString("Disk Utility", "Util"));
    EXPECT_FALSE(containsString("Disk Utility", "util"));
    EXPECT_TRUE(containsString("Disk Utility", "util", true));
    // An empty search text is never contained, unlike with QString::contains(), which answers true
    // for it.
    EXPECT_FALSE(containsString("Disk Utility", ""));
    EXPECT_FALSE(containsString("", ""));
    EXPECT_FALSE(containsString("", "a"));
}

TEST(ZVNSStringAdditions, DeletingPrefixAndSuffix)
{
    const QString receiver = "--name--";
    // "name" occurs in the text but not at its start, so nothing is cut.
    const QString unchanged = stringByDeletingPrefix(receiver, "name");
    EXPECT_EQ(unchanged, receiver);
    // An unchanged result shares the receiver's data instead of copying it.
    EXPECT_TRUE(unchanged.isSharedWith(receiver));
    EXPECT_EQ(stringByDeletingPrefix(receiver, ""), receiver);
    EXPECT_EQ(stringByDeletingPrefix(receiver, "--"), "name--");
    EXPECT_EQ(stringByDeletingSuffix(receiver, "--"), "--name");
    EXPECT_EQ(stringByDeletingSuffix(receiver, ""), receiver);
    EXPECT_EQ(stringByDeletingPrefixAndSuffix(receiver, "--"), "name");
    // Prefix and suffix would be the same two characters; once the prefix is cut, nothing is left
    // for the suffix to match.
    EXPECT_EQ(stringByDeletingPrefixAndSuffix("--", "--"), "");
    EXPECT_EQ(stringByDeletingPrefixAndSuffix("-x", "-"), "x");
}

TEST(ZVNSStringAdditions, StringWithDataDecodesOrGivesNull)
{
    EXPECT_EQ(stringWithData(QByteArray("caf\xc3\xa9"), QStringConverter::Utf8), text(u"caf\u00E9"));
    // The last byte starts a two-byte character that never ends, so the whole text is refused
    // rather than partly decoded.
    EXPECT_TRUE(stringWithData(QByteArray("caf\xc3"), QStringConverter::Utf8).isNull());
    EXPECT_TRUE(stringWithData(QByteArray("\xff\xfe"), QStringConverter::Utf8).isNull());
    // No bytes give an empty string that is not null, so callers can tell it from a decoding
    // failure.
    const QString empty = stringWithData(QByteArray(), QStringConverter::Utf8);
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(stringWithBytes("caf\xe9", 4, QStringConverter::Latin1), text(u"caf\u00E9"));
    // The length is given, so the zero byte is kept as a character and does not end the text.
    EXPECT_EQ(stringWithBytes("a\0b", 3, QStringConverter::Utf8), QString::fromUtf8("a\0b", 3));
}

TEST(ZVNSStringAdditions, RemovingCharactersInSetSkipsWhiteSpaceLikeAScanner)
{
    EXPECT_EQ(stringByRemovingCharactersInSet("a-b--c", "-"), "abc");
    // White space is skipped before each run of kept characters but stays within and after it: "a
    // b" and "c d  " join to "a bc d  ".
    EXPECT_EQ(stringByRemovingCharactersInSet("  a b-  c d  ", "-"), "a bc d  ");
    EXPECT_EQ(stringByRemovingCharactersInSet("\n-x\ty", "-"), "x\ty");
    EXPECT_EQ(stringByRemovingCharactersInSet("---", "-"), "");
    EXPECT_EQ(stringByRemovingCharactersInSet("", "-"), "");
    EXPECT_EQ(stringByRemovingCharactersInSet("abc", ""), "abc");
}

struct StrengthCase {
    const char16_t* password;
    float expected;
};

void PrintTo(const StrengthCase& value, std::ostream* out)
{
    printText(value.password, out);
    *out << " -> " << value.expected;
}

class PasswordStrength : public testing::TestWithParam<StrengthCase> {};

TEST_P(PasswordStrength, Scores)
{
    // Values such as 0.2 have no exact binary form, so the comparison allows a few units in the
    // last place.
    EXPECT_FLOAT_EQ(passwordStrength(text(GetParam().password)), GetParam().expected)
        << QString::fromUtf16(GetParam().password).toStdString();
}

// Scores show divided by ten: "abc" comes to 12 - 3 - 4 - 3 = 2, shown as 0.2. With the same
// weights "1234" gives 16 - 4 - 3 * 2 - 2 * 3 + 2 * 2 = 4, shown as 0.4. Neither the direction of
// a sequence nor the case of its letters changes the score.
INSTANTIATE_TEST_SUITE_P(WorkedValues, PasswordStrength,
    testing::Values(StrengthCase { u"", 0.0f },
        // Three ascending lowercase letters: 12 - 3 letters only - 4 consecutive - 3 sequence.
        StrengthCase { u"abc", 0.2f },
        StrengthCase { u"cba", 0.2f },
        StrengthCase { u"ABC", 0.2f },
        // Four equal letters: 6 repeats take 30 off; a score of 0 or less shows as 1.0.
        StrengthCase { u"aaaa", 1.0f },
        // Four ascending digits: numbers only 4, consecutive 3, sequences 2, middle 2.
        StrengthCase { u"1234", 0.4f },
        StrengthCase { u"321", 0.4f },
        StrengthCase { u"ab", 0.4f },
        StrengthCase { u"a!", 1.6f },
        StrengthCase { u"1!2", 2.8f },
        StrengthCase { u"abcdefgh", 1.0f },
        StrengthCase { u"P4ssw0rd!", 8.2f }),
    (namedByText<StrengthCase, &StrengthCase::password>));

// In "aaA" the pair a-a and two pairs a-A make 3 repeats, which take 3 * 2 = 6 off, as 6 repeats
// take 6 * 5 = 30 off "aaaa": 7 - 6 = 1, shown as 0.1. "AAa" has one repeat, which takes 1 * 0 = 0
// off, and shows 0.7. "AA!" and "!AA" differ by the same 6.
INSTANTIATE_TEST_SUITE_P(ClassEffects, PasswordStrength,
    testing::Values(
        // An earlier "a" repeats a later "A", not the reverse.
        StrengthCase { u"aaA", 0.1f }, StrengthCase { u"AAa", 0.7f },
        // An earlier "A" repeats a later "!" (33 + 32 = 65).
        StrengthCase { u"AA!", 1.2f }, StrengthCase { u"!AA", 1.8f },
        // A sequence may start with the other case: "Abc" is one, "Abd" is not.
        StrengthCase { u"Abc", 0.4f }, StrengthCase { u"Abd", 0.7f }, StrengthCase { u"aBC", 0.4f },
        // Eight bytes, four classes: the requirements count n - 3 = 5 (not 4, not 8).
        StrengthCase { u"Ab1!Cd2#", 9.0f },
        StrengthCase { u"Ab1Cd2Ef", 7.4f },
        // A two-byte UTF-8 character counts as two symbols of 6 each.
        StrengthCase { u"\u00E9", 2.0f }, StrengthCase { u"a\u00E9", 3.0f }, StrengthCase { u"\u00C0\u00C0", 4.2f }),
    (namedByText<StrengthCase, &StrengthCase::password>));

TEST(ZVNSStringAdditions, PasswordStrengthOfAVeryLongTextIsFinite)
{
    // So many equal letters make 70000 * 69999 / 2 = 2449965000 repeated pairs, more than a 32-bit
    // int holds. A NaN would fail the comparison below.
    const float strength = passwordStrength(QString(70000, u'a'));
    EXPECT_GE(strength, 1.0f);
}

// One reply with what each of the two readers makes of it, since they clamp at different limits.
struct IntegerCase {
    const char16_t* reply;
    int asInt;
    long long asLongLong;
};

void PrintTo(const IntegerCase& value, std::ostream* out)
{
    printText(value.reply, out);
    *out << " -> " << value.asInt << ", " << value.asLongLong;
}

class ReplyNumbers : public testing::TestWithParam<IntegerCase> {};

TEST_P(ReplyNumbers, ReadWithThePlatformRules)
{
    const QString reply = text(GetParam().reply);
    EXPECT_EQ(intValue(reply), GetParam().asInt);
    EXPECT_EQ(longLongValue(reply), GetParam().asLongLong);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyNumbers,
    testing::Values(IntegerCase { u"", 0, 0 }, IntegerCase { u"42", 42, 42 }, IntegerCase { u"  \t\n-17", -17, -17 },
        IntegerCase { u"+8", 8, 8 }, IntegerCase { u"12abc", 12, 12 }, IntegerCase { u"abc", 0, 0 },
        IntegerCase { u"- 5", 0, 0 }, IntegerCase { u"--5", 0, 0 }, IntegerCase { u"3.9", 3, 3 },
        IntegerCase { u"0x1F", 0, 0 }, IntegerCase { u"007", 7, 7 },
        IntegerCase { u"\u00A0\u30009", 9, 9 },
        IntegerCase { u"2147483647", INT_MAX, 2147483647LL },
        IntegerCase { u"2147483648", INT_MAX, 2147483648LL },
        IntegerCase { u"-2147483648", INT_MIN, -2147483648LL },
        IntegerCase { u"-2147483649", INT_MIN, -2147483649LL },
        IntegerCase { u"9223372036854775807", INT_MAX, LLONG_MAX },
        IntegerCase { u"9223372036854775808", INT_MAX, LLONG_MAX },
        IntegerCase { u"-9223372036854775808", INT_MIN, LLONG_MIN },
        IntegerCase { u"-99999999999999999999999", INT_MIN, LLONG_MIN },
        IntegerCase { u"-1", -1, -1 }),
    (namedByText<IntegerCase, &IntegerCase::reply>));

struct TruthCase {
    const char16_t* reply;
    bool expected;
};

void PrintTo(const TruthCase& value, std::ostream* out)
{
    printText(value.reply, out);
    *out << " -> " << value.expected;
}

class ReplyTruth : public testing::TestWithParam<TruthCase> {};

TEST_P(ReplyTruth, ReadWithThePlatformRules)
{
    EXPECT_EQ(boolValue(text(GetParam().reply)), GetParam().expected);
}

// After white space, one sign and any zeros, the next character decides: Y or T in either case or
// a nonzero digit means true. "00y" is therefore true, "000" runs out of characters, "x1" stops at
// the x, and in "- 1" the space after the sign ends the reading.
INSTANTIATE_TEST_SUITE_P(Cases, ReplyTruth,
    testing::Values(TruthCase { u"", false }, TruthCase { u"Y", true }, TruthCase { u"yes", true },
        TruthCase { u"T", true }, TruthCase { u"true", true }, TruthCase { u"1", true }, TruthCase { u"9", true },
        TruthCase { u"0", false }, TruthCase { u"N", false }, TruthCase { u"false", false },
        TruthCase { u"  Yes", true }, TruthCase { u"-0001", true }, TruthCase { u"+0", false },
        TruthCase { u"000", false }, TruthCase { u"00y", true }, TruthCase { u"x1", false },
        TruthCase { u"\u00A0t", true }, TruthCase { u"- 1", false }),
    (namedByText<TruthCase, &TruthCase::reply>));
