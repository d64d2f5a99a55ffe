// The benchmark's scenes: one seeded generator, and each scene with its frame.
// Part of bench_codec (bench_codec.cpp is its one translation unit).
#ifndef SCENE_BENCH_SCENES_HPP
#define SCENE_BENCH_SCENES_HPP

#include "alloc_hook.hpp"
#include "encode_switches.hpp"
#include "fixed_point.hpp"
#include "frame.hpp"
#include "host_scene.hpp"
#include "scene.pb.h"
#include "scene_host.h"
#include "scene_owners.hpp"
#include <scene_proto/scene_proto.h>

#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace scene_bench {

// Fractional bits of every scene, and of every decode.
constexpr uint32_t kFracBits = 8;
// The arrays of a full object, and an event's ids.
constexpr uint32_t kPolygonVertices = 8;
constexpr uint32_t kCovarianceElements = 4;
constexpr int32_t kIdsPerEvent = 3;

using scene_support::Switches;

// Object contents of a generated scene.
enum class Detail {
    id_and_box, // id and box only
    full,       // every part the typical scene carries
};

struct SceneShape {
    std::string name;
    uint32_t objects;
    uint32_t events;
    Detail detail;
    Switches switches;
};

using scene_support::ScenePtr;

// The generator's seed; each scene adds its number of objects.
constexpr uint32_t kSeed = 20240607;

// Uniform integer in [lo, hi] from the raw generator output, the same on
// every standard library (std::uniform_int_distribution is not).
class Random {
  public:
    explicit Random(uint32_t seed) : gen_(seed) {}
    int32_t in(int32_t lo, int32_t hi)
    {
        const auto span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1U;
        return static_cast<int32_t>(lo + static_cast<int64_t>(gen_() % span));
    }

  private:
    std::mt19937 gen_;
};

inline void fill_full_object(scene_object_t *o, Random &rnd)
{
    o->flags |= SCENE_OBJECT_HAS_CONFIDENCE | SCENE_OBJECT_HAS_LABEL | SCENE_OBJECT_HAS_VELOCITY |
                SCENE_OBJECT_HAS_POSITION | SCENE_OBJECT_HAS_AREA;
    o->confidence = static_cast<int16_t>(rnd.in(64, 256));
    o->label_id = static_cast<uint32_t>(rnd.in(0, 90));
    scene_support::give_polygon(o, kPolygonVertices, [&](uint32_t) {
        const auto x = static_cast<int16_t>(o->box_x + rnd.in(0, o->box_width));
        return scene_vertex_t{x, static_cast<int16_t>(o->box_y + rnd.in(0, o->box_height))};
    });
    o->velocity_x = rnd.in(-4096, 4096);
    o->velocity_y = rnd.in(-4096, 4096);
    o->position_x = rnd.in(-(1 << 20), 1 << 20);
    o->position_y = rnd.in(-(1 << 20), 1 << 20);
    o->position_z = rnd.in(0, 1 << 16);
    o->area = o->box_width * o->box_height / 256;
    scene_support::give_covariance(o, kCovarianceElements,
                                   [&](uint32_t) { return rnd.in(-(1 << 16), 1 << 16); });
}

// One seeded generator for every scene. The host puts each new record at the
// head of its list, so records are added last first.
inline ScenePtr make_scene(const SceneShape &shape)
{
    Random rnd(kSeed + shape.objects);
    ScenePtr scene = scene_support::new_host_scene(kFracBits, UINT64_C(1717750000123456));
    for (uint32_t n = shape.objects; n-- > 0;) {
        scene_object_t *o = scene_support::add_host_object(scene.get(), 1000 + n);
        const auto x = static_cast<int16_t>(rnd.in(0, 24000));
        const auto y = static_cast<int16_t>(rnd.in(0, 16000));
        const auto width = static_cast<int16_t>(rnd.in(256, 8000));
        scene_support::give_box(o, x, y, width, static_cast<int16_t>(rnd.in(256, 8000)));
        if (shape.detail == Detail::full) {
            fill_full_object(o, rnd);
        }
    }
    for (uint32_t n = shape.events; n-- > 0;) {
        const int32_t action = rnd.in(0, 2);
        const auto id_of = [&](uint32_t = 0) {
            return 1000 + rnd.in(0, static_cast<int32_t>(shape.objects) - 1);
        };
        const int32_t object_id = id_of();
        scene_support::give_ids(scene_support::add_host_event(scene.get(), action, object_id),
                                static_cast<uint32_t>(kIdsPerEvent), id_of);
    }
    return scene;
}

// A scene with its frame, as every benchmark of that scene sees it.
struct Fixture {
    SceneShape shape;
    ScenePtr scene;
    uint32_t bound = 0;
    std::vector<uint8_t> frame; // exactly the frame's bytes

    const uint8_t *body() const { return frame.data() + scene_proto::kPrefixSize; }
    size_t body_size() const { return frame.size() - scene_proto::kPrefixSize; }
};

inline bool encode(scene_t *scene, const Switches &sw, std::vector<uint8_t> &out)
{
    scene_support::EncodedFrame encoded = scene_support::encode_frame(scene, sw);
    out = std::move(encoded.bytes);
    return encoded.ok();
}

inline std::unique_ptr<Fixture> make_fixture(const SceneShape &shape)
{
    auto f = std::make_unique<Fixture>();
    f->shape = shape;
    f->scene = make_scene(shape);
    f->bound = scene_get_protobuf_size(f->scene.get());
    if (!encode(f->scene.get(), shape.switches, f->frame)) {
        std::fprintf(stderr, "bench: encoding scene %s failed\n", shape.name.c_str());
        std::exit(1);
    }
    return f;
}

} // namespace scene_bench

#endif // SCENE_BENCH_SCENES_HPP
