// scene_serialize_protobuf: frame layout, option string, validation, the
// confidence filter, the object and event mapping, and the refusals that
// keep the caller's buffer intact.
#include "encode_switches.hpp"
#include "encoder_scene.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
long g_next_event_calls = 0;
} // namespace

// Counts the codec's walks over the event list: the library reaches the
// host's scene_next_event through its PLT, so this definition takes its
// place and forwards to the stand-in host's.
extern "C" scene_event_t *scene_next_event(scene_t *scene, scene_event_t *prev)
{
    using Fn = scene_event_t *(*)(scene_t *, scene_event_t *);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "scene_next_event"));
    ++g_next_event_calls;
    return real(scene, prev);
}

namespace {

using scene_support::MessagePtr;
using scene_test::TestScene;
using scene_test::unpack_frame;

constexpr uint8_t kUntouched = 0xAA;
constexpr uint32_t kSentinel = 0xDEADBEEF;

using scene_support::Switches;
constexpr Switches kAll{false, false, false, true};
constexpr Switches kEverything{true, true, true, true};

// Every table below runs each call through both entry points: the
// reason-returning one is held to scene_serialize_protobuf on every call
// (the same result, the same *out_size and the same bytes in the buffer),
// so each suite runs once and covers both.
scene_status_t g_last_status = SCENE_STATUS_OK;

int serialize(scene_t *scene, uint8_t *buffer, size_t buffer_size, Switches sw, uint32_t *out_size,
              const char *options)
{
    std::vector<uint8_t> plain_buffer;
    if (buffer != nullptr) {
        plain_buffer.assign(buffer, buffer + buffer_size);
    }
    uint32_t plain_out = out_size != nullptr ? *out_size : 0;
    const int plain_rc =
        scene_support::serialize(scene, buffer != nullptr ? plain_buffer.data() : nullptr, sw,
                                 out_size != nullptr ? &plain_out : nullptr, options);
    g_last_status = scene_support::serialize_status(scene, buffer, sw, out_size, options);
    const int rc = g_last_status == SCENE_STATUS_OK ? 0 : -1;
    EXPECT_EQ(rc, plain_rc);
    if (out_size != nullptr) {
        EXPECT_EQ(*out_size, plain_out);
    }
    if (buffer != nullptr) {
        EXPECT_TRUE(std::equal(plain_buffer.begin(), plain_buffer.end(), buffer));
    }
    return rc;
}

// One call into a buffer of exactly the bound's size (so that AddressSanitizer
// sees any write past it), pre-filled with a marker.
struct Encoded {
    int rc = 0;
    uint32_t out_size = kSentinel;
    uint32_t bound = 0;
    std::vector<uint8_t> buffer;

    bool untouched() const
    {
        for (uint8_t b : buffer) {
            if (b != kUntouched) {
                return false;
            }
        }
        return true;
    }
    MessagePtr message() const { return unpack_frame(buffer.data(), out_size); }
    std::vector<uint8_t> frame() const
    {
        return {buffer.begin(), buffer.begin() + (rc == 0 ? out_size : 0)};
    }
};

Encoded encode(TestScene &scene, Switches sw = kAll, const char *options = nullptr)
{
    Encoded e;
    e.bound = scene_get_protobuf_size(scene.get());
    e.buffer.assign(e.bound, kUntouched);
    e.rc = serialize(scene.get(), e.buffer.data(), e.buffer.size(), sw, &e.out_size, options);
    if (e.rc == 0) {
        EXPECT_LE(e.out_size, e.bound);
    }
    return e;
}

// ---------------------------------------------------------------------------
// Frame layout

TEST(EncoderFrame, EmptySceneIsSixBytes)
{
    TestScene scene;
    const Encoded e = encode(scene);
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(e.out_size, 6U);
    EXPECT_EQ(e.frame(), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x06, 0x08, 0x00}));
}

TEST(EncoderFrame, TimeIsAlwaysSentWhateverItsFlag)
{
    // (scene flags, time, expected frame)
    struct Case {
        uint64_t flags;
        uint64_t time;
        std::vector<uint8_t> frame;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 0, 6, 0x08, 0x00}},
        {SCENE_HAS_TIME, 0, {0, 0, 0, 6, 0x08, 0x00}},
        {0, 42, {0, 0, 0, 6, 0x08, 0x2a}},
        {0, 300, {0, 0, 0, 7, 0x08, 0xac, 0x02}},
        {SCENE_HAS_TIME,
         UINT64_MAX,
         {0, 0, 0, 15, 0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        TestScene scene;
        scene->flags = c.flags;
        scene->time = c.time;
        const Encoded e = encode(scene);
        ASSERT_EQ(e.rc, 0);
        EXPECT_EQ(e.frame(), c.frame);
    }
}

TEST(EncoderFrame, PrefixIsBigEndianTotalAndOutSizeIsOptional)
{
    TestScene scene;
    scene->time = 1;
    for (uint32_t i = 0; i < 40; ++i) {
        scene_object_t &o = scene.add_object(i + 1000, SCENE_OBJECT_HAS_POSITION);
        o.position_x = static_cast<int32_t>(i) * 12345;
    }
    const Encoded e = encode(scene);
    ASSERT_EQ(e.rc, 0);
    ASSERT_GT(e.out_size, 256U); // the prefix uses more than its last byte
    EXPECT_EQ(scene_test::read_be32(e.buffer.data()), e.out_size);
    MessagePtr m = e.message();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(scene__scene__get_packed_size(m.get()) + 4, e.out_size);

    // Without out_size the same frame is written.
    std::vector<uint8_t> again(e.bound, kUntouched);
    ASSERT_EQ(serialize(scene.get(), again.data(), again.size(), kAll, nullptr, nullptr), 0);
    EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.begin() + e.out_size), e.frame());
}

