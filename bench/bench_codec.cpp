// Cost per frame of the scene codec, measured beside what bounds it and what
// a user would take instead, in one run:
//
//   BM_Encode       scene_serialize_protobuf into a buffer sized once
//   BM_EncodeCapacity  scene_encode into a buffer of exactly the frame's size
//   BM_FrameSize    scene_frame_size
//   BM_Decode       scene_deserialize_protobuf, then scene_destroy
//   BM_DecodeBounded  scene_deserialize_protobuf_bounded, then scene_destroy
//   BM_Bound        scene_get_protobuf_size
//   BM_PackFloor    scene__scene__pack of the same message, built once in one block
//   BM_UnpackFloor  scene__scene__unpack + scene__scene__free_unpacked
//   BM_CppEncode    Google's C++ protobuf: arena message from the host scene, serialised
//   BM_CppDecode    Google's C++ protobuf: frame body parsed into an arena message
//   BM_Memcpy       copying the frame's bytes
//
// each for the scenes tiny, typical and large, plus BM_Encode, BM_Decode,
// BM_DecodeBounded and BM_PackFloor over 1 to 100000 objects. Every
// benchmark reports bytes per second of frame and the counters allocs
// (malloc/calloc/realloc calls per iteration), heap_peak (the most heap one
// call holds at once, in usable bytes, measured on one call before the timed
// loop), faults (minor and major page faults per iteration over the timed
// loop) and frame_bytes.
//
// With --paired_out=FILE the binary instead measures the ratios of the
// comparisons (Encode/PackFloor, Decode/UnpackFloor, DecodeBounded/
// UnpackFloor, Encode/CppEncode, Decode/CppDecode, DecodeBounded/CppDecode,
// Bound/Encode, FrameSize/Encode, EncodeCapacity/Encode per scene;
// Encode/PackFloor and DecodeBounded/UnpackFloor at 10000 and 100000
// objects) by paired, interleaved batches and writes them to FILE as JSON
// (--pairs=N pairs of --batch_ms=T batches).
//
// Before running, the binary checks that all of them handle the same bytes
// (the C++ serialisation, the floor's pack and scene_encode reproduce the
// frame, scene_frame_size gives its length, a frame decoded by either
// decoder encodes to it again) and that the encoders and the sizes allocate
// nothing; it exits with 1 when not.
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

