// The preferred language code, as the session's environment states it.
#include "platform/PreferredLanguage.h"

#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace {

// One environment and the code expected from it. An optional without a value means the variable is
// not set, while "" means it is set to nothing; the rows expect both to be passed over in favour
// of the next variable.
struct LanguageCase {
    const char* name;
    std::optional<std::string> language;     // LANGUAGE
    std::optional<std::string> all;          // LC_ALL
    std::optional<std::string> messages;     // LC_MESSAGES
    std::optional<std::string> lang;         // LANG
    const char* code;
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LanguageCase. Without it a failure would show the row as raw bytes.
void PrintTo(const LanguageCase& value, std::ostream* stream)
{
    *stream << value.name;
}

class PreferredLanguageTest : public testing::TestWithParam<LanguageCase> {};

}  // namespace

TEST_P(PreferredLanguageTest, IsTheCodeOfTheFirstPreferredLanguage)
{
    const LanguageCase& row = GetParam();
    // Every row states all four variables, so the settings of the session running the tests cannot
    // decide a result. The object needs its name: a temporary would be gone before the call below.
    const ScopedEnvironment environment({ { "LANGUAGE", row.language }, { "LC_ALL", row.all },
        { "LC_MESSAGES", row.messages }, { "LANG", row.lang } });
    EXPECT_EQ(platform::preferredLanguageCode(), row.code) << row.reason;
}

// An entry naming no language is treated differently by place. In LANGUAGE, ":C:pt_BR" passes over
// the empty entry and C and gives "pt"; in LC_ALL, "C" ends the search with "en" although LANG
// holds "fr_FR". "en" is also the result when the deciding value has no valid code, as with
// "french", whose letters run on without a separator. The lambda turns each row's name into part
// of the test's name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Environments, PreferredLanguageTest,
    testing::Values(
        LanguageCase { "FrenchRegion", {}, {}, {}, "fr_FR.UTF-8", "fr", "a region and a codeset are dropped" },
        LanguageCase { "LanguageTag", {}, {}, {}, "fr-FR", "fr", "a region tag is dropped" },
        LanguageCase { "Modifier", {}, {}, {}, "sr_RS@latin", "sr", "a modifier is dropped" },
        LanguageCase { "ThreeLetters", {}, {}, {}, "ast_ES.UTF-8", "ast", "three-letter codes stay whole" },
        LanguageCase { "Capitals", {}, {}, {}, "DE_de", "de", "the code is lowercased" },
        LanguageCase { "LanguageListFirst", "de_CH:fr", "it_IT.UTF-8", {}, "en_US.UTF-8", "de", "LANGUAGE comes first" },
        LanguageCase { "LanguageListSkipsEmpty", ":C:pt_BR", {}, {}, "en_US", "pt", "entries naming no language are passed over" },
        LanguageCase { "EmptyLanguageList", "", {}, {}, "es_ES.UTF-8", "es", "an empty LANGUAGE states nothing" },
        LanguageCase { "AllBeforeMessages", {}, "it_IT.UTF-8", "fr_FR", "de_DE", "it", "LC_ALL overrides the others" },
        LanguageCase { "MessagesBeforeLang", {}, "", "fr_FR", "de_DE", "fr", "an empty LC_ALL is not set" },
        LanguageCase { "CLocale", {}, "C", {}, "fr_FR", "en", "the C locale names no language and is not passed over" },
        LanguageCase { "CUtf8", {}, {}, {}, "C.UTF-8", "en", "the C locale with a codeset" },
        LanguageCase { "Posix", {}, {}, {}, "POSIX", "en", "POSIX names no language" },
        LanguageCase { "Nothing", {}, {}, {}, {}, "en", "nothing set" },
        LanguageCase { "OneLetter", {}, {}, {}, "f_FR", "en", "one letter is no language code" },
        LanguageCase { "NoSeparator", {}, {}, {}, "french", "en", "letters must end at a separator" }),
    [](const testing::TestParamInfo<LanguageCase>& info) { return info.param.name; });
