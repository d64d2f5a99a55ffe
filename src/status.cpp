// Version, failure reasons and the frame-length reader: the small
// functions of the 1.1 interface.
#include "frame.hpp"
#include <scene_proto/scene_proto.h>

#include <cstdint>
#include <cstring>

extern "C" {

// Gives C callers three stateless entry points, which can be called in any order. One returns a
// compile-time constant, one maps a status to a fixed English text, and one passes a frame's first
// bytes to check_prefix and hands back its verdict. A status from the length reader can go
// straight to the describer.
uint32_t scene_version_number(void)
{
    return SCENE_PROTO_VERSION_NUMBER;
}

// Returns a string literal for every input, never null, so the caller must not free or modify it.
const char *scene_status_describe(scene_status_t status)
{
    // A C caller may pass any int. The value is read through its int-sized
    // representation: one outside the enumeration's values, read through the
    // enumeration type, is undefined in C++.
    static_assert(sizeof(status) == sizeof(int32_t), "enumeration is int-sized");
    int32_t value = 0;
    std::memcpy(&value, &status, sizeof value);
    // Both ends are inclusive, so -1 stops here. A reason added after the last one needs this
    // upper bound moved, or it reads as unknown even with its own case below.
    if (value < SCENE_STATUS_OK || value > SCENE_STATUS_BUFFER_TOO_SMALL) { // the last reason
        return "unknown status";
    }
    switch (static_cast<scene_status_t>(value)) {
    case SCENE_STATUS_OK:
        return "success";
    case SCENE_STATUS_NULL_ARGUMENT:
        return "a required argument is null";
    case SCENE_STATUS_BAD_OPTIONS:
        return "invalid option string";
    case SCENE_STATUS_MISSING_BOX:
        return "an object has no bounding box but boxes are requested";
    case SCENE_STATUS_MISSING_POLYGON:
        return "an object has no polygon but polygons are requested";
    case SCENE_STATUS_SHORT_EVENT_LIST:
        return "the event list is shorter than num_events";
    case SCENE_STATUS_BEYOND_BOUND:
        return "the frame would be larger than the size bound";
    case SCENE_STATUS_BEYOND_LIMIT:
        return "the frame would be larger than the format allows (2^31 + 3 bytes)";
    case SCENE_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case SCENE_STATUS_HOST_REFUSED:
        return "the host library refused to create the scene or one of its records";
    case SCENE_STATUS_INVALID_PREFIX:
        return "invalid length prefix (below 4 or above 2^31 + 3)";
    case SCENE_STATUS_TRUNCATED:
        return "the frame is longer than the bytes available";
    case SCENE_STATUS_BEYOND_CAP:
        return "the frame is longer than the caller's cap";
    case SCENE_STATUS_INVALID_BODY:
        return "the message is not a valid Scene.Scene";
    case SCENE_STATUS_MISSING_OBJECT_IDS:
        return "an event announces object ids but has no id array";
    case SCENE_STATUS_BUFFER_TOO_SMALL:
        return "the frame is larger than the buffer's capacity";
    }
    // Reached only by a value inside the range that has no case above.
    return "unknown status";
}

// `total` may be null when only the verdict is wanted. On failure it is left unwritten, so the
// caller must test the status before using it.
scene_status_t scene_frame_read_length(const uint8_t *bytes, size_t available, uint32_t *total)
{
    // Unsigned because a valid length can reach 2^31 + 3 = 2147483651, beyond int32_t.
    uint32_t announced = 0;
    const scene_status_t status = scene_proto::check_prefix(bytes, available, announced);
    if (status == SCENE_STATUS_OK && total != nullptr) {
        *total = announced;
    }
    return status;
}

} // extern "C"
