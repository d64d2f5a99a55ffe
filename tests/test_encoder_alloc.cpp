// scene_serialize_protobuf under allocation failure, and how many
// allocations one call makes (none). Links the allocation-failure
// support, so it does not run in sanitizer builds.
#include "alloc_hook.hpp"
#include "big_views.hpp"
#include "encode_switches.hpp"
#include "encoder_scene.hpp"
#include "scene_owners.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using scene_test::TestScene;

// Output buffers start out filled with this byte, so a refusal that wrote something first shows up
// when the buffer is compared with a freshly filled one.
constexpr uint8_t kUntouched = 0xAA;

using scene_support::Switches;

// Three objects, the second below the confidence threshold (dropped unless
// all_objects), and three events, one of them with a negative id count.
void build_typical(TestScene &scene)
{
    // Only the time is overwritten here; the objects and events are appended. Running this again
    // on the same scene adds three more of each with the same ids, which
    // NoAllocationWhateverTheCounts uses to build its larger scene.
    scene->time = 99;
    const uint64_t full = SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON |
                          SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_CONFIDENCE |
                          SCENE_OBJECT_HAS_POSITION | SCENE_OBJECT_HAS_LABEL |
                          SCENE_OBJECT_HAS_COVARIANCE;
    scene_object_t &a = scene.add_object(1, full);
    a.confidence = 300;
    scene.set_polygon(a, {{1, 2}, {3, 4}, {5, 6}});
    scene.set_covariance(a, {1, 2, 3, 4});
    scene_object_t &b = scene.add_object(2, full);
    b.confidence = 10;
    scene.set_polygon(b, {{1, 1}});
    scene.set_covariance(b, {7});
    scene_object_t &c = scene.add_object(3, SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON |
                                                SCENE_OBJECT_HAS_AREA);
    // The flags of this object leave out SCENE_OBJECT_HAS_CONFIDENCE, yet the field is set, so
    // that the second object stays the only one meant to fall below the threshold.
    c.confidence = 256;
    scene.set_polygon(c, {{9, 9}, {8, 8}});
    scene.set_ids(scene.add_event(1, SCENE_EVENT_HAS_OBJECT_ID), {1, 2, 3});
    // Only the count is set, with no ids given. Tests that encode this scene unchanged still
    // expect success, so a negative count must not be taken for an array length.
    scene.add_event(2).num_object_ids = -4;
    scene.add_event(0);
}

int call(TestScene &scene, const Switches &sw, uint8_t *buffer, uint32_t *out_size,
         const char *options)
{
    return scene_support::serialize(scene.get(), buffer, sw, out_size, options);
}

// Allocations of one successful call, counted from the call's start.
long allocations(TestScene &scene, const Switches &sw, const char *options = nullptr)
{
    // Made before the scope opens, which keeps the test's own vector out of the count.
    std::vector<uint8_t> buffer(scene_get_protobuf_size(scene.get()));
    uint32_t out_size = 0;
    // With -1 the scope only counts. With n of 0 or more, n allocations succeed and the next one
    // fails.
    alloc_hook::Scope scope(-1);
    const int rc = call(scene, sw, buffer.data(), &out_size, options);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(scope.live(), 0);
    return scope.count();
}

// Both entry points: the reason-returning one must report the failure as
// OUT_OF_MEMORY and leave exactly what the other leaves.
scene_status_t call_status(TestScene &scene, const Switches &sw, uint8_t *buffer,
                           uint32_t *out_size, const char *options)
{
    return scene_support::serialize_status(scene.get(), buffer, sw, out_size, options);
}

