// The fuzz harnesses' own host interposer: scene_create, scene_add_object
// and scene_add_event defined in the fuzz executable, in front of the
// stand-in host library (reached with dlsym(RTLD_NEXT)). It refuses the
// calls a plan names and folds every call into a digest, so that two
// decoders can be held to the same calls in the same order. Without a plan
// it passes every call through.
#ifndef SCENE_FUZZ_HOST_PLAN_HPP
#define SCENE_FUZZ_HOST_PLAN_HPP

#include <cstdint>

namespace scene_fuzz {
namespace host_plan {

struct Plan {
    bool refuse_create = false;
    // scene_add_object call i (from the plan's start) is refused when bit
    // i % 64 is set; the same for scene_add_event.
    uint64_t refuse_objects = 0;
    uint64_t refuse_events = 0;
    // With the allocation interposer: once scene_create has returned, the
    // allocation with this index (counted from there) fails; -1 for none.
    long fail_allocation_after_create = -1;
};

// What the host saw since start().
struct Seen {
    uint64_t digest; // every call, its argument and whether it was refused, in order
    uint32_t objects_added;
    uint32_t objects_refused;
    uint32_t events_added;
    uint32_t events_refused;
    bool created;

    bool operator==(const Seen &o) const
    {
        return digest == o.digest && objects_added == o.objects_added &&
               objects_refused == o.objects_refused && events_added == o.events_added &&
               events_refused == o.events_refused && created == o.created;
    }
};

void start(const Plan &plan);
// Ends the plan (and disarms an allocation failure it armed).
Seen finish();

} // namespace host_plan
} // namespace scene_fuzz

#endif // SCENE_FUZZ_HOST_PLAN_HPP
