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
#include "paired.hpp"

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

using namespace scene_bench;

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
