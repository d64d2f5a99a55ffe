// Decoder under failure: refused prefixes, a host that returns null, and
// every allocation of a decode failing in turn. Links the allocation
// interposer, which counts every malloc/calloc/realloc in the process
// (protobuf-c's unpack included), and the host interposer, which refuses the
// scene_create, scene_add_object and scene_add_event calls a plan names.
#include "alloc_hook.hpp"
#include "bytes.hpp"
#include "encode_switches.hpp"
#include "host_plan.hpp"
#include "scene_owners.hpp"
#include "scene_snapshot.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace host_plan = scene_support::host_plan;
using scene_support::ScenePtr;
using scene_test::SceneSnap;
using scene_test::snapshot;

using scene_test::be32;
using scene_test::Bytes;

constexpr uint32_t kFracBits = 8;
constexpr size_t kObjects = 3;
constexpr size_t kEvents = 2;

template <typename T> T *malloc_array(std::initializer_list<T> values)
{
    auto *p = static_cast<T *>(std::malloc(values.size() * sizeof(T)));
    std::copy(values.begin(), values.end(), p);
    return p;
}

// Three objects with every part, polygon and covariance included, and two
// events with ids: every allocation the decoder makes of its own.
Bytes sample_frame()
{
    ScenePtr scene(scene_create(kFracBits));
    for (size_t i = kObjects; i-- > 0;) {
        const auto k = static_cast<int16_t>(i + 1);
        scene_object_t *o = scene_add_object(scene.get(), static_cast<uint32_t>(10 + i));
        o->flags = SCENE_OBJECT_HAS_CONFIDENCE | SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON |
                   SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_POSITION | SCENE_OBJECT_HAS_LABEL |
                   SCENE_OBJECT_HAS_AREA | SCENE_OBJECT_HAS_COVARIANCE;
        o->confidence = static_cast<int16_t>(200 + k);
        o->box_x = k;
        o->box_y = static_cast<int16_t>(-k);
        o->box_width = static_cast<int16_t>(3 * k);
        o->box_height = static_cast<int16_t>(4 * k);
        o->polygon = malloc_array<scene_vertex_t>({{k, 1}, {2, k}});
        o->polygon_length = 2;
        o->velocity_x = 5 * k;
        o->velocity_y = -6 * k;
        o->position_x = 7 * k;
        o->position_y = 8 * k;
        o->position_z = 9 * k;
        o->label_id = 100U + static_cast<uint32_t>(k);
        o->area = 1000 * k;
        o->covariance = malloc_array<int32_t>({k, -k, 2 * k});
        o->covariance_length = 3;
    }
    for (size_t j = kEvents; j-- > 0;) {
        scene_event_t *e = scene_add_event(scene.get(), static_cast<int32_t>(j));
        e->flags = SCENE_EVENT_HAS_OBJECT_ID;
        e->object_id = static_cast<int32_t>(20 + j);
        e->object_ids = malloc_array<int32_t>({static_cast<int32_t>(j), 7});
        e->num_object_ids = 2;
    }
    const scene_support::EncodedFrame encoded = scene_support::encode_frame(scene.get());
    EXPECT_EQ(encoded.status, SCENE_STATUS_OK);
    Bytes frame = encoded.bytes;
    return frame;
}

// Plans that refuse scene_create, or the scene_add_object (scene_add_event)
// call with index k.
host_plan::Plan create_refused()
{
    host_plan::Plan plan;
    plan.refuse_create = true;
    return plan;
}

host_plan::Plan object_refused(size_t k)
{
    host_plan::Plan plan;
    plan.objects.call = static_cast<long>(k);
    return plan;
}

host_plan::Plan event_refused(size_t k)
{
    host_plan::Plan plan;
    plan.events.call = static_cast<long>(k);
    return plan;
}

// The scene_add_object (scene_add_event) calls of a plan, refused or not.
size_t object_calls(const host_plan::Seen &seen)
{
    return size_t{seen.objects_added} + seen.objects_refused;
}

size_t event_calls(const host_plan::Seen &seen)
{
    return size_t{seen.events_added} + seen.events_refused;
}

// One decode and the release of its scene, with every allocation counted.
struct Counted {
    bool returned_scene;
    long count; // allocations requested
    long live;  // allocations left after the scene was destroyed
};

