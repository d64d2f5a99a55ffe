// Writing the wire, the mirror of wire_read.hpp: the sizes of varints and
// delimited records, and the primitives that put a byte, a varint, an int32
// or a fixed32 float into a frame. The schema's table, and the tag of each
// field, is wire_schema.hpp. Internal: not exported.
#ifndef SCENE_PROTO_WIRE_WRITE_HPP
#define SCENE_PROTO_WIRE_WRITE_HPP

#include "wire_schema.hpp"

#include <cstdint>
#include <cstring>

namespace scene_proto {
namespace wire {

// Bytes of a base-128 varint: one per started group of 7 significant bits.
constexpr uint64_t varint_bytes(uint64_t v)
{
    const auto bits = static_cast<uint64_t>(64 - __builtin_clzll(v | 1));
    return (bits + 6) / 7;
}

// Bytes of an int32 varint: a negative one is sign-extended to ten.
constexpr uint64_t int32_bytes(int32_t v)
{
    return v < 0 ? 10 : varint_bytes(static_cast<uint32_t>(v));
}

// A tag byte, a length varint and `payload` bytes.
constexpr uint64_t delimited_bytes(uint64_t payload)
{
    return 1 + varint_bytes(payload) + payload;
}

// A tag byte and a fixed32.
constexpr uint64_t kFixed32Field = 5;

inline uint8_t *put_byte(uint8_t *p, uint8_t b)
{
    *p = b;
    return p + 1;
}

inline uint8_t *put_varint(uint8_t *p, uint64_t v)
{
    while (v >= 0x80) {
        *p++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<uint8_t>(v);
    return p;
}

// An int32 as protobuf sends it: sign-extended to 64 bits.
inline uint8_t *put_int32(uint8_t *p, int32_t v)
{
    return put_varint(p, static_cast<uint64_t>(static_cast<int64_t>(v)));
}

inline uint8_t *put_float(uint8_t *p, float f)
{
    std::memcpy(p, &f, sizeof f);
    return p + sizeof f;
}

} // namespace wire
} // namespace scene_proto

#endif // SCENE_PROTO_WIRE_WRITE_HPP
