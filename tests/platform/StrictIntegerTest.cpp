/*
 * Checks integer parsing that takes a text as a whole or refuses it. A refusal is an empty
 * optional, which keeps it apart from a valid 0. A table covers the decimal form for int, further
 * cases vary the type and the base, and the last test covers process ids, which have a narrower
 * range.
 */
#include "platform/StrictInteger.h"

#include <gtest/gtest.h>

#include <cstdint>

using platform::parseStrictInteger;

namespace {

struct IntCase {
    const char* text;
    std::optional<int> value;
    const char* why;
};

// The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int, and the
// minus would be applied only after the literal has its type.
const IntCase kIntCases[] = {
    { "0", 0, "zero" },
    { "42", 42, "digits" },
    { "-7", -7, "minus sign" },
    { "-0", 0, "minus zero" },
    { "007", 7, "leading zeros" },
    { "2147483647", 2147483647, "largest int" },
    { "-2147483648", -2147483647 - 1, "smallest int" },
    { "2147483648", std::nullopt, "one past the largest" },
    { "-2147483649", std::nullopt, "one past the smallest" },
    { "99999999999999999999", std::nullopt, "far beyond any type" },
    { "", std::nullopt, "empty" },
    { "-", std::nullopt, "sign alone" },
    { "+5", std::nullopt, "plus sign" },
    { "--5", std::nullopt, "two signs" },
    { " 5", std::nullopt, "leading blank" },
    { "5 ", std::nullopt, "trailing blank" },
    { "\t5", std::nullopt, "leading tab" },
    { "5\n", std::nullopt, "trailing line feed" },
    { "5x", std::nullopt, "trailing letter" },
    { "0x10", std::nullopt, "hexadecimal prefix" },
    { "1.0", std::nullopt, "decimal point" },
    { "1e3", std::nullopt, "exponent" },
};

}  // namespace

TEST(StrictInteger, ReadsOnlyTheExactDecimalForm)
{
    for (const IntCase& c : kIntCases)
        EXPECT_EQ(parseStrictInteger<int>(c.text), c.value) << c.why << ": \"" << c.text << "\"";
}

TEST(StrictInteger, UnsignedTypesRefuseASignAndOtherBasesTheirOwnDigits)
{
    EXPECT_EQ(parseStrictInteger<unsigned>("-1"), std::nullopt);
    EXPECT_EQ(parseStrictInteger<std::uint8_t>("255"), 255);
    // One past the largest value is refused, not wrapped round to 0.
    EXPECT_EQ(parseStrictInteger<std::uint8_t>("256"), std::nullopt);
    EXPECT_EQ(parseStrictInteger<std::uint64_t>("FFFFFFFFFFFFFFFF", 16), UINT64_MAX);
    EXPECT_EQ(parseStrictInteger<std::uint64_t>("ffff", 16), 0xffffu);
    // Base 16 does not bring its prefix with it: x is no hexadecimal digit.
    EXPECT_EQ(parseStrictInteger<std::uint64_t>("0x1", 16), std::nullopt);
    EXPECT_EQ(parseStrictInteger<unsigned char>("040", 8), 32);
    EXPECT_EQ(parseStrictInteger<unsigned char>("089", 8), std::nullopt);
    // In base 36 the letters go on after 9, from a = 10 to z = 35, so "zz" is 35 * 36 + 35 = 1295.
    EXPECT_EQ(parseStrictInteger<long>("zz", 36), 35 * 36 + 35);
}

TEST(StrictInteger, AProcessIdIsAStrictDecimalAboveZero)
{
    EXPECT_EQ(platform::parseProcessId("1"), 1);
    EXPECT_EQ(platform::parseProcessId("4194304"), 4194304);
    EXPECT_EQ(platform::parseProcessId("0"), std::nullopt) << "no process has id 0";
    // A negative number is a valid int but no process id; kill, for one, would take it as a
    // process group.
    EXPECT_EQ(platform::parseProcessId("-5"), std::nullopt);
    EXPECT_EQ(platform::parseProcessId("self"), std::nullopt) << "a /proc entry that is no process";
    EXPECT_EQ(platform::parseProcessId("12a"), std::nullopt);
    EXPECT_EQ(platform::parseProcessId(""), std::nullopt);
    EXPECT_EQ(platform::parseProcessId("99999999999"), std::nullopt) << "beyond pid_t";
}