Counted counted_decode(const Bytes &frame)
{
    alloc_hook::Scope scope(-1);
    scene_t *decoded = scene_deserialize_protobuf(frame.data(), kFracBits);
    const bool returned = decoded != nullptr;
    scene_destroy(decoded);
    return {returned, scope.count(), scope.live()};
}

class DecoderFailures : public ::testing::Test {
  protected:
    void SetUp() override
    {
        frame_ = sample_frame();
        // The reference decode also resolves the host hooks before any
        // allocation is counted.
        ScenePtr decoded(scene_deserialize_protobuf(frame_.data(), kFracBits));
        ASSERT_NE(decoded, nullptr);
        reference_ = snapshot(*decoded);
        ASSERT_EQ(reference_.objects.size(), kObjects);
        ASSERT_EQ(reference_.events.size(), kEvents);
        full_ = counted_decode(frame_);
        ASSERT_EQ(full_.live, 0);
    }
    // Ends a plan the test left running.
    void TearDown() override { host_plan::finish(); }

    SceneSnap snapshot_decode() const
    {
        ScenePtr decoded(scene_deserialize_protobuf(frame_.data(), kFracBits));
        return decoded != nullptr ? snapshot(*decoded) : SceneSnap{};
    }

    Bytes frame_;
    SceneSnap reference_;
    Counted full_{};
};

TEST(DecoderPrefix, RefusedTotalsAllocateNothing)
{
    for (uint32_t total : {0U, 1U, 2U, 3U, 0x80000004U, 0x80000005U, 0xFFFFFFFFU}) {
        SCOPED_TRACE(total);
        const Bytes p = be32(total);
        alloc_hook::Scope scope(-1);
        scene_t *decoded = scene_deserialize_protobuf(p.data(), kFracBits);
        const long count = scope.count();
        scene_destroy(decoded);
        EXPECT_EQ(decoded, nullptr);
        EXPECT_EQ(count, 0);
    }
}

// The largest accepted total, 2^31 + 3, reaches the unpacking: its body is
// mapped (untouched pages cost nothing) and fails to parse at its third byte.
TEST(DecoderPrefix, LargestAcceptedTotalIsUnpacked)
{
    const size_t size = (size_t{1} << 31) + 3;
    void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) {
        GTEST_SKIP() << "cannot map 2 GiB";
    }
    auto *bytes = static_cast<uint8_t *>(map);
    const Bytes p = be32(0x80000003U);
    std::memcpy(bytes, p.data(), 4);
    bytes[4] = 0x08; // time = 42, then a field number 0
    bytes[5] = 0x2a;
    long count = 0;
    long live = 0;
    scene_t *decoded = nullptr;
    {
        alloc_hook::Scope scope(-1);
        decoded = scene_deserialize_protobuf(bytes, kFracBits);
        count = scope.count();
        scene_destroy(decoded);
        live = scope.live();
    }
    munmap(map, size);
    EXPECT_EQ(decoded, nullptr);
    EXPECT_GT(count, 0);
    EXPECT_EQ(live, 0);
}

// Each array the decoder hands to the host is one malloc of exactly
// count x 4 bytes. Found by failing each allocation of a small decode in
// turn: the one whose failure leaves an array out is that array's request.
TEST(DecoderArrays, AllocatedAtCountTimesFour)
{
    ScenePtr scene(scene_create(kFracBits));
    scene_object_t *o = scene_add_object(scene.get(), 1);
    o->flags = SCENE_OBJECT_HAS_POLYGON | SCENE_OBJECT_HAS_COVARIANCE;
    o->polygon = malloc_array<scene_vertex_t>({{1, 2}, {3, 4}, {5, 6}});
    o->polygon_length = 3;
    o->covariance = malloc_array<int32_t>({1, 2, 3, 4, 5});
    o->covariance_length = 5;
    scene_event_t *e = scene_add_event(scene.get(), 1);
    e->object_ids = malloc_array<int32_t>({1, 2, 3, 4, 5, 6, 7});
    e->num_object_ids = 7;
    Bytes frame(scene_get_protobuf_size(scene.get()));
    ASSERT_EQ(scene_serialize_protobuf(scene.get(), frame.data(), false, true, false, true, nullptr,
                                       nullptr),
              0);

    size_t polygon = 0;
    size_t covariance = 0;
    size_t ids = 0;
    for (long n = 0; n < alloc_hook::kRecorded; ++n) {
        alloc_hook::Scope scope(n);
        scene_t *decoded = scene_deserialize_protobuf(frame.data(), kFracBits);
        const bool injected = scope.injected();
        if (decoded != nullptr && decoded->first_object != nullptr) {
            const scene_object_t &d = *decoded->first_object;
            polygon = d.polygon == nullptr && d.polygon_length == 3 ? scope.requested(n) : polygon;
            covariance = d.covariance == nullptr && d.covariance_length == 5 ? scope.requested(n)
                                                                             : covariance;
        }
        if (decoded != nullptr && decoded->first_event != nullptr) {
            const scene_event_t &d = *decoded->first_event;
            ids = d.object_ids == nullptr && d.num_object_ids == 7 ? scope.requested(n) : ids;
        }
        scene_destroy(decoded);
        if (!injected) {
            break;
        }
    }
    EXPECT_EQ(polygon, 3U * 4U);
    EXPECT_EQ(covariance, 5U * 4U);
    EXPECT_EQ(ids, 7U * 4U);
}

