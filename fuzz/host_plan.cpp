/*
 * Stands between a decoder and the host library, recording host calls and making chosen ones
 * return null. start installs a plan and clears the record, the extern "C" functions consult the
 * plan and update the record, and finish returns it. The state is plain globals without locking,
 * so runs must not overlap.
 */
#include "host_plan.hpp"

#include <scene_proto/scene_proto.h>
#ifdef SCENE_FUZZ_ALLOC_HOOK
#include "alloc_hook.hpp"
#endif

#include <dlfcn.h>

#include <initializer_list>

namespace scene_fuzz {
namespace host_plan {
namespace {

Plan g_plan;
Seen g_seen;
uint32_t g_object_calls = 0;
uint32_t g_event_calls = 0;

template <typename Fn> Fn next_symbol(const char *name)
{
    // RTLD_NEXT skips the definitions in this executable; calling the host function by name would
    // recurse into the one here.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void note(uint64_t kind, uint64_t arg, bool refused)
{
    uint64_t h = g_seen.digest;
    for (const uint64_t v : {kind, arg, static_cast<uint64_t>(refused)}) {
        h = (h ^ v) * UINT64_C(0x100000001B3);
    }
    g_seen.digest = h;
}

bool refused(uint64_t mask, uint32_t call)
{
    // The modulo keeps the shift below 64, as a wider one is undefined. A mask of 5 refuses calls
    // 0 and 2, then 64 and 66.
    return ((mask >> (call % 64U)) & 1U) != 0;
}

// One scene_add_object or scene_add_event call: refused when the plan's mask
// says so for this call, else the stand-in host's; noted and counted.
template <typename Record, typename Arg>
Record *add_as_planned(Record *(*real)(scene_t *, Arg), scene_t *scene, Arg arg, char kind,
                       uint64_t refuse_mask, uint32_t &calls, uint32_t &added,
                       uint32_t &refused_count)
{
    // The call number advances on refusals too. A null from the real host is recorded like a
    // planned refusal.
    Record *r = refused(refuse_mask, calls++) ? nullptr : real(scene, arg);
    note(static_cast<uint64_t>(kind), static_cast<uint32_t>(arg), r == nullptr);
    ++(r == nullptr ? refused_count : added);
    return r;
}

} // namespace

void start(const Plan &plan)
{
    g_plan = plan;
    g_seen = Seen{UINT64_C(0xCBF29CE484222325), 0, 0, 0, 0, false};
    g_object_calls = 0;
    g_event_calls = 0;
}

Seen finish()
{
#ifdef SCENE_FUZZ_ALLOC_HOOK
    // Must precede the reset below, whose default of -1 would skip the disarm.
    if (g_plan.fail_allocation_after_create >= 0) {
        alloc_hook::disarm();
    }
#endif
    g_plan = Plan{};
    return g_seen;
}

} // namespace host_plan
} // namespace scene_fuzz

using namespace scene_fuzz::host_plan;

extern "C" {

scene_t *scene_create(uint32_t frac_bits)
{
    using Fn = scene_t *(*)(uint32_t);
    static const Fn real = next_symbol<Fn>("scene_create");
    scene_t *scene = g_plan.refuse_create ? nullptr : real(frac_bits);
    note('c', frac_bits, scene == nullptr);
    g_seen.created = scene != nullptr;
#ifdef SCENE_FUZZ_ALLOC_HOOK
    // Armed after the real create returns, so index 0 is the first allocation that follows it.
    if (scene != nullptr && g_plan.fail_allocation_after_create >= 0) {
        alloc_hook::arm(g_plan.fail_allocation_after_create);
    }
#endif
    return scene;
}

scene_object_t *scene_add_object(scene_t *scene, uint32_t id)
{
    using Fn = scene_object_t *(*)(scene_t *, uint32_t);
    static const Fn real = next_symbol<Fn>("scene_add_object");
    return add_as_planned(real, scene, id, 'o', g_plan.refuse_objects, g_object_calls,
                          g_seen.objects_added, g_seen.objects_refused);
}

scene_event_t *scene_add_event(scene_t *scene, int32_t action)
{
    using Fn = scene_event_t *(*)(scene_t *, int32_t);
    static const Fn real = next_symbol<Fn>("scene_add_event");
    return add_as_planned(real, scene, action, 'e', g_plan.refuse_events, g_event_calls,
                          g_seen.events_added, g_seen.events_refused);
}

} // extern "C"
