/*
 * Computes the digest in one call, with the five-word state local to sha1, so calls share nothing.
 * Full 64-byte blocks go to processBlock straight from the caller's buffer, followed by a padded
 * copy of the rest. Blocks must go in order, since each starts from the state the previous one
 * left.
 */
#include "Sha1.h"

#include <cstring>

namespace {

std::uint32_t rotateLeft(std::uint32_t value, int bits)
{
    // bits must stay within 1 to 31, since a shift by 32 is undefined; the callers pass 1, 5 and
    // 30.
    return (value << bits) | (value >> (32 - bits));
}

void processBlock(const std::uint8_t* block, std::uint32_t state[5])
{
    std::uint32_t w[80];
    // Shifts make the words big-endian on any host and need no alignment: bytes 61 62 63 80 (hex)
    // give 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16
            | std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i)
        w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Needs the old a and e, so it comes before the moves below; the sum wraps modulo 2^32.
        const std::uint32_t next = rotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

std::array<std::uint8_t, 20> sha1(std::string_view bytes)
{
    std::uint32_t state[5] = { 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0 };
    const std::size_t fullBlocks = bytes.size() / 64;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t i = 0; i < fullBlocks; ++i)
        processBlock(data + 64 * i, state);

    // The tail, a 0x80 byte, zeros and the length in bits, big-endian, in one or two blocks.
    const std::size_t tailSize = bytes.size() % 64;
    std::uint8_t tail[128] = {};
    std::memcpy(tail, data + 64 * fullBlocks, tailSize);
    tail[tailSize] = 0x80;
    // The 0x80 byte and the eight length bytes need nine free bytes: a tail of 55 just fills one
    // block, 56 takes a second.
    const std::size_t tailBlocks = tailSize < 56 ? 1 : 2;
    const std::uint64_t bitLength = std::uint64_t(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i)
        tail[64 * tailBlocks - 1 - i] = std::uint8_t(bitLength >> (8 * i));
    for (std::size_t i = 0; i < tailBlocks; ++i)
        processBlock(tail + 64 * i, state);

    std::array<std::uint8_t, 20> digest {};
    // Most significant byte first: i = 5 takes state[1] >> 16.
    for (int i = 0; i < 20; ++i)
        digest[i] = std::uint8_t(state[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}
