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

} // namespace scene_test

#endif
