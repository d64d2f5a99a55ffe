// The bounded decoder on a large frame while memory runs out: the heap
// refuses one request, or every request from some point on, at each point
// of a decode in turn. Whatever it gets, the decoder returns null or a
// scene whose report accounts for every object, event and array it left
// out; what it keeps is exactly what the frame says; nothing leaks.
#include "alloc_hook.hpp"
#include "encode_switches.hpp"
#include "generated_scene.hpp"
#include "scene_owners.hpp"
#include "scene_snapshot.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using scene_support::ScenePtr;
using scene_test::EventSnap;
using scene_test::ObjectSnap;
using scene_test::SceneSnap;
using scene_test::snapshot;

constexpr uint32_t kObjects = 240;
constexpr uint32_t kEvents = 120;
constexpr uint32_t kFracBits = scene_test::kGeneratedFracBits;

std::vector<uint8_t> large_frame()
{
    const ScenePtr scene = scene_test::generated_scene(5, kObjects, kEvents);
    const scene_support::EncodedFrame encoded = scene_support::encode_frame(scene.get());
    EXPECT_EQ(encoded.status, SCENE_STATUS_OK);
    std::vector<uint8_t> frame = encoded.bytes;
    return frame;
}

// The complete decode, and where each object (by id) and event (by
// object_id) stands in it: both are unique in the generated scene.
struct Reference {
    uint32_t frame_length = 0;
    SceneSnap scene;
    std::map<uint32_t, size_t> object_at;
    std::map<int32_t, size_t> event_at;
};

Reference reference_of(const std::vector<uint8_t> &frame)
{
    Reference r;
    const ScenePtr scene(
        scene_deserialize_protobuf_bounded(frame.data(), frame.size(), 0, kFracBits, nullptr));
    EXPECT_NE(scene, nullptr);
    if (scene == nullptr) {
        return r;
    }
    r.frame_length = static_cast<uint32_t>(frame.size());
    r.scene = snapshot(*scene);
    for (size_t i = 0; i < r.scene.objects.size(); ++i) {
        r.object_at[r.scene.objects[i].id] = i;
    }
    for (size_t i = 0; i < r.scene.events.size(); ++i) {
        r.event_at[r.scene.events[i].object_id] = i;
    }
    return r;
}

// Whether `kept` is `full` with the array left out: no array, its flag
// clear, and its length either kept or cleared.
template <typename T>
bool array_left_out(bool kept_array, uint64_t kept_flags, const std::vector<T> &kept_values,
                    uint32_t kept_length, uint32_t full_length, uint64_t flag)
{
    return !kept_array && (kept_flags & flag) == 0 && kept_values.empty() &&
           (kept_length == full_length || kept_length == 0);
}

// Checks one stored object against the complete decode; returns the arrays
// it lacks.
uint32_t check_object(const ObjectSnap &kept, const ObjectSnap &full)
{
    ObjectSnap expected = full;
    uint32_t dropped = 0;
    if (full.has_polygon_array && !kept.has_polygon_array) {
        EXPECT_TRUE(array_left_out(kept.has_polygon_array, kept.flags, kept.polygon,
                                   kept.polygon_length, full.polygon_length,
                                   SCENE_OBJECT_HAS_POLYGON))
            << kept;
        expected.flags &= ~SCENE_OBJECT_HAS_POLYGON;
        expected.has_polygon_array = false;
        expected.polygon.clear();
        expected.polygon_length = kept.polygon_length;
        ++dropped;
    }
    if (full.has_covariance_array && !kept.has_covariance_array) {
        EXPECT_TRUE(array_left_out(kept.has_covariance_array, kept.flags, kept.covariance,
                                   kept.covariance_length, full.covariance_length,
                                   SCENE_OBJECT_HAS_COVARIANCE))
            << kept;
        expected.flags &= ~SCENE_OBJECT_HAS_COVARIANCE;
        expected.has_covariance_array = false;
        expected.covariance.clear();
        expected.covariance_length = kept.covariance_length;
        ++dropped;
    }
    EXPECT_EQ(kept, expected);
    return dropped;
}

uint32_t check_event(const EventSnap &kept, const EventSnap &full)
{
    EventSnap expected = full;
    uint32_t dropped = 0;
    if (full.has_ids_array && !kept.has_ids_array) {
        EXPECT_EQ(kept.flags & SCENE_EVENT_HAS_OBJECT_IDS, 0U);
        EXPECT_TRUE(kept.object_ids.empty());
        EXPECT_TRUE(kept.num_object_ids == full.num_object_ids || kept.num_object_ids == 0);
        expected.flags &= ~SCENE_EVENT_HAS_OBJECT_IDS;
        expected.has_ids_array = false;
        expected.object_ids.clear();
        expected.num_object_ids = kept.num_object_ids;
        ++dropped;
    }
    EXPECT_EQ(kept, expected);
    return dropped;
}

