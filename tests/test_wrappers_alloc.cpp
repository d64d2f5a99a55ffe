// Object and event wrappers under allocation failure: every allocation of a
// creation is made to fail in turn; the result must be null with nothing left
// allocated. Also the number and size of the requests.
#include "alloc_hook.hpp"
#include <scene_proto/scene_proto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct ObjectShape {
    uint32_t n_points, n_covariance, n_labels;
    bool with_box, with_polygon, with_velocity;
    // Requests made by a creation whose request with index i fails, for
    // i = 0, 1, ...; its last entry is also the count of a full creation.
    // A failure inside a pair comes after both requests of the pair.
    std::vector<long> requests_when_failing;
};

const ObjectShape kObjectShapes[] = {
    {0, 0, 0, false, false, false, {1}},
    {0, 0, 0, true, true, true, {1}},
    {5, 0, 0, true, false, true, {1}}, // vertices without the switch: no polygon
    {2, 0, 0, false, true, false, {1, 3, 3}},
    {0, 2, 0, false, false, false, {1, 2}},
    {0, 0, 1, false, false, false, {1, 3, 3}},
    {1, 0, 3, false, true, false, {1, 3, 3, 5, 5}},
    {0, 4, 2, true, false, false, {1, 2, 4, 4}},
    {3, 4, 2, true, true, true, {1, 3, 3, 4, 6, 6}},
    {100, 36, 8, false, true, true, {1, 3, 3, 4, 6, 6}},
};

std::string describe(const ObjectShape &s)
{
    return "points=" + std::to_string(s.n_points) + " cov=" + std::to_string(s.n_covariance) +
           " labels=" + std::to_string(s.n_labels) + " box=" + std::to_string(s.with_box) +
           " poly=" + std::to_string(s.with_polygon) + " vel=" + std::to_string(s.with_velocity);
}

// What one creation under a Scope saw. Collected inside the scope, checked
// after it, so that a failing expectation's own allocations do not count.
struct Outcome {
    bool returned_null = false;
    bool injected = false;
    long requests = 0;
    long live_after_create = 0;
    long live_after_delete = 0;
};

Outcome create_object_failing_at(const ObjectShape &s, long fail_at)
{
    Outcome r;
    alloc_hook::Scope scope(fail_at);
    scene_object_pb_t *w = scene_object_pb_create(s.n_points, s.n_covariance, s.n_labels,
                                                  s.with_box, s.with_polygon, s.with_velocity);
    r.returned_null = w == nullptr;
    r.injected = scope.injected();
    r.requests = scope.count();
    r.live_after_create = scope.live();
    scene_object_pb_delete(w);
    r.live_after_delete = scope.live();
    return r;
}

TEST(ObjectWrapperAlloc, EveryAllocationFailsInTurn)
{
    for (const ObjectShape &s : kObjectShapes) {
        SCOPED_TRACE(describe(s));
        const long allocations = s.requests_when_failing.back();
        long fail_at = 0;
        for (; fail_at <= allocations; ++fail_at) {
            SCOPED_TRACE("failing request " + std::to_string(fail_at));
            const Outcome r = create_object_failing_at(s, fail_at);
            if (!r.injected) {
                // Past the last request: a full creation.
                EXPECT_FALSE(r.returned_null);
                EXPECT_EQ(r.requests, allocations);
                EXPECT_EQ(r.live_after_create, allocations);
                EXPECT_EQ(r.live_after_delete, 0);
                break;
            }
            EXPECT_TRUE(r.returned_null);
            EXPECT_EQ(r.live_after_create, 0);
            ASSERT_LT(static_cast<size_t>(fail_at), s.requests_when_failing.size());
            EXPECT_EQ(r.requests, s.requests_when_failing[static_cast<size_t>(fail_at)]);
        }
        // Exactly `allocations` failure points, then success.
        EXPECT_EQ(fail_at, allocations);
    }
}

TEST(ObjectWrapperAlloc, NeverMoreThanSixAllocations)
{
    // Counts large enough that a per-record allocation would show.
    for (uint32_t n : {1u, 17u, 4096u}) {
        SCOPED_TRACE("n=" + std::to_string(n));
        const Outcome r = create_object_failing_at({n, n, n, true, true, true, {}}, -1);
        EXPECT_FALSE(r.returned_null);
        EXPECT_EQ(r.requests, 6);
        EXPECT_EQ(r.live_after_delete, 0);
    }
}

TEST(ObjectWrapperAlloc, DeleteReleasesEverythingWhateverObjectPointsAt)
{
    alloc_hook::Scope scope(-1);
    scene_object_pb_t *w = scene_object_pb_create(4, 3, 2, true, true, true);
    ASSERT_NE(w, nullptr);
    // A caller that unlinks the provisioned parts from the message.
    w->object.polygon = nullptr;
    w->object.covariance = nullptr;
    w->object.labels = nullptr;
    w->object.optional_polygon_case = SCENE__OBJECT__OPTIONAL_POLYGON__NOT_SET;
    w->object.optional_covariance_case = SCENE__OBJECT__OPTIONAL_COVARIANCE__NOT_SET;
    w->object.optional_labels_case = SCENE__OBJECT__OPTIONAL_LABELS__NOT_SET;
    scene_object_pb_delete(w);
    const long live = scope.live();
    EXPECT_EQ(live, 0);
}

