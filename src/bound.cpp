// Frame size bound: fixed allowances per scene, object, event and id.
#include "bound.hpp"
#include <scene_proto/scene_proto.h>

namespace scene_proto {
namespace {

constexpr uint64_t flag_allowance(uint64_t flags, uint64_t bit, uint64_t allowance)
{
    return (flags & bit) != 0 ? allowance : 0;
}

constexpr uint64_t object_allowance(const scene_object_t &o)
{
    return kObjectAllowance + kVertexAllowance * o.polygon_length +
           kElementAllowance * o.covariance_length +
           flag_allowance(o.flags, SCENE_OBJECT_HAS_BOX, kBoxAllowance) +
           flag_allowance(o.flags, SCENE_OBJECT_HAS_VELOCITY, kVelocityAllowance) +
           flag_allowance(o.flags, SCENE_OBJECT_HAS_VELOCITY3D, kVelocity3dAllowance) +
           flag_allowance(o.flags, SCENE_OBJECT_HAS_POSITION, kPositionAllowance) +
           flag_allowance(o.flags, SCENE_OBJECT_HAS_LABEL, kLabelAllowance);
}

constexpr uint64_t event_allowance(const scene_event_t &e)
{
    const uint64_t ids = e.num_object_ids > 0 ? static_cast<uint64_t>(e.num_object_ids) : 0;
    return kEventAllowance + kIdAllowance * ids;
}

} // namespace
} // namespace scene_proto

extern "C" uint32_t scene_get_protobuf_size(const scene_t *scene)
{
    using namespace scene_proto;
    if (scene == nullptr) {
        return 0;
    }
    // Each allowance is below 2^40, so the 64-bit sum cannot wrap before it
    // is seen to exceed 32 bits; the result saturates there.
    uint64_t sum = kSceneAllowance;
    for (const scene_object_t *o = scene->first_object; o != nullptr && sum <= UINT32_MAX;
         o = o->next) {
        sum += object_allowance(*o);
    }
    for (const scene_event_t *e = scene->first_event; e != nullptr && sum <= UINT32_MAX;
         e = e->next) {
        sum += event_allowance(*e);
    }
    return sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}
