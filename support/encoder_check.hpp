// Every encoder entry point held to the reference (reference_encoder.hpp) on
// one call: scene_serialize_protobuf_status with the call's option string,
// scene_serialize_protobuf with it and without an out_size, and, when that
// string is valid, scene_frame_size and scene_encode with its
// real_time, at the exact capacity and one byte short of it.
#ifndef SCENE_SUPPORT_ENCODER_CHECK_HPP
#define SCENE_SUPPORT_ENCODER_CHECK_HPP

#include "encode_switches.hpp"
#include <scene_proto/scene_proto.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace scene_support {

// `buffer` holds exactly scene_get_protobuf_size(scene) bytes, best ending
// at an inaccessible page; its contents are overwritten. The frames of
// scene_encode are written into its last bytes, so that they end there too.
// Every call must give the reference's status, *out_size and bytes and
// leave the rest of the buffer as it was (all of it after a refusal).
// Returns "" when all agree, else the first difference.
std::string encoder_differences(scene_t *scene, const Switches &sw, const char *options,
                                uint8_t *buffer);

} // namespace scene_support

#endif // SCENE_SUPPORT_ENCODER_CHECK_HPP
