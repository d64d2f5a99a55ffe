// The encoder's frame built the long way, for the tests and fuzz targets
// that hold the encoder to it: with the public interface only, one object
// wrapper (scene_object_pb_create) per object sent and one event wrapper
// (scene_event_pb_create) per event, a Scene__Scene of its own pointing into
// them, scene__scene__get_packed_size to judge the frame against the bound
// and the format's limit, scene__scene__pack four bytes into the buffer and
// the big-endian prefix last. The option string is read by its own parser.
//
// Same results as scene_serialize_protobuf_status: the same status, the same
// bytes, *out_size left alone for NULL_ARGUMENT, BAD_OPTIONS, MISSING_BOX and
// MISSING_POLYGON and set to 0 after any other failure, and the buffer
// untouched on every refusal. It allocates as it likes; when an allocation
// fails it says SCENE_STATUS_OUT_OF_MEMORY, which is not what the encoder
// would say (the encoder allocates nothing), so callers treat that as "no
// verdict".
#ifndef SCENE_SUPPORT_REFERENCE_ENCODER_HPP
#define SCENE_SUPPORT_REFERENCE_ENCODER_HPP

#include "encode_switches.hpp"
#include <scene_proto/scene_proto.h>

#include <cstdint>
#include <vector>

namespace scene_support {

// Into a caller's buffer, as the encoder writes it.
scene_status_t reference_encode(scene_t *scene, uint8_t *buffer, const Switches &sw,
                                uint32_t *out_size, const char *options);

// One call's result as values.
struct ReferenceFrame {
    scene_status_t status = SCENE_STATUS_OK;
    // *out_size after the call, when it held `out_size_before` ahead of it.
    uint32_t out_size = 0;
    // The whole frame on success; empty after a refusal.
    std::vector<uint8_t> frame;
};

// The same, into a vector of exactly the frame's length (the buffer is never
// null here: NULL_ARGUMENT only for a null scene).
ReferenceFrame reference_frame(scene_t *scene, const Switches &sw, const char *options,
                               uint32_t out_size_before);

// What the option string says: whether every token is valid, and the
// real_time it sets, if any.
struct ReferenceOptions {
    bool valid = true;
    bool has_real_time = false;
    uint64_t real_time = 0;
};

ReferenceOptions reference_options(const char *options);

} // namespace scene_support

#endif // SCENE_SUPPORT_REFERENCE_ENCODER_HPP
