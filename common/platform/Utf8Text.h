#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// UTF-8 text in byte strings, with one rule everywhere: well-formed means no overlong form, no
// surrogate (U+D800 to U+DFFF), nothing above U+10FFFF and no sequence cut short.
namespace platform {

// The code point that starts at index of text, with index moved past it; none (index left as it
// was) when the bytes there are not one well-formed sequence. index must be below text.size().
std::optional<char32_t> decodeUTF8(std::string_view text, std::size_t& index);

// True when the whole text is well-formed UTF-8.
bool isUTF8Text(std::string_view text);

// The number of UTF-16 code units of the text (a code point above U+FFFF counts two); -1 when the
// text is not well-formed UTF-8.
int utf16Length(std::string_view text);

// The length of text's longest prefix of at most limit bytes that cuts no UTF-8 sequence; limit
// itself where no sequence starts within three bytes before it (bytes that are not UTF-8).
std::size_t utf8PrefixLength(std::string_view text, std::size_t limit);

}  // namespace platform
