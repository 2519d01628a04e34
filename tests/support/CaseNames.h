#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Names of the cases of parameterised suites, as gtest takes them (letters, digits and
// underscores, unique in their suite) and CTest lists them: the row's index in its table, then
// words that tell which case it is. The same table gives the same names in every listing.
namespace testing_support {

namespace case_names {

inline bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// At most this many characters of words follow the index.
inline constexpr std::size_t kMostWords = 60;

inline std::string named(std::size_t index, const std::string& words)
{
    std::string name = std::to_string(index);
    if (!words.empty())
        name += "_" + words.substr(0, kMostWords);
    while (name.back() == '_')
        name.pop_back();
    return name;
}

}  // namespace case_names

// A row described in words: letters and digits kept, each run of other characters one underscore
// ("values, enough" at row 0: "0_values_enough").
inline std::string caseName(std::size_t index, std::string_view words)
{
    std::string kept;
    for (const char c : words) {
        if (case_names::isLetterOrDigit(c))
            kept += c;
        else if (!kept.empty() && kept.back() != '_')
            kept += '_';
    }
    return case_names::named(index, kept);
}

// A row named by a text it holds, which may be nothing but punctuation: letters and digits kept,
// every other byte spelt as "x" and its two hex digits, runs of letters and digits and spelt bytes
// apart by underscores ("it's" at row 3: "3_it_x27_s"; the empty text: "3_empty").
inline std::string textCaseName(std::size_t index, std::string_view text)
{
    if (text.empty())
        return case_names::named(index, "empty");
    std::string spelt;
    bool inWord = false;
    for (const char c : text) {
        const bool letterOrDigit = case_names::isLetterOrDigit(c);
        if (!spelt.empty() && !(letterOrDigit && inWord))
            spelt += '_';
        if (letterOrDigit) {
            spelt += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
            spelt += 'x';
            spelt += hex;
        }
        inWord = letterOrDigit;
    }
    return case_names::named(index, spelt);
}

}  // namespace testing_support
