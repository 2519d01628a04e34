/*
 * Matches switches exactly, leaving the output unchanged on refusal, and checks or formats other
 * texts.
 */
#include "ArgumentText.h"

#include "platform/Utf8Text.h"

namespace service {

bool parseOneOrZero(const std::string& text, bool& value)
{
    if (text != "1" && text != "0")
        return false;
    value = text == "1";
    return true;
}

bool parseYesNo(const std::string& text, bool& value)
{
    if (text != "yes" && text != "no")
        return false;
    value = text == "yes";
    return true;
}

bool isValidShortText(const std::string& text)
{
    const int length = platform::utf16Length(text);
    // A character outside the Basic Multilingual Plane takes two units, so eight such characters
    // reach the limit.
    if (length < 1 || length > 16)
        return false;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

std::string signedText(uint64_t bits)
{
    // With all 64 bits set the text is "-1".
    return std::to_string(static_cast<int64_t>(bits));
}

}  // namespace service