// Makes the encoder fail at its first allocation, then at its second, and so on until a call gets
// through untouched. This is done for both entry points with three switch sets, six combinations
// in all.
TEST(EncoderAlloc, EveryFailurePointReleasesEverything)
{
    const Switches switch_sets[] = {
        {true, true, true, true},
        {true, true, true, false},
        {false, false, false, true},
    };
    for (const bool with_status : {false, true})
        for (const Switches &sw : switch_sets) {
            SCOPED_TRACE(with_status ? "scene_serialize_protobuf_status"
                                     : "scene_serialize_protobuf");
            SCOPED_TRACE(testing::Message()
                         << "boxes " << sw.with_boxes << " polygons " << sw.with_polygons
                         << " velocity " << sw.with_velocity << " all " << sw.all_objects);
            TestScene scene;
            build_typical(scene);
            const uint32_t bound = scene_get_protobuf_size(scene.get());
            // Measured with the plain entry point even when with_status is set, so the final
            // comparison also requires both entry points to allocate equally often.
            const long expected_calls = allocations(scene, sw, "real_time=5");
            long failures = 0;
            // If a call made three allocations, n = 0, 1 and 2 would each hit one and n = 3 would
            // run through, leaving failures at 3. A call that makes none ends the loop at n = 0
            // with failures at 0.
            for (long n = 0;; ++n) {
                // Stops the test if a failure is still injected after 1000 rounds, where the loop
                // would otherwise have no end.
                ASSERT_LT(n, 1000) << "the call never succeeded";
                std::vector<uint8_t> buffer(bound, kUntouched);
                // A nonzero start value, so that the 0 expected after a refusal must have been
                // stored by the call.
                uint32_t out_size = 0xDEADBEEF;
                int rc = 0;
                long live = 0;
                // The results live outside the inner block because the scope has to close before
                // the checks run: traces, vectors and failure messages allocate too and must not
                // meet the injected failure.
                bool injected = false;
                scene_status_t status = SCENE_STATUS_OK;
                {
                    alloc_hook::Scope scope(n);
                    if (with_status) {
                        status = call_status(scene, sw, buffer.data(), &out_size, "real_time=5");
                        // Maps the status to the plain entry point's 0 or -1, so that one set of
                        // checks serves both.
                        rc = status == SCENE_STATUS_OK ? 0 : -1;
                    } else {
                        rc = call(scene, sw, buffer.data(), &out_size, "real_time=5");
                    }
                    injected = scope.injected();
                    live = scope.live();
                }
                // No failure was reached, so n is at least the number of allocations the call
                // makes. This is the successful round, and larger values of n would only repeat
                // it.
                if (!injected) {
                    EXPECT_EQ(rc, 0);
                    EXPECT_EQ(live, 0);
                    break;
                }
                ++failures;
                SCOPED_TRACE(n);
                EXPECT_EQ(rc, -1);
                if (with_status) {
                    EXPECT_EQ(status, SCENE_STATUS_OUT_OF_MEMORY);
                }
                EXPECT_EQ(out_size, 0U);
                EXPECT_EQ(live, 0);
                std::vector<uint8_t> untouched(bound, kUntouched);
                EXPECT_EQ(buffer, untouched);
            }
            EXPECT_EQ(failures, expected_calls); // every allocation was a failure point
        }
}

TEST(EncoderAlloc, NoAllocationWhateverTheCounts)
{
    // The frame is written straight from the host records: no call of any
    // entry point allocates, whatever the numbers of objects, vertices,
    // elements, labels, events and ids, and whether it writes or sizes.
    const Switches switch_sets[] = {
        {true, true, true, true},
        {true, true, true, false},
        {false, false, false, true},
    };
    TestScene typical;
    build_typical(typical);
    TestScene bigger;
    for (int copy = 0; copy < 10; ++copy) {
        build_typical(bigger);
    }
    scene_object_t &wide =
        bigger.add_object(9, SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON |
                                 SCENE_OBJECT_HAS_COVARIANCE | SCENE_OBJECT_HAS_LABEL);
    wide.confidence = 256;
    bigger.set_polygon(wide, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}});
    bigger.set_covariance(wide, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The last two ids lie outside 0 .. 2^28 - 1: as varints, -1 takes ten bytes and 2^29 takes
    // five, while the small ids take one each.
    bigger.set_ids(bigger.add_event(1), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, 1 << 29});
    TestScene empty;
    TestScene events_only;
    events_only.set_ids(events_only.add_event(1), {4, 5});
    events_only.add_event(0);
    for (TestScene *scene : {&typical, &bigger, &empty, &events_only}) {
        for (const Switches &sw : switch_sets) {
            SCOPED_TRACE(testing::Message()
                         << "polygons " << sw.with_polygons << " all " << sw.all_objects);
            EXPECT_EQ(allocations(*scene, sw), 0);
            // Empty segments and a repeated key are valid options text: allocations() also expects
            // the call to return 0.
            EXPECT_EQ(allocations(*scene, sw, ";real_time=17;;real_time=3;"), 0);

            const scene_encode_options_t options = scene_support::encode_options(sw, true, 3);
            std::vector<uint8_t> buffer(scene_get_protobuf_size(scene->get()));
            uint32_t size = 0;
            uint32_t out_size = 0;
            alloc_hook::Scope scope(-1);
            EXPECT_EQ(scene_frame_size(scene->get(), &options, &size), SCENE_STATUS_OK);
            EXPECT_EQ(scene_encode(scene->get(), &options, buffer.data(), buffer.size(), &out_size),
                      SCENE_STATUS_OK);
            // No buffer and no room. This refusal differs from those in the other tests, which
            // expect out_size to be 0: here it must hold the frame's full size, as the last check
            // requires.
            EXPECT_EQ(scene_encode(scene->get(), &options, nullptr, 0, &out_size),
                      SCENE_STATUS_BUFFER_TOO_SMALL);
            EXPECT_EQ(scope.count(), 0);
            EXPECT_EQ(out_size, size);
        }
    }
}

