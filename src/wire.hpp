// The Scene schema as the writer sees it: field numbers, wire types, tag
// bytes, and the primitives that put a varint, a fixed32 float or a tag into
// a frame. Internal: not exported.
//
// Every tag of this schema is one byte (field numbers 1 .. 10). Floats go out
// as the four little-endian bytes of their IEEE 754 single; the writer copies
// the host's representation, so only little-endian targets are supported.
#ifndef SCENE_PROTO_WIRE_HPP
#define SCENE_PROTO_WIRE_HPP

#include <cstdint>
#include <cstring>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "libscene_proto writes and reads floats in the host's byte order: little-endian targets only"
#endif
static_assert(sizeof(float) == 4, "IEEE 754 single");

namespace scene_proto {
namespace wire {

enum WireType : uint8_t { kVarint = 0, kFixed64 = 1, kDelimited = 2, kFixed32 = 5 };

constexpr uint8_t tag(uint32_t field, WireType type)
{
    return static_cast<uint8_t>((field << 3) | type);
}

// How the writer sends each field: its number and wire type. The schema
// test holds these to the generated descriptors.
struct FieldSpec {
    uint32_t number;
    WireType type;
    bool packed; // a repeated scalar written as one delimited record
};

namespace scene {
constexpr FieldSpec kTime{1, kVarint, false};
constexpr FieldSpec kRealTime{2, kVarint, false};
constexpr FieldSpec kObjects{3, kDelimited, false};
constexpr FieldSpec kEvents{4, kDelimited, false};
} // namespace scene
namespace object {
constexpr FieldSpec kId{1, kVarint, false};
constexpr FieldSpec kConfidence{2, kFixed32, false};
constexpr FieldSpec kLabels{3, kDelimited, false};
constexpr FieldSpec kBoundingBox{4, kDelimited, false};
constexpr FieldSpec kPolygon{5, kDelimited, false};
constexpr FieldSpec kVelocity{6, kDelimited, false};
constexpr FieldSpec kPosition{7, kDelimited, false};
constexpr FieldSpec kArea{8, kFixed32, false};
constexpr FieldSpec kCovariance{9, kDelimited, false};
constexpr FieldSpec kVelocity3d{10, kDelimited, false};
} // namespace object
namespace box {
constexpr FieldSpec kLeft{1, kFixed32, false};
constexpr FieldSpec kTop{2, kFixed32, false};
constexpr FieldSpec kRight{3, kFixed32, false};
constexpr FieldSpec kBottom{4, kFixed32, false};
} // namespace box
namespace point {
constexpr FieldSpec kX{1, kFixed32, false};
constexpr FieldSpec kY{2, kFixed32, false};
constexpr FieldSpec kZ{3, kFixed32, false};
} // namespace point
namespace polygon {
constexpr FieldSpec kPoints{1, kDelimited, false};
} // namespace polygon
namespace velocity {
constexpr FieldSpec kVx{1, kFixed32, false};
constexpr FieldSpec kVy{2, kFixed32, false};
constexpr FieldSpec kVz{3, kFixed32, false};
} // namespace velocity
namespace covariance {
constexpr FieldSpec kElements{1, kDelimited, true};
} // namespace covariance
namespace label {
constexpr FieldSpec kId{1, kVarint, false};
constexpr FieldSpec kConfidence{2, kFixed32, false};
} // namespace label
namespace labels {
constexpr FieldSpec kLabels{1, kDelimited, false};
} // namespace labels
namespace event {
constexpr FieldSpec kAction{1, kVarint, false};
constexpr FieldSpec kObjectId{2, kVarint, false};
constexpr FieldSpec kObjectIds{3, kDelimited, true};
} // namespace event

constexpr uint8_t tag(const FieldSpec &f)
{
    return tag(f.number, f.type);
}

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

#endif // SCENE_PROTO_WIRE_HPP
