// The bounded decoder held to scene_deserialize_protobuf on the same frame:
// the same verdict, the same scene field for field, the same host calls in
// the same order, also when the host refuses records; and a report that
// accounts for every record and array. Where the allocation interposer is
// linked (trees without AddressSanitizer: the corpus replay), also while
// allocations fail: every allocation of a bounded decode in turn, and every
// allocation after scene_create in turn for both decoders alike.
#include "harness.hpp"
#include "host_plan.hpp"
#include "scene_snapshot.hpp"
#include "splitmix64.hpp"
#ifdef SCENE_FUZZ_ALLOC_HOOK
#include "alloc_hook.hpp"
#endif

namespace scene_fuzz {
namespace {

namespace host_plan = scene_support::host_plan;
using scene_test::arrays_of;
using scene_test::SceneSnap;

// [1] & 3: 0 no refusals, 1 scene_create refused, 2 and 3 records refused
// by masks drawn from [2] (sparse for 2, dense for 3).
host_plan::Plan plan_from(uint8_t mode, uint8_t seed)
{
    host_plan::Plan plan;
    scene_support::SplitMix64 rng(seed);
    switch (mode & 3U) {
    case 1:
        plan.refuse_create = true;
        break;
    case 2:
        plan.objects.pattern = rng.next() & rng.next() & rng.next();
        plan.events.pattern = rng.next() & rng.next() & rng.next();
        break;
    case 3:
        plan.objects.pattern = rng.next();
        plan.events.pattern = rng.next();
        break;
    default:
        break;
    }
    return plan;
}

struct Run {
    ScenePtr scene;
    scene_decode_report_t report{};
    host_plan::Seen seen{};
};

Run run_reference(Bytes &frame, uint32_t frac_bits, const host_plan::Plan &plan)
{
    Run r;
    host_plan::start(plan);
    r.scene.reset(scene_deserialize_protobuf(frame.data(), frac_bits));
    r.seen = host_plan::finish();
    return r;
}

Run run_bounded(Bytes &bytes, uint32_t frac_bits, const host_plan::Plan &plan)
{
    Run r;
    std::memset(&r.report, 0xa5, sizeof r.report);
    host_plan::start(plan);
    r.scene.reset(
        scene_deserialize_protobuf_bounded(bytes.data(), bytes.size(), 0, frac_bits, &r.report));
    r.seen = host_plan::finish();
    return r;
}

// What every report of a body with these entries says of its scene.
void check_report(const Run &r, const Scene__Scene &msg)
{
    const scene_decode_report_t &rep = r.report;
    FUZZ_CHECK(rep.objects_in_message == msg.n_objects);
    FUZZ_CHECK(rep.events_in_message == msg.n_events);
    if (r.scene == nullptr) {
        return;
    }
    FUZZ_CHECK(rep.objects_stored == r.seen.objects_added);
    FUZZ_CHECK(rep.events_stored == r.seen.events_added);
    FUZZ_CHECK(rep.objects_stored + r.seen.objects_refused == msg.n_objects);
    FUZZ_CHECK(rep.events_stored + r.seen.events_refused == msg.n_events);
    FUZZ_CHECK(r.scene->num_events == rep.events_stored);
    uint32_t listed = 0;
    for (const scene_object_t *o = r.scene->first_object; o != nullptr; o = o->next) {
        ++listed;
    }
    FUZZ_CHECK(listed == rep.objects_stored);
    const bool complete = rep.objects_stored == msg.n_objects &&
                          rep.events_stored == msg.n_events && rep.arrays_dropped == 0;
    FUZZ_CHECK((rep.status == SCENE_STATUS_OK) == complete);
    if (r.seen.objects_refused + r.seen.events_refused > 0) {
        FUZZ_CHECK(rep.status == SCENE_STATUS_HOST_REFUSED ||
                   rep.status == SCENE_STATUS_OUT_OF_MEMORY);
    }
}

#ifdef SCENE_FUZZ_ALLOC_HOOK
SceneSnap snapshot_paused(const scene_t &scene)
{
    const alloc_hook::Pause pause;
    return scene_test::snapshot(scene);
}

// Allocations of the bounded decode that fail in turn (the n-th only): the
// working memory (for more than 1024 entries) gives null with OUT_OF_MEMORY, scene_create's record
// null with HOST_REFUSED; any later one leaves one record or one array out, and the report says
// which. Nothing leaks.
void sweep_bounded(Bytes &bytes, uint32_t frac_bits, const Scene__Scene &msg,
                   const SceneSnap &complete)
{
    long allocations = 0;
    {
        const alloc_hook::Scope scope(-1);
        const Run clean = run_bounded(bytes, frac_bits, {});
        allocations = scope.count();
    }
    const uint32_t entries = static_cast<uint32_t>(msg.n_objects + msg.n_events);
    for (long n = 0; n < allocations && n < 48; ++n) {
        const alloc_hook::Scope scope(n);
        Run r = run_bounded(bytes, frac_bits, {});
        FUZZ_CHECK(scope.injected());
        check_report(r, msg);
        if (r.scene == nullptr) {
            const bool working_memory = n == 0 && entries > 1024; // beyond the stack's
            FUZZ_CHECK(r.report.status ==
                       (working_memory ? SCENE_STATUS_OUT_OF_MEMORY : SCENE_STATUS_HOST_REFUSED));
            FUZZ_CHECK(!r.seen.created);
        } else {
            const SceneSnap got = snapshot_paused(*r.scene);
            const uint32_t refused = r.seen.objects_refused + r.seen.events_refused;
            FUZZ_CHECK(refused + r.report.arrays_dropped == 1);
            if (refused == 0) {
                FUZZ_CHECK(r.report.status == SCENE_STATUS_OUT_OF_MEMORY);
                FUZZ_CHECK(arrays_of(got) + 1 == arrays_of(complete));
            } else {
                FUZZ_CHECK(r.report.status == SCENE_STATUS_HOST_REFUSED);
            }
        }
        r.scene.reset();
        FUZZ_CHECK(scope.live() == 0);
    }
}

// Allocations after scene_create (host records, then each object's
// polygon and covariance, each event's ids) failing in turn, for both
// decoders alike: they ask for the same ones in the same order.
void sweep_both(Bytes &frame, Bytes &bytes, uint32_t frac_bits, const Scene__Scene &msg)
{
    for (long n = 0; n < 48; ++n) {
        host_plan::Plan plan;
        plan.fail_allocation_after_create = n;
        const Run ref = run_reference(frame, frac_bits, plan);
        const bool injected = alloc_hook::injected();
        const Run got = run_bounded(bytes, frac_bits, plan);
        FUZZ_CHECK(alloc_hook::injected() == injected);
        FUZZ_CHECK(got.seen == ref.seen);
        FUZZ_CHECK(ref.scene != nullptr && got.scene != nullptr);
        FUZZ_CHECK(scene_test::snapshot(*got.scene) == scene_test::snapshot(*ref.scene));
        check_report(got, msg);
        FUZZ_CHECK((got.report.arrays_dropped > 0) ==
                   (injected && got.seen.objects_refused + got.seen.events_refused == 0));
        if (!injected) {
            break;
        }
    }
}
#endif

} // namespace

// Input: [0] frac_bits, [1] [2] the host's refusals (plan_from), [3]
// unused, then the stream: a frame from its prefix on, all of it available
// to the bounded decoder; the reference gets a copy of exactly the frame.
void bounded_diff_one(const uint8_t *data, size_t size)
{
    if (size < 4) {
        return;
    }
    const uint32_t frac_bits = data[0];
    const host_plan::Plan plan = plan_from(data[1], data[2]);
    Bytes bytes(size - 4);
    if (bytes.size() > 0) {
        std::memcpy(bytes.data(), data + 4, bytes.size());
    }

    uint32_t total = 0;
    const scene_status_t prefix = scene_frame_read_length(bytes.data(), bytes.size(), &total);
    if (prefix != SCENE_STATUS_OK || total > bytes.size()) {
        const Run got = run_bounded(bytes, frac_bits, plan);
        FUZZ_CHECK(got.scene == nullptr);
        FUZZ_CHECK(got.report.status ==
                   (prefix != SCENE_STATUS_OK ? prefix : SCENE_STATUS_TRUNCATED));
        FUZZ_CHECK(!got.seen.created && got.seen.objects_added + got.seen.events_added == 0);
        return;
    }
    Bytes frame(total);
    std::memcpy(frame.data(), bytes.data(), total);
    const MessagePtr msg = unpack_message(frame.data() + 4, total - 4);

    const Run ref = run_reference(frame, frac_bits, plan);
    const Run got = run_bounded(bytes, frac_bits, plan);
    FUZZ_CHECK(got.seen == ref.seen);
    FUZZ_CHECK((got.scene != nullptr) == (ref.scene != nullptr));
    if (msg == nullptr) {
        FUZZ_CHECK(got.scene == nullptr && got.report.status == SCENE_STATUS_INVALID_BODY);
        FUZZ_CHECK(!got.seen.created);
        return;
    }
    check_report(got, *msg);
    if (plan.refuse_create) {
        FUZZ_CHECK(got.scene == nullptr && got.report.status == SCENE_STATUS_HOST_REFUSED);
        return;
    }
    FUZZ_CHECK(got.scene != nullptr);
    FUZZ_CHECK(got.report.arrays_dropped == 0);
    check_decoded_scene(*got.scene, frac_bits);
    const SceneSnap snap = scene_test::snapshot(*got.scene);
    FUZZ_CHECK(snap == scene_test::snapshot(*ref.scene));

#ifdef SCENE_FUZZ_ALLOC_HOOK
    const Run clean = run_bounded(bytes, frac_bits, {});
    const SceneSnap complete = scene_test::snapshot(*clean.scene);
    sweep_bounded(bytes, frac_bits, *msg, complete);
    sweep_both(frame, bytes, frac_bits, *msg);
#endif
}

} // namespace scene_fuzz
