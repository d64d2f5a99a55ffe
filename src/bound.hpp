// The size bound's allowances, one per piece of a frame. The bound is their
// sum over the scene; the encoder's ceiling (frame_size.hpp) is checked
// against them. Internal: not exported.
#ifndef SCENE_PROTO_BOUND_HPP
#define SCENE_PROTO_BOUND_HPP

#include <cstdint>

namespace scene_proto {

constexpr uint64_t kSceneAllowance = 92; // the prefix, time and real_time
constexpr uint64_t kObjectAllowance = 240;
constexpr uint64_t kVertexAllowance = 48;
constexpr uint64_t kElementAllowance = 12;
constexpr uint64_t kBoxAllowance = 40;
constexpr uint64_t kVelocityAllowance = 40;
constexpr uint64_t kVelocity3dAllowance = 40;
constexpr uint64_t kPositionAllowance = 40;
constexpr uint64_t kLabelAllowance = 152;
constexpr uint64_t kEventAllowance = 48;
constexpr uint64_t kIdAllowance = 4;

} // namespace scene_proto

#endif // SCENE_PROTO_BOUND_HPP