TEST_F(DecoderFailures, SceneCreateNullFreesTheMessage)
{
    host_plan::start(create_refused());
    const Counted run = counted_decode(frame_);
    const host_plan::Seen seen = host_plan::finish();
    EXPECT_FALSE(run.returned_scene);
    EXPECT_GT(run.count, 0); // the message was unpacked
    EXPECT_EQ(run.live, 0);  // and freed again
    EXPECT_EQ(object_calls(seen), 0U);
    EXPECT_EQ(event_calls(seen), 0U);
}

// The host sees the objects last first: refusing call k removes object
// kObjects - 1 - k; the others are complete and decoding goes on. A refused
// object costs neither its host record (the interposer returns null before
// the host allocates it) nor the decoder's allocations for it, polygon and
// covariance.
TEST_F(DecoderFailures, RefusedObjectIsSkippedInCallOrder)
{
    for (size_t k = 0; k < kObjects; ++k) {
        SCOPED_TRACE(k);
        host_plan::start(object_refused(k));
        const Counted run = counted_decode(frame_);
        EXPECT_TRUE(run.returned_scene);
        EXPECT_EQ(full_.count - run.count, 1 + 2);
        EXPECT_EQ(run.live, 0);

        host_plan::start(object_refused(k));
        SceneSnap expected = reference_;
        expected.objects.erase(expected.objects.begin() + static_cast<long>(kObjects - 1 - k));
        EXPECT_EQ(snapshot_decode(), expected);
        const host_plan::Seen seen = host_plan::finish();
        EXPECT_EQ(object_calls(seen), kObjects);
        EXPECT_EQ(event_calls(seen), kEvents);
    }
}

TEST_F(DecoderFailures, RefusedEventIsSkippedInCallOrder)
{
    for (size_t k = 0; k < kEvents; ++k) {
        SCOPED_TRACE(k);
        host_plan::start(event_refused(k));
        const Counted run = counted_decode(frame_);
        EXPECT_TRUE(run.returned_scene);
        EXPECT_EQ(full_.count - run.count, 1 + 1); // its record and its id array
        EXPECT_EQ(run.live, 0);

        host_plan::start(event_refused(k));
        SceneSnap expected = reference_;
        expected.events.erase(expected.events.begin() + static_cast<long>(kEvents - 1 - k));
        expected.num_events -= 1;
        EXPECT_EQ(snapshot_decode(), expected);
        const host_plan::Seen seen = host_plan::finish();
        EXPECT_EQ(object_calls(seen), kObjects);
        EXPECT_EQ(event_calls(seen), kEvents);
    }
}