TEST(EncoderFrame, NullSceneOrBufferFailsWithoutTouchingAnything)
{
    TestScene scene;
    uint8_t buffer[16];
    std::memset(buffer, kUntouched, sizeof buffer);
    uint32_t out_size = kSentinel;
    EXPECT_EQ(serialize(nullptr, buffer, sizeof buffer, kAll, &out_size, nullptr), -1);
    EXPECT_EQ(serialize(scene.get(), nullptr, 0, kAll, &out_size, nullptr), -1);
    EXPECT_EQ(out_size, kSentinel);
    for (uint8_t b : buffer) {
        EXPECT_EQ(b, kUntouched);
    }
}

// ---------------------------------------------------------------------------
// Option string

struct OptionCase {
    const char *options;
    bool ok;
    bool present; // real_time sent
    uint64_t value;
};

const OptionCase kOptionCases[] = {
    // No option string, or nothing but separators: no real_time.
    {nullptr, true, false, 0},
    {"", true, false, 0},
    {";", true, false, 0},
    {";;;", true, false, 0},
    // One skipped character after the key, then a base-10 number.
    {"real_time=42", true, true, 42},
    {"real_time=5", true, true, 5},
    {"real_time:7", true, true, 7},
    {"real_time=007", true, true, 7},
    {"real_time123", true, true, 23}, // the skipped character may be a digit
    {"real_time==1", false, false, 0},
    {"real_time=0x10", false, false, 0},
    {"xyz real_time=8", true, true, 8}, // text before the key is ignored
    {"real_timereal_time=3", false, false, 0},
    {";;real_time=9;;", true, true, 9},
    {"real_time=1;", true, true, 1},
    // Leading white space and one sign; '-' negates modulo 2^64.
    {"real_time= 42", true, true, 42},
    {"real_time=\t\n\v\f\r 6", true, true, 6},
    {"real_time=+7", true, true, 7},
    {"real_time=-1", true, true, UINT64_MAX},
    {"real_time=-0", true, true, 0},
    {"real_time=-18446744073709551615", true, true, 1},
    {"real_time= -2", true, true, UINT64_MAX - 1},
    {"real_time=+-1", false, false, 0},
    {"real_time=- 1", false, false, 0},
    // Overflow gives 2^64 - 1, with or without a sign.
    {"real_time=18446744073709551615", true, true, UINT64_MAX},
    {"real_time=18446744073709551616", true, true, UINT64_MAX},
    {"real_time=99999999999999999999999999", true, true, UINT64_MAX},
    {"real_time=-18446744073709551616", true, true, UINT64_MAX},
    // Empty rest gives 0; white space or a sign without a digit does not.
    {"real_time=", true, true, 0},
    {"real_time=;", true, true, 0},
    {"real_time= ", false, false, 0},
    {"real_time=+", false, false, 0},
    {"real_time=-", false, false, 0},
    // Anything after the digits.
    {"real_time=5x", false, false, 0},
    {"real_time=1 ", false, false, 0},
    {"real_time=1.5", false, false, 0},
    // The bare key: valid only with exactly one ';' that ends the string.
    {"real_time;", true, true, 0},
    {";real_time;", true, true, 0},
    {"real_time", false, false, 0},
    {"real_time;;", false, false, 0},
    {"real_time;real_time=4", false, false, 0},
    {"real_time=4;real_time;", true, true, 0},
    // Tokens without the key are invalid, wherever they stand.
    {"foo", false, false, 0},
    {"real_tim=1", false, false, 0},
    {"REAL_TIME=1", false, false, 0},
    {" ", false, false, 0},
    {"real_time=5;foo", false, false, 0},
    {"foo;real_time=5", false, false, 0},
    // The last valid token wins.
    {"real_time=1;real_time=2", true, true, 2},
    {"real_time=1;;real_time:99999999999999999999;", true, true, UINT64_MAX},
    {"real_time=-1;real_time=0", true, true, 0},
    {"real_time=1;real_time=2x", false, false, 0},
};

void check_option_case(const OptionCase &c)
{
    SCOPED_TRACE(c.options == nullptr ? std::string("(null)") : std::string(c.options));
    TestScene scene;
    scene->time = 3;
    // The parser gets a private copy of the text; it must be only read.
    std::vector<char> text;
    if (c.options != nullptr) {
        text.assign(c.options, c.options + std::strlen(c.options) + 1);
    }
    const std::vector<char> before = text;
    const Encoded e = encode(scene, kAll, c.options == nullptr ? nullptr : text.data());
    EXPECT_EQ(text, before);
    if (!c.ok) {
        EXPECT_EQ(e.rc, -1);
        EXPECT_EQ(e.out_size, kSentinel);
        EXPECT_TRUE(e.untouched());
        return;
    }
    ASSERT_EQ(e.rc, 0);
    MessagePtr m = e.message();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->optional_time_case, SCENE__SCENE__OPTIONAL_TIME_TIME);
    EXPECT_EQ(m->time, 3U);
    EXPECT_EQ(m->optional_real_time_case == SCENE__SCENE__OPTIONAL_REAL_TIME_REAL_TIME, c.present);
    EXPECT_EQ(m->real_time, c.value);
}

TEST(EncoderOptions, Table)
{
    for (const OptionCase &c : kOptionCases) {
        check_option_case(c);
    }
}

TEST(EncoderOptions, NoStateCarriesAcrossCalls)
{
    // The same table backwards: an outcome must not depend on the call before it.
    for (size_t i = std::size(kOptionCases); i-- > 0;) {
        check_option_case(kOptionCases[i]);
    }
}

