// Writes the fuzzers' seed corpus: frames of host scenes with every feature,
// encoded under several switch sets, message shapes that only other encoders
// produce, and option strings.
//
//   scene_fuzz_make_corpus <corpus directory>
//
// Creates seed-* files in <dir>/decode, round_trip, options, bounded,
// frame_length and encode_diff; seed-status-* ones give each failure reason
// that bytes can cause.
// Regression inputs (regression-*) beside them are left alone.
#include "encode_switches.hpp"
#include "harness.hpp"
#include "host_scene.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Body = std::vector<uint8_t>;
using scene_support::ScenePtr;

scene_object_t *add_object(scene_t *scene, uint32_t id, int16_t confidence)
{
    scene_object_t *o = scene_support::add_host_object(scene, id);
    o->confidence = confidence;
    o->flags |= SCENE_OBJECT_HAS_CONFIDENCE;
    return o;
}

using scene_support::add_host_event;
using scene_support::give_box;
using scene_support::give_covariance;
using scene_support::give_ids;
using scene_support::give_polygon;

ScenePtr new_scene(uint32_t frac_bits, uint64_t time)
{
    return scene_support::new_host_scene(frac_bits, time);
}

// Every object part at once, with both velocities.
ScenePtr full_scene()
{
    ScenePtr scene = new_scene(8, 1234567);
    scene_object_t *o = add_object(scene.get(), 7, 256);
    give_box(o, 256, 512, 640, 64);
    give_polygon(o, {{0, 0}, {256, 0}, {128, 256}});
    o->flags |= SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_VELOCITY3D |
                SCENE_OBJECT_HAS_POSITION | SCENE_OBJECT_HAS_LABEL | SCENE_OBJECT_HAS_AREA;
    o->velocity_x = 100;
    o->velocity_y = -100;
    o->velocity3d_x = 1;
    o->velocity3d_y = 2;
    o->velocity3d_z = -3;
    o->position_x = 1000;
    o->position_y = -2000;
    o->position_z = 3000;
    o->label_id = 5;
    o->area = 40960;
    give_covariance(o, {16, -40, 0, 256});
    give_ids(add_host_event(scene.get(), 1, 7), {3, 4});
    return scene;
}

// Objects on both sides of the confidence filter, each velocity form, and
// a label without a confidence.
ScenePtr mixed_scene()
{
    ScenePtr scene = new_scene(8, 42);
    scene_object_t *low = add_object(scene.get(), 1, 255);
    give_box(low, -10, -20, 30, 40);
    give_polygon(low, {{1, 2}});
    low->flags |= SCENE_OBJECT_HAS_VELOCITY;
    low->velocity_x = 12;
    low->velocity_y = 34;

    scene_object_t *high = add_object(scene.get(), 2, 256);
    give_box(high, 0, 0, 1, 1);
    give_polygon(high, {{-1, -2}, {3, 4}});
    high->flags |= SCENE_OBJECT_HAS_VELOCITY3D;
    high->velocity3d_x = -5;
    high->velocity3d_y = 6;
    high->velocity3d_z = 7;

    scene_object_t *label_only = scene_add_object(scene.get(), 3);
    give_box(label_only, 5, 5, 5, 5);
    give_polygon(label_only, {{9, 9}, {8, 8}, {7, 7}, {6, 6}});
    label_only->flags |= SCENE_OBJECT_HAS_LABEL | SCENE_OBJECT_HAS_AREA;
    label_only->label_id = 99;
    label_only->area = -1;
    return scene;
}

// Values at the edges of single precision and of the s16 and s32 fields.
ScenePtr extreme_scene()
{
    ScenePtr scene = new_scene(0, UINT64_MAX);
    scene_object_t *o = add_object(scene.get(), UINT32_MAX, INT16_MAX);
    give_box(o, INT16_MIN, INT16_MAX, INT16_MAX, INT16_MIN);
    give_polygon(o, {{INT16_MIN, INT16_MAX}, {INT16_MAX, INT16_MIN}});
    o->flags |= SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_VELOCITY3D |
                SCENE_OBJECT_HAS_POSITION | SCENE_OBJECT_HAS_AREA;
    o->velocity_x = (1 << 23) + 1;
    o->velocity_y = -((1 << 23) + 1);
    o->velocity3d_x = (1 << 24) + 1;
    o->velocity3d_y = INT32_MAX;
    o->velocity3d_z = INT32_MIN;
    o->position_x = (1 << 23) - 1;
    o->position_y = -(1 << 24);
    o->position_z = 3;
    o->area = INT32_MAX;
    give_covariance(o, {INT32_MIN, INT32_MAX, (1 << 23) + 1, -((1 << 24) + 3)});
    return scene;
}

