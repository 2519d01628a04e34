#include "ZVMacUtilities/ZVDecimalText.h"

#include <gtest/gtest.h>

#include <climits>

// The UTF-8 readers share their rules with the UTF-16 ones (tested in the string additions);
// these cases cover what is particular to bytes.
TEST(ZVDecimalText, Utf8Readers)
{
    EXPECT_EQ(ZVIntValue(" \t-12ab"), -12);
    EXPECT_EQ(ZVIntValue("99999999999"), INT_MAX);
    EXPECT_EQ(ZVIntValue("-99999999999"), INT_MIN);
    EXPECT_EQ(ZVLongLongValue("-9223372036854775809"), LLONG_MIN);
    EXPECT_EQ(ZVLongLongValue("18446744073709551616"), LLONG_MAX);
    EXPECT_EQ(ZVIntValue(""), 0);
    // A byte of a multi-byte character is never white space.
    EXPECT_EQ(ZVIntValue("\xc2\xa0" "5"), 0);
    EXPECT_EQ(ZVIntValue(std::string_view("7\0" "8", 3)), 7);
    EXPECT_TRUE(ZVBoolValue("  +00Yes"));
    EXPECT_FALSE(ZVBoolValue("0"));
    EXPECT_FALSE(ZVBoolValue("\xc3\xa9"));
}