TEST(EncoderOptions, ConstStringIsNotWritten)
{
    static const char kOptions[] = "a;real_time=12;;real_time;";
    char copy[sizeof kOptions];
    std::memcpy(copy, kOptions, sizeof kOptions);
    TestScene scene;
    const Encoded e = encode(scene, kAll, kOptions);
    ASSERT_EQ(e.rc, -1); // "a" has no key
    EXPECT_EQ(std::memcmp(copy, kOptions, sizeof kOptions), 0);
}

// ---------------------------------------------------------------------------
// Validating walk

TEST(EncoderValidation, MissingBoxOrPolygonFailsTheWholeCall)
{
    const uint64_t box = SCENE_OBJECT_HAS_BOX;
    const uint64_t poly = SCENE_OBJECT_HAS_POLYGON;
    struct Case {
        const char *what;
        std::vector<uint64_t> flags; // one object per entry
        std::vector<int16_t> confidence;
        Switches sw;
        bool ok;
    };
    const Case cases[] = {
        {"box everywhere", {box, box}, {256, 256}, {true, false, false, true}, true},
        {"box missing on the last", {box, 0}, {256, 256}, {true, false, false, true}, false},
        {"box missing on the first", {0, box}, {256, 256}, {true, false, false, true}, false},
        {"box missing on a filtered object",
         {box, 0},
         {256, 0},
         {true, false, false, false},
         false},
        {"box missing, boxes not asked for", {0, 0}, {256, 256}, {false, false, false, true}, true},
        {"polygon everywhere", {poly, poly}, {256, 256}, {false, true, false, true}, true},
        {"polygon missing", {poly, 0}, {256, 256}, {false, true, false, true}, false},
        {"polygon missing on a filtered object",
         {poly, box},
         {256, -5},
         {false, true, false, false},
         false},
        {"both asked, both there", {box | poly}, {0}, {true, true, false, true}, true},
        {"both asked, polygon missing", {box}, {0}, {true, true, false, true}, false},
        {"both asked, box missing", {poly}, {0}, {true, true, false, true}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestScene scene;
        for (size_t i = 0; i < c.flags.size(); ++i) {
            scene.add_object(static_cast<uint32_t>(i), c.flags[i]).confidence = c.confidence[i];
        }
        scene.set_ids(scene.add_event(1), {1, 2});
        const Encoded e = encode(scene, c.sw, "real_time=1");
        if (c.ok) {
            EXPECT_EQ(e.rc, 0);
        } else {
            EXPECT_EQ(e.rc, -1);
            EXPECT_EQ(e.out_size, kSentinel);
            EXPECT_TRUE(e.untouched());
        }
    }
}

// ---------------------------------------------------------------------------
// Confidence filter

TEST(EncoderFilter, ConfidenceAgainstFixedOne)
{
    struct Case {
        uint32_t frac_bits;
        int16_t confidence;
        uint64_t flags;
        bool sent;
    };
    const Case cases[] = {
        {8, 255, SCENE_OBJECT_HAS_CONFIDENCE, false},
        {8, 256, SCENE_OBJECT_HAS_CONFIDENCE, true},
        {8, 257, 0, true}, // the flag plays no part
        {8, 100, SCENE_OBJECT_HAS_CONFIDENCE, false},
        {8, -256, SCENE_OBJECT_HAS_CONFIDENCE, false},
        {8, 32767, 0, true},
        {0, 1, 0, true},
        {0, 0, 0, false},
        {14, 16383, 0, false},
        {14, 16384, 0, true},
        {15, 32767, 0, false}, // 1.0 does not fit an s16 from 15 bits on
        {32, 32767, 0, false},
        {64, 1, 0, true}, // the shift is taken modulo 64
        {64, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "frac_bits " << c.frac_bits << " confidence " << c.confidence);
        TestScene scene(c.frac_bits);
        scene.add_object(1, c.flags).confidence = c.confidence;
        for (const bool all : {false, true}) {
            const Encoded e = encode(scene, {false, false, false, all});
            ASSERT_EQ(e.rc, 0);
            MessagePtr m = e.message();
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->n_objects, (all || c.sent) ? 1U : 0U) << "all_objects " << all;
        }
    }
}

TEST(EncoderFilter, SentObjectsKeepListOrder)
{
    TestScene scene;
    const int16_t confidences[] = {300, 10, 256, 255, 1000, -1};
    for (uint32_t i = 0; i < 6; ++i) {
        scene.add_object(10 + i).confidence = confidences[i];
    }
    struct Case {
        bool all;
        std::vector<uint32_t> ids;
    };
    for (const Case &c : {Case{false, {10, 12, 14}}, Case{true, {10, 11, 12, 13, 14, 15}}}) {
        const Encoded e = encode(scene, {false, false, false, c.all});
        ASSERT_EQ(e.rc, 0);
        MessagePtr m = e.message();
        ASSERT_NE(m, nullptr);
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < m->n_objects; ++i) {
            EXPECT_EQ(m->objects[i]->optional_id_case, SCENE__OBJECT__OPTIONAL_ID_ID);
            ids.push_back(m->objects[i]->id);
        }
        EXPECT_EQ(ids, c.ids);
    }
}

// ---------------------------------------------------------------------------
// Object mapping

