/*
 * Defines the three host functions in front of the real ones, decides from the current plan
 * whether each call goes on to the real host, and records the outcome. start() sets the plan and
 * clears the record, the host functions add to it through note(), and finish() hands it over and
 * returns to passing calls through. The state is global and has no lock, so the calls of one run
 * must not overlap.
 */
#include "host_plan.hpp"

#include <scene_proto/scene_proto.h>
#ifdef SCENE_HOST_PLAN_ALLOC_HOOK
#include "alloc_hook.hpp"
#endif

#include <dlfcn.h>

#include <initializer_list>
#include <utility>

namespace scene_support {
namespace host_plan {
namespace {

// Room for the calls of every body the tests decode, reserved before any
// allocation failure is armed.
constexpr size_t kCallsReserved = 4096;

Plan g_plan;
Seen g_seen;
// Calls since start(), refused ones included: the index that Refusals::refuses() is asked about.
uint64_t g_object_calls = 0;
uint64_t g_event_calls = 0;

template <typename Fn> Fn next_symbol(const char *name)
{
    // RTLD_NEXT starts the search behind the object that holds this code; a plain lookup could
    // find the function defined here and recurse.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void note(char kind, int64_t arg, bool refused)
{
    uint64_t h = g_seen.digest;
    // Multiplying after each xor makes the order of calls count. The argument is cut to 32 bits,
    // so an action of -1 goes in as 0xFFFFFFFF.
    for (const uint64_t v : {static_cast<uint64_t>(kind), uint64_t{static_cast<uint32_t>(arg)},
                             static_cast<uint64_t>(refused)}) {
        h = (h ^ v) * UINT64_C(0x100000001B3);
    }
    g_seen.digest = h;
    if (!g_plan.keep_calls) {
        return;
    }
    std::vector<Call> &calls = g_seen.calls;
    // Grown here by hand so that push_back never allocates: the growth then falls inside the
    // pause, where there is one. A full log of 4096 grows to 12288.
    if (calls.size() == calls.capacity()) {
#ifdef SCENE_HOST_PLAN_ALLOC_HOOK
        // The log's own growth is neither failed nor counted.
        const alloc_hook::Pause pause;
#endif
        calls.reserve(2 * calls.capacity() + kCallsReserved);
    }
    calls.push_back({kind, arg, refused});
}

// One scene_add_object or scene_add_event call: refused when the plan says
// so for this call, else the stand-in host's; noted and counted.
template <typename Record, typename Arg>
Record *add_as_planned(Record *(*real)(scene_t *, Arg), scene_t *scene, Arg arg, char kind,
                       const Refusals &refusals, uint64_t &calls, uint32_t &added,
                       uint32_t &refused_count)
{
    // The index advances for refused calls too, and a refused call never reaches the real host. A
    // null from the real host is recorded as a refusal as well.
    Record *r = refusals.refuses(calls++) ? nullptr : real(scene, arg);
    note(kind, arg, r == nullptr);
    ++(r == nullptr ? refused_count : added);
    return r;
}

} // namespace

void start(const Plan &plan)
{
    g_plan = plan;
    g_seen = Seen{};
    g_seen.digest = UINT64_C(0xCBF29CE484222325);
    if (plan.keep_calls) {
        g_seen.calls.reserve(kCallsReserved);
    }
    g_object_calls = 0;
    g_event_calls = 0;
}

Seen finish()
{
#ifdef SCENE_HOST_PLAN_ALLOC_HOOK
    // Must come before the plan is reset, since the plan tells whether a failure was armed.
    if (g_plan.fail_allocation_after_create >= 0) {
        alloc_hook::disarm();
    }
#endif
    g_plan = Plan{};
    Seen seen = std::move(g_seen);
    g_seen = Seen{};
    return seen;
}

} // namespace host_plan
} // namespace scene_support

using namespace scene_support::host_plan;

extern "C" {

scene_t *scene_create(uint32_t frac_bits)
{
    using Fn = scene_t *(*)(uint32_t);
    static const Fn real = next_symbol<Fn>("scene_create");
    scene_t *scene = g_plan.refuse_create ? nullptr : real(frac_bits);
    // Noted before the failure is armed, so the countdown starts with the allocations that follow
    // this call.
    note('c', frac_bits, scene == nullptr);
    g_seen.created = scene != nullptr;
#ifdef SCENE_HOST_PLAN_ALLOC_HOOK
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
    return add_as_planned(real, scene, id, 'o', g_plan.objects, g_object_calls,
                          g_seen.objects_added, g_seen.objects_refused);
}

scene_event_t *scene_add_event(scene_t *scene, int32_t action)
{
    using Fn = scene_event_t *(*)(scene_t *, int32_t);
    static const Fn real = next_symbol<Fn>("scene_add_event");
    return add_as_planned(real, scene, action, 'e', g_plan.events, g_event_calls,
                          g_seen.events_added, g_seen.events_refused);
}

} // extern "C"
