// How the encoder decides, before it writes anything, whether a frame can be
// written straight away or must be measured first. Internal: not exported.
//
// The bound (scene_get_protobuf_size) gives every piece an allowance that
// covers what the piece takes on the wire as long as its event ids lie in
// 0 .. 2^28 - 1; it saturates at 2^32 - 1. The ceiling below is a second,
// tighter sum of the most each piece of the frame can take, and it never
// exceeds the unsaturated bound. Whenever it is within the format's limit
// and no id is outside 0 .. 2^28 - 1, the frame fits both the bound and the
// limit: the common path writes without sizing. Otherwise the encoder
// measures the frame exactly (64-bit sums) and refuses it when it would not
// fit.
#ifndef SCENE_PROTO_FRAME_SIZE_HPP
#define SCENE_PROTO_FRAME_SIZE_HPP

#include "bound.hpp"
#include "frame.hpp"
#include "memory.hpp"
#include <scene_proto/scene_proto.h>

#include <cstdint>

namespace scene_proto {

// What one call sends, from its counting walks.
struct FrameCounts {
    uint64_t objects = 0;  // objects sent
    uint64_t points = 0;   // polygon vertices of the objects sent
    uint64_t elements = 0; // covariance elements of the objects sent
    uint64_t events = 0;
    uint64_t ids = 0;      // event ids
    bool wide_ids = false; // some id lies outside 0 .. 2^28 - 1
};

// The most bytes each piece takes on the wire, ids in 0 .. 2^28 - 1:
// the prefix, time and real_time (4 + 11 + 11);
constexpr uint64_t kSceneMost = 26;
// an object without its arrays: its tag and a 5-byte length, id 6,
// confidence 5, area 5, label 15, box 22, both velocities 29, position 17,
// plus the tag and 5-byte length of the polygon and the two tags and
// lengths of the covariance;
constexpr uint64_t kObjectMost = 1 + 5 + 6 + 5 + 5 + 15 + 22 + 29 + 17 + 6 + 12;
// one vertex (tag, length, x, y) and one covariance element;
constexpr uint64_t kVertexMost = 12;
constexpr uint64_t kElementMost = 4;
// an event without ids: its tag and length, action and object_id of ten
// bytes each with their tags, the ids' tag and length; one id.
constexpr uint64_t kEventMost = 1 + 5 + 11 + 11 + 1 + 5;
constexpr uint64_t kNarrowIdMost = 4;
// The narrow ids: 0 .. 2^28 - 1, the varints of at most kNarrowIdMost bytes.
constexpr uint32_t kNarrowIdLimit = UINT32_C(1) << 28;

// Every term is at most the bound's allowance for the same piece, so the
// ceiling never exceeds the unsaturated bound.
static_assert(kSceneMost <= kSceneAllowance && kObjectMost <= kObjectAllowance &&
                  kVertexMost <= kVertexAllowance && kElementMost <= kElementAllowance &&
                  kEventMost <= kEventAllowance && kNarrowIdMost <= kIdAllowance,
              "the ceiling stays below the bound's allowances");

// The most bytes a frame with these counts takes when its ids are narrow.
constexpr uint64_t narrow_frame_ceiling(const FrameCounts &c)
{
    uint64_t sum = kSceneMost;
    sum = add_sat(sum, mul_sat(c.objects, kObjectMost));
    sum = add_sat(sum, mul_sat(c.points, kVertexMost));
    sum = add_sat(sum, mul_sat(c.elements, kElementMost));
    sum = add_sat(sum, mul_sat(c.events, kEventMost));
    sum = add_sat(sum, mul_sat(c.ids, kNarrowIdMost));
    return sum;
}

// True when the frame fits both the bound and the limit without being
// measured: narrow ids and a ceiling within the limit (which is below the
// saturation point of the bound).
constexpr bool packs_unmeasured(const FrameCounts &c)
{
    return !c.wide_ids && narrow_frame_ceiling(c) <= kMaxFrameSize;
}

// The verdict on a measured frame of `frame` bytes against the bound the
// caller sized the buffer by: beyond the bound first (the caller's buffer),
// then beyond the format's limit.
constexpr scene_status_t judge_frame(uint64_t frame, uint32_t bound)
{
    if (frame > bound) {
        return SCENE_STATUS_BEYOND_BOUND;
    }
    if (frame > kMaxFrameSize) {
        return SCENE_STATUS_BEYOND_LIMIT;
    }
    return SCENE_STATUS_OK;
}

} // namespace scene_proto

#endif // SCENE_PROTO_FRAME_SIZE_HPP