TEST(EventWrapperAlloc, OneAllocationAndItsFailure)
{
    for (uint32_t n_ids : {0u, 3u, 1000u}) {
        SCOPED_TRACE("n_ids=" + std::to_string(n_ids));
        {
            alloc_hook::Scope scope(0);
            scene_event_pb_t *w = scene_event_pb_create(n_ids);
            const long requests = scope.count();
            const long live = scope.live();
            scene_event_pb_delete(w);
            EXPECT_EQ(w, nullptr);
            EXPECT_EQ(requests, 1);
            EXPECT_EQ(live, 0);
        }
        {
            alloc_hook::Scope scope(-1);
            scene_event_pb_t *w = scene_event_pb_create(n_ids);
            const long requests = scope.count();
            const size_t bytes = scope.requested(0);
            const long live = scope.live();
            scene_event_pb_delete(w);
            const long live_after_delete = scope.live();
            EXPECT_NE(w, nullptr);
            EXPECT_EQ(requests, 1);
            EXPECT_EQ(bytes, sizeof(scene_event_pb_t) + size_t{n_ids} * sizeof(int32_t));
            EXPECT_EQ(live, 1);
            EXPECT_EQ(live_after_delete, 0);
        }
    }
}

// Counts near 2^32 ask for their true size. The facility refuses anything
// above 1 GiB, so nothing that large is really reserved.
TEST(WrapperAlloc, HugeCountsAskForTheirTrueSize)
{
    if (sizeof(size_t) < 8) {
        GTEST_SKIP() << "a 32-bit size_t cannot hold these sizes";
    }
    constexpr size_t kLimit = size_t{1} << 30;
    const size_t max = UINT32_MAX;
    const size_t half = size_t{1} << 31;

    struct Case {
        const char *name;
        uint32_t n_points, n_covariance, n_labels;
        std::vector<size_t> sizes; // requests 1.. (request 0 is the wrapper)
    };
    const Case cases[] = {
        {"vertices", UINT32_MAX, 0, 0, {max * sizeof(Scene__Point *), max * sizeof(Scene__Point)}},
        {"vertices 2^31",
         1u << 31,
         0,
         0,
         {half * sizeof(Scene__Point *), half * sizeof(Scene__Point)}},
        {"covariance", 0, UINT32_MAX, 0, {max * sizeof(float)}},
        {"labels", 0, 0, UINT32_MAX, {max * sizeof(Scene__Label *), max * sizeof(Scene__Label)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alloc_hook::Scope scope(-1);
        alloc_hook::fail_above(kLimit);
        scene_object_pb_t *w =
            scene_object_pb_create(c.n_points, c.n_covariance, c.n_labels, false, true, false);
        const long requests = scope.count();
        const long refused = scope.refused();
        const long live = scope.live();
        scene_object_pb_delete(w);
        std::vector<size_t> sizes;
        for (long i = 1; i < requests; ++i) {
            sizes.push_back(scope.requested(i));
        }
        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(refused, static_cast<long>(c.sizes.size())); // every array, none real
        EXPECT_EQ(live, 0);
    }

    alloc_hook::Scope scope(-1);
    alloc_hook::fail_above(kLimit);
    scene_event_pb_t *e = scene_event_pb_create(UINT32_MAX);
    const long requests = scope.count();
    const size_t bytes = scope.requested(0);
    const long live = scope.live();
    scene_event_pb_delete(e);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(bytes, sizeof(scene_event_pb_t) + max * sizeof(int32_t));
    EXPECT_EQ(live, 0);
}

// The real allocator with the largest id count: a 16 GiB zeroed block that
// either fails or comes back untouched (glibc maps large calloc blocks
// zero-filled, without writing them), so only the pages read here are used.
TEST(EventWrapperAlloc, LargestIdCountFailsOrHoldsEveryId)
{
    if (sizeof(size_t) < 8) {
        GTEST_SKIP() << "a 32-bit size_t cannot hold this size";
    }
    scene_event_pb_t *w = scene_event_pb_create(UINT32_MAX);
    if (w == nullptr) {
        SUCCEED() << "allocation refused";
        return;
    }
    Scene__Event *event = scene_event_pb_get_event(w);
    EXPECT_EQ(event->n_object_ids, size_t{UINT32_MAX});
    EXPECT_EQ(reinterpret_cast<unsigned char *>(event->object_ids),
              reinterpret_cast<unsigned char *>(w) + sizeof(Scene__Event));
    EXPECT_EQ(event->object_ids[UINT32_MAX - 1], 0);
    event->object_ids[UINT32_MAX - 1] = 5;
    EXPECT_EQ(event->object_ids[UINT32_MAX - 1], 5);
    scene_event_pb_delete(w);
}

} // namespace
