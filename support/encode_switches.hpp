// The encoder's four switches as one value, the encoder's two entry points
// called with them, and a whole frame in a buffer sized by the bound, for the
// repository's own C++ code that encodes.
#ifndef SCENE_SUPPORT_ENCODE_SWITCHES_HPP
#define SCENE_SUPPORT_ENCODE_SWITCHES_HPP

#include <scene_proto/scene_proto.h>

#include <cstdint>
#include <vector>

namespace scene_support {

// Every part on and every object sent, unless set otherwise.
struct Switches {
    bool with_boxes = true;
    bool with_polygons = true;
    bool with_velocity = true;
    bool all_objects = true;
};

inline int serialize(scene_t *scene, uint8_t *buffer, const Switches &sw, uint32_t *out_size,
                     const char *options)
{
    return scene_serialize_protobuf(scene, buffer, sw.with_boxes, sw.with_polygons,
                                    sw.with_velocity, sw.all_objects, out_size, options);
}

inline scene_status_t serialize_status(scene_t *scene, uint8_t *buffer, const Switches &sw,
                                       uint32_t *out_size, const char *options)
{
    return scene_serialize_protobuf_status(scene, buffer, sw.with_boxes, sw.with_polygons,
                                           sw.with_velocity, sw.all_objects, out_size, options);
}

// The frame of `scene`, encoded into a buffer of exactly the size bound and
// trimmed to its length; empty when the encoder refuses (a frame never is).
inline std::vector<uint8_t> encode_frame(scene_t *scene, const Switches &sw = {},
                                         const char *options = nullptr)
{
    std::vector<uint8_t> frame(scene_get_protobuf_size(scene));
    uint32_t size = 0;
    if (serialize(scene, frame.data(), sw, &size, options) != 0) {
        return {};
    }
    frame.resize(size);
    return frame;
}

} // namespace scene_support

#endif // SCENE_SUPPORT_ENCODE_SWITCHES_HPP
