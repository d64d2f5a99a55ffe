// Cost per frame of the scene codec, measured beside what bounds it and what
// a user would take instead, in one run:
//
//   BM_Encode       scene_serialize_protobuf into a buffer sized once
//   BM_Decode       scene_deserialize_protobuf, then scene_destroy
//   BM_Bound        scene_get_protobuf_size
//   BM_PackFloor    scene__scene__pack of the same message, built once
//   BM_UnpackFloor  scene__scene__unpack + scene__scene__free_unpacked
//   BM_CppEncode    Google's C++ protobuf: arena message from the host scene, serialised
//   BM_CppDecode    Google's C++ protobuf: frame body parsed into an arena message
//   BM_Memcpy       copying the frame's bytes
//
// each for the scenes tiny, typical and large, plus BM_Encode and BM_Decode
// over 1 to 10000 objects. Every benchmark reports bytes per second of
// frame and the counters allocs (malloc/calloc/realloc calls per iteration)
// and frame_bytes.
//
// Before running, the binary checks that all of them handle the same bytes
// (the C++ serialisation and the floor's pack reproduce the frame, a decoded
// frame encodes to it again) and that one encode makes exactly the
// allocations the encoder's design allows; it exits with 1 when not.
#include "alloc_count.h"
#include "fixed_point.hpp"
#include "scene.pb.h"
#include "scene_host.h"
#include <scene_proto/scene_proto.h>

#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFracBits = 8;
constexpr uint32_t kPolygonVertices = 8;
constexpr uint32_t kCovarianceElements = 4;
constexpr int32_t kIdsPerEvent = 3;
constexpr uint32_t kSeed = 20240607;

struct Switches {
    bool with_boxes;
    bool with_polygons;
    bool with_velocity;
    bool all_objects;
};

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

struct SceneDeleter {
    void operator()(scene_t *scene) const { scene_destroy(scene); }
};
using ScenePtr = std::unique_ptr<scene_t, SceneDeleter>;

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

template <typename T> T *malloc_array(size_t count)
{
    void *p = std::malloc(count * sizeof(T));
    if (p == nullptr) {
        std::fprintf(stderr, "bench: out of memory\n");
        std::exit(1);
    }
    return static_cast<T *>(p);
}

void fill_full_object(scene_object_t *o, Random &rnd)
{
    o->flags |= SCENE_OBJECT_HAS_CONFIDENCE | SCENE_OBJECT_HAS_LABEL | SCENE_OBJECT_HAS_POLYGON |
                SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_POSITION | SCENE_OBJECT_HAS_AREA |
                SCENE_OBJECT_HAS_COVARIANCE;
    o->confidence = static_cast<int16_t>(rnd.in(64, 256));
    o->label_id = static_cast<uint32_t>(rnd.in(0, 90));
    o->polygon_length = kPolygonVertices;
    o->polygon = malloc_array<scene_vertex_t>(kPolygonVertices);
    for (uint32_t i = 0; i < kPolygonVertices; ++i) {
        o->polygon[i].x = static_cast<int16_t>(o->box_x + rnd.in(0, o->box_width));
        o->polygon[i].y = static_cast<int16_t>(o->box_y + rnd.in(0, o->box_height));
    }
    o->velocity_x = rnd.in(-4096, 4096);
    o->velocity_y = rnd.in(-4096, 4096);
    o->position_x = rnd.in(-(1 << 20), 1 << 20);
    o->position_y = rnd.in(-(1 << 20), 1 << 20);
    o->position_z = rnd.in(0, 1 << 16);
    o->area = o->box_width * o->box_height / 256;
    o->covariance_length = kCovarianceElements;
    o->covariance = malloc_array<int32_t>(kCovarianceElements);
    for (uint32_t j = 0; j < kCovarianceElements; ++j) {
        o->covariance[j] = rnd.in(-(1 << 16), 1 << 16);
    }
}

