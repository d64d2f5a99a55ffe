// Byte strings in tests: a vector type and its hex form for readable failures.
#ifndef SCENE_TEST_BYTES_HPP
#define SCENE_TEST_BYTES_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace scene_test {

using Bytes = std::vector<uint8_t>;

// "0a 08 00": two lower-case digits a byte, separated by spaces.
inline std::string hex(const Bytes &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[b >> 4];
        out += digits[b & 0xf];
    }
    return out;
}

// The frame prefix: a u32 in big-endian order.
inline uint32_t read_be32(const uint8_t *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline Bytes be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// A frame of this body: the prefix, whose total counts its own four bytes,
// then the body.
inline Bytes framed(const Bytes &body)
{
    Bytes out = be32(static_cast<uint32_t>(body.size() + 4));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace scene_test

#endif