// Events of every shape: unknown actions, ids beyond four bytes, negative counts.
ScenePtr event_scene()
{
    ScenePtr scene = new_scene(8, 9);
    give_ids(add_host_event(scene.get(), 0, 0), {});
    give_ids(add_host_event(scene.get(), 2, -1), {1, 2, 3});
    give_ids(add_host_event(scene.get(), 7, 1 << 28), {1 << 28, -1, INT32_MAX});
    give_ids(add_host_event(scene.get(), -1, INT32_MIN), {0});
    scene_event_t *negative = scene_add_event(scene.get(), 1);
    negative->num_object_ids = -3;
    return scene;
}

ScenePtr crowd_scene()
{
    ScenePtr scene = new_scene(16, 77);
    for (uint32_t i = 0; i < 20; ++i) {
        scene_object_t *o = add_object(scene.get(), i, static_cast<int16_t>(i * 1000));
        give_box(o, static_cast<int16_t>(i), static_cast<int16_t>(-i), 10, 20);
        give_polygon(o, {{static_cast<int16_t>(i), 1}, {2, static_cast<int16_t>(i)}});
        give_ids(add_host_event(scene.get(), static_cast<int32_t>(i % 3), static_cast<int32_t>(i)),
                 {1, 2});
    }
    return scene;
}

Body encode(scene_t *scene, unsigned switches, const char *options)
{
    const Body frame = scene_support::encode_frame(scene,
                                                   {(switches & 1) != 0, (switches & 2) != 0,
                                                    (switches & 4) != 0, (switches & 8) != 0},
                                                   options)
                           .bytes;
    if (frame.empty()) {
        std::fprintf(stderr, "encoding a seed scene failed\n");
        std::exit(1);
    }
    // The harnesses write their own prefix.
    return Body(frame.begin() + 4, frame.end());
}

Body pack(const Scene__Scene &msg)
{
    // One spare byte: an empty message must still be packed to a real
    // buffer (protobuf-c adds its offsets to the pointer it is given).
    const size_t size = scene__scene__get_packed_size(&msg);
    Body body(size + 1);
    scene__scene__pack(&msg, body.data());
    body.resize(size);
    return body;
}

// Puts one optional part into a message: its oneof case and its value.
template <typename Case, typename Part, typename Value>
void set_part(Case &which, Case present, Part &field, Value value)
{
    which = present;
    field = value;
}

