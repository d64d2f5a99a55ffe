// A host interposer for the repository's own test and fuzz executables:
// scene_create, scene_add_object and scene_add_event defined in the
// executable, in front of the stand-in host library (reached with
// dlsym(RTLD_NEXT)). It refuses the calls a plan names and folds every call
// into a digest, so that two decoders can be held to the same calls in the
// same order; on request it also keeps the calls themselves, for a failure
// message that says which call differs. Without a plan it passes every call
// through.
//
// Link scene_host_plan, or scene_host_plan_alloc in an executable with the
// allocation interposer (scene_alloc_hook; not in sanitizer builds): there
// the growth of the log of calls is neither failed nor counted, and a plan
// may fail an allocation after scene_create. Both are static libraries
// whose one object holds start(), finish() and the three host functions:
// calling start() brings the host functions into the executable.
#ifndef SCENE_SUPPORT_HOST_PLAN_HPP
#define SCENE_SUPPORT_HOST_PLAN_HPP

#include <cstdint>
#include <ostream>
#include <vector>

namespace scene_support {
namespace host_plan {

// Which scene_add_object calls (or scene_add_event calls), counted from
// start(), the host refuses.
struct Refusals {
    // Call i is refused when bit i % 64 is set: a pattern that repeats.
    uint64_t pattern = 0;
    // And call `call` too, whatever its index; -1 for none.
    long call = -1;

    bool refuses(uint64_t i) const
    {
        return ((pattern >> (i % 64U)) & 1U) != 0 ||
               (call >= 0 && i == static_cast<uint64_t>(call));
    }
};

struct Plan {
    bool refuse_create = false;
    Refusals objects;
    Refusals events;
    // With scene_host_plan_alloc: once scene_create has returned a scene, the
    // allocation with this index (counted from there) fails; -1 for none.
    // finish() disarms it.
    long fail_allocation_after_create = -1;
    // Whether Seen::calls lists the calls (the digest and counts are kept
    // either way).
    bool keep_calls = false;
};

// One host call as the host saw it.
struct Call {
    char kind;   // 'c' scene_create, 'o' scene_add_object, 'e' scene_add_event
    int64_t arg; // frac_bits, id or action
    bool refused;

    bool operator==(const Call &o) const
    {
        return kind == o.kind && arg == o.arg && refused == o.refused;
    }
};

inline std::ostream &operator<<(std::ostream &os, const Call &c)
{
    return os << c.kind << '(' << c.arg << (c.refused ? ") refused" : ")");
}

// What the host saw since start().
struct Seen {
    uint64_t digest = 0; // every call, its argument and whether it was refused, in order
    uint32_t objects_added = 0;
    uint32_t objects_refused = 0;
    uint32_t events_added = 0;
    uint32_t events_refused = 0;
    bool created = false;
    std::vector<Call> calls; // with Plan::keep_calls, else empty

    bool operator==(const Seen &o) const
    {
        return digest == o.digest && objects_added == o.objects_added &&
               objects_refused == o.objects_refused && events_added == o.events_added &&
               events_refused == o.events_refused && created == o.created && calls == o.calls;
    }
};

void start(const Plan &plan);
// Ends the plan (and disarms an allocation failure it armed); until the
// next start() every call passes through.
Seen finish();

} // namespace host_plan
} // namespace scene_support

#endif // SCENE_SUPPORT_HOST_PLAN_HPP
