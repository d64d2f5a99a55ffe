// scene_encode and scene_frame_size: the same bytes and refusals as
// scene_serialize_protobuf, the capacity respected to the byte (buffers end
// at a guard page), the exact size in one failed call, and the event whose
// id array is missing refused by every entry point.
#include "big_views.hpp"
#include "encode_switches.hpp"
#include "encoder_scene.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using scene_support::Switches;
using scene_test::TestScene;

// Buffers are filled with this before a call and compared in full afterwards, so a write in a
// refused call shows even if it lies past the capacity.
constexpr uint8_t kUntouched = 0xAA;
// Presets each size before a call, which tells "set to 0" from "left alone". The refusal test
// needs both outcomes.
constexpr uint32_t kSentinel = 0xDEADBEEF;

scene_encode_options_t options_of(const Switches &sw, bool has_real_time = false,
                                  uint64_t real_time = 0)
{
    // The values go in by position, so their order must follow the fields of
    // scene_encode_options_t. The leading ones are all flags, and swapping two of them would still
    // compile.
    return {sw.with_boxes,  sw.with_polygons, sw.with_velocity,
            sw.all_objects, has_real_time,    real_time};
}

// A scene with every part, a dropped object, wide and negative ids.
void build_full(TestScene &scene)
{
    scene->time = 123456789;
    const uint64_t full =
        SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON | SCENE_OBJECT_HAS_VELOCITY |
        SCENE_OBJECT_HAS_VELOCITY3D | SCENE_OBJECT_HAS_CONFIDENCE | SCENE_OBJECT_HAS_POSITION |
        SCENE_OBJECT_HAS_LABEL | SCENE_OBJECT_HAS_AREA | SCENE_OBJECT_HAS_COVARIANCE;
    // Everything about a is set before b is added, so nothing here relies on the reference staying
    // valid across a second add_object.
    scene_object_t &a = scene.add_object(7, full);
    a.confidence = 300;
    a.box_x = -5;
    // Together with the height, 5 + -5 gives the zero edge. Changing only one of the two numbers
    // loses that case.
    a.box_y = 5;
    a.box_width = 10;
    a.box_height = -5; // top edge 0: not sent
    a.velocity_x = -1;
    a.velocity3d_z = 9;
    a.position_y = 1 << 20;
    a.label_id = 300;
    a.area = -77;
    scene.set_polygon(a, {{1, 2}, {0, 0}, {-3, 4}});
    scene.set_covariance(a, {1, 0, -7, INT32_MIN});
    // b has a box and a polygon because an object that goes out without them is refused when those
    // switches are on. Without these flags, the sets with all_objects could not succeed.
    scene_object_t &b = scene.add_object(8, SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON |
                                                SCENE_OBJECT_HAS_VELOCITY3D);
    b.confidence = 10; // below 1.0: dropped unless all objects go out
    b.velocity3d_x = 4;
    scene.set_polygon(b, {{1, 1}});
    scene_event_t &e = scene.add_event(2, SCENE_EVENT_HAS_OBJECT_ID);
    e.object_id = -3;
    // 1 << 28 is the smallest value whose plain varint needs five bytes, since four bytes carry 4
    // * 7 = 28 bits. INT32_MAX is the largest id that fits the type.
    scene.set_ids(e, {0, 1, -1, 1 << 28, INT32_MAX});
    // A negative count with no array still encodes. A count of 4 with a null array is refused, as
    // the last refusal case shows.
    scene.add_event(-9).num_object_ids = -4;
}

std::vector<uint8_t> serialized(TestScene &scene, const Switches &sw, const char *options)
{
    // Only the bytes come back and the status is dropped, so the comparison test first asserts
    // that they are not empty.
    return scene_support::encode_frame(scene.get(), sw, options).bytes;
}

TEST(EncodeCapacity, SameBytesAsTheSerializer)
{
    // The second set is the one that leaves b out, as its confidence of 10 is too low without
    // all_objects. The others send both objects with different parts switched off.
    const Switches switch_sets[] = {{true, true, true, true},
                                    {true, true, true, false},
                                    {false, false, false, true},
                                    {true, false, true, true}};
    for (const Switches &sw : switch_sets) {
        for (const bool has_real_time : {false, true}) {
            SCOPED_TRACE(testing::Message() << sw.with_boxes << sw.with_polygons << sw.with_velocity
                                            << sw.all_objects << has_real_time);
            TestScene scene;
            build_full(scene);
            // The serializer gets this as decimal text, scene_encode as a number. At
            // 18446744073709551614 it lies above INT64_MAX, so passing through a signed 64-bit
            // type on either path would change or reject it.
            const uint64_t real_time = UINT64_MAX - 1;
            const std::string option = "real_time=" + std::to_string(real_time);
            const std::vector<uint8_t> want =
                serialized(scene, sw, has_real_time ? option.c_str() : nullptr);
            ASSERT_FALSE(want.empty());

            const scene_encode_options_t options = options_of(sw, has_real_time, real_time);
            uint32_t size = kSentinel;
            ASSERT_EQ(scene_frame_size(scene.get(), &options, &size), SCENE_STATUS_OK);
            EXPECT_EQ(size, want.size());

            // Exactly the frame's size, ending at a guard page.
            scene_test::GuardedBuffer buffer(want.size());
            ASSERT_TRUE(buffer.ok());
            uint32_t out_size = kSentinel;
            // The capacity has no slack: touching one byte past the frame faults at once instead
            // of landing in spare heap memory.
            ASSERT_EQ(scene_encode(scene.get(), &options, buffer.data(), want.size(), &out_size),
                      SCENE_STATUS_OK);
            EXPECT_EQ(out_size, want.size());
            EXPECT_EQ(std::vector<uint8_t>(buffer.data(), buffer.data() + want.size()), want);
        }
    }
}

