#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// SHA-1 digest of bytes (FIPS 180-4), for naming port sockets; not for anything secret.
std::array<std::uint8_t, 20> sha1(std::string_view bytes);