// One seeded generator for every scene. The host puts each new record at the
// head of its list, so records are added last first.
ScenePtr make_scene(const SceneShape &shape)
{
    Random rnd(kSeed + shape.objects);
    ScenePtr scene(scene_create(kFracBits));
    if (!scene) {
        std::fprintf(stderr, "bench: scene_create failed\n");
        std::exit(1);
    }
    scene->flags |= SCENE_HAS_TIME;
    scene->time = UINT64_C(1717750000123456);
    for (uint32_t n = shape.objects; n-- > 0;) {
        scene_object_t *o = scene_add_object(scene.get(), 1000 + n);
        if (o == nullptr) {
            std::fprintf(stderr, "bench: scene_add_object failed\n");
            std::exit(1);
        }
        o->flags |= SCENE_OBJECT_HAS_BOX;
        o->box_x = static_cast<int16_t>(rnd.in(0, 24000));
        o->box_y = static_cast<int16_t>(rnd.in(0, 16000));
        o->box_width = static_cast<int16_t>(rnd.in(256, 8000));
        o->box_height = static_cast<int16_t>(rnd.in(256, 8000));
        if (shape.detail == Detail::full) {
            fill_full_object(o, rnd);
        }
    }
    for (uint32_t n = shape.events; n-- > 0;) {
        scene_event_t *e = scene_add_event(scene.get(), rnd.in(0, 2));
        if (e == nullptr) {
            std::fprintf(stderr, "bench: scene_add_event failed\n");
            std::exit(1);
        }
        const auto id_of = [&] {
            return 1000 + rnd.in(0, static_cast<int32_t>(shape.objects) - 1);
        };
        e->flags |= SCENE_EVENT_HAS_OBJECT_ID | SCENE_EVENT_HAS_OBJECT_IDS;
        e->object_id = id_of();
        e->num_object_ids = kIdsPerEvent;
        e->object_ids = malloc_array<int32_t>(kIdsPerEvent);
        for (int32_t j = 0; j < kIdsPerEvent; ++j) {
            e->object_ids[j] = id_of();
        }
    }
    return scene;
}

// A scene with its frame, as every benchmark of that scene sees it.
struct Fixture {
    SceneShape shape;
    ScenePtr scene;
    uint32_t bound = 0;
    std::vector<uint8_t> frame; // exactly the frame's bytes

    const uint8_t *body() const { return frame.data() + 4; }
    size_t body_size() const { return frame.size() - 4; }
};

bool encode(scene_t *scene, const Switches &sw, std::vector<uint8_t> &out)
{
    out.assign(scene_get_protobuf_size(scene), 0);
    uint32_t size = 0;
    if (scene_serialize_protobuf(scene, out.data(), sw.with_boxes, sw.with_polygons,
                                 sw.with_velocity, sw.all_objects, &size, nullptr) != 0) {
        return false;
    }
    out.resize(size);
    return true;
}

std::unique_ptr<Fixture> make_fixture(const SceneShape &shape)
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

// ---------------------------------------------------------------------------
// Google's C++ protobuf: the message a user would build from the host scene
// with the generated classes, field for field what the codec sends.

