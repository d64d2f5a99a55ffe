// The encoder held to the frame built the long way (support/
// reference_encoder.hpp: the message records, scene__scene__pack, the
// prefix): identical bytes, status and out_size on every scene the tests
// build, the generated scenes, seeded random calls, and arrays on both
// sides of every length-prefix boundary. The reference itself is first held
// to frames known byte for byte.
#include "big_views.hpp"
#include "bytes.hpp"
#include "drawn_scene.hpp"
#include "encoder_check.hpp"
#include "encoder_scene.hpp"
#include "generated_scene.hpp"
#include "reference_encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using scene_support::Switches;
using scene_test::Bytes;
using scene_test::TestScene;

// The sixteen switch sets.
std::vector<Switches> all_switches()
{
    std::vector<Switches> sets;
    for (unsigned bits = 0; bits < 16; ++bits) {
        sets.push_back({(bits & 1U) != 0, (bits & 2U) != 0, (bits & 4U) != 0, (bits & 8U) != 0});
    }
    return sets;
}

std::string describe(const Switches &sw, const char *options)
{
    return std::string("boxes ") + (sw.with_boxes ? "1" : "0") + " polygons " +
           (sw.with_polygons ? "1" : "0") + " velocity " + (sw.with_velocity ? "1" : "0") +
           " all " + (sw.all_objects ? "1" : "0") + " options " +
           (options == nullptr ? "null" : "\"" + std::string(options) + "\"");
}

// The encoder's entry points against the reference on one call, through a
// bound-sized buffer that ends at an inaccessible page.
std::string differences(scene_t *scene, const Switches &sw, const char *options)
{
    scene_test::GuardedBuffer buffer(scene_get_protobuf_size(scene));
    if (!buffer.ok()) {
        return "no mapping for the buffer";
    }
    const std::string diff = scene_support::encoder_differences(scene, sw, options, buffer.data());
    return diff.empty() ? diff : diff + " [" + describe(sw, options) + "]";
}

// ---------------------------------------------------------------------------
// The reference on frames known byte for byte

struct KnownFrame {
    const char *name;
    void (*build)(TestScene &);
    Switches sw;
    const char *options;
    scene_status_t status;
    Bytes frame;
};

void nothing(TestScene &) {}

void bare_object(TestScene &s)
{
    s.add_object(7);
}

void negative_object_id(TestScene &s)
{
    s.add_event(0, SCENE_EVENT_HAS_OBJECT_ID).object_id = -1;
}

void two_ids(TestScene &s)
{
    s.set_ids(s.add_event(2), {1, 2});
}

void covariance_one_two(TestScene &s)
{
    scene_object_t &o = s.add_object(0, SCENE_OBJECT_HAS_COVARIANCE);
    s.set_covariance(o, {256, 512});
}

// 19 or 20 ids of -1 on an EVENT_SPLIT with object_id -1: 215 bytes within a
// bound of 216, or 225 beyond one of 220.
void wide_ids(TestScene &s, size_t n)
{
    scene_event_t &e = s.add_event(1, SCENE_EVENT_HAS_OBJECT_ID);
    e.object_id = -1;
    s.set_ids(e, std::vector<int32_t>(n, -1));
}

Bytes prefixed(uint32_t total, const Bytes &body)
{
    Bytes frame(body.size() + 4);
    const Bytes prefix = scene_test::be32(total);
    std::copy(prefix.begin(), prefix.end(), frame.begin());
    std::copy(body.begin(), body.end(), frame.begin() + 4);
    return frame;
}