namespace {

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

void fill_full_object(scene_object_t *o, Random &rnd)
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
ScenePtr make_scene(const SceneShape &shape)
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

bool encode(scene_t *scene, const Switches &sw, std::vector<uint8_t> &out)
{
    scene_support::EncodedFrame encoded = scene_support::encode_frame(scene, sw);
    out = std::move(encoded.bytes);
    return encoded.ok();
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

void cpp_add_object(::Scene::Object *m, const scene_object_t &o, const Switches &sw,
                    const scene_proto::FixedScale &scale)
{
    m->set_id(o.id);
    const bool with_confidence = (o.flags & SCENE_OBJECT_HAS_CONFIDENCE) != 0;
    if (with_confidence) {
        m->set_confidence(scale.to_float(o.confidence));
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
        const float left = scale.to_float(o.box_x);
        const float bottom = scale.to_float(o.box_y);
        box->set_left(left);
        box->set_bottom(bottom);
        box->set_top(bottom + scale.to_float(o.box_height));
        box->set_right(left + scale.to_float(o.box_width));
    }
    if (sw.with_polygons && o.polygon_length > 0) {
        ::Scene::Polygon *polygon = m->mutable_polygon();
        polygon->mutable_points()->Reserve(static_cast<int>(o.polygon_length));
        for (uint32_t i = 0; i < o.polygon_length; ++i) {
            ::Scene::Point *p = polygon->add_points();
            p->set_x(scale.to_float(o.polygon[i].x));
            p->set_y(scale.to_float(o.polygon[i].y));
        }
    }
    const bool v2 = (o.flags & SCENE_OBJECT_HAS_VELOCITY) != 0;
    const bool v3 = (o.flags & SCENE_OBJECT_HAS_VELOCITY3D) != 0;
    if (sw.with_velocity && (v2 || v3)) {
        ::Scene::Velocity *v = m->mutable_velocity();
        if (v2) {
            v->set_vx(scale.to_float(o.velocity_x));
            v->set_vy(scale.to_float(o.velocity_y));
        } else {
            v->set_vx(scale.to_float(o.velocity3d_x));
            v->set_vy(scale.to_float(o.velocity3d_y));
            v->set_vz(scale.to_float(o.velocity3d_z));
        }
        if (v2 && v3) {
            ::Scene::Velocity *v3d = m->mutable_velocity3d();
            v3d->set_vx(scale.to_float(o.velocity3d_x));
            v3d->set_vy(scale.to_float(o.velocity3d_y));
            v3d->set_vz(scale.to_float(o.velocity3d_z));
        }
    }
    if ((o.flags & SCENE_OBJECT_HAS_POSITION) != 0) {
        ::Scene::Point *p = m->mutable_position();
        p->set_x(scale.to_float(o.position_x));
        p->set_y(scale.to_float(o.position_y));
        p->set_z(scale.to_float(o.position_z));
    }
    if ((o.flags & SCENE_OBJECT_HAS_AREA) != 0) {
        m->set_area(scale.to_float(o.area));
    }
    if ((o.flags & SCENE_OBJECT_HAS_COVARIANCE) != 0 && o.covariance_length > 0) {
        auto *elements = m->mutable_covariance()->mutable_elements();
        elements->Reserve(static_cast<int>(o.covariance_length));
        for (uint32_t j = 0; j < o.covariance_length; ++j) {
            elements->AddAlreadyReserved(scale.to_float(o.covariance[j]));
        }
    }
}

::Scene::Scene *cpp_build(google::protobuf::Arena *arena, scene_t *scene, const Switches &sw)
{
    auto *m = google::protobuf::Arena::CreateMessage<::Scene::Scene>(arena);
    m->set_time(scene->time);
    const scene_proto::FixedScale scale(scene->frac_bits);
    const int32_t one = scale.one();
    for (scene_object_t *o = scene_next_object(scene, nullptr); o != nullptr;
         o = scene_next_object(scene, o)) {
        if (sw.all_objects || o->confidence >= one) {
            cpp_add_object(m->add_objects(), *o, sw, scale);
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

// Builds, sizes and serialises into `buffer` (prefix included); returns the
// frame length.
size_t cpp_encode(scene_t *scene, const Switches &sw, uint8_t *buffer)
{
    google::protobuf::Arena arena;
    ::Scene::Scene *m = cpp_build(&arena, scene, sw);
    const size_t size = m->ByteSizeLong();
    m->SerializeWithCachedSizesToArray(buffer + scene_proto::kPrefixSize);
    scene_proto::write_prefix(buffer, static_cast<uint32_t>(size + scene_proto::kPrefixSize));
    return size + scene_proto::kPrefixSize;
}

// ---------------------------------------------------------------------------
// Benchmarks.

// The options of scene_encode and scene_frame_size that send what the
// switches send, with no real time.
scene_encode_options_t encode_options(const Switches &sw)
{
    scene_encode_options_t o{};
    o.with_boxes = sw.with_boxes;
    o.with_polygons = sw.with_polygons;
    o.with_velocity = sw.with_velocity;
    o.all_objects = sw.all_objects;
    return o;
}

// Minor and major page faults of the process so far.
uint64_t page_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_minflt) + static_cast<uint64_t>(usage.ru_majflt);
}

// What the timed loop of one benchmark cost beyond time.
struct LoopCost {
    uint64_t allocs_before = alloc_hook::calls();
    uint64_t faults_before = page_faults();
};

void report(benchmark::State &state, const Fixture &f, const LoopCost &cost, size_t heap_peak)
{
    const uint64_t allocs = alloc_hook::calls() - cost.allocs_before;
    const uint64_t faults = page_faults() - cost.faults_before;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(f.frame.size()));
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
    state.counters["heap_peak"] = static_cast<double>(heap_peak);
    state.counters["frame_bytes"] = static_cast<double>(f.frame.size());
}

void report_scaling(benchmark::State &state, const Fixture &f)
{
    state.counters["objects"] = f.shape.objects;
    state.counters["per_object"] =
        benchmark::Counter(f.shape.objects, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

// One iteration of each measured operation, with the state it keeps across
// iterations. Google Benchmark's loops and the paired measurement run the
// same operations.

// What every operation reads: its fixture.
class FixtureOp {
  public:
    explicit FixtureOp(const Fixture &f) : f_(f) {}

  protected:
    const Fixture &f_;
};

// scene_serialize_protobuf into a buffer sized once by the bound.
class EncodeOp : FixtureOp {
  public:
    explicit EncodeOp(const Fixture &f) : FixtureOp(f), buffer_(f.bound) {}
    void operator()()
    {
        const Switches &sw = f_.shape.switches;
        const int rc =
            scene_support::serialize(f_.scene.get(), buffer_.data(), sw, &size_, nullptr);
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }

  private:
    std::vector<uint8_t> buffer_;
    uint32_t size_ = 0;
};

// scene_encode into a buffer of exactly the frame's size, as a caller that
// sized it with scene_frame_size holds.
class EncodeCapacityOp : FixtureOp {
  public:
    explicit EncodeCapacityOp(const Fixture &f)
        : FixtureOp(f), options_(encode_options(f.shape.switches)), buffer_(f.frame.size())
    {
    }
    void operator()()
    {
        const scene_status_t status =
            scene_encode(f_.scene.get(), &options_, buffer_.data(), buffer_.size(), &size_);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }

  private:
    scene_encode_options_t options_;
    std::vector<uint8_t> buffer_;
    uint32_t size_ = 0;
};

class FrameSizeOp : FixtureOp {
  public:
    explicit FrameSizeOp(const Fixture &f)
        : FixtureOp(f), options_(encode_options(f.shape.switches))
    {
    }
    void operator()()
    {
        const scene_status_t status = scene_frame_size(f_.scene.get(), &options_, &size_);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(size_);
    }

  private:
    scene_encode_options_t options_;
    uint32_t size_ = 0;
};

// scene_deserialize_protobuf, then scene_destroy.
class DecodeOp : FixtureOp {
  public:
    using FixtureOp::FixtureOp;
    void operator()()
    {
        scene_t *scene = scene_deserialize_protobuf(f_.frame.data(), kFracBits);
        benchmark::DoNotOptimize(scene);
        scene_destroy(scene);
    }
};

// scene_deserialize_protobuf_bounded with the frame's own length and the
// format's limit, then scene_destroy.
class DecodeBoundedOp : FixtureOp {
  public:
    using FixtureOp::FixtureOp;
    void operator()()
    {
        scene_decode_report_t report;
        scene_t *scene = scene_deserialize_protobuf_bounded(f_.frame.data(), f_.frame.size(), 0,
                                                            kFracBits, &report);
        benchmark::DoNotOptimize(scene);
        scene_destroy(scene);
    }
};

class BoundOp : FixtureOp {
  public:
    using FixtureOp::FixtureOp;
    void operator()() { benchmark::DoNotOptimize(scene_get_protobuf_size(f_.scene.get())); }
};

// A bump allocator for protobuf-c: a message unpacked through it lies in one
// block in unpack order (about 5.3 bytes per frame byte here), so that the
// floor's pack does not depend on how scattered the heap happened to be when
// the message was built.
class BumpArena {
  public:
    explicit BumpArena(size_t bytes) : block_(bytes) {}
    BumpArena(const BumpArena &) = delete;
    BumpArena &operator=(const BumpArena &) = delete;
    ~BumpArena()
    {
        for (void *p : spilled_) {
            std::free(p);
        }
    }
    ProtobufCAllocator *allocator() { return &allocator_; }

  private:
    static void *alloc(void *self, size_t n)
    {
        auto *a = static_cast<BumpArena *>(self);
        n = (n + 15) & ~size_t{15};
        if (n > a->block_.size() - a->used_) {
            a->spilled_.push_back(std::malloc(n));
            return a->spilled_.back();
        }
        void *p = a->block_.data() + a->used_;
        a->used_ += n;
        return p;
    }
    static void release(void *, void *) {}

    std::vector<unsigned char> block_;
    size_t used_ = 0;
    std::vector<void *> spilled_;
    ProtobufCAllocator allocator_{alloc, release, this};
};

// The frame's message as a record, built once in one block; pack writes the
// same bytes.
class PackFloorOp {
  public:
    explicit PackFloorOp(const Fixture &f)
        : arena_(6 * f.body_size() + 65536),
          msg_(scene__scene__unpack(arena_.allocator(), f.body_size(), f.body())), buffer_(f.bound)
    {
    }
    void operator()()
    {
        benchmark::DoNotOptimize(
            scene__scene__pack(msg_, buffer_.data() + scene_proto::kPrefixSize));
        benchmark::ClobberMemory();
    }

  private:
    BumpArena arena_; // owns the message
    Scene__Scene *msg_;
    std::vector<uint8_t> buffer_;
};

class UnpackFloorOp : FixtureOp {
  public:
    using FixtureOp::FixtureOp;
    void operator()()
    {
        Scene__Scene *m = scene__scene__unpack(nullptr, f_.body_size(), f_.body());
        benchmark::DoNotOptimize(m);
        scene__scene__free_unpacked(m, nullptr);
    }
};

class CppEncodeOp : FixtureOp {
  public:
    explicit CppEncodeOp(const Fixture &f) : FixtureOp(f), buffer_(f.bound) {}
    void operator()()
    {
        benchmark::DoNotOptimize(cpp_encode(f_.scene.get(), f_.shape.switches, buffer_.data()));
        benchmark::ClobberMemory();
    }

  private:
    std::vector<uint8_t> buffer_;
};

class CppDecodeOp : FixtureOp {
  public:
    using FixtureOp::FixtureOp;
    void operator()()
    {
        google::protobuf::Arena arena;
        auto *m = google::protobuf::Arena::CreateMessage<::Scene::Scene>(&arena);
        const bool ok = m->ParseFromArray(f_.body(), static_cast<int>(f_.body_size()));
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(m);
    }
};

class MemcpyOp : FixtureOp {
  public:
    explicit MemcpyOp(const Fixture &f) : FixtureOp(f), buffer_(f.frame.size()) {}
    void operator()()
    {
        std::memcpy(buffer_.data(), f_.frame.data(), f_.frame.size());
        benchmark::DoNotOptimize(buffer_.data());
        benchmark::ClobberMemory();
    }

  private:
    std::vector<uint8_t> buffer_;
};

// The heap one call of `op` holds at its highest, in usable bytes.
template <typename Op> size_t heap_peak(Op &op)
{
    alloc_hook::PeakScope scope;
    op();
    return scope.close();
}

template <typename Op> void BM_Op(benchmark::State &state, const Fixture *f)
{
    Op op(*f);
    const size_t peak = heap_peak(op);
    const LoopCost cost;
    for (auto _ : state) {
        op();
    }
    report(state, *f, cost, peak);
}

// ---------------------------------------------------------------------------
// Paired ratios. Google Benchmark runs each benchmark in its own block of
// time, so a neighbour's load that comes and goes lands on one side of a
// ratio. Here both sides of a ratio alternate in short batches (about a
// millisecond each, the order swapped every pair) on one pinned core, and
// the ratio reported is the median of the per-pair ratios.

using Clock = std::chrono::steady_clock;

template <typename Op> double batch_ns(Op &op, uint64_t n)
{
    const auto start = Clock::now();
    for (uint64_t i = 0; i < n; ++i) {
        op();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Iterations that take about `target_ns`, at least one.
template <typename Op> uint64_t calibrate(Op &op, double target_ns)
{
    uint64_t n = 1;
    for (;;) {
        const double t = batch_ns(op, n);
        if (t >= target_ns / 4 || n >= (uint64_t{1} << 30)) {
            return std::max<uint64_t>(
                1, static_cast<uint64_t>(static_cast<double>(n) * target_ns / t));
        }
        n *= 4;
    }
}

struct PairedRatio {
    std::string num;
    std::string den;
    std::string scene;
    double median = 0;
    double q1 = 0;
    double q3 = 0;
    int pairs = 0;
};

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<size_t>(at);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

struct PairedArgs {
    const char *out = nullptr;
    int pairs = 61;
    double batch_ns = 2e6;
};

template <typename Num, typename Den>
PairedRatio paired(const char *num, const char *den, const Fixture &f, const PairedArgs &args)
{
    const int pairs = args.pairs;
    Num a(f);
    Den b(f);
    const uint64_t na = calibrate(a, args.batch_ns);
    const uint64_t nb = calibrate(b, args.batch_ns);
    std::vector<double> ratios;
    for (int warm = 0; warm < 2; ++warm) {
        batch_ns(a, na);
        batch_ns(b, nb);
    }
    for (int i = 0; i < pairs; ++i) {
        double ta = 0;
        double tb = 0;
        if (i % 2 == 0) {
            ta = batch_ns(a, na);
            tb = batch_ns(b, nb);
        } else {
            tb = batch_ns(b, nb);
            ta = batch_ns(a, na);
        }
        ratios.push_back((ta / static_cast<double>(na)) / (tb / static_cast<double>(nb)));
    }
    return {num,
            den,
            f.shape.name,
            quantile(ratios, 0.5),
            quantile(ratios, 0.25),
            quantile(ratios, 0.75),
            pairs};
}

// Keeps the measurement on the core it started on.
void pin_to_current_core()
{
    const int cpu = sched_getcpu();
    if (cpu < 0) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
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
    uint64_t before = alloc_hook::calls();
    uint32_t size = 0;
    const int rc = scene_support::serialize(f.scene.get(), buffer.data(), sw, &size, nullptr);
    const uint64_t encode_allocs = alloc_hook::calls() - before;
    ok &= check(rc == 0 && size == f.frame.size(), f, "encoding again gave another length");
    ok &= check(encode_allocs == 0, f, "scene_serialize_protobuf allocated");

    const scene_encode_options_t options = encode_options(sw);
    std::vector<uint8_t> exact(f.frame.size());
    before = alloc_hook::calls();
    size = 0;
    const scene_status_t encoded =
        scene_encode(f.scene.get(), &options, exact.data(), exact.size(), &size);
    ok &= check(alloc_hook::calls() == before, f, "scene_encode allocated");
    ok &= check(encoded == SCENE_STATUS_OK && size == f.frame.size() && exact == f.frame, f,
                "scene_encode into the frame's size gave other bytes");
    before = alloc_hook::calls();
    uint32_t exact_size = 0;
    const scene_status_t sized = scene_frame_size(f.scene.get(), &options, &exact_size);
    ok &= check(alloc_hook::calls() == before, f, "scene_frame_size allocated");
    ok &= check(sized == SCENE_STATUS_OK && exact_size == f.frame.size(), f,
                "scene_frame_size differs from the frame's length");

    before = alloc_hook::calls();
    benchmark::DoNotOptimize(scene_get_protobuf_size(f.scene.get()));
    ok &= check(alloc_hook::calls() == before, f, "the size bound allocated");

    const scene_support::MessagePtr msg = scene_support::unpack_message(f.body(), f.body_size());
    ok &= check(msg != nullptr, f, "protobuf-c cannot unpack the frame");
    if (msg) {
        const size_t packed =
            scene__scene__pack(msg.get(), buffer.data() + scene_proto::kPrefixSize);
        ok &= check(packed == f.body_size() && std::memcmp(buffer.data() + scene_proto::kPrefixSize,
                                                           f.body(), packed) == 0,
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

    scene_decode_report_t report;
    const ScenePtr bounded(
        scene_deserialize_protobuf_bounded(f.frame.data(), f.frame.size(), 0, kFracBits, &report));
    again.clear();
    ok &= check(bounded != nullptr && report.status == SCENE_STATUS_OK &&
                    encode(bounded.get(), sw, again) && again == f.frame,
                f, "a frame decoded by the bounded decoder does not encode to the same frame");
    return ok;
}

// ---------------------------------------------------------------------------

using BenchFn = void (*)(benchmark::State &, const Fixture *);

struct Named {
    const char *name;
    BenchFn fn;
};

constexpr Switches kAllOn{true, true, true, true};

// The scaling scenes from this size up have paired ratios too.
constexpr uint32_t kPairedFromObjects = 10000;

} // namespace

// The paired ratios of the bars and comparisons, as JSON.
bool write_paired(const PairedArgs &args, const std::vector<std::unique_ptr<Fixture>> &fixtures,
                  size_t per_scene)
{
    pin_to_current_core();
    std::vector<PairedRatio> ratios;
    for (size_t i = 0; i < per_scene; ++i) {
        const Fixture &f = *fixtures[i];
        ratios.push_back(paired<EncodeOp, PackFloorOp>("Encode", "PackFloor", f, args));
        ratios.push_back(paired<DecodeOp, UnpackFloorOp>("Decode", "UnpackFloor", f, args));
        ratios.push_back(
            paired<DecodeBoundedOp, UnpackFloorOp>("DecodeBounded", "UnpackFloor", f, args));
        ratios.push_back(paired<EncodeOp, CppEncodeOp>("Encode", "CppEncode", f, args));
        ratios.push_back(paired<DecodeOp, CppDecodeOp>("Decode", "CppDecode", f, args));
        ratios.push_back(
            paired<DecodeBoundedOp, CppDecodeOp>("DecodeBounded", "CppDecode", f, args));
        ratios.push_back(paired<BoundOp, EncodeOp>("Bound", "Encode", f, args));
        ratios.push_back(paired<FrameSizeOp, EncodeOp>("FrameSize", "Encode", f, args));
        ratios.push_back(paired<EncodeCapacityOp, EncodeOp>("EncodeCapacity", "Encode", f, args));
    }
    // The cost per object stays flat up to the largest scenes.
    for (size_t i = per_scene; i < fixtures.size(); ++i) {
        const Fixture &f = *fixtures[i];
        if (f.shape.objects < kPairedFromObjects) {
            continue;
        }
        ratios.push_back(paired<EncodeOp, PackFloorOp>("Encode", "PackFloor", f, args));
        ratios.push_back(
            paired<DecodeBoundedOp, UnpackFloorOp>("DecodeBounded", "UnpackFloor", f, args));
    }

    FILE *out = std::fopen(args.out, "w");
    if (out == nullptr) {
        std::fprintf(stderr, "bench: cannot write %s\n", args.out);
        return false;
    }
    std::fprintf(out, "{\"cpu\": %d, \"ratios\": [\n", sched_getcpu());
    for (size_t i = 0; i < ratios.size(); ++i) {
        const PairedRatio &r = ratios[i];
        std::fprintf(out,
                     "  {\"num\": \"%s\", \"den\": \"%s\", \"scene\": \"%s\", "
                     "\"median\": %.6f, \"q1\": %.6f, \"q3\": %.6f, \"pairs\": %d}%s\n",
                     r.num.c_str(), r.den.c_str(), r.scene.c_str(), r.median, r.q1, r.q3, r.pairs,
                     i + 1 < ratios.size() ? "," : "");
    }
    std::fprintf(out, "]}\n");
    return std::fclose(out) == 0;
}

// Takes --paired_out=FILE, --pairs=N and --batch_ms=T out of the arguments.

PairedArgs take_paired_args(int &argc, char **argv)
{
    PairedArgs args;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--paired_out=", 0) == 0) {
            args.out = argv[i] + std::strlen("--paired_out=");
        } else if (a.rfind("--pairs=", 0) == 0) {
            args.pairs = std::max(1, std::atoi(argv[i] + std::strlen("--pairs=")));
        } else if (a.rfind("--batch_ms=", 0) == 0) {
            args.batch_ns = std::max(0.01, std::atof(argv[i] + std::strlen("--batch_ms="))) * 1e6;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return args;
}

int main(int argc, char **argv)
{
    const PairedArgs paired_args = take_paired_args(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    const std::vector<SceneShape> scenes = {
        {"tiny", 1, 0, Detail::id_and_box, {true, false, true, true}},
        {"typical", 20, 5, Detail::full, kAllOn},
        {"large", 500, 50, Detail::full, kAllOn},
    };
    const std::vector<uint32_t> scaling = {1, 10, 100, 1000, 10000, 100000};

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
    if (paired_args.out != nullptr) {
        return write_paired(paired_args, fixtures, first_scaling) ? 0 : 1;
    }

    const Named per_scene[] = {
        {"BM_Encode", BM_Op<EncodeOp>},
        {"BM_EncodeCapacity", BM_Op<EncodeCapacityOp>},
        {"BM_FrameSize", BM_Op<FrameSizeOp>},
        {"BM_Decode", BM_Op<DecodeOp>},
        {"BM_DecodeBounded", BM_Op<DecodeBoundedOp>},
        {"BM_Bound", BM_Op<BoundOp>},
        {"BM_PackFloor", BM_Op<PackFloorOp>},
        {"BM_UnpackFloor", BM_Op<UnpackFloorOp>},
        {"BM_CppEncode", BM_Op<CppEncodeOp>},
        {"BM_CppDecode", BM_Op<CppDecodeOp>},
        {"BM_Memcpy", BM_Op<MemcpyOp>},
    };
    for (const Named &b : per_scene) {
        for (size_t i = 0; i < first_scaling; ++i) {
            const Fixture *f = fixtures[i].get();
            benchmark::RegisterBenchmark((std::string(b.name) + "/" + f->shape.name).c_str(), b.fn,
                                         f);
        }
    }
    // Cost per object over growing scenes of typical objects, one event per ten.
    for (const Named &b : {Named{"BM_Encode", BM_Op<EncodeOp>}, Named{"BM_Decode", BM_Op<DecodeOp>},
                           Named{"BM_DecodeBounded", BM_Op<DecodeBoundedOp>},
                           Named{"BM_PackFloor", BM_Op<PackFloorOp>}}) {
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