TEST(EncoderObject, EveryFeatureFieldByField)
{
    TestScene scene(8);
    scene->time = 77;
    const uint64_t all_flags =
        SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON | SCENE_OBJECT_HAS_VELOCITY |
        SCENE_OBJECT_HAS_CONFIDENCE | SCENE_OBJECT_HAS_VELOCITY3D | SCENE_OBJECT_HAS_POSITION |
        SCENE_OBJECT_HAS_LABEL | SCENE_OBJECT_HAS_AREA | SCENE_OBJECT_HAS_COVARIANCE;
    scene_object_t &o = scene.add_object(UINT32_MAX, all_flags);
    o.confidence = 384; // 1.5
    o.box_x = -128;     // left -0.5
    o.box_y = 64;       // bottom 0.25
    o.box_width = 512;  // right -0.5 + 2
    o.box_height = 96;  // top 0.25 + 0.375
    scene.set_polygon(o, {{256, -256}, {1, 32767}, {-32768, 0}});
    o.velocity_x = 1280;
    o.velocity_y = -2560;
    o.velocity3d_x = 256;
    o.velocity3d_y = 512;
    o.velocity3d_z = -768;
    o.position_x = -1;
    o.position_y = 0;
    o.position_z = (1 << 24) + 1; // rounds to 2^24 in single precision
    o.label_id = 77;
    o.area = -640;
    scene.set_covariance(o, {256, -128, 1 << 30, INT32_MIN});

    const Encoded e = encode(scene, kEverything);
    ASSERT_EQ(e.rc, 0);
    MessagePtr msg = e.message();
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(msg->n_objects, 1U);
    const Scene__Object &m = *msg->objects[0];

    EXPECT_EQ(m.optional_id_case, SCENE__OBJECT__OPTIONAL_ID_ID);
    EXPECT_EQ(m.id, UINT32_MAX);
    ASSERT_EQ(m.optional_confidence_case, SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE);
    EXPECT_EQ(m.confidence, 1.5F);
    ASSERT_EQ(m.optional_area_case, SCENE__OBJECT__OPTIONAL_AREA_AREA);
    EXPECT_EQ(m.area, -2.5F);

    ASSERT_EQ(m.optional_labels_case, SCENE__OBJECT__OPTIONAL_LABELS_LABELS);
    ASSERT_EQ(m.labels->n_labels, 1U);
    const Scene__Label &label = *m.labels->labels[0];
    EXPECT_EQ(label.optional_id_case, SCENE__LABEL__OPTIONAL_ID_ID);
    EXPECT_EQ(label.id, 77U);
    EXPECT_EQ(label.optional_confidence_case, SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE);
    EXPECT_EQ(label.confidence, 1.5F);
    EXPECT_EQ(label.optional_name_case, SCENE__LABEL__OPTIONAL_NAME__NOT_SET);

    ASSERT_EQ(m.optional_bounding_box_case, SCENE__OBJECT__OPTIONAL_BOUNDING_BOX_BOUNDING_BOX);
    EXPECT_EQ(m.bounding_box->left, -0.5F);
    EXPECT_EQ(m.bounding_box->bottom, 0.25F);
    EXPECT_EQ(m.bounding_box->right, 1.5F);
    EXPECT_EQ(m.bounding_box->top, 0.625F);

    ASSERT_EQ(m.optional_polygon_case, SCENE__OBJECT__OPTIONAL_POLYGON_POLYGON);
    ASSERT_EQ(m.polygon->n_points, 3U);
    const float xs[] = {1.0F, 1.0F / 256, -128.0F};
    const float ys[] = {-1.0F, 32767.0F / 256, 0.0F};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.polygon->points[i]->x, xs[i]) << i;
        EXPECT_EQ(m.polygon->points[i]->y, ys[i]) << i;
        EXPECT_EQ(m.polygon->points[i]->optional_z_case, SCENE__POINT__OPTIONAL_Z__NOT_SET);
    }

    ASSERT_EQ(m.optional_velocity_case, SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY);
    EXPECT_EQ(m.velocity->vx, 5.0F);
    EXPECT_EQ(m.velocity->vy, -10.0F);
    EXPECT_EQ(m.velocity->optional_vz_case, SCENE__VELOCITY__OPTIONAL_VZ__NOT_SET);
    ASSERT_EQ(m.optional_velocity3d_case, SCENE__OBJECT__OPTIONAL_VELOCITY3D_VELOCITY3D);
    EXPECT_EQ(m.velocity3d->vx, 1.0F);
    EXPECT_EQ(m.velocity3d->vy, 2.0F);
    ASSERT_EQ(m.velocity3d->optional_vz_case, SCENE__VELOCITY__OPTIONAL_VZ_VZ);
    EXPECT_EQ(m.velocity3d->vz, -3.0F);

    ASSERT_EQ(m.optional_position_case, SCENE__OBJECT__OPTIONAL_POSITION_POSITION);
    EXPECT_EQ(m.position->x, -1.0F / 256);
    EXPECT_EQ(m.position->y, 0.0F);
    ASSERT_EQ(m.position->optional_z_case, SCENE__POINT__OPTIONAL_Z_Z);
    EXPECT_EQ(m.position->z, 65536.0F);

    ASSERT_EQ(m.optional_covariance_case, SCENE__OBJECT__OPTIONAL_COVARIANCE_COVARIANCE);
    ASSERT_EQ(m.covariance->n_elements, 4U);
    EXPECT_EQ(m.covariance->elements[0], 1.0F);
    EXPECT_EQ(m.covariance->elements[1], -0.5F);
    EXPECT_EQ(m.covariance->elements[2], 4194304.0F);
    EXPECT_EQ(m.covariance->elements[3], -8388608.0F);

    EXPECT_EQ(msg->time, 77U);
    EXPECT_EQ(msg->n_events, 0U);
}