// What one failed allocation may do to a decode: nothing at all (null, when
// it hit the unpacking or scene_create), drop one record (the host could not
// allocate it), or leave one array out with its count kept and its flag clear.
// The candidate scenes, in a fixed order, with their names.
std::vector<std::pair<std::string, SceneSnap>> single_failure_outcomes(const SceneSnap &ref)
{
    std::vector<std::pair<std::string, SceneSnap>> out;
    for (size_t i = 0; i < ref.objects.size(); ++i) {
        const std::string n = std::to_string(i);
        SceneSnap s = ref;
        s.objects.erase(s.objects.begin() + static_cast<long>(i));
        out.emplace_back("object " + n + " refused", s);

        s = ref;
        s.objects[i].has_polygon_array = false;
        s.objects[i].polygon.clear();
        s.objects[i].flags &= ~SCENE_OBJECT_HAS_POLYGON;
        out.emplace_back("polygon of object " + n, s);

        s = ref;
        s.objects[i].has_covariance_array = false;
        s.objects[i].covariance.clear();
        s.objects[i].flags &= ~SCENE_OBJECT_HAS_COVARIANCE;
        out.emplace_back("covariance of object " + n, s);
    }
    for (size_t j = 0; j < ref.events.size(); ++j) {
        const std::string n = std::to_string(j);
        SceneSnap s = ref;
        s.events.erase(s.events.begin() + static_cast<long>(j));
        s.num_events -= 1;
        out.emplace_back("event " + n + " refused", s);

        s = ref;
        s.events[j].has_ids_array = false;
        s.events[j].object_ids.clear();
        s.events[j].flags &= ~SCENE_EVENT_HAS_OBJECT_IDS;
        out.emplace_back("ids of event " + n, s);
    }
    return out;
}

constexpr int kNull = -1;
constexpr int kUnexpected = -2;

// Index of the candidate that `got` equals, or kUnexpected. Everything it
// allocates is freed again before it returns.
int classify(const SceneSnap &got, const SceneSnap &ref)
{
    const auto candidates = single_failure_outcomes(ref);
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].second == got) {
            return static_cast<int>(i);
        }
    }
    return kUnexpected;
}

// Fails allocation n = 0, 1, 2, ... of one decode until a decode runs clean.
TEST_F(DecoderFailures, EveryAllocationFailingInTurn)
{
    const auto candidates = single_failure_outcomes(reference_);
    std::vector<int> hits(candidates.size(), 0);
    long nulls = 0;
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 10000) << "the decode never ran without failure";
        SCOPED_TRACE(n);
        int outcome = kUnexpected;
        long live = 0;
        bool injected = false;
        {
            alloc_hook::Scope scope(n);
            scene_t *decoded = scene_deserialize_protobuf(frame_.data(), kFracBits);
            injected = scope.injected();
            // Once the failure is injected, later allocations succeed: the
            // snapshot can be taken. Without it the decode must be complete.
            if (decoded == nullptr) {
                outcome = kNull;
            } else if (injected) {
                outcome = classify(snapshot(*decoded), reference_);
            }
            scene_destroy(decoded);
            live = scope.live();
        }
        if (!injected) {
            EXPECT_NE(outcome, kNull);
            EXPECT_EQ(n, full_.count);
            break;
        }
        EXPECT_NE(outcome, kUnexpected);
        EXPECT_EQ(live, 0);
        if (outcome == kNull) {
            ++nulls;
        } else if (outcome >= 0) {
            ++hits[static_cast<size_t>(outcome)];
        }
    }
    // The unpacking and scene_create fail with null; every other allocation,
    // the host's records and the decoder's own arrays, was reached exactly once.
    EXPECT_GT(nulls, 0);
    for (size_t i = 0; i < candidates.size(); ++i) {
        EXPECT_EQ(hits[i], 1) << candidates[i].first;
    }
}

// ---- The bounded decoder under the same failures: the same scenes, and a
// report that tells each partial scene from a complete one.

struct BoundedRun {
    bool returned_scene;
    int outcome; // what `inspect` said of the scene
    scene_decode_report_t report;
    long count;
    long live;
};

// One bounded decode with allocation `fail_at` failing; `inspect` looks at
// the scene inside the counting scope, so that what it allocates for the
// comparison is freed before the live allocations are counted.
template <typename Inspect>
BoundedRun bounded_run(const Bytes &frame, long fail_at, Inspect inspect)
{
    BoundedRun run{};
    alloc_hook::Scope scope(fail_at);
    scene_t *decoded =
        scene_deserialize_protobuf_bounded(frame.data(), frame.size(), 0, kFracBits, &run.report);
    run.count = scope.count();
    run.returned_scene = decoded != nullptr;
    if (decoded != nullptr) {
        run.outcome = inspect(*decoded);
    }
    scene_destroy(decoded);
    run.live = scope.live();
    return run;
}