TEST(EncoderAlloc, RefusalsAllocateNothing)
{
    TestScene scene;
    build_typical(scene);
    scene.add_object(4); // neither box nor polygon
    std::vector<uint8_t> buffer(scene_get_protobuf_size(scene.get()));
    uint32_t out_size = 0;
    alloc_hook::Scope scope(-1);
    // Each call has its own reason to fail. Here the first switch is off and the number in the
    // options has a trailing letter; the next call passes no options and turns that switch on, so
    // that object 4 is refused.
    EXPECT_EQ(call(scene, {false, false, false, true}, buffer.data(), &out_size, "real_time=1x"),
              -1);
    EXPECT_EQ(call(scene, {true, false, false, true}, buffer.data(), &out_size, nullptr), -1);
    EXPECT_EQ(scope.count(), 0);
}

TEST(EncoderAlloc, ShortEventListReleasesEverything)
{
    TestScene scene;
    build_typical(scene);
    // Raises the count but not the list, so a walk that trusts the count runs out of events after
    // the third.
    scene->num_events = 5; // the list holds 3
    std::vector<uint8_t> buffer(scene_get_protobuf_size(scene.get()), kUntouched);
    uint32_t out_size = 0xDEADBEEF;
    alloc_hook::Scope scope(-1);
    EXPECT_EQ(call(scene, {true, true, true, true}, buffer.data(), &out_size, nullptr), -1);
    EXPECT_EQ(out_size, 0U);
    EXPECT_EQ(scope.count(), 0); // the counting walk finds the short list before any allocation
    EXPECT_EQ(scope.live(), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), kUntouched));
}

TEST(EncoderAlloc, OversizedFrameReleasesEverything)
{
    TestScene scene;
    scene_event_t &ev = scene.add_event(1, SCENE_EVENT_HAS_OBJECT_ID);
    ev.object_id = -1;
    // A negative id is sign-extended to 64 bits and takes ten bytes as a varint, so these 20 ids
    // alone need 200 bytes. That puts the frame past the size scene_get_protobuf_size gave for the
    // buffer.
    scene.set_ids(ev, std::vector<int32_t>(20, -1));
    std::vector<uint8_t> buffer(scene_get_protobuf_size(scene.get()), kUntouched);
    uint32_t out_size = 0xDEADBEEF;
    alloc_hook::Scope scope(-1);
    EXPECT_EQ(call(scene, {false, false, false, true}, buffer.data(), &out_size, nullptr), -1);
    EXPECT_EQ(out_size, 0U);
    EXPECT_EQ(scope.count(), 0); // measured and refused before any allocation
    EXPECT_EQ(scope.live(), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), kUntouched));
}