// Checks what one decode under pressure gave, while the heap is left alone
// (the snapshots allocate).
void check_result(const scene_t *scene, const scene_decode_report_t &report, const Reference &ref,
                  bool injected)
{
    const alloc_hook::Pause pause;
    EXPECT_EQ(report.frame_length, ref.frame_length);

    if (scene == nullptr) {
        EXPECT_TRUE(injected);
        EXPECT_TRUE(report.status == SCENE_STATUS_OUT_OF_MEMORY ||
                    report.status == SCENE_STATUS_HOST_REFUSED)
            << report.status;
    } else {
        EXPECT_EQ(report.objects_in_message, kObjects);
        EXPECT_EQ(report.events_in_message, kEvents);
        const SceneSnap kept = snapshot(*scene);
        EXPECT_EQ(kept.objects.size(), report.objects_stored);
        EXPECT_EQ(kept.events.size(), report.events_stored);
        EXPECT_EQ(kept.num_events, report.events_stored);
        EXPECT_EQ(kept.time, ref.scene.time);
        EXPECT_EQ(kept.flags, ref.scene.flags);

        // Every kept record is the frame's, in the frame's order, minus the
        // arrays the report counts as dropped.
        uint32_t dropped = 0;
        size_t next = 0; // records before this one in the frame are behind us
        for (const ObjectSnap &o : kept.objects) {
            const auto at = ref.object_at.find(o.id);
            if (at == ref.object_at.end() || at->second < next) {
                ADD_FAILURE() << "object not in the frame or out of order: " << o;
                continue;
            }
            next = at->second + 1;
            dropped += check_object(o, ref.scene.objects[at->second]);
        }
        next = 0;
        for (const EventSnap &e : kept.events) {
            const auto at = ref.event_at.find(e.object_id);
            if (at == ref.event_at.end() || at->second < next) {
                ADD_FAILURE() << "event not in the frame or out of order: " << e.object_id;
                continue;
            }
            next = at->second + 1;
            dropped += check_event(e, ref.scene.events[at->second]);
        }
        EXPECT_EQ(report.arrays_dropped, dropped);
        const bool complete = report.objects_stored == kObjects &&
                              report.events_stored == kEvents && report.arrays_dropped == 0;
        if (complete) {
            EXPECT_EQ(report.status, SCENE_STATUS_OK);
            EXPECT_EQ(kept, ref.scene);
        } else {
            EXPECT_TRUE(injected);
            EXPECT_TRUE(report.status == SCENE_STATUS_OUT_OF_MEMORY ||
                        report.status == SCENE_STATUS_HOST_REFUSED)
                << report.status;
        }
    }
}

// One decode with the heap failing as `mode` says, checked in full.
// Returns whether a failure was injected (false: the decode ran past N).
bool decode_under_pressure(const std::vector<uint8_t> &frame, const Reference &ref, long n,
                           bool from_n_on)
{
    SCOPED_TRACE((from_n_on ? "every allocation from " : "only allocation ") + std::to_string(n));
    alloc_hook::Scope scope(from_n_on ? -1 : n);
    if (from_n_on) {
        alloc_hook::fail_from(n);
    }
    scene_decode_report_t report;
    std::memset(&report, 0xa5, sizeof(report));
    scene_t *raw =
        scene_deserialize_protobuf_bounded(frame.data(), frame.size(), 0, kFracBits, &report);
    ScenePtr scene(raw);
    const bool injected = scope.injected();
    check_result(scene.get(), report, ref, injected);
    scene.reset();
    EXPECT_EQ(scope.live(), 0) << "allocations left behind";
    return injected;
}

TEST(DecoderPressure, LargeFrameAccountsForEverythingLeftOut)
{
    const std::vector<uint8_t> frame = large_frame();
    ASSERT_GT(frame.size(), 20000U);
    const Reference ref = reference_of(frame);
    ASSERT_EQ(ref.scene.objects.size(), kObjects);
    ASSERT_EQ(ref.scene.events.size(), kEvents);

    long allocations = 0;
    {
        alloc_hook::Scope scope(-1);
        const ScenePtr scene(
            scene_deserialize_protobuf_bounded(frame.data(), frame.size(), 0, kFracBits, nullptr));
        ASSERT_NE(scene, nullptr);
        allocations = scope.count();
    }
    // The host's records and arrays alone take three allocations an object.
    ASSERT_GT(allocations, static_cast<long>(3 * kObjects));

    for (const bool from_n_on : {false, true}) {
        long n = 0;
        for (; n <= allocations; ++n) {
            if (!decode_under_pressure(frame, ref, n, from_n_on)) {
                break;
            }
            if (::testing::Test::HasFailure()) {
                return; // the first failing point says enough
            }
        }
        EXPECT_EQ(n, allocations) << "a decode needs the same allocations every time";
    }
}

} // namespace