// The report a scene with `objects` and `events` stored of the sample's
// and `dropped` arrays left out must carry.
scene_decode_report_t sample_report(const Bytes &frame, scene_status_t status, size_t objects,
                                    size_t events, uint32_t dropped)
{
    scene_decode_report_t r{};
    r.status = status;
    r.frame_length = static_cast<uint32_t>(frame.size());
    r.objects_in_message = kObjects;
    r.objects_stored = static_cast<uint32_t>(objects);
    r.events_in_message = kEvents;
    r.events_stored = static_cast<uint32_t>(events);
    r.arrays_dropped = dropped;
    return r;
}

void expect_report(const scene_decode_report_t &got, const scene_decode_report_t &want)
{
    EXPECT_EQ(got.status, want.status) << scene_status_describe(got.status);
    EXPECT_EQ(got.frame_length, want.frame_length);
    EXPECT_EQ(got.objects_in_message, want.objects_in_message);
    EXPECT_EQ(got.objects_stored, want.objects_stored);
    EXPECT_EQ(got.events_in_message, want.events_in_message);
    EXPECT_EQ(got.events_stored, want.events_stored);
    EXPECT_EQ(got.arrays_dropped, want.arrays_dropped);
}

TEST_F(DecoderFailures, BoundedReportsHostRefusals)
{
    {
        host_plan::start(create_refused());
        const BoundedRun run = bounded_run(frame_, -1, [](const scene_t &) { return 0; });
        host_plan::finish();
        EXPECT_FALSE(run.returned_scene);
        expect_report(run.report, sample_report(frame_, SCENE_STATUS_HOST_REFUSED, 0, 0, 0));
        EXPECT_EQ(run.live, 0);
    }
    for (size_t k = 0; k < kObjects; ++k) {
        SCOPED_TRACE(k);
        host_plan::start(object_refused(k));
        SceneSnap expected = reference_;
        expected.objects.erase(expected.objects.begin() + static_cast<long>(kObjects - 1 - k));
        const BoundedRun run = bounded_run(
            frame_, -1, [&](const scene_t &got) { return snapshot(got) == expected ? 1 : 0; });
        EXPECT_EQ(run.outcome, 1);
        expect_report(run.report,
                      sample_report(frame_, SCENE_STATUS_HOST_REFUSED, kObjects - 1, kEvents, 0));
        EXPECT_EQ(run.live, 0);
    }
    for (size_t k = 0; k < kEvents; ++k) {
        SCOPED_TRACE(k);
        host_plan::start(event_refused(k));
        SceneSnap expected = reference_;
        expected.events.erase(expected.events.begin() + static_cast<long>(kEvents - 1 - k));
        expected.num_events -= 1;
        const BoundedRun run = bounded_run(
            frame_, -1, [&](const scene_t &got) { return snapshot(got) == expected ? 1 : 0; });
        EXPECT_EQ(run.outcome, 1);
        expect_report(run.report,
                      sample_report(frame_, SCENE_STATUS_HOST_REFUSED, kObjects, kEvents - 1, 0));
        EXPECT_EQ(run.live, 0);
    }
}