TEST(ReferenceEncoder, KnownFrames)
{
    const Switches none{false, false, false, true};
    Bytes split_body = {0x08, 0x00, 0x22, 0xce, 0x01, 0x08, 0x01, 0x10};
    for (int i = 0; i < 9; ++i) {
        split_body.push_back(0xff);
    }
    split_body.push_back(0x01);
    split_body.insert(split_body.end(), {0x1a, 0xbe, 0x01});
    for (int id = 0; id < 19; ++id) {
        for (int i = 0; i < 9; ++i) {
            split_body.push_back(0xff);
        }
        split_body.push_back(0x01);
    }
    const Bytes split_frame = prefixed(215, split_body);

    const KnownFrame cases[] = {
        {"empty scene", nothing, none, nullptr, SCENE_STATUS_OK, prefixed(6, {0x08, 0x00})},
        {"real_time 42", nothing, none, "real_time=42", SCENE_STATUS_OK,
         prefixed(8, {0x08, 0x00, 0x10, 0x2a})},
        {"bare key before the last ';'", nothing, none, "real_time;", SCENE_STATUS_OK,
         prefixed(8, {0x08, 0x00, 0x10, 0x00})},
        {"last valid token wins", nothing, none, "real_time=1;;real_time=-1", SCENE_STATUS_OK,
         prefixed(17,
                  {0x08, 0x00, 0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
        {"bare key at the end", nothing, none, "real_time", SCENE_STATUS_BAD_OPTIONS, {}},
        {"trailing letter", nothing, none, "real_time=5x", SCENE_STATUS_BAD_OPTIONS, {}},
        {"token without the key", nothing, none, "real_time=5;x", SCENE_STATUS_BAD_OPTIONS, {}},
        {"object with an id only",
         bare_object,
         {false, false, false, true},
         nullptr,
         SCENE_STATUS_OK,
         prefixed(10, {0x08, 0x00, 0x1a, 0x02, 0x08, 0x07})},
        {"box demanded",
         bare_object,
         {true, false, false, true},
         nullptr,
         SCENE_STATUS_MISSING_BOX,
         {}},
        {"polygon demanded",
         bare_object,
         {false, true, false, true},
         nullptr,
         SCENE_STATUS_MISSING_POLYGON,
         {}},
        {"object_id -1", negative_object_id, none, nullptr, SCENE_STATUS_OK,
         prefixed(19, {0x08, 0x00, 0x22, 0x0b, 0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                       0xff, 0x01})},
        {"ids 1 and 2", two_ids, none, nullptr, SCENE_STATUS_OK,
         prefixed(14, {0x08, 0x00, 0x22, 0x06, 0x08, 0x02, 0x1a, 0x02, 0x01, 0x02})},
        {"covariance 1.0 2.0", covariance_one_two, none, nullptr, SCENE_STATUS_OK,
         prefixed(22, {0x08, 0x00, 0x1a, 0x0e, 0x08, 0x00, 0x4a, 0x0a, 0x0a, 0x08, 0x00, 0x00, 0x80,
                       0x3f, 0x00, 0x00, 0x00, 0x40})},
        {"19 negative ids", [](TestScene &s) { wide_ids(s, 19); }, none, nullptr, SCENE_STATUS_OK,
         split_frame},
        {"20 negative ids",
         [](TestScene &s) { wide_ids(s, 20); },
         none,
         nullptr,
         SCENE_STATUS_BEYOND_BOUND,
         {}},
        {"ids announced, array null",
         [](TestScene &s) { s.add_event(0).num_object_ids = 3; },
         none,
         nullptr,
         SCENE_STATUS_MISSING_OBJECT_IDS,
         {}},
        {"fewer events than num_events",
         [](TestScene &s) { s->num_events = 1; },
         none,
         nullptr,
         SCENE_STATUS_SHORT_EVENT_LIST,
         {}},
    };
    for (const KnownFrame &c : cases) {
        SCOPED_TRACE(c.name);
        TestScene scene;
        c.build(scene);
        const scene_support::ReferenceFrame r =
            scene_support::reference_frame(scene.get(), c.sw, c.options, 77);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(scene_test::hex(r.frame), scene_test::hex(c.frame));
        const bool kept = c.status == SCENE_STATUS_BAD_OPTIONS ||
                          c.status == SCENE_STATUS_MISSING_BOX ||
                          c.status == SCENE_STATUS_MISSING_POLYGON;
        EXPECT_EQ(r.out_size, c.status == SCENE_STATUS_OK ? c.frame.size() : (kept ? 77U : 0U));

        // The buffer entry point: the same frame at the start of a
        // bound-sized buffer, nothing beyond it, and nothing at all on a
        // refusal.
        std::vector<uint8_t> buffer(scene_get_protobuf_size(scene.get()), 0xA5);
        uint32_t size = 77;
        EXPECT_EQ(
            scene_support::reference_encode(scene.get(), buffer.data(), c.sw, &size, c.options),
            c.status);
        EXPECT_EQ(size, r.out_size);
        ASSERT_LE(c.frame.size(), buffer.size());
        EXPECT_TRUE(std::equal(c.frame.begin(), c.frame.end(), buffer.begin()));
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<long>(c.frame.size()), buffer.end(),
                                [](uint8_t b) { return b == 0xA5; }));
    }
}

TEST(ReferenceEncoder, NullArguments)
{
    TestScene scene;
    uint8_t buffer[8] = {};
    uint32_t size = 77;
    EXPECT_EQ(scene_support::reference_encode(nullptr, buffer, {}, &size, nullptr),
              SCENE_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(scene_support::reference_encode(scene.get(), nullptr, {}, &size, nullptr),
              SCENE_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(size, 77U);
}

// ---------------------------------------------------------------------------
// The encoder against the reference

const char *const kOptions[] = {
    nullptr,
    "",
    ";;",
    "real_time=42",
    "real_time;",
    "real_time",
    "real_time=5x",
    "x",
    "real_time=1;real_time=18446744073709551616",
    "real_time= -1",
    "real_time=+",
    "real_time=1;junk",
};

// Objects with every part, at the given frac_bits.
void every_part(TestScene &s)
{
    scene_object_t &o = s.add_object(
        7, SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON | SCENE_OBJECT_HAS_VELOCITY |
               SCENE_OBJECT_HAS_CONFIDENCE | SCENE_OBJECT_HAS_VELOCITY3D |
               SCENE_OBJECT_HAS_POSITION | SCENE_OBJECT_HAS_LABEL | SCENE_OBJECT_HAS_AREA |
               SCENE_OBJECT_HAS_COVARIANCE);
    o.confidence = 256;
    o.box_x = 256;
    o.box_y = 512;
    o.box_width = 640;
    o.box_height = 64;
    s.set_polygon(o, {{0, 0}, {256, 0}, {128, 256}, {-32768, 32767}});
    o.velocity_x = 100;
    o.velocity_y = -100;
    o.velocity3d_x = 1;
    o.velocity3d_y = 0;
    o.velocity3d_z = -3;
    o.position_x = INT32_MIN;
    o.position_y = INT32_MAX;
    o.position_z = 0;
    o.label_id = 5;
    o.area = 40960;
    s.set_covariance(o, {16, -40, 0, 256, (1 << 24) + 1});
    s.set_ids(s.add_event(1, SCENE_EVENT_HAS_OBJECT_ID | SCENE_EVENT_HAS_OBJECT_IDS), {3, 4});
    s->time = 1234567;
    s->flags = SCENE_HAS_TIME;
}

// Confidence on both sides of the filter's 1.0 (at frac_bits 8), in list order.
void around_the_filter(TestScene &s)
{
    for (int16_t c : {255, 256, 257, -1, 0, 32767}) {
        scene_object_t &o = s.add_object(static_cast<uint32_t>(c + 1000),
                                         SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON);
        o.confidence = c;
        s.set_polygon(o, {{1, 2}});
    }
}

// Each velocity form: none, 2-D, 3-D alone, both; each with and without a label.
void velocities_and_labels(TestScene &s)
{
    const uint64_t forms[] = {0, SCENE_OBJECT_HAS_VELOCITY, SCENE_OBJECT_HAS_VELOCITY3D,
                              SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_VELOCITY3D};
    uint32_t id = 0;
    for (uint64_t form : forms) {
        for (uint64_t label : {uint64_t{0}, SCENE_OBJECT_HAS_LABEL,
                               SCENE_OBJECT_HAS_LABEL | SCENE_OBJECT_HAS_CONFIDENCE}) {
            scene_object_t &o =
                s.add_object(id++, form | label | SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON);
            o.velocity_x = static_cast<int32_t>(id) * 3;
            o.velocity_y = 0;
            o.velocity3d_x = 0;
            o.velocity3d_y = -static_cast<int32_t>(id);
            o.velocity3d_z = 0;
            o.label_id = id * 1000;
            o.confidence = 300;
        }
    }
}

// Arrays without their flag, flags without an array, and zero-valued edges
// (top = bottom + height and right = left + width both 0).
void arrays_and_flags(TestScene &s)
{
    scene_object_t &a = s.add_object(1, SCENE_OBJECT_HAS_BOX);
    s.set_polygon(a, {{5, 5}});  // no polygon flag
    s.set_covariance(a, {1, 2}); // no covariance flag
    a.box_x = -10;
    a.box_width = 10;
    a.box_y = 7;
    a.box_height = -7;
    s.add_object(2, SCENE_OBJECT_HAS_COVARIANCE | SCENE_OBJECT_HAS_POLYGON | SCENE_OBJECT_HAS_BOX);
    scene_object_t &c =
        s.add_object(UINT32_MAX, SCENE_OBJECT_HAS_AREA | SCENE_OBJECT_HAS_BOX |
                                     SCENE_OBJECT_HAS_POLYGON | SCENE_OBJECT_HAS_POSITION);
    c.area = 0;
    s.set_polygon(c, {{0, 0}, {0, 1}, {1, 0}});
}

// Events: actions outside the enumeration, object_id without its flag,
// counts of 0 and below with and without arrays, narrow, wide and negative
// ids.
void events(TestScene &s)
{
    scene_event_t &a = s.add_event(-1);
    a.object_id = 99; // no flag: not sent
    s.set_ids(a, {1, 127, 128, 16383, 16384, (1 << 28) - 1});
    a.num_object_ids = -3; // the array is there, the count says none
    scene_event_t &b = s.add_event(3, SCENE_EVENT_HAS_OBJECT_ID);
    b.object_id = INT32_MIN;
    s.set_ids(b, {1 << 28, INT32_MAX, -1, INT32_MIN, 0});
    s.add_event(INT32_MAX, SCENE_EVENT_HAS_OBJECT_IDS).num_object_ids = 0;
    s.add_event(0, SCENE_EVENT_HAS_OBJECT_ID).num_object_ids = INT32_MIN;
    s.add_event(2).object_id = 5;
}

// Fewer events taken than listed; a box missing on an object the filter
// drops; ids announced without an array behind the count.
void fewer_events(TestScene &s)
{
    events(s);
    s->num_events = 2;
}

void short_list(TestScene &s)
{
    events(s);
    s->num_events = 9;
}

void dropped_without_box(TestScene &s)
{
    s.add_object(1, SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON).confidence = 256;
    s.add_object(2, SCENE_OBJECT_HAS_POLYGON).confidence = 0;
    s.add_object(3, SCENE_OBJECT_HAS_BOX).confidence = 0;
}

void missing_ids(TestScene &s)
{
    s.set_ids(s.add_event(1), {1, 2});
    s.add_event(2).num_object_ids = 4;
    s->num_events = 2;
}

// Wide ids that the objects' spare room does or does not absorb.
void absorbed_wide_ids(TestScene &s)
{
    s.add_object(1);
    wide_ids(s, 40);
}

void time_without_flag(TestScene &s)
{
    s->time = UINT64_MAX;
    s->flags = 0;
}

struct NamedScene {
    const char *name;
    void (*build)(TestScene &);
};

const NamedScene kScenes[] = {
    {"empty", nothing},
    {"time without its flag", time_without_flag},
    {"every part", every_part},
    {"around the filter", around_the_filter},
    {"velocities and labels", velocities_and_labels},
    {"arrays and flags", arrays_and_flags},
    {"events", events},
    {"fewer events than listed", fewer_events},
    {"short event list", short_list},
    {"box missing on a dropped object", dropped_without_box},
    {"ids announced without an array", missing_ids},
    {"19 negative ids", [](TestScene &s) { wide_ids(s, 19); }},
    {"20 negative ids", [](TestScene &s) { wide_ids(s, 20); }},
    {"wide ids and an object", absorbed_wide_ids},
};

TEST(EncoderOracle, TestScenesEverySwitchAndOption)
{
    for (const NamedScene &named : kScenes) {
        SCOPED_TRACE(named.name);
        for (uint32_t frac_bits : {8U, 0U, 15U, 31U, 32U, 40U, 63U, 64U, 71U}) {
            TestScene scene(frac_bits);
            named.build(scene);
            for (const Switches &sw : all_switches()) {
                for (const char *options : kOptions) {
                    ASSERT_EQ(differences(scene.get(), sw, options), "")
                        << "frac_bits " << frac_bits;
                }
            }
        }
    }
}

TEST(EncoderOracle, GeneratedScenes)
{
    const uint32_t sizes[][2] = {{0, 0}, {1, 0}, {0, 1}, {3, 5}, {7, 9}, {40, 12}};
    for (uint64_t seed = 0; seed < 12; ++seed) {
        for (const auto &size : sizes) {
            const scene_support::ScenePtr scene =
                scene_test::generated_scene(seed, size[0], size[1]);
            for (const Switches &sw : all_switches()) {
                ASSERT_EQ(differences(scene.get(), sw, seed % 2 == 0 ? nullptr : "real_time=9"), "")
                    << "seed " << seed << ", " << size[0] << " objects, " << size[1] << " events";
            }
        }
    }
}

// The scenes of the fuzz corpora's frames (the corpus generator's scenes,
// message shapes of other encoders, regression inputs), decoded at several
// frac_bits: decode holds message bodies, round_trip a switch byte, a
// frac_bits byte and a body.
TEST(EncoderOracle, ScenesOfTheFuzzCorpora)
{
    namespace fs = std::filesystem;
    size_t scenes = 0;
    for (const char *dir : {"decode", "round_trip"}) {
        const size_t skip = std::string(dir) == "round_trip" ? 2 : 0;
        for (const fs::directory_entry &entry :
             fs::directory_iterator(fs::path(SCENE_FUZZ_CORPUS_DIR) / dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const Bytes input((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            if (input.size() < skip) {
                continue;
            }
            Bytes frame = prefixed(static_cast<uint32_t>(input.size() - skip + 4),
                                   Bytes(input.begin() + static_cast<long>(skip), input.end()));
            for (uint32_t frac_bits : {8U, 0U, 31U}) {
                const scene_support::ScenePtr scene(
                    scene_deserialize_protobuf(frame.data(), frac_bits));
                if (scene == nullptr) {
                    continue;
                }
                ++scenes;
                for (const Switches &sw : all_switches()) {
                    for (const char *options :
                         {static_cast<const char *>(nullptr), "real_time=3"}) {
                        ASSERT_EQ(differences(scene.get(), sw, options), "")
                            << entry.path() << ", frac_bits " << frac_bits;
                    }
                }
            }
        }
    }
    EXPECT_GT(scenes, 50U); // the corpora were found and most of their frames decode
}

// Seeded draws over every flag, switch, frac_bits 0 .. 71, option string,
// edge value and array length (support/drawn_scene.hpp).
TEST(EncoderOracle, RandomCalls)
{
    const uint64_t draws = scene_test::under_valgrind() ? 300 : 4000;
    std::map<scene_status_t, uint64_t> verdicts;
    for (uint64_t seed = 0; seed < draws; ++seed) {
        scene_support::Choices choices(seed);
        scene_support::DrawnCall call;
        call.draw(choices);
        ASSERT_EQ(differences(call.scene(), call.switches(), call.options()), "")
            << "seed " << seed;
        ++verdicts[scene_support::reference_frame(call.scene(), call.switches(), call.options(), 0)
                       .status];
    }
    // The draws reach the writer mostly, and every refusal a scene can earn.
    EXPECT_GT(verdicts[SCENE_STATUS_OK], draws / 3);
    for (scene_status_t refusal : {SCENE_STATUS_BAD_OPTIONS, SCENE_STATUS_MISSING_BOX,
                                   SCENE_STATUS_MISSING_POLYGON, SCENE_STATUS_SHORT_EVENT_LIST,
                                   SCENE_STATUS_BEYOND_BOUND, SCENE_STATUS_MISSING_OBJECT_IDS}) {
        EXPECT_GT(verdicts[refusal], 0U) << scene_status_describe(refusal);
    }
}

// Arrays across the lengths at which a length prefix grows from one byte to
// two (127/128) and from two to three (16383/16384): the polygon (2-byte
// empty vertices), the covariance (4-byte elements), the ids (1-byte ids)
// and with each the object or event around it.
struct Sweep {
    const char *name;
    uint32_t first;
    uint32_t last;
    void (*build)(TestScene &, uint32_t n);
};

void polygon_of(TestScene &s, uint32_t n)
{
    scene_object_t &o = s.add_object(300, SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON);
    s.set_polygon(o, std::vector<scene_vertex_t>(n, scene_vertex_t{0, 0}));
}

void covariance_of(TestScene &s, uint32_t n)
{
    scene_object_t &o = s.add_object(300, SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON |
                                              SCENE_OBJECT_HAS_COVARIANCE);
    s.set_covariance(o, std::vector<int32_t>(n, 1));
}

void ids_of(TestScene &s, uint32_t n)
{
    s.set_ids(s.add_event(1, SCENE_EVENT_HAS_OBJECT_ID), std::vector<int32_t>(n, 1));
}

TEST(EncoderOracle, LengthPrefixBoundaries)
{
    const Sweep sweeps[] = {
        {"polygon", 55, 70, polygon_of},
        {"polygon", 8180, 8196, polygon_of},
        {"covariance", 26, 36, covariance_of},
        {"covariance", 4088, 4100, covariance_of},
        {"ids", 118, 132, ids_of},
        {"ids", 16370, 16388, ids_of},
    };
    const Switches sets[] = {{true, true, true, true}, {false, false, false, true}};
    for (const Sweep &sweep : sweeps) {
        SCOPED_TRACE(sweep.name);
        for (const Switches &sw : sets) {
            // The frame grows by one entry's bytes per step, and by one more
            // where a length prefix gains a byte: the sweep must cross one.
            std::vector<uint32_t> sizes;
            for (uint32_t n = sweep.first; n <= sweep.last; ++n) {
                TestScene scene;
                sweep.build(scene, n);
                ASSERT_EQ(differences(scene.get(), sw, nullptr), "") << "n " << n;
                const scene_support::ReferenceFrame r =
                    scene_support::reference_frame(scene.get(), sw, nullptr, 0);
                ASSERT_EQ(r.status, SCENE_STATUS_OK);
                sizes.push_back(r.out_size);
            }
            std::vector<uint32_t> steps;
            for (size_t i = 1; i < sizes.size(); ++i) {
                steps.push_back(sizes[i] - sizes[i - 1]);
            }
            const bool crossed = *std::max_element(steps.begin(), steps.end()) >
                                 *std::min_element(steps.begin(), steps.end());
            const bool sent = sw.with_polygons || sweep.build != polygon_of;
            EXPECT_EQ(crossed, sent) << "the sweep crosses no length-prefix boundary";
        }
    }
}

} // namespace
