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

// The options of scene_encode and scene_frame_size that send what the
// switches send, with the given real_time, if any.
inline scene_encode_options_t encode_options(const Switches &sw, bool has_real_time = false,
                                             uint64_t real_time = 0)
{
    return {sw.with_boxes,  sw.with_polygons, sw.with_velocity,
            sw.all_objects, has_real_time,    real_time};
}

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

// What one encode gave: the encoder's status and, when that is OK, the
// frame's bytes (a frame is never empty).
struct EncodedFrame {
    scene_status_t status = SCENE_STATUS_OK;
    std::vector<uint8_t> bytes;

    bool ok() const { return status == SCENE_STATUS_OK; }
};

// The frame of `scene`, encoded by the status encoder into a buffer of
// exactly the size bound and trimmed to its length; no bytes and the reason
// when the encoder refuses.
inline EncodedFrame encode_frame(scene_t *scene, const Switches &sw = {},
                                 const char *options = nullptr)
{
    EncodedFrame out;
    out.bytes.resize(scene_get_protobuf_size(scene));
    uint32_t size = 0;
    out.status = serialize_status(scene, out.bytes.data(), sw, &size, options);
    out.bytes.resize(out.ok() ? size : 0);
    return out;
}

} // namespace scene_support

#endif // SCENE_SUPPORT_ENCODE_SWITCHES_HPP