// Allocation n = 0, 1, 2, ... of one bounded decode fails in turn. The
// first is scene_create's, which gives null with HOST_REFUSED and the entry
// counts (the decoder's own offsets of this frame's few entries are on the
// stack); each later one drops one record (HOST_REFUSED, one fewer stored)
// or one array (OUT_OF_MEMORY, one array dropped), exactly as the unbounded
// decoder does for its host-side allocations. Nothing leaks on any path,
// and the unbounded decode's own unpacking allocations do not happen here.
TEST_F(DecoderFailures, BoundedEveryAllocationFailingInTurn)
{
    const auto candidates = single_failure_outcomes(reference_);
    std::vector<int> hits(candidates.size(), 0);
    const auto classified = [this](const scene_t &got) {
        return classify(snapshot(got), reference_);
    };
    const BoundedRun clean = bounded_run(
        frame_, -1, [this](const scene_t &got) { return snapshot(got) == reference_ ? 1 : 0; });
    ASSERT_TRUE(clean.returned_scene);
    EXPECT_EQ(clean.outcome, 1);
    expect_report(clean.report, sample_report(frame_, SCENE_STATUS_OK, kObjects, kEvents, 0));
    EXPECT_EQ(clean.live, 0);
    EXPECT_LT(clean.count, full_.count);

    for (long n = 0; n < clean.count; ++n) {
        SCOPED_TRACE(n);
        const BoundedRun run = bounded_run(frame_, n, classified);
        EXPECT_EQ(run.live, 0);
        if (!run.returned_scene) {
            ASSERT_EQ(n, 0) << "only scene_create may make the call return null";
            expect_report(run.report, sample_report(frame_, SCENE_STATUS_HOST_REFUSED, 0, 0, 0));
            continue;
        }
        const int outcome = run.outcome;
        ASSERT_GE(outcome, 0);
        ++hits[static_cast<size_t>(outcome)];
        const std::string &what = candidates[static_cast<size_t>(outcome)].first;
        const bool record = what.find("refused") != std::string::npos;
        const bool object = what.find("object") != std::string::npos;
        expect_report(run.report,
                      sample_report(frame_,
                                    record ? SCENE_STATUS_HOST_REFUSED : SCENE_STATUS_OUT_OF_MEMORY,
                                    kObjects - (record && object ? 1 : 0),
                                    kEvents - (record && !object ? 1 : 0), record ? 0 : 1));
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        EXPECT_EQ(hits[i], 1) << candidates[i].first;
    }
}

// The bounded decoder keeps the offsets of up to 1024 object and event
// entries on the stack; beyond that, however many entries a frame has, its
// own memory is one allocation, made after the body has been checked and
// before scene_create: failing it gives null with OUT_OF_MEMORY and the
// entry counts of the checked body; failing any later one drops one record.
// Nothing leaks.
TEST(DecoderBoundedWorkingMemory, OneAllocationBeforeTheHost)
{
    for (const int entries : {1024, 1025}) {
        SCOPED_TRACE(entries);
        Bytes body;
        for (int i = 0; i < entries; ++i) {
            body.insert(body.end(), {0x1a, 0x00});
        }
        Bytes frame = scene_test::framed(body);
        const BoundedRun clean = bounded_run(frame, -1, [](const scene_t &) { return 0; });
        ASSERT_TRUE(clean.returned_scene);
        // scene_create and a record per entry; the offsets' block beyond 1024.
        EXPECT_EQ(clean.count, 1 + entries + (entries > 1024 ? 1 : 0));
    }
    constexpr int kEntries = 1100;
    Bytes body;
    for (int i = 0; i < kEntries; ++i) {
        body.insert(body.end(), {0x1a, 0x00});
    }
    Bytes frame = scene_test::framed(body);
    const auto objects = [](const scene_t &got) {
        int n = 0;
        for (const scene_object_t *o = got.first_object; o != nullptr; o = o->next) {
            ++n;
        }
        return n;
    };
    const BoundedRun clean = bounded_run(frame, -1, objects);
    ASSERT_TRUE(clean.returned_scene);
    ASSERT_EQ(clean.outcome, kEntries);
    // The working memory, scene_create and a host record per entry.
    EXPECT_EQ(clean.count, 1 + 1 + kEntries);
    for (long n = 0; n < clean.count; ++n) {
        SCOPED_TRACE(n);
        const BoundedRun run = bounded_run(frame, n, objects);
        EXPECT_EQ(run.live, 0);
        EXPECT_EQ(run.report.objects_in_message, static_cast<uint32_t>(kEntries));
        if (n == 0) {
            EXPECT_FALSE(run.returned_scene);
            EXPECT_EQ(run.report.status, SCENE_STATUS_OUT_OF_MEMORY);
        } else if (n == 1) {
            EXPECT_FALSE(run.returned_scene);
            EXPECT_EQ(run.report.status, SCENE_STATUS_HOST_REFUSED); // scene_create
        } else {
            ASSERT_TRUE(run.returned_scene);
            EXPECT_EQ(run.report.status, SCENE_STATUS_HOST_REFUSED); // one record
            EXPECT_EQ(run.report.objects_stored, static_cast<uint32_t>(kEntries - 1));
            EXPECT_EQ(run.outcome, kEntries - 1);
        }
    }
}

} // namespace