void cpp_add_object(::Scene::Object *m, const scene_object_t &o, const Switches &sw, float k)
{
    using scene_proto::fixed_to_float_k;
    m->set_id(o.id);
    const bool with_confidence = (o.flags & SCENE_OBJECT_HAS_CONFIDENCE) != 0;
    if (with_confidence) {
        m->set_confidence(fixed_to_float_k(o.confidence, k));
    }
    if ((o.flags & SCENE_OBJECT_HAS_LABEL) != 0) {
        ::Scene::Label *label = m->mutable_labels()->add_labels();
        label->set_id(o.label_id);
        if (with_confidence) {
            label->set_confidence(m->confidence());
        }
    }
    if (sw.with_boxes) {
        ::Scene::BoundingBox *box = m->mutable_bounding_box();
        const float left = fixed_to_float_k(o.box_x, k);
        const float bottom = fixed_to_float_k(o.box_y, k);
        box->set_left(left);
        box->set_bottom(bottom);
        box->set_top(bottom + fixed_to_float_k(o.box_height, k));
        box->set_right(left + fixed_to_float_k(o.box_width, k));
    }
    if (sw.with_polygons && o.polygon_length > 0) {
        ::Scene::Polygon *polygon = m->mutable_polygon();
        polygon->mutable_points()->Reserve(static_cast<int>(o.polygon_length));
        for (uint32_t i = 0; i < o.polygon_length; ++i) {
            ::Scene::Point *p = polygon->add_points();
            p->set_x(fixed_to_float_k(o.polygon[i].x, k));
            p->set_y(fixed_to_float_k(o.polygon[i].y, k));
        }
    }
    const bool v2 = (o.flags & SCENE_OBJECT_HAS_VELOCITY) != 0;
    const bool v3 = (o.flags & SCENE_OBJECT_HAS_VELOCITY3D) != 0;
    if (sw.with_velocity && (v2 || v3)) {
        ::Scene::Velocity *v = m->mutable_velocity();
        if (v2) {
            v->set_vx(fixed_to_float_k(o.velocity_x, k));
            v->set_vy(fixed_to_float_k(o.velocity_y, k));
        } else {
            v->set_vx(fixed_to_float_k(o.velocity3d_x, k));
            v->set_vy(fixed_to_float_k(o.velocity3d_y, k));
            v->set_vz(fixed_to_float_k(o.velocity3d_z, k));
        }
        if (v2 && v3) {
            ::Scene::Velocity *v3d = m->mutable_velocity3d();
            v3d->set_vx(fixed_to_float_k(o.velocity3d_x, k));
            v3d->set_vy(fixed_to_float_k(o.velocity3d_y, k));
            v3d->set_vz(fixed_to_float_k(o.velocity3d_z, k));
        }
    }
    if ((o.flags & SCENE_OBJECT_HAS_POSITION) != 0) {
        ::Scene::Point *p = m->mutable_position();
        p->set_x(fixed_to_float_k(o.position_x, k));
        p->set_y(fixed_to_float_k(o.position_y, k));
        p->set_z(fixed_to_float_k(o.position_z, k));
    }
    if ((o.flags & SCENE_OBJECT_HAS_AREA) != 0) {
        m->set_area(fixed_to_float_k(o.area, k));
    }
    if ((o.flags & SCENE_OBJECT_HAS_COVARIANCE) != 0 && o.covariance_length > 0) {
        auto *elements = m->mutable_covariance()->mutable_elements();
        elements->Reserve(static_cast<int>(o.covariance_length));
        for (uint32_t j = 0; j < o.covariance_length; ++j) {
            elements->AddAlreadyReserved(fixed_to_float_k(o.covariance[j], k));
        }
    }
}

::Scene::Scene *cpp_build(google::protobuf::Arena *arena, scene_t *scene, const Switches &sw)
{
    auto *m = google::protobuf::Arena::CreateMessage<::Scene::Scene>(arena);
    m->set_time(scene->time);
    const int32_t one = scene_proto::fixed_one(scene->frac_bits);
    const float k = scene_proto::fixed_factor(scene->frac_bits);
    for (scene_object_t *o = scene_next_object(scene, nullptr); o != nullptr;
         o = scene_next_object(scene, o)) {
        if (sw.all_objects || o->confidence >= one) {
            cpp_add_object(m->add_objects(), *o, sw, k);
        }
    }
    for (scene_event_t *e = scene_next_event(scene, nullptr); e != nullptr;
         e = scene_next_event(scene, e)) {
        ::Scene::Event *ev = m->add_events();
        ev->set_action(static_cast<::Scene::EventAction>(e->action));
        if ((e->flags & SCENE_EVENT_HAS_OBJECT_ID) != 0) {
            ev->set_object_id(e->object_id);
        }
        auto *ids = ev->mutable_object_ids();
        ids->Reserve(e->num_object_ids > 0 ? e->num_object_ids : 0);
        for (int32_t j = 0; j < e->num_object_ids; ++j) {
            ids->AddAlreadyReserved(e->object_ids[j]);
        }
    }
    return m;
}

