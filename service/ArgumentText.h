#pragma once

#include <cstdint>
#include <string>

// Strict readers and checks of command arguments. A simulated drive takes numbers and switches
// only in the exact form the clients send; anything else is refused rather than guessed.
namespace service {

// A decimal integer: an optional "-" and one or more digits, nothing else, within int range.
bool parseInteger(const std::string& text, int& value);

// "1" or "0".
bool parseOneOrZero(const std::string& text, bool& value);

// "yes" or "no".
bool parseYesNo(const std::string& text, bool& value);

// The number of UTF-16 code units of a UTF-8 text (what the clients count as its length);
// -1 when the text is not valid UTF-8.
int utf16Length(const std::string& text);

// A name or password a drive keeps: valid UTF-8, 1 to 16 UTF-16 units, no control character.
bool isValidShortText(const std::string& text);

// A signed 64-bit pattern in decimal: the clients read 64-bit values as signed text.
std::string signedText(uint64_t bits);

}  // namespace service