TEST(EncodeCapacity, TooSmallLeavesTheBufferAndTellsTheSize)
{
    TestScene scene;
    build_full(scene);
    const Switches sw{true, true, true, true};
    const std::vector<uint8_t> want = serialized(scene, sw, nullptr);
    const scene_encode_options_t options = options_of(sw);
    // Every element is spelled as size_t because the braced list must deduce a single type. A
    // capacity of 4 has room for the length prefix alone, and the last is one byte short.
    for (size_t capacity : {size_t{0}, size_t{1}, size_t{4}, want.size() / 2, want.size() - 1}) {
        SCOPED_TRACE(capacity);
        // The 16 extra bytes lie beyond the stated capacity and catch an overrun. They also keep
        // the pointer non-null at capacity 0, a different case from the null query below.
        std::vector<uint8_t> buffer(capacity + 16, kUntouched);
        uint32_t out_size = kSentinel;
        EXPECT_EQ(scene_encode(scene.get(), &options, buffer.data(), capacity, &out_size),
                  SCENE_STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(out_size, want.size());
        EXPECT_EQ(buffer, std::vector<uint8_t>(capacity + 16, kUntouched));
    }
    // The size query: no buffer at all.
    uint32_t out_size = kSentinel;
    // A null buffer is accepted only because the capacity is 0. With a capacity of 16 the same
    // pointer gives SCENE_STATUS_NULL_ARGUMENT, as the null test checks.
    EXPECT_EQ(scene_encode(scene.get(), &options, nullptr, 0, &out_size),
              SCENE_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(out_size, want.size());
    // More room than needed: the frame, and nothing after it.
    std::vector<uint8_t> roomy(want.size() + 100, kUntouched);
    ASSERT_EQ(scene_encode(scene.get(), &options, roomy.data(), roomy.size(), &out_size),
              SCENE_STATUS_OK);
    EXPECT_EQ(std::vector<uint8_t>(roomy.begin(), roomy.begin() + out_size), want);
    EXPECT_EQ(roomy[out_size], kUntouched);
}

// A frame whose ids outgrow the bound's allowance is refused by the
// serializer; scene_encode and scene_frame_size refuse it alike, whatever
// the capacity.
TEST(EncodeCapacity, RefusalsComeBeforeTheCapacity)
{
    struct Case {
        const char *what;
        // A plain function pointer, so the lambdas in the table cannot capture anything. Each one
        // builds its scene solely through its argument.
        void (*build)(TestScene &);
        Switches sw;
        scene_status_t status;
    };
    // Each scene lacks one thing only. The polygon case sets HAS_BOX to get past the box check,
    // and the short list claims two events while none was added.
    const Case cases[] = {
        {"missing box",
         [](TestScene &s) { s.add_object(1); },
         {true, false, false, true},
         SCENE_STATUS_MISSING_BOX},
        {"missing polygon",
         [](TestScene &s) { s.add_object(1, SCENE_OBJECT_HAS_BOX); },
         {true, true, false, true},
         SCENE_STATUS_MISSING_POLYGON},
        {"short event list",
         [](TestScene &s) { s->num_events = 2; },
         {false, false, false, true},
         SCENE_STATUS_SHORT_EVENT_LIST},
        {"ids beyond the bound",
         [](TestScene &s) {
             scene_event_t &e = s.add_event(1, SCENE_EVENT_HAS_OBJECT_ID);
             e.object_id = -1;
             s.set_ids(e, std::vector<int32_t>(20, -1));
         },
         {false, false, false, true},
         SCENE_STATUS_BEYOND_BOUND},
        {"ids without their array",
         [](TestScene &s) {
             // The first event is complete, so the refusal has to come from the second one, after
             // a valid id array has been met.
             s.set_ids(s.add_event(1), {1, 2, 3});
             s.add_event(2).num_object_ids = 4; // object_ids stays null
         },
         {false, false, false, true},
         SCENE_STATUS_MISSING_OBJECT_IDS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestScene scene;
        c.build(scene);
        const uint32_t bound = scene_get_protobuf_size(scene.get());

        // The serializer is given no capacity, so the buffer must hold at least the bound. The 64
        // bytes on top leave a margin that the final comparison also covers.
        std::vector<uint8_t> buffer(bound + 64, kUntouched);
        uint32_t out_size = kSentinel;
        EXPECT_EQ(
            scene_support::serialize_status(scene.get(), buffer.data(), c.sw, &out_size, nullptr),
            c.status);
        EXPECT_EQ(scene_support::serialize(scene.get(), buffer.data(), c.sw, &out_size, nullptr),
                  -1);
        // The serializer leaves out_size alone for a missing box or polygon and sets it to 0 for
        // the other refusals. scene_encode and scene_frame_size set 0 in every case here.
        const bool keeps =
            c.status == SCENE_STATUS_MISSING_BOX || c.status == SCENE_STATUS_MISSING_POLYGON;
        EXPECT_EQ(out_size, keeps ? kSentinel : 0U);

        const scene_encode_options_t options = options_of(c.sw);
        // Capacity 0 goes with a null buffer, which for a valid scene is the size query. Here the
        // scene's own status must win over SCENE_STATUS_BUFFER_TOO_SMALL.
        for (size_t capacity : {size_t{0}, size_t{bound}, buffer.size()}) {
            SCOPED_TRACE(capacity);
            out_size = kSentinel;
            EXPECT_EQ(scene_encode(scene.get(), &options, capacity == 0 ? nullptr : buffer.data(),
                                   capacity, &out_size),
                      c.status);
            EXPECT_EQ(out_size, 0U);
        }
        uint32_t size = kSentinel;
        EXPECT_EQ(scene_frame_size(scene.get(), &options, &size), c.status);
        EXPECT_EQ(size, 0U);
        // One comparison covers the serializer calls and all the scene_encode calls above, since
        // the buffer is never refilled in between.
        EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), kUntouched));
    }
}

