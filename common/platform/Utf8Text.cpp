/*
 * Decodes UTF-8 one code point at a time and builds whole-text checks on that. isUTF8Text and
 * utf16Length let decodeUTF8 move their index forward and stop at the first malformed sequence.
 * utf8PrefixLength does not decode; it looks at byte patterns around the limit.
 */
#include "Utf8Text.h"

namespace platform {

std::optional<char32_t> decodeUTF8(std::string_view text, std::size_t& index)
{
    const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byteAt(index);
    if (lead < 0x80)
        return char32_t(text[index++]);
    std::size_t length;
    char32_t value;
    // Lowest code point that needs this length; a smaller result is an overlong form, as with C0
    // 80, which gives 0.
    char32_t smallest;
    if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F, smallest = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F, smallest = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07, smallest = 0x10000;
    else
        return std::nullopt;
    if (length > text.size() - index)
        return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byteAt(index + k);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    index += length;
    return value;
}

bool isUTF8Text(std::string_view text)
{
    for (std::size_t index = 0; index < text.size();) {
        if (!decodeUTF8(text, index))
            return false;
    }
    return true;
}

int utf16Length(std::string_view text)
{
    int units = 0;
    for (std::size_t index = 0; index < text.size();) {
        const auto codePoint = decodeUTF8(text, index);
        if (!codePoint)
            return -1;
        units += *codePoint > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::size_t utf8PrefixLength(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    const auto isContinuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    // Back to the start of the sequence the limit falls in; a sequence is at most four bytes long.
    std::size_t cut = limit;
    // text[cut] is the first byte left out, so a continuation there means a split sequence. With
    // 61 E2 82 AC and limit 3, cut moves from 3 to 1.
    for (int step = 0; step < 3 && cut > 0 && isContinuation(cut); ++step)
        --cut;
    return isContinuation(cut) ? limit : cut;
}

}  // namespace platform
