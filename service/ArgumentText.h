#pragma once

#include <cstdint>
#include <string>

// Strict readers and checks of command arguments. A simulated drive takes numbers and switches
// only in the exact form the clients send; anything else is refused rather than guessed. Integers
// are read with platform::parseStrictInteger.
namespace service {

// "1" or "0".
bool parseOneOrZero(const std::string& text, bool& value);

// "yes" or "no".
bool parseYesNo(const std::string& text, bool& value);

// A name or password a drive keeps: valid UTF-8, 1 to 16 UTF-16 units, no control character.
bool isValidShortText(const std::string& text);

// A signed 64-bit pattern in decimal: the clients read 64-bit values as signed text.
std::string signedText(uint64_t bits);

}  // namespace service
