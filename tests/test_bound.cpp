// scene_get_protobuf_size: the fixed allowances, the walk through the
// records' own links, and saturation where the sum outgrows 32 bits.
#include "encoder_scene.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using scene_test::TestScene;

TEST(Bound, NullSceneIsZeroAndEmptySceneIs92)
{
    EXPECT_EQ(scene_get_protobuf_size(nullptr), 0U);
    TestScene scene;
    // The largest time takes ten bytes as a varint, yet the bound stays at its fixed 92.
    scene->time = UINT64_MAX;
    scene->flags = SCENE_HAS_TIME;
    EXPECT_EQ(scene_get_protobuf_size(scene.get()), 92U);
}

TEST(Bound, OneObject)
{
    const uint64_t box = SCENE_OBJECT_HAS_BOX;
    const uint64_t v2 = SCENE_OBJECT_HAS_VELOCITY;
    const uint64_t v3 = SCENE_OBJECT_HAS_VELOCITY3D;
    const uint64_t pos = SCENE_OBJECT_HAS_POSITION;
    const uint64_t label = SCENE_OBJECT_HAS_LABEL;
    const uint64_t no_cost = SCENE_OBJECT_HAS_CONFIDENCE | SCENE_OBJECT_HAS_POLYGON |
                             SCENE_OBJECT_HAS_AREA | SCENE_OBJECT_HAS_COVARIANCE;
    struct Case {
        uint64_t flags;
        uint32_t polygon_length;
        uint32_t covariance_length;
        uint32_t bound;
    };
    // A plain object costs 92 + 240 = 332. Box, each velocity and position add 40 apiece, the
    // label 152, each vertex 48 and each covariance element 12. The combined row is 332 + 4 * 40 +
    // 152 + 3 * 48 + 4 * 12 = 836.
    const Case cases[] = {
        {0, 0, 0, 332},
        {box, 0, 0, 372},
        {v2, 0, 0, 372},
        {v3, 0, 0, 372},
        {v2 | v3, 0, 0, 412},
        {pos, 0, 0, 372},
        {label, 0, 0, 484},
        {box | v2 | v3 | pos | label, 3, 4, 836},
        {no_cost, 0, 0, 332},                  // these flags add nothing
        {0, 2, 0, 428},                        // vertices count without their flag
        {SCENE_OBJECT_HAS_POLYGON, 2, 0, 428}, // and the same with it
        {0, 0, 5, 392},
        {~uint64_t{0}, 1, 1, 332 + 40 + 40 + 40 + 40 + 152 + 48 + 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "flags 0x" << std::hex << c.flags << std::dec << " polygon "
                     << c.polygon_length << " covariance " << c.covariance_length);
        TestScene scene;
        scene_object_t &o = scene.add_object(1, c.flags);
        // The arrays are never read: the counts alone decide.
        o.polygon_length = c.polygon_length;
        o.covariance_length = c.covariance_length;
        EXPECT_EQ(scene_get_protobuf_size(scene.get()), c.bound);
    }
}

TEST(Bound, ObjectsTheEncoderWouldDropStillCount)
{
    TestScene scene(8);
    // With 8 fraction bits the three confidences stand for 0, 1.0 and just below 0. The bound does
    // not depend on them: two objects cost 240, and the labelled one 240 + 152 = 392.
    scene.add_object(1).confidence = 0;
    scene.add_object(2).confidence = 256;
    scene.add_object(3, SCENE_OBJECT_HAS_LABEL).confidence = -1;
    EXPECT_EQ(scene_get_protobuf_size(scene.get()), 92U + 240U + 240U + 392U);
}

TEST(Bound, OneEvent)
{
    struct Case {
        int32_t num_object_ids;
        uint64_t flags;
        uint32_t bound;
    };
    // One event costs 92 + 48 = 140 and each id adds 4, so 5 ids give 160 and 19 give 216. A
    // negative count adds nothing; taken as unsigned, it would give a huge bound. The flags do not
    // matter.
    const Case cases[] = {
        {0, 0, 140},
        {5, 0, 160},
        {-3, 0, 140},
        {INT32_MIN, 0, 140},
        {1, SCENE_EVENT_HAS_OBJECT_ID | SCENE_EVENT_HAS_OBJECT_IDS, 144},
        {19, 0, 216},
        {20, 0, 220},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.num_object_ids);
        TestScene scene;
        scene_event_t &e = scene.add_event(1, c.flags);
        e.num_object_ids = c.num_object_ids; // ids never read
        e.object_id = -1;
        EXPECT_EQ(scene_get_protobuf_size(scene.get()), c.bound);
    }
}

TEST(Bound, WalksTheLinksNotNumEvents)
{
    TestScene scene;
    scene.add_object(1);
    scene.add_event(0).num_object_ids = 2;
    scene.add_event(0);
    // That is the scene, the object, the event with two ids (48 + 2 * 4) and the event without
    // ids: 436 in all.
    const uint32_t expected = 92 + 240 + 56 + 48;
    for (const uint32_t num_events : {0U, 1U, 2U, 1000U}) {
        // Only the count changes while the linked events stay the same, so a bound that trusted
        // num_events would differ between rounds.
        scene->num_events = num_events;
        EXPECT_EQ(scene_get_protobuf_size(scene.get()), expected) << num_events;
    }
}

TEST(Bound, SaturatesInsteadOfWrapping)
{
    // Every allowance is a multiple of 4: 2^32 - 4 is the largest exact result.
    // One plain object and one event: 92 + 240 + 48 + 4 * n.
    constexpr int32_t kLargestExact = (UINT32_MAX - 3 - 380) / 4;
    struct Case {
        int32_t ids;
        uint32_t bound;
    };
    // kLargestExact is 1073741728: 380 + 4 * 1073741728 = 4294967292, which is 2^32 - 4. One more
    // id makes the sum exactly 2^32, which 32 bits would wrap to 0, a bound far too small for the
    // buffer.
    const Case event_cases[] = {
        {kLargestExact, UINT32_MAX - 3},
        {kLargestExact + 1, UINT32_MAX}, // exact sum 2^32
        {INT32_MAX, UINT32_MAX},
    };
    for (const Case &c : event_cases) {
        SCOPED_TRACE(c.ids);
        TestScene scene;
        scene.add_object(1);
        scene.add_event(0).num_object_ids = c.ids;
        EXPECT_EQ(scene_get_protobuf_size(scene.get()), c.bound);
    }

    // Two objects of 3 * 2^30 bytes each: a 32-bit sum would wrap to 2^31 + 572.
    TestScene two;
    // 2^26 vertices at 48 bytes each make the 3 * 2^30.
    two.add_object(1).polygon_length = 1U << 26;
    two.add_object(2).polygon_length = 1U << 26;
    EXPECT_EQ(scene_get_protobuf_size(two.get()), UINT32_MAX);

    // Many maximal objects and events: no 64-bit wrap either.
    TestScene many;
    // Each of these objects costs about 60 * 2^32 bytes, so a thousand come to roughly 2.6 *
    // 10^14. That is far above 32 bits and far below 2^64.
    for (int i = 0; i < 1000; ++i) {
        scene_object_t &o = many.add_object(1, ~uint64_t{0});
        o.polygon_length = UINT32_MAX;
        o.covariance_length = UINT32_MAX;
        many.add_event(0).num_object_ids = INT32_MAX;
    }
    EXPECT_EQ(scene_get_protobuf_size(many.get()), UINT32_MAX);
}

} // namespace