void write_prefix(uint8_t *buffer, uint32_t total)
{
    buffer[0] = static_cast<uint8_t>(total >> 24);
    buffer[1] = static_cast<uint8_t>(total >> 16);
    buffer[2] = static_cast<uint8_t>(total >> 8);
    buffer[3] = static_cast<uint8_t>(total);
}

// Builds, sizes and serialises into `buffer` (prefix included); returns the
// frame length.
size_t cpp_encode(scene_t *scene, const Switches &sw, uint8_t *buffer)
{
    google::protobuf::Arena arena;
    ::Scene::Scene *m = cpp_build(&arena, scene, sw);
    const size_t size = m->ByteSizeLong();
    m->SerializeWithCachedSizesToArray(buffer + 4);
    write_prefix(buffer, static_cast<uint32_t>(size + 4));
    return size + 4;
}

// ---------------------------------------------------------------------------
// Benchmarks.

// What one encode may allocate: the two pointer arrays (each only when
// needed), per object sent one wrapper plus two for a polygon, one for a
// covariance and two for a label, and one per event. No options string here.
uint64_t expected_encode_allocations(scene_t *scene, const Switches &sw)
{
    const int32_t one = scene_proto::fixed_one(scene->frac_bits);
    uint64_t objects = 0;
    uint64_t n = 0;
    for (const scene_object_t *o = scene->first_object; o != nullptr; o = o->next) {
        if (!sw.all_objects && o->confidence < one) {
            continue;
        }
        ++objects;
        n += 1;
        n += sw.with_polygons && o->polygon_length > 0 ? 2 : 0;
        n += (o->flags & SCENE_OBJECT_HAS_COVARIANCE) != 0 && o->covariance_length > 0 ? 1 : 0;
        n += (o->flags & SCENE_OBJECT_HAS_LABEL) != 0 ? 2 : 0;
    }
    n += objects > 0 ? 1 : 0;
    n += scene->num_events > 0 ? 1U + scene->num_events : 0U;
    return n;
}

void report(benchmark::State &state, const Fixture &f, uint64_t allocs_before)
{
    const uint64_t allocs = alloc_count::total() - allocs_before;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(f.frame.size()));
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["frame_bytes"] = static_cast<double>(f.frame.size());
}

void report_scaling(benchmark::State &state, const Fixture &f)
{
    state.counters["objects"] = f.shape.objects;
    state.counters["per_object"] =
        benchmark::Counter(f.shape.objects, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

void BM_Encode(benchmark::State &state, const Fixture *f)
{
    std::vector<uint8_t> buffer(f->bound);
    const Switches &sw = f->shape.switches;
    uint32_t size = 0;
    const uint64_t before = alloc_count::total();
    for (auto _ : state) {
        const int rc =
            scene_serialize_protobuf(f->scene.get(), buffer.data(), sw.with_boxes, sw.with_polygons,
                                     sw.with_velocity, sw.all_objects, &size, nullptr);
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    report(state, *f, before);
    state.counters["allocs_design"] =
        static_cast<double>(expected_encode_allocations(f->scene.get(), sw));
}

void BM_Decode(benchmark::State &state, const Fixture *f)
{
    const uint64_t before = alloc_count::total();
    for (auto _ : state) {
        scene_t *scene = scene_deserialize_protobuf(f->frame.data(), kFracBits);
        benchmark::DoNotOptimize(scene);
        scene_destroy(scene);
    }
    report(state, *f, before);
}

void BM_Bound(benchmark::State &state, const Fixture *f)
{
    const uint64_t before = alloc_count::total();
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene_get_protobuf_size(f->scene.get()));
    }
    report(state, *f, before);
}

struct UnpackedDeleter {
    void operator()(Scene__Scene *m) const { scene__scene__free_unpacked(m, nullptr); }
};
using UnpackedPtr = std::unique_ptr<Scene__Scene, UnpackedDeleter>;

UnpackedPtr unpack_body(const Fixture &f)
{
    return UnpackedPtr(scene__scene__unpack(nullptr, f.body_size(), f.body()));
}

void BM_PackFloor(benchmark::State &state, const Fixture *f)
{
    // The frame's message as a record, built once; pack writes the same bytes.
    const UnpackedPtr msg = unpack_body(*f);
    std::vector<uint8_t> buffer(f->bound);
    const uint64_t before = alloc_count::total();
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene__scene__pack(msg.get(), buffer.data() + 4));
        benchmark::ClobberMemory();
    }
    report(state, *f, before);
}