TEST(EncoderObject, ScaleUsesFracBitsModulo32)
{
    struct Case {
        uint32_t frac_bits;
        int32_t area;
        float expected;
    };
    const Case cases[] = {
        {0, 3, 3.0F},           {8, 256, 1.0F}, {31, 1, std::ldexp(1.0F, -31)},
        {31, INT32_MIN, -1.0F}, {32, 5, 5.0F},  {40, 256, 1.0F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frac_bits);
        TestScene scene(c.frac_bits);
        scene.add_object(1, SCENE_OBJECT_HAS_AREA).area = c.area;
        const Encoded e = encode(scene);
        ASSERT_EQ(e.rc, 0);
        MessagePtr m = e.message();
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->n_objects, 1U);
        EXPECT_EQ(m->objects[0]->area, c.expected);
    }
}

TEST(EncoderObject, VelocityCombinations)
{
    const uint64_t v2 = SCENE_OBJECT_HAS_VELOCITY;
    const uint64_t v3 = SCENE_OBJECT_HAS_VELOCITY3D;
    struct Case {
        uint64_t flags;
        bool with_velocity;
        bool velocity;    // field 6 sent
        bool velocity_vz; // with vz
        float vx;         // of field 6
        bool velocity3d;  // field 10 sent
    };
    const Case cases[] = {
        {0, true, false, false, 0, false},        {v2, true, true, false, 1.0F, false},
        {v3, true, true, true, 4.0F, false},      {v2 | v3, true, true, false, 1.0F, true},
        {v2 | v3, false, false, false, 0, false}, {v3, false, false, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "flags " << c.flags << " with_velocity " << c.with_velocity);
        TestScene scene;
        scene_object_t &o = scene.add_object(1, c.flags);
        o.velocity_x = 256;
        o.velocity_y = 512;
        o.velocity3d_x = 1024;
        o.velocity3d_y = 1280;
        o.velocity3d_z = 1536;
        const Encoded e = encode(scene, {false, false, c.with_velocity, true});
        ASSERT_EQ(e.rc, 0);
        MessagePtr msg = e.message();
        ASSERT_NE(msg, nullptr);
        const Scene__Object &m = *msg->objects[0];
        ASSERT_EQ(m.optional_velocity_case == SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY,
                  c.velocity);
        ASSERT_EQ(m.optional_velocity3d_case == SCENE__OBJECT__OPTIONAL_VELOCITY3D_VELOCITY3D,
                  c.velocity3d);
        if (c.velocity) {
            EXPECT_EQ(m.velocity->vx, c.vx);
            EXPECT_EQ(m.velocity->vy, c.vx + 1.0F);
            EXPECT_EQ(m.velocity->optional_vz_case == SCENE__VELOCITY__OPTIONAL_VZ_VZ,
                      c.velocity_vz);
            if (c.velocity_vz) {
                EXPECT_EQ(m.velocity->vz, 6.0F);
            }
        }
        if (c.velocity3d) {
            EXPECT_EQ(m.velocity3d->vx, 4.0F);
            EXPECT_EQ(m.velocity3d->vy, 5.0F);
            EXPECT_EQ(m.velocity3d->vz, 6.0F);
        }
    }
}

TEST(EncoderObject, LabelCarriesConfidenceOnlyWhenTheObjectHasOne)
{
    for (const bool with_confidence : {false, true}) {
        SCOPED_TRACE(with_confidence);
        TestScene scene;
        scene_object_t &o = scene.add_object(
            4, SCENE_OBJECT_HAS_LABEL | (with_confidence ? SCENE_OBJECT_HAS_CONFIDENCE : 0));
        o.label_id = 9;
        o.confidence = 512;
        const Encoded e = encode(scene);
        ASSERT_EQ(e.rc, 0);
        MessagePtr msg = e.message();
        ASSERT_NE(msg, nullptr);
        const Scene__Object &m = *msg->objects[0];
        ASSERT_NE(m.labels, nullptr);
        ASSERT_EQ(m.labels->n_labels, 1U);
        const Scene__Label &label = *m.labels->labels[0];
        EXPECT_EQ(label.optional_id_case, SCENE__LABEL__OPTIONAL_ID_ID);
        EXPECT_EQ(label.id, 9U);
        EXPECT_EQ(label.optional_confidence_case == SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE,
                  with_confidence);
        EXPECT_EQ(m.optional_confidence_case == SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE,
                  with_confidence);
        if (with_confidence) {
            EXPECT_EQ(label.confidence, 2.0F);
        }
    }
}