// Message shapes the library's encoder never writes but a peer may.
std::vector<std::pair<std::string, Body>> foreign_bodies()
{
    std::vector<std::pair<std::string, Body>> out;

    Scene__Label no_id = SCENE__LABEL__INIT;
    no_id.optional_confidence_case = SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE;
    no_id.confidence = 0.5F;
    Scene__Label named = SCENE__LABEL__INIT;
    named.optional_id_case = SCENE__LABEL__OPTIONAL_ID_ID;
    named.id = 5;
    named.optional_confidence_case = SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE;
    named.confidence = 0.75F;
    named.optional_name_case = SCENE__LABEL__OPTIONAL_NAME_NAME;
    named.name = const_cast<char *>("pedestrian");
    Scene__Label *label_list[] = {&no_id, &named};
    Scene__Labels labels = SCENE__LABELS__INIT;
    labels.n_labels = 2;
    labels.labels = label_list;

    Scene__Velocity v3 = SCENE__VELOCITY__INIT;
    v3.vx = 1.5F;
    v3.vy = -2.5F;
    v3.optional_vz_case = SCENE__VELOCITY__OPTIONAL_VZ_VZ;
    v3.vz = 0.25F;
    Scene__Velocity vz_only = SCENE__VELOCITY__INIT;
    vz_only.vx = 3.0F;
    vz_only.optional_vz_case = SCENE__VELOCITY__OPTIONAL_VZ_VZ;
    vz_only.vz = -1.0F;

    Scene__Point with_z = SCENE__POINT__INIT;
    with_z.x = 1.0F;
    with_z.y = 2.0F;
    with_z.optional_z_case = SCENE__POINT__OPTIONAL_Z_Z;
    with_z.z = 3.0F;
    Scene__Point *points[] = {&with_z};
    Scene__Polygon polygon = SCENE__POLYGON__INIT;
    polygon.n_points = 1;
    polygon.points = points;
    Scene__Polygon empty_polygon = SCENE__POLYGON__INIT;
    Scene__Covariance empty_covariance = SCENE__COVARIANCE__INIT;
    Scene__Labels empty_labels = SCENE__LABELS__INIT;
    Scene__BoundingBox box = SCENE__BOUNDING_BOX__INIT;
    box.left = 1.0F;
    box.top = 2.25F;
    box.right = 3.5F;
    box.bottom = 2.0F;

    // A: labels whose first entry has no id; velocity3d without velocity.
    Scene__Object a = SCENE__OBJECT__INIT;
    set_part(a.optional_labels_case, SCENE__OBJECT__OPTIONAL_LABELS_LABELS, a.labels, &labels);
    set_part(a.optional_velocity3d_case, SCENE__OBJECT__OPTIONAL_VELOCITY3D_VELOCITY3D,
             a.velocity3d, &v3);
    set_part(a.optional_bounding_box_case, SCENE__OBJECT__OPTIONAL_BOUNDING_BOX_BOUNDING_BOX,
             a.bounding_box, &box);
    // B: a velocity with vz alone, a point with z, empty arrays.
    Scene__Object b = SCENE__OBJECT__INIT;
    set_part(b.optional_id_case, SCENE__OBJECT__OPTIONAL_ID_ID, b.id, 3);
    set_part(b.optional_confidence_case, SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE,
             b.confidence, 200.0F);
    set_part(b.optional_velocity_case, SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY, b.velocity,
             &vz_only);
    set_part(b.optional_position_case, SCENE__OBJECT__OPTIONAL_POSITION_POSITION, b.position,
             &with_z);
    set_part(b.optional_polygon_case, SCENE__OBJECT__OPTIONAL_POLYGON_POLYGON, b.polygon, &polygon);
    set_part(b.optional_covariance_case, SCENE__OBJECT__OPTIONAL_COVARIANCE_COVARIANCE,
             b.covariance, &empty_covariance);
    // C: an empty polygon and empty labels; D: no fields at all.
    Scene__Object c = SCENE__OBJECT__INIT;
    set_part(c.optional_polygon_case, SCENE__OBJECT__OPTIONAL_POLYGON_POLYGON, c.polygon,
             &empty_polygon);
    set_part(c.optional_labels_case, SCENE__OBJECT__OPTIONAL_LABELS_LABELS, c.labels,
             &empty_labels);
    Scene__Object d = SCENE__OBJECT__INIT;
    Scene__Object *objects[] = {&a, &b, &c, &d};

    Scene__Scene msg = SCENE__SCENE__INIT;
    msg.n_objects = 4;
    msg.objects = objects;
    out.emplace_back("foreign-shapes", pack(msg));

    // A scene message without time, and one with an unknown varint field 15.
    Scene__Scene bare = SCENE__SCENE__INIT;
    out.emplace_back("no-time", pack(bare));
    bare.optional_time_case = SCENE__SCENE__OPTIONAL_TIME_TIME;
    bare.time = 5;
    Body unknown = pack(bare);
    unknown.push_back((15 << 3) | 0);
    unknown.push_back(1);
    out.emplace_back("unknown-field", unknown);
    return out;
}

// A one-object scene that lacks a box (`with_box` false) or a polygon.
ScenePtr lacking_scene(bool with_box)
{
    ScenePtr scene = new_scene(8, 3);
    scene_object_t *o = add_object(scene.get(), 1, 256);
    if (with_box) {
        give_box(o, 1, 2, 3, 4);
    } else {
        give_polygon(o, {{1, 2}, {3, 4}});
    }
    return scene;
}

// (Sized up front and filled: GCC 12 misreads an insert behind a few bytes
// under -O2 -Warray-bounds.)
Body framed(const Body &body)
{
    const auto total = static_cast<uint32_t>(body.size() + 4);
    Body frame(total);
    scene_fuzz::write_prefix(frame.data(), total);
    std::copy(body.begin(), body.end(), frame.begin() + 4);
    return frame;
}

// A few leading bytes (control bytes of a harness input), then `rest`.
Body joined(std::initializer_list<uint8_t> head, const Body &rest)
{
    Body input(head.size() + rest.size());
    std::copy(rest.begin(), rest.end(), std::copy(head.begin(), head.end(), input.begin()));
    return input;
}

// An event whose 22 ids are all negative (ten bytes each on the wire): its
// frame outgrows the bound, which the encoder must refuse.
Body wide_ids_trip()
{
    constexpr size_t kIds = 22;
    constexpr size_t kIdBytes = 10;
    const uint8_t head[] = {0x08, 0x08, 0x22, 0xdf, 0x01, 0x1a, 0xdc, 0x01};
    Body trip(sizeof head + kIds * kIdBytes, 0xff);
    std::copy(std::begin(head), std::end(head), trip.begin());
    for (size_t i = 0; i < kIds; ++i) {
        trip[sizeof head + kIdBytes * i + kIdBytes - 1] = 0x01;
    }
    return trip;
}