void BM_UnpackFloor(benchmark::State &state, const Fixture *f)
{
    const uint64_t before = alloc_count::total();
    for (auto _ : state) {
        Scene__Scene *m = scene__scene__unpack(nullptr, f->body_size(), f->body());
        benchmark::DoNotOptimize(m);
        scene__scene__free_unpacked(m, nullptr);
    }
    report(state, *f, before);
}

void BM_CppEncode(benchmark::State &state, const Fixture *f)
{
    std::vector<uint8_t> buffer(f->bound);
    const uint64_t before = alloc_count::total();
    for (auto _ : state) {
        benchmark::DoNotOptimize(cpp_encode(f->scene.get(), f->shape.switches, buffer.data()));
        benchmark::ClobberMemory();
    }
    report(state, *f, before);
}

void BM_CppDecode(benchmark::State &state, const Fixture *f)
{
    const uint64_t before = alloc_count::total();
    for (auto _ : state) {
        google::protobuf::Arena arena;
        auto *m = google::protobuf::Arena::CreateMessage<::Scene::Scene>(&arena);
        const bool ok = m->ParseFromArray(f->body(), static_cast<int>(f->body_size()));
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(m);
    }
    report(state, *f, before);
}

void BM_Memcpy(benchmark::State &state, const Fixture *f)
{
    std::vector<uint8_t> buffer(f->frame.size());
    const uint64_t before = alloc_count::total();
    for (auto _ : state) {
        std::memcpy(buffer.data(), f->frame.data(), f->frame.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    report(state, *f, before);
}

// ---------------------------------------------------------------------------
// Start-up checks: the benchmarks of one scene must handle the same frame.

bool check(bool ok, const Fixture &f, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "bench: scene %s: %s\n", f.shape.name.c_str(), what);
    }
    return ok;
}

bool same_bytes(const std::vector<uint8_t> &a, const uint8_t *b, size_t b_size)
{
    return a.size() == b_size && std::memcmp(a.data(), b, b_size) == 0;
}