// Frames beyond the saturated bound or the limit are measured from the
// counts and refused before a single allocation, however large their arrays.
TEST(EncoderAlloc, OversizedArraysAreRefusedBeforeAnyAllocation)
{
    struct Case {
        const char *what;
        uint32_t objects;
        // Elements per object, not in total.
        uint32_t elements;
        scene_status_t status;
    };
    // An element takes four bytes. Two times 2^29 elements make 2^32 bytes and 2^30 + 5 make 2^32
    // + 20, both past what a 32-bit bound can hold. A single 2^29 makes 2^31 bytes, which fits the
    // bound, but the fields around it push the frame over the limit of 2^31 + 3.
    const Case cases[] = {
        {"two covariances of 2^29", 2, uint32_t{1} << 29, SCENE_STATUS_BEYOND_BOUND},
        {"one covariance of 2^30 + 5", 1, (uint32_t{1} << 30) + 5, SCENE_STATUS_BEYOND_BOUND},
        {"one covariance of 2^29", 1, uint32_t{1} << 29, SCENE_STATUS_BEYOND_LIMIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Widened before multiplying: in 32 bits, (2^30 + 5) * 4 would wrap to 20. Declared ahead
        // of the scene, the view also outlives the objects that point into it.
        scene_test::ZeroView elements(size_t{c.elements} * 4);
        scene_test::GuardedBuffer buffer(UINT32_MAX);
        if (!elements.ok() || !buffer.ok()) {
            GTEST_SKIP() << "cannot map the views";
        }
        TestScene scene;
        for (uint32_t i = 0; i < c.objects; ++i) {
            scene_object_t &o = scene.add_object(i, SCENE_OBJECT_HAS_COVARIANCE);
            // All objects of a case share one view, so two huge arrays need only one mapping.
            o.covariance = elements.as<int32_t>();
            o.covariance_length = c.elements;
        }
        uint32_t out_size = 0xDEADBEEF;
        alloc_hook::Scope scope(-1);
        EXPECT_EQ(scene_serialize_protobuf_status(scene.get(), buffer.data(), false, false, false,
                                                  true, &out_size, nullptr),
                  c.status);
        EXPECT_EQ(scope.count(), 0);
        EXPECT_EQ(out_size, 0U);
        EXPECT_TRUE(buffer.untouched());
    }
}

// A scene decoded while the heap ran dry keeps an event's id count with a
// null id array. Encoding it again is refused before anything is written,
// by every entry point, instead of reading through the null pointer.
TEST(EncoderAlloc, ReencodingAPartiallyDecodedSceneIsRefused)
{
    TestScene source;
    source.set_ids(source.add_event(1, SCENE_EVENT_HAS_OBJECT_ID), {5, 6, 7});
    source.add_event(2);
    const scene_support::EncodedFrame encoded = scene_support::encode_frame(source.get());
    ASSERT_EQ(encoded.status, SCENE_STATUS_OK);
    // Refers into encoded, which must therefore stay alive for as long as the loop decodes from
    // it.
    const std::vector<uint8_t> &frame = encoded.bytes;

    bool refused_once = false;
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 100) << "the decode never succeeded";
        // Declared outside the scope, so the decoded scene survives it and is released once
        // failures are no longer injected.
        scene_support::ScenePtr decoded;
        bool injected = false;
        {
            alloc_hook::Scope scope(n);
            decoded.reset(scene_deserialize_protobuf(frame.data(), 8));
            injected = scope.injected();
        }
        if (!injected) {
            break;
        }
        if (decoded == nullptr) {
            continue; // the message or the scene itself could not be made
        }
        bool ids_lost = false;
        for (scene_event_t *e = decoded->first_event; e != nullptr; e = e->next) {
            // A null array counts as lost only with a positive count; an event without ids, like
            // the second one here, may have a null array too.
            ids_lost |= e->num_object_ids > 0 && e->object_ids == nullptr;
        }
        if (!ids_lost) {
            continue;
        }
        // Without this flag the test would pass even if no round had produced the scene it is
        // about.
        refused_once = true;
        SCOPED_TRACE(n);
        const uint32_t bound = scene_get_protobuf_size(decoded.get());
        std::vector<uint8_t> buffer(bound, kUntouched);
        uint32_t out_size = 0xDEADBEEF;
        EXPECT_EQ(scene_serialize_protobuf_status(decoded.get(), buffer.data(), true, true, true,
                                                  true, &out_size, nullptr),
                  SCENE_STATUS_MISSING_OBJECT_IDS);
        EXPECT_EQ(out_size, 0U);
        // Set back to the marker, because the refusal before it has just stored 0.
        out_size = 0xDEADBEEF;
        EXPECT_EQ(scene_serialize_protobuf(decoded.get(), buffer.data(), false, false, false, true,
                                           &out_size, nullptr),
                  -1);
        EXPECT_EQ(out_size, 0U);
        const scene_encode_options_t options{false, false, false, true, false, 0};
        EXPECT_EQ(scene_encode(decoded.get(), &options, buffer.data(), bound, &out_size),
                  SCENE_STATUS_MISSING_OBJECT_IDS);
        EXPECT_EQ(out_size, 0U);
        // The three calls share this buffer, so one comparison covers them all.
        EXPECT_EQ(buffer, std::vector<uint8_t>(bound, kUntouched));
    }
    EXPECT_TRUE(refused_once) << "no injected failure left an event without its ids";
}

} // namespace
