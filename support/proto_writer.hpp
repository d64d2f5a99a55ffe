// A minimal protobuf writer for hand-made test bodies, independent of the
// library and of its message layer: varints, tags, fixed32 floats and
// length-delimited fields, each as a byte string.
#ifndef SCENE_TEST_PROTO_WRITER_HPP
#define SCENE_TEST_PROTO_WRITER_HPP

#include "bytes.hpp"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace scene_test {
namespace proto_writer {

inline Bytes varint(uint64_t v)
{
    Bytes out;
    do {
        uint8_t byte = v & 0x7FU;
        v >>= 7;
        if (v != 0) {
            byte |= 0x80U;
        }
        out.push_back(byte);
    } while (v != 0);
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline Bytes key(uint32_t field, uint32_t wire_type)
{
    return varint((uint64_t{field} << 3) | wire_type);
}

// A varint field (uint32, uint64, enumeration); `i32` sign-extends to 64 bits.
inline Bytes u(uint32_t field, uint64_t v)
{
    return cat({key(field, 0), varint(v)});
}

inline Bytes i32(uint32_t field, int32_t v)
{
    return u(field, static_cast<uint64_t>(static_cast<int64_t>(v)));
}

inline Bytes float_le(float x)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
}

inline Bytes f32(uint32_t field, float x)
{
    return cat({key(field, 5), float_le(x)});
}

// A length-delimited field: a sub-message, a string or a packed run.
inline Bytes sub(uint32_t field, const Bytes &body)
{
    return cat({key(field, 2), varint(body.size()), body});
}

// The bytes of a packed run of floats.
inline Bytes floats(std::initializer_list<float> values)
{
    Bytes out;
    for (float v : values) {
        const Bytes b = float_le(v);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

} // namespace proto_writer
} // namespace scene_test

#endif // SCENE_TEST_PROTO_WRITER_HPP