bool check_fixture(const Fixture &f)
{
    const Switches &sw = f.shape.switches;
    bool ok = check(f.frame.size() <= f.bound, f, "frame larger than its bound");

    std::vector<uint8_t> buffer(f.bound);
    uint64_t before = alloc_count::total();
    uint32_t size = 0;
    const int rc =
        scene_serialize_protobuf(f.scene.get(), buffer.data(), sw.with_boxes, sw.with_polygons,
                                 sw.with_velocity, sw.all_objects, &size, nullptr);
    const uint64_t encode_allocs = alloc_count::total() - before;
    ok &= check(rc == 0 && size == f.frame.size(), f, "encoding again gave another length");
    ok &= check(encode_allocs == expected_encode_allocations(f.scene.get(), sw), f,
                "encoder allocations differ from its design");

    before = alloc_count::total();
    benchmark::DoNotOptimize(scene_get_protobuf_size(f.scene.get()));
    ok &= check(alloc_count::total() == before, f, "the size bound allocated");

    const UnpackedPtr msg = unpack_body(f);
    ok &= check(msg != nullptr, f, "protobuf-c cannot unpack the frame");
    if (msg) {
        const size_t packed = scene__scene__pack(msg.get(), buffer.data() + 4);
        ok &=
            check(packed == f.body_size() && std::memcmp(buffer.data() + 4, f.body(), packed) == 0,
                  f, "repacking the unpacked frame gave other bytes");
    }

    const size_t cpp_size = cpp_encode(f.scene.get(), sw, buffer.data());
    ok &= check(same_bytes(f.frame, buffer.data(), cpp_size), f,
                "the C++ protobuf encoding differs from the frame");

    google::protobuf::Arena arena;
    auto *parsed = google::protobuf::Arena::CreateMessage<::Scene::Scene>(&arena);
    ok &= check(parsed->ParseFromArray(f.body(), static_cast<int>(f.body_size())) &&
                    static_cast<uint32_t>(parsed->objects_size()) == f.shape.objects &&
                    static_cast<uint32_t>(parsed->events_size()) == f.shape.events,
                f, "the C++ protobuf parse of the frame lost records");

    const ScenePtr decoded(scene_deserialize_protobuf(f.frame.data(), kFracBits));
    std::vector<uint8_t> again;
    ok &= check(decoded != nullptr && encode(decoded.get(), sw, again) && again == f.frame, f,
                "a decoded frame does not encode to the same frame");
    return ok;
}

// ---------------------------------------------------------------------------

using BenchFn = void (*)(benchmark::State &, const Fixture *);

struct Named {
    const char *name;
    BenchFn fn;
};

constexpr Switches kAllOn{true, true, true, true};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    const std::vector<SceneShape> scenes = {
        {"tiny", 1, 0, Detail::id_and_box, {true, false, true, true}},
        {"typical", 20, 5, Detail::full, kAllOn},
        {"large", 500, 50, Detail::full, kAllOn},
    };
    const std::vector<uint32_t> scaling = {1, 10, 100, 1000, 10000};

    std::vector<std::unique_ptr<Fixture>> fixtures;
    bool ok = true;
    for (const SceneShape &shape : scenes) {
        fixtures.push_back(make_fixture(shape));
        ok &= check_fixture(*fixtures.back());
    }
    const size_t first_scaling = fixtures.size();
    for (const uint32_t n : scaling) {
        fixtures.push_back(
            make_fixture({"objects:" + std::to_string(n), n, n / 10, Detail::full, kAllOn}));
        ok &= check_fixture(*fixtures.back());
    }
    if (!ok) {
        return 1;
    }

    const Named per_scene[] = {
        {"BM_Encode", BM_Encode},
        {"BM_Decode", BM_Decode},
        {"BM_Bound", BM_Bound},
        {"BM_PackFloor", BM_PackFloor},
        {"BM_UnpackFloor", BM_UnpackFloor},
        {"BM_CppEncode", BM_CppEncode},
        {"BM_CppDecode", BM_CppDecode},
        {"BM_Memcpy", BM_Memcpy},
    };
    for (const Named &b : per_scene) {
        for (size_t i = 0; i < first_scaling; ++i) {
            const Fixture *f = fixtures[i].get();
            benchmark::RegisterBenchmark((std::string(b.name) + "/" + f->shape.name).c_str(), b.fn,
                                         f);
        }
    }
    // Cost per object over growing scenes of typical objects, one event per ten.
    for (const Named &b : {Named{"BM_Encode", BM_Encode}, Named{"BM_Decode", BM_Decode}}) {
        for (size_t i = first_scaling; i < fixtures.size(); ++i) {
            const Fixture *f = fixtures[i].get();
            benchmark::RegisterBenchmark((std::string(b.name) + "/" + f->shape.name).c_str(),
                                         [fn = b.fn, f](benchmark::State &state) {
                                             fn(state, f);
                                             report_scaling(state, *f);
                                         });
        }
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