void write_file(const fs::path &path, const Body &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const fs::path root(argv[1]);
    for (const char *dir :
         {"decode", "round_trip", "options", "bounded", "frame_length", "encode_diff"}) {
        fs::create_directories(root / dir);
        for (const fs::directory_entry &entry : fs::directory_iterator(root / dir)) {
            if (entry.path().filename().string().rfind("seed-", 0) == 0) {
                fs::remove(entry.path());
            }
        }
    }

    struct Named {
        const char *name;
        ScenePtr (*make)();
    };
    const Named scenes[] = {
        {"empty", [] { return new_scene(8, 0); }},
        {"full", full_scene},
        {"mixed", mixed_scene},
        {"extreme", extreme_scene},
        {"events", event_scene},
        {"crowd", crowd_scene},
    };
    // Switch bits: 1 boxes, 2 polygons, 4 velocity, 8 all objects.
    const unsigned switch_sets[] = {0xf, 0x8, 0x4, 0x3};
    for (const Named &s : scenes) {
        const ScenePtr scene = s.make();
        for (unsigned sw : switch_sets) {
            const Body body = encode(scene.get(), sw, sw == 0xf ? "real_time=99" : nullptr);
            const std::string name = std::string("seed-") + s.name + "-" + std::to_string(sw);
            write_file(root / "decode" / name, body);
            Body trip{static_cast<uint8_t>(sw), static_cast<uint8_t>(scene->frac_bits)};
            trip.insert(trip.end(), body.begin(), body.end());
            write_file(root / "round_trip" / name, trip);
            write_file(root / "bounded" / name, joined({0, 0, 8, 0}, framed(body)));
        }
    }
    for (const auto &[name, body] : foreign_bodies()) {
        write_file(root / "decode" / ("seed-" + name), body);
        write_file(root / "bounded" / ("seed-" + name), joined({0, 0, 8, 0}, framed(body)));
        for (unsigned sw : {0x0U, 0xfU}) {
            Body trip{static_cast<uint8_t>(sw), 8};
            trip.insert(trip.end(), body.begin(), body.end());
            write_file(root / "round_trip" / ("seed-" + name + "-" + std::to_string(sw)), trip);
        }
    }

    // One input per failure reason that bytes can cause, and success.
    const Body full = framed(encode(full_scene().get(), 0xf, nullptr));
    struct Seed {
        const char *name;
        Body input;
    };
    const Seed bounded_status[] = {
        {"ok", joined({1, 0, 8, 0}, full)},
        // all but the frame's last byte; then only three bytes of the prefix
        {"truncated", joined({2, 0, 8, 1}, full)},
        {"truncated-prefix", joined({3, 0, 8, 3}, full)},
        {"invalid-prefix", joined({0, 0, 8, 0}, Body{0, 0, 0, 3, 0})},
        // the cap one byte below the announced total
        {"beyond-cap", joined({1, 1, 8, 0}, full)},
        // a length-delimited field announcing more bytes than the body holds
        {"invalid-body", joined({0, 0, 8, 0}, framed(Body{0x0a, 0x05}))},
    };
    for (const Seed &seed : bounded_status) {
        write_file(root / "bounded" / (std::string("seed-status-") + seed.name), seed.input);
    }
    write_file(root / "frame_length" / "seed-status-ok", Body{8, 0, 0, 0, 16, 1, 2, 3, 4});
    write_file(root / "frame_length" / "seed-status-truncated", Body{3, 0, 0, 0});
    write_file(root / "frame_length" / "seed-status-invalid-prefix",
               Body{4, 0xff, 0xff, 0xff, 0xff});
    write_file(root / "frame_length" / "seed-limit", Body{4, 0x80, 0, 0, 3});

    write_file(root / "round_trip" / "seed-status-missing-box",
               joined({0x1, 8}, encode(lacking_scene(false).get(), 0x8, nullptr)));
    write_file(root / "round_trip" / "seed-status-missing-polygon",
               joined({0x2, 8}, encode(lacking_scene(true).get(), 0x9, nullptr)));
    write_file(root / "round_trip" / "seed-status-beyond-bound", wide_ids_trip());
    const std::string bad_options = "real_time=5x";
    write_file(root / "options" / "seed-status-bad-options",
               Body(bad_options.begin(), bad_options.end()));

    const char *const options[] = {
        "real_time=42",
        "real_time;",
        "real_time",
        ";;real_time=7;;",
        "x real_time=1",
        "real_time= +5",
        "real_time=-1",
        "real_time=5x",
        "real_time=",
        "real_time=1;other",
        "real_time;real_time=2",
        "",
        ";;;",
        "real_time=99999999999999999999999",
    };
    int n = 0;
    for (const char *text : options) {
        write_file(root / "options" / ("seed-" + std::to_string(n++)),
                   Body(text, text + std::strlen(text)));
    }
    for (const auto &[name, input] : scene_fuzz::encode_diff_seeds()) {
        write_file(root / "encode_diff" / name, input);
    }
    return 0;
}