TEST(EncoderObject, ArraysNeedTheirFlagOrSwitchAndAtLeastOneEntry)
{
    struct Case {
        const char *what;
        uint64_t flags;
        bool with_polygons;
        bool polygon; // field 5 sent
        bool covariance;
    };
    const Case cases[] = {
        {"polygon switch off", SCENE_OBJECT_HAS_POLYGON, false, false, false},
        {"polygon switch on", SCENE_OBJECT_HAS_POLYGON, true, true, false},
        {"covariance flag set", SCENE_OBJECT_HAS_COVARIANCE, false, false, true},
        {"both", SCENE_OBJECT_HAS_POLYGON | SCENE_OBJECT_HAS_COVARIANCE, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestScene scene;
        scene_object_t &o = scene.add_object(1, c.flags);
        scene.set_polygon(o, {{1, 2}});
        scene.set_covariance(o, {3, 4});
        scene_object_t &empty = scene.add_object(2, c.flags);
        (void)empty; // no vertices, no elements: neither field goes out
        const Encoded e = encode(scene, {false, c.with_polygons, false, true});
        ASSERT_EQ(e.rc, 0);
        MessagePtr msg = e.message();
        ASSERT_NE(msg, nullptr);
        ASSERT_EQ(msg->n_objects, 2U);
        EXPECT_EQ(msg->objects[0]->polygon != nullptr, c.polygon);
        EXPECT_EQ(msg->objects[0]->covariance != nullptr, c.covariance);
        if (c.polygon) {
            EXPECT_EQ(msg->objects[0]->polygon->n_points, 1U);
        }
        if (c.covariance) {
            ASSERT_EQ(msg->objects[0]->covariance->n_elements, 2U);
            EXPECT_EQ(msg->objects[0]->covariance->elements[1], 4.0F / 256);
        }
        EXPECT_EQ(msg->objects[1]->polygon, nullptr);
        EXPECT_EQ(msg->objects[1]->covariance, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Events

TEST(EncoderEvents, FieldsAndIds)
{
    struct Case {
        int32_t action;
        uint64_t flags;
        int32_t object_id;
        std::vector<int32_t> ids;
        int32_t num_ids_override; // replaces num_object_ids when not 0
        int32_t want_object_id;
        std::vector<int32_t> want_ids;
    };
    const Case cases[] = {
        {1, 0, 0, {3, 4}, 0, 0, {3, 4}}, // ids without their flag still go out
        {2, SCENE_EVENT_HAS_OBJECT_ID, -1, {}, 0, -1, {}},
        {0, 0, 55, {}, 0, 0, {}}, // object_id without its flag stays 0
        {7,
         SCENE_EVENT_HAS_OBJECT_IDS,
         0,
         {-5, 1 << 28, INT32_MAX},
         0,
         0,
         {-5, 1 << 28, INT32_MAX}},
        {1, SCENE_EVENT_HAS_OBJECT_ID, 12, {9, 9}, -3, 12, {}}, // negative count: no ids
        {-1, 0, 0, {1, 2, 3}, 2, 0, {1, 2}},                    // the count decides
    };
    TestScene scene;
    for (const Case &c : cases) {
        scene_event_t &ev = scene.add_event(c.action, c.flags);
        ev.object_id = c.object_id;
        scene.set_ids(ev, c.ids);
        if (c.num_ids_override != 0) {
            ev.num_object_ids = c.num_ids_override;
        }
    }
    const Encoded e = encode(scene);
    ASSERT_EQ(e.rc, 0);
    MessagePtr msg = e.message();
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(msg->n_events, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Scene__Event &m = *msg->events[i];
        int32_t action = 0; // any number may stand in the enumeration's storage
        std::memcpy(&action, &m.action, sizeof action);
        EXPECT_EQ(action, cases[i].action);
        EXPECT_EQ(m.object_id, cases[i].want_object_id);
        EXPECT_EQ(std::vector<int32_t>(m.object_ids, m.object_ids + m.n_object_ids),
                  cases[i].want_ids);
    }
}

TEST(EncoderEvents, NumEventsDecidesHowManyAreTaken)
{
    TestScene scene;
    scene.add_event(1);
    scene.add_event(2);
    scene.add_event(0);
    scene->num_events = 2;
    const Encoded e = encode(scene);
    ASSERT_EQ(e.rc, 0);
    MessagePtr msg = e.message();
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(msg->n_events, 2U);
    EXPECT_EQ(msg->events[0]->action, SCENE__EVENT_ACTION__EVENT_SPLIT);
    EXPECT_EQ(msg->events[1]->action, SCENE__EVENT_ACTION__EVENT_MERGE);

    scene->num_events = 0;
    const Encoded none = encode(scene);
    ASSERT_EQ(none.rc, 0);
    EXPECT_EQ(none.message()->n_events, 0U);
}

TEST(EncoderEvents, ShortEventListFails)
{
    TestScene scene;
    scene.add_object(1, SCENE_OBJECT_HAS_LABEL);
    scene.set_ids(scene.add_event(1), {1});
    scene.add_event(2);
    scene->num_events = 3; // one more than the list holds
    const Encoded e = encode(scene);
    EXPECT_EQ(e.rc, -1);
    EXPECT_EQ(e.out_size, 0U);
    EXPECT_TRUE(e.untouched());
}

// ---------------------------------------------------------------------------
// Frames larger than the bound

struct WideIdCase {
    const char *what;
    std::vector<int32_t> ids;
    bool ok;
    uint32_t bound;
    uint32_t frame; // when ok
};

// One EVENT_SPLIT event with object_id -1 (ten bytes on the wire).
TEST(EncoderBound, FrameNeverOutgrowsTheBound)
{
    const WideIdCase cases[] = {
        {"19 ids of -1 fit", std::vector<int32_t>(19, -1), true, 216, 215},
        {"20 ids of -1 do not", std::vector<int32_t>(20, -1), false, 220, 0},
        {"ids just inside four bytes", std::vector<int32_t>(40, (1 << 28) - 1), true, 300, 185},
        {"five-byte ids within the room", std::vector<int32_t>(29, 1 << 28), true, 256, 170},
        {"five-byte ids beyond the room", std::vector<int32_t>(200, INT32_MAX), false, 940, 0},
    };
    for (const WideIdCase &c : cases) {
        SCOPED_TRACE(c.what);
        TestScene scene;
        scene_event_t &ev =
            scene.add_event(SCENE__EVENT_ACTION__EVENT_SPLIT, SCENE_EVENT_HAS_OBJECT_ID);
        ev.object_id = -1;
        scene.set_ids(ev, c.ids);
        const Encoded e = encode(scene);
        EXPECT_EQ(e.bound, c.bound);
        if (c.ok) {
            ASSERT_EQ(e.rc, 0);
            EXPECT_EQ(e.out_size, c.frame);
            MessagePtr m = e.message();
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(m->n_events, 1U);
            EXPECT_EQ(m->events[0]->n_object_ids, c.ids.size());
        } else {
            EXPECT_EQ(e.rc, -1);
            EXPECT_EQ(e.out_size, 0U);
            EXPECT_TRUE(e.untouched());
        }
    }
}

TEST(EncoderBound, OnlyWideIdsPayForASizingPass)
{
    struct Case {
        const char *what;
        std::vector<int32_t> ids;
        long sizing_passes;
    };
    const Case cases[] = {
        {"no ids", {}, 0},
        {"ids within 0 .. 2^28 - 1", {0, 1, (1 << 28) - 1}, 0},
        {"one id of 2^28", {1, 1 << 28}, 1},
        {"one negative id", {-1}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestScene scene;
        scene_object_t &o = scene.add_object(1, SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_LABEL);
        o.confidence = 1000;
        scene_event_t &ev = scene.add_event(2, SCENE_EVENT_HAS_OBJECT_ID);
        ev.object_id = -7; // a wide object_id alone never outgrows the event's allowance
        scene.set_ids(ev, c.ids);
        g_next_event_calls = 0;
        const Encoded e = encode(scene, {true, false, true, false}, "real_time=3");
        ASSERT_EQ(e.rc, 0);
        // One event: one call for the validating walk, one for the writing
        // walk, one more for each measuring walk; serialize() runs both
        // entry points.
        EXPECT_EQ(g_next_event_calls, (2 + c.sizing_passes) * 2);
    }
}

TEST(EncoderBound, SpareRoomOfObjectsAbsorbsWideIds)
{
    // The 20 ids of -1 that fail alone fit beside one object's spare room.
    TestScene scene;
    scene.add_object(1);
    scene_event_t &ev =
        scene.add_event(SCENE__EVENT_ACTION__EVENT_SPLIT, SCENE_EVENT_HAS_OBJECT_ID);
    ev.object_id = -1;
    scene.set_ids(ev, std::vector<int32_t>(20, -1));
    const Encoded e = encode(scene);
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(e.bound, 220U + 240U);
    EXPECT_EQ(e.out_size, 225U + 4U); // the object: tag, length, id
}

// ---------------------------------------------------------------------------
// The measured size is exact: scenes of every kind of object, brought to a
// frame of exactly their bound with events whose wide ids force the
// measurement, are accepted at the bound and refused one byte beyond it.

size_t varint_bytes(uint64_t v)
{
    size_t n = 1;
    for (; v >= 0x80; v >>= 7) {
        ++n;
    }
    return n;
}

// An event with `a` ids of -1 (ten bytes each) and `b` of 2^28 (five), no
// action and no object_id: its bytes in the frame less its allowance.
long event_excess(long a, long b)
{
    const auto ids = static_cast<uint64_t>(10 * a + 5 * b);
    const uint64_t body = a + b > 0 ? 1 + varint_bytes(ids) + ids : 0;
    return static_cast<long>(1 + varint_bytes(body) + body) - (48 + 4 * (a + b));
}

void add_wide_event(TestScene &scene, long a, long b)
{
    std::vector<int32_t> ids(static_cast<size_t>(a), -1);
    ids.insert(ids.end(), static_cast<size_t>(b), 1 << 28);
    scene.set_ids(scene.add_event(0), ids);
}

// Adds events that take exactly `excess` bytes more than their allowances.
bool add_excess(TestScene &scene, long excess)
{
    while (excess > 200) {
        add_wide_event(scene, 12, 0);
        excess -= event_excess(12, 0);
    }
    for (long a = 0; a <= 60; ++a) {
        for (long b = 0; b <= 60; ++b) {
            if (event_excess(a, b) == excess) {
                add_wide_event(scene, a, b);
                return true;
            }
        }
    }
    return false;
}

// Objects with every combination of parts, values often 0 (an unset float
// field takes no bytes) and often negative.
void add_varied_objects(TestScene &scene, std::mt19937 &gen)
{
    const auto pick = [&gen](int32_t lo, int32_t hi) {
        return static_cast<int32_t>(lo + static_cast<int64_t>(gen() % uint32_t(hi - lo + 1)));
    };
    const auto value = [&] { return pick(0, 2) == 0 ? 0 : pick(-70000, 70000); };
    const auto small = [&] {
        return static_cast<int16_t>(pick(0, 2) == 0 ? 0 : pick(-3000, 3000));
    };
    const uint64_t optional[] = {SCENE_OBJECT_HAS_CONFIDENCE, SCENE_OBJECT_HAS_LABEL,
                                 SCENE_OBJECT_HAS_AREA,       SCENE_OBJECT_HAS_VELOCITY,
                                 SCENE_OBJECT_HAS_VELOCITY3D, SCENE_OBJECT_HAS_POSITION,
                                 SCENE_OBJECT_HAS_COVARIANCE};
    const int n = pick(0, 6);
    for (int i = 0; i < n; ++i) {
        uint64_t flags = SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON;
        for (uint64_t bit : optional) {
            flags |= pick(0, 1) != 0 ? bit : 0;
        }
        scene_object_t &o =
            scene.add_object(static_cast<uint32_t>(pick(0, 1) != 0 ? gen() : 0), flags);
        o.confidence = small();
        o.box_x = small();
        o.box_y = small();
        o.box_width = static_cast<int16_t>(pick(0, 1) != 0 ? -o.box_x : small()); // right may be 0
        o.box_height = static_cast<int16_t>(pick(0, 1) != 0 ? -o.box_y : small());
        o.velocity_x = value();
        o.velocity_y = value();
        o.velocity3d_x = value();
        o.velocity3d_y = value();
        o.velocity3d_z = value();
        o.position_x = value();
        o.position_y = value();
        o.position_z = value();
        o.label_id = static_cast<uint32_t>(pick(0, 1) != 0 ? gen() : 0);
        o.area = value();
        std::vector<scene_vertex_t> vertices(static_cast<size_t>(pick(0, 5)));
        for (scene_vertex_t &v : vertices) {
            v = {small(), small()};
        }
        std::vector<int32_t> elements(static_cast<size_t>(pick(0, 5)));
        for (int32_t &e : elements) {
            e = value();
        }
        scene.set_polygon(o, vertices);
        scene.set_covariance(o, elements);
    }
}

TEST(EncoderBound, MeasuredSizeIsExactAtTheBound)
{
    std::mt19937 gen(20240611);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const Switches sw{true, round % 2 == 0, round % 3 != 0, round % 5 != 0};
        for (const long beyond : {0L, 1L}) {
            std::mt19937 same = gen; // the same objects for both
            TestScene scene;
            scene->time = round * 977U;
            add_varied_objects(scene, same);
            const Encoded base = encode(scene, sw, round % 4 == 0 ? "real_time=12345" : nullptr);
            ASSERT_EQ(base.rc, 0);
            ASSERT_TRUE(add_excess(scene, static_cast<long>(base.bound - base.out_size) + beyond));
            const Encoded e = encode(scene, sw, round % 4 == 0 ? "real_time=12345" : nullptr);
            if (beyond == 0) {
                ASSERT_EQ(e.rc, 0);
                EXPECT_EQ(e.out_size, e.bound);
                MessagePtr m = e.message();
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(m->n_events, scene->num_events);
            } else {
                EXPECT_EQ(e.rc, -1);
                EXPECT_EQ(e.out_size, 0U);
                EXPECT_TRUE(e.untouched());
            }
            if (beyond == 1) {
                gen = same;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Reasons

TEST(EncoderStatus, EachRefusalHasItsReason)
{
    struct Case {
        const char *what;
        bool null_scene;
        bool null_buffer;
        uint64_t object_flags; // one object with these flags
        Switches sw;
        const char *options;
        int extra_events; // num_events beyond the list
        int32_t wide_ids; // ids of -1 on one EVENT_SPLIT event with object_id -1
        scene_status_t status;
        bool out_size_untouched;
    };
    const uint64_t box = SCENE_OBJECT_HAS_BOX;
    const uint64_t poly = SCENE_OBJECT_HAS_POLYGON;
    const Case cases[] = {
        {"fine", false, false, box, kEverything, nullptr, 0, 0, SCENE_STATUS_MISSING_POLYGON, true},
        {"sent", false, false, box | poly, kEverything, "real_time=1", 0, 19, SCENE_STATUS_OK,
         false},
        {"null scene", true, false, box, kAll, nullptr, 0, 0, SCENE_STATUS_NULL_ARGUMENT, true},
        {"null buffer", false, true, box, kAll, nullptr, 0, 0, SCENE_STATUS_NULL_ARGUMENT, true},
        {"null before options", true, false, box, kAll, "x", 0, 0, SCENE_STATUS_NULL_ARGUMENT,
         true},
        {"bad options", false, false, box, kAll, "real_time=1x", 0, 0, SCENE_STATUS_BAD_OPTIONS,
         true},
        {"options before the switches", false, false, 0, kEverything, "x", 0, 0,
         SCENE_STATUS_BAD_OPTIONS, true},
        {"missing box",
         false,
         false,
         poly,
         {true, false, false, true},
         nullptr,
         0,
         0,
         SCENE_STATUS_MISSING_BOX,
         true},
        {"box tested first", false, false, 0, kEverything, nullptr, 0, 0, SCENE_STATUS_MISSING_BOX,
         true},
        {"missing polygon",
         false,
         false,
         box,
         {false, true, false, true},
         nullptr,
         0,
         0,
         SCENE_STATUS_MISSING_POLYGON,
         true},
        {"short event list", false, false, box, kAll, nullptr, 1, 0, SCENE_STATUS_SHORT_EVENT_LIST,
         false},
        {"switches before the event list",
         false,
         false,
         0,
         {true, false, false, true},
         nullptr,
         1,
         0,
         SCENE_STATUS_MISSING_BOX,
         true},
        {"short list before the bound", false, false, box, kAll, nullptr, 1, 200,
         SCENE_STATUS_SHORT_EVENT_LIST, false},
        {"beyond the bound", false, false, 0, kAll, nullptr, 0, 200, SCENE_STATUS_BEYOND_BOUND,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestScene scene;
        scene.add_object(1, c.object_flags).confidence = 256;
        if (c.wide_ids > 0) {
            scene_event_t &ev =
                scene.add_event(SCENE__EVENT_ACTION__EVENT_SPLIT, SCENE_EVENT_HAS_OBJECT_ID);
            ev.object_id = -1;
            scene.set_ids(ev, std::vector<int32_t>(static_cast<size_t>(c.wide_ids), -1));
        }
        scene->num_events += static_cast<uint32_t>(c.extra_events);
        std::vector<uint8_t> buffer(scene_get_protobuf_size(scene.get()), kUntouched);
        uint32_t out_size = kSentinel;
        const scene_status_t status = scene_support::serialize_status(
            c.null_scene ? nullptr : scene.get(), c.null_buffer ? nullptr : buffer.data(), c.sw,
            &out_size, c.options);
        EXPECT_EQ(status, c.status) << scene_status_describe(status);
        if (c.status == SCENE_STATUS_OK) {
            EXPECT_EQ(out_size, scene_test::read_be32(buffer.data()));
            continue;
        }
        EXPECT_EQ(out_size, c.out_size_untouched ? kSentinel : 0U);
        EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), kUntouched));
    }
}

} // namespace
