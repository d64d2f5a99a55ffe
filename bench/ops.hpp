// The operations measured, each on one scene's fixture, and the Google Benchmark loop.
// Part of bench_codec (bench_codec.cpp is its one translation unit).
#ifndef SCENE_BENCH_OPS_HPP
#define SCENE_BENCH_OPS_HPP

#include "peers.hpp"

namespace scene_bench {

// ---------------------------------------------------------------------------
// Benchmarks.

// Minor and major page faults of the process so far.
inline uint64_t page_faults()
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

inline void report(benchmark::State &state, const Fixture &f, const LoopCost &cost,
                   size_t heap_peak)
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

inline void report_scaling(benchmark::State &state, const Fixture &f)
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

} // namespace scene_bench

#endif // SCENE_BENCH_OPS_HPP
