// The frame format, in one place: a u32 big-endian total length that counts
// its own four bytes, then one packed Scene.Scene. Internal: not exported.
#ifndef SCENE_PROTO_FRAME_HPP
#define SCENE_PROTO_FRAME_HPP

#include <scene_proto/scene_proto.h>

#include <cstddef>
#include <cstdint>

namespace scene_proto {

// Bytes of the length prefix.
constexpr uint32_t kPrefixSize = SCENE_FRAME_PREFIX_SIZE;
// Accepted totals: kPrefixSize .. kMaxFrameSize (2^31 + 3).
constexpr uint32_t kMaxFrameSize = SCENE_FRAME_MAX_TOTAL;
// The longest message body: its length reads as a non-negative s32.
constexpr uint32_t kMaxBodySize = kMaxFrameSize - kPrefixSize;
static_assert(kMaxBodySize == UINT32_C(0x7FFFFFFF), "a body length is a non-negative s32");

inline uint32_t read_prefix(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void write_prefix(uint8_t *p, uint32_t total)
{
    p[0] = static_cast<uint8_t>(total >> 24);
    p[1] = static_cast<uint8_t>(total >> 16);
    p[2] = static_cast<uint8_t>(total >> 8);
    p[3] = static_cast<uint8_t>(total);
}

// True when a prefix announces a total the format accepts.
constexpr bool valid_total(uint32_t total)
{
    return total >= kPrefixSize && total <= kMaxFrameSize;
}

// The first checks of every frame reader, in this order: a null pointer,
// fewer than four bytes, a total outside the accepted range. `announced`
// gets the prefix's value whenever four bytes are there, valid or not.
inline scene_status_t check_prefix(const uint8_t *bytes, size_t available, uint32_t &announced)
{
    if (bytes == nullptr) {
        return SCENE_STATUS_NULL_ARGUMENT;
    }
    if (available < kPrefixSize) {
        return SCENE_STATUS_TRUNCATED;
    }
    announced = read_prefix(bytes);
    return valid_total(announced) ? SCENE_STATUS_OK : SCENE_STATUS_INVALID_PREFIX;
}

} // namespace scene_proto

#endif // SCENE_PROTO_FRAME_HPP
