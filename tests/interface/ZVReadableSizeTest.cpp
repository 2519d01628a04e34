/*
 * Compares formatted sizes with one table of expected texts, in English and in French. Each test
 * first writes the preferred languages to the global preference domain, then runs the whole table.
 * Two tests also switch the process to a French Qt or C library locale, to show that the decimal
 * sign stays a point whatever the locale says, and put the locale back afterwards because it is
 * shared by the whole process.
 */
#include "ZVMacUtilities/qt/ZVInterfaceHelpers.h"

#include "platform/PreferenceDomain.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "tests/support/Sandbox.h"

#include <QLocale>

#include <clocale>
#include <cstdio>
#include <stdlib.h>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Stores the list as AppleLanguages. An empty list is passed on as null and not as an empty array,
// which is how a test asks for no preference at all.
void setPreferredLanguages(std::initializer_list<const char*> languages)
{
    platform::PreferenceDomain globalDomain(".GlobalPreferences", platform::PreferenceUser::Current);
    const platform::PlistPtr list = platform::plistNewArray();
    for (const char* language : languages)
        platform::plistArrayAppend(list.get(), platform::plistNewString(language));
    // A failed ASSERT leaves only this helper; the calling test goes on with whatever languages
    // were set before.
    ASSERT_TRUE(globalDomain.setValuePlist("AppleLanguages", languages.size() ? list.get() : nullptr));
}

struct SizeCase {
    quint64 bytes;
    quint32 base;
    unsigned decimalsFrom;
    bool trim;
    const char* english;
    const char* french;
};

const SizeCase kSizes[] = {
    { 0, 1024, 2, true, "0B", "0 o" },
    { 1023, 1024, 0, true, "1023B", "1023 o" },
    { 1024, 1024, 2, true, "1KB", "1 ko" },
    { 1536, 1024, 1, true, "1.5KB", "1.5 ko" },
    { 1536, 1024, 1, false, "1.50KB", "1.50 ko" },
    { 1536, 1024, 2, true, "2KB", "2 ko" },
    { 1100, 1000, 0, true, "1.1KB", "1.1 ko" },
    { 1234567, 1000, 0, true, "1.23MB", "1.23 Mo" },
    { 1234567, 1000, 0, false, "1.23MB", "1.23 Mo" },
    { 5 * 1024 * 1024, 1024, 2, false, "5.00MB", "5.00 Mo" },
    { 2000000000000ULL, 1000, 8, true, "2TB", "2 To" },
    { 1999000000000ULL, 1000, 8, true, "2TB", "2 To" },
    { 1999000000000ULL, 1000, 2, true, "2TB", "2 To" },
    { 1990000000000ULL, 1000, 2, true, "1.99TB", "1.99 To" },
    { std::numeric_limits<std::uint64_t>::max(), 1024, 2, true, "16EB", "16 Eo" },
    { std::numeric_limits<std::uint64_t>::max(), 1000, 0, false, "18.45EB", "18.45 Eo" },
    { 4096, 1, 0, false, "4096.00B", "4096.00 o" },
};

void expectSizes(bool french)
{
    for (const SizeCase& size : kSizes) {
        EXPECT_EQ(ZVReadableSizeWithOptions(size.bytes, size.base, size.decimalsFrom, size.trim).toStdString(),
            french ? size.french : size.english)
            << size.bytes << " base " << size.base << " from " << size.decimalsFrom << " trim " << size.trim;
    }
}

}  // namespace

TEST(ReadableSize, EnglishUnits)
{
    setPreferredLanguages({ "en", "fr" });
    expectSizes(false);
}

TEST(ReadableSize, FrenchUnitsOnlyForExactlyFr)
{
    setPreferredLanguages({ "fr", "en" });
    EXPECT_EQ(ZVCurrentLanguage(), "fr");
    expectSizes(true);
    // Only the bare code "fr" selects French units; with a region added the English ones are used.
    setPreferredLanguages({ "fr-FR" });
    expectSizes(false);
}

TEST(ReadableSize, ThePointStaysUnderAFrenchQtLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    setPreferredLanguages({ "fr" });
    expectSizes(true);
    QLocale::setDefault(previous);
}

namespace {

// Switches the C library to a French locale: an installed one, else one compiled into the
// sandbox with localedef (found through LOCPATH). False when neither works.
bool useFrenchLocale()
{
    // A failed setlocale returns null and leaves the locale as it was, so the names can be tried
    // in turn.
    for (const char* name : { "fr_FR.UTF-8", "fr_FR.utf8", "fr_FR" }) {
        if (std::setlocale(LC_ALL, name))
            return true;
    }
    const std::string folder = Sandbox::current().folder() + "/locales";
    platform::makeFolders(folder);
    const auto compiled = platform::runTool("/usr/bin/localedef", { "-i", "fr_FR", "-f", "UTF-8", folder + "/fr_FR.UTF-8" },
        platform::ToolErrors::Discarded);
    // localedef exits with 1 when it gave warnings but still wrote the locale, so that status is
    // accepted too.
    if (!compiled.started || (compiled.status != 0 && compiled.status != 1))
        return false;
    // Has to be set before the next setlocale call, which searches this folder for the compiled
    // locale.
    setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_ALL, "fr_FR.UTF-8") != nullptr;
}

}  // namespace

TEST(ReadableSize, ThePointStaysUnderAFrenchLocale)
{
    if (!useFrenchLocale())
        GTEST_SKIP() << "no French locale on this machine";
    char decimal[8];
    std::snprintf(decimal, sizeof decimal, "%.1f", 1.5);
    // Proves that the C library now prints a comma. Without this the table could pass simply
    // because the locale had never changed.
    ASSERT_STREQ(decimal, "1,5") << "the French locale is not in force";
    setPreferredLanguages({ "fr" });
    expectSizes(true);
    setPreferredLanguages({ "en" });
    expectSizes(false);
    std::setlocale(LC_ALL, "C");
}

TEST(ReadableSize, WithoutAPreferenceTheSystemLanguageDecides)
{
    setPreferredLanguages({});
    // The language depends on the machine, so only its presence can be checked.
    EXPECT_FALSE(ZVCurrentLanguage().isEmpty());
}