TEST(EncodeCapacity, NullArguments)
{
    TestScene scene;
    const scene_encode_options_t options = options_of({});
    uint8_t byte = kUntouched;
    uint32_t out_size = kSentinel;
    EXPECT_EQ(scene_encode(nullptr, &options, &byte, 1, &out_size), SCENE_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(out_size, 0U);
    out_size = kSentinel;
    EXPECT_EQ(scene_encode(scene.get(), nullptr, &byte, 1, &out_size), SCENE_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(out_size, 0U);
    out_size = kSentinel;
    EXPECT_EQ(scene_encode(scene.get(), &options, nullptr, 16, &out_size),
              SCENE_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(out_size, 0U);
    EXPECT_EQ(byte, kUntouched);
    // out_size is optional.
    std::vector<uint8_t> frame(16);
    EXPECT_EQ(scene_encode(scene.get(), &options, frame.data(), frame.size(), nullptr),
              SCENE_STATUS_OK);
    // The length prefix counts itself: four bytes of length plus 08 00 make six. 08 is the tag of
    // field 1 as a varint, (1 << 3) | 0, and 00 its value.
    EXPECT_EQ(frame[3], 6); // 00 00 00 06 08 00

    uint32_t size = kSentinel;
    EXPECT_EQ(scene_frame_size(nullptr, &options, &size), SCENE_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(size, 0U);
    size = kSentinel;
    EXPECT_EQ(scene_frame_size(scene.get(), nullptr, &size), SCENE_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(size, 0U);
    // Here the size is the only result, so a null pointer for it is refused, unlike the optional
    // out_size of scene_encode.
    EXPECT_EQ(scene_frame_size(scene.get(), &options, nullptr), SCENE_STATUS_NULL_ARGUMENT);
}

// Sizes across the varint boundaries of the object's length prefix (1, 2
// and 3 bytes) and of the polygon's: the exact size is the frame's.
TEST(EncodeCapacity, ExactSizeAcrossLengthBoundaries)
{
    const Switches sw{false, true, false, true};
    const scene_encode_options_t options = options_of(sw);
    // One varint byte holds lengths up to 127 and two up to 16383. The counts cluster around both
    // limits; the object's length includes its polygon, so its prefix grows no later than the
    // polygon's.
    for (uint32_t vertices : {9U, 10U, 11U, 1364U, 1365U, 1366U, 1400U}) {
        SCOPED_TRACE(vertices);
        TestScene scene;
        scene_object_t &o = scene.add_object(1, SCENE_OBJECT_HAS_POLYGON);
        // Identical vertices with nonzero coordinates cost the same number of bytes each, so the
        // size grows evenly with the count.
        scene.set_polygon(o, std::vector<scene_vertex_t>(vertices, scene_vertex_t{3, -3}));
        const std::vector<uint8_t> want = serialized(scene, sw, nullptr);
        uint32_t size = 0;
        ASSERT_EQ(scene_frame_size(scene.get(), &options, &size), SCENE_STATUS_OK);
        EXPECT_EQ(size, want.size());
        // The buffer is sized from scene_frame_size rather than from the expected frame, so this
        // also checks that asking for the size and then encoding works with no room to spare.
        scene_test::GuardedBuffer buffer(size);
        ASSERT_TRUE(buffer.ok());
        uint32_t out_size = 0;
        ASSERT_EQ(scene_encode(scene.get(), &options, buffer.data(), size, &out_size),
                  SCENE_STATUS_OK);
        EXPECT_EQ(std::vector<uint8_t>(buffer.data(), buffer.data() + size), want);
    }
}

} // namespace
