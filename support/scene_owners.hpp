// Owners of what the C API hands out, for the repository's own C++ code
// that calls it (tests, the scene-frame tool, fuzz harnesses, benchmarks):
// a host scene of the stand-in host, a message unpacked with protobuf-c's
// default allocator, and the object and event message wrappers.
#ifndef SCENE_SUPPORT_SCENE_OWNERS_HPP
#define SCENE_SUPPORT_SCENE_OWNERS_HPP

#include "scene_host.h"
#include <scene_proto/scene_proto.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace scene_support {

// A deleter that hands the pointer to the C function that releases it.
template <typename T, void (*Release)(T *)> struct ReleaseWith {
    void operator()(T *p) const { Release(p); }
};

inline void free_unpacked_scene(Scene__Scene *message)
{
    scene__scene__free_unpacked(message, nullptr);
}

using ScenePtr = std::unique_ptr<scene_t, ReleaseWith<scene_t, scene_destroy>>;
using MessagePtr = std::unique_ptr<Scene__Scene, ReleaseWith<Scene__Scene, free_unpacked_scene>>;
using ObjectMessagePtr =
    std::unique_ptr<scene_object_pb_t, ReleaseWith<scene_object_pb_t, scene_object_pb_delete>>;
using EventMessagePtr =
    std::unique_ptr<scene_event_pb_t, ReleaseWith<scene_event_pb_t, scene_event_pb_delete>>;

// A message body unpacked with the default allocator; null when it is not a
// valid Scene.Scene.
inline MessagePtr unpack_message(const uint8_t *body, size_t length)
{
    return MessagePtr(scene__scene__unpack(nullptr, length, body));
}

} // namespace scene_support

#endif // SCENE_SUPPORT_SCENE_OWNERS_HPP
