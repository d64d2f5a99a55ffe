// The codec on many threads at once: every call works on the caller's own
// data and keeps no state, so threads that encode, size and decode in
// parallel get exactly the bytes and scenes one thread gets alone. Built
// with ThreadSanitizer in CI (a data race anywhere in the library, the host
// stand-in or protobuf-c fails the run); in the other trees it checks the
// results alone.
#include "encode_switches.hpp"
#include "generated_scene.hpp"
#include "scene_owners.hpp"
#include "scene_snapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using scene_support::ScenePtr;
using scene_test::SceneSnap;
using scene_test::snapshot;
using Frame = std::vector<uint8_t>;

constexpr unsigned kMinThreads = 8;
constexpr int kScenesPerThread = 6;
constexpr int kRounds = 25;
constexpr uint32_t kFracBits = scene_test::kGeneratedFracBits;

unsigned thread_count()
{
    return std::max(kMinThreads, std::thread::hardware_concurrency());
}

ScenePtr make_scene(uint64_t seed)
{
    return scene_test::generated_scene(seed, static_cast<uint32_t>(2 + seed % 7),
                                       static_cast<uint32_t>(seed % 4));
}

// The switch sets and option strings every thread runs through.
struct Call {
    scene_support::Switches sw;
    const char *options;
};
constexpr Call kCalls[] = {
    {{true, true, true, true}, nullptr},
    {{true, true, true, true}, "real_time=1234567890123"},
    {{false, false, false, false}, nullptr},
    {{true, false, true, false}, ";real_time=42;"},
};

// One encode into a buffer of exactly the bound; empty on failure.
Frame encode(scene_t *scene, const Call &call)
{
    return scene_support::encode_frame(scene, call.sw, call.options).bytes;
}

// What one thread computes for one scene seed.
struct Result {
    uint32_t bound = 0;
    std::vector<Frame> frames; // one per kCalls entry
    std::vector<SceneSnap> decoded;
    std::vector<SceneSnap> decoded_bounded;
};

Result compute(uint64_t seed)
{
    Result r;
    const ScenePtr scene = make_scene(seed);
    r.bound = scene_get_protobuf_size(scene.get());
    for (const Call &call : kCalls) {
        Frame frame = encode(scene.get(), call);
        SceneSnap plain;
        SceneSnap bounded;
        if (!frame.empty()) {
            const ScenePtr a(scene_deserialize_protobuf(frame.data(), kFracBits));
            const ScenePtr b(scene_deserialize_protobuf_bounded(frame.data(), frame.size(),
                                                                frame.size(), kFracBits, nullptr));
            if (a != nullptr) {
                plain = snapshot(*a);
            }
            if (b != nullptr) {
                bounded = snapshot(*b);
            }
        }
        r.frames.push_back(std::move(frame));
        r.decoded.push_back(std::move(plain));
        r.decoded_bounded.push_back(std::move(bounded));
    }
    return r;
}

bool operator==(const Result &a, const Result &b)
{
    return a.bound == b.bound && a.frames == b.frames && a.decoded == b.decoded &&
           a.decoded_bounded == b.decoded_bounded;
}

// Holds every thread until all have arrived, so that they call in at once.
class StartLine {
  public:
    explicit StartLine(unsigned n) : waiting_(n) {}
    void arrive_and_wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--waiting_ == 0) {
            cv_.notify_all();
        } else {
            cv_.wait(lock, [this] { return waiting_ == 0; });
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    unsigned waiting_;
};

uint64_t seed_of(unsigned thread, int scene)
{
    return 1 + thread * 1000U + static_cast<unsigned>(scene);
}

// Runs `once(t)` `rounds` times on each of n threads t that start together;
// each thread's count of calls that returned false.
std::vector<int> mismatches_on_threads(unsigned n, int rounds,
                                       const std::function<bool(unsigned)> &once)
{
    StartLine start(n);
    std::vector<int> mismatches(n, 0);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < rounds; ++round) {
                if (!once(t)) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    return mismatches;
}

TEST(Threads, OwnScenesEncodeAndDecodeAsOnOneThread)
{
    const unsigned n = thread_count();
    // The single-threaded answers, before any thread starts.
    std::vector<std::vector<Result>> expected(n);
    for (unsigned t = 0; t < n; ++t) {
        for (int s = 0; s < kScenesPerThread; ++s) {
            expected[t].push_back(compute(seed_of(t, s)));
            ASSERT_FALSE(expected[t].back().frames[0].empty());
            ASSERT_FALSE(expected[t].back().decoded[0].objects.empty());
            ASSERT_EQ(expected[t].back().decoded[0], expected[t].back().decoded_bounded[0]);
        }
    }
    // Option strings reach the frame: with and without real_time differ.
    ASSERT_NE(expected[0][0].frames[0], expected[0][0].frames[1]);

    const std::vector<int> mismatches = mismatches_on_threads(n, kRounds, [&](unsigned t) {
        bool same = true;
        for (int s = 0; s < kScenesPerThread; ++s) {
            same = compute(seed_of(t, s)) == expected[t][s] && same;
        }
        return same;
    });
    for (unsigned t = 0; t < n; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

TEST(Threads, SharedFrameAndSceneReadByAllAtOnce)
{
    const unsigned n = thread_count();
    // One scene and its frame, read (never written) by every thread.
    const ScenePtr scene = make_scene(77);
    const Frame frame = encode(scene.get(), kCalls[1]);
    ASSERT_FALSE(frame.empty());
    const uint32_t bound = scene_get_protobuf_size(scene.get());
    const ScenePtr reference(scene_deserialize_protobuf(frame.data(), kFracBits));
    ASSERT_NE(reference, nullptr);
    const SceneSnap expected = snapshot(*reference);
    ASSERT_FALSE(expected.objects.empty());

    const std::vector<int> mismatches =
        mismatches_on_threads(n, kRounds * kScenesPerThread, [&](unsigned) {
            const ScenePtr plain(scene_deserialize_protobuf(frame.data(), kFracBits));
            scene_decode_report_t report{};
            const ScenePtr bounded(scene_deserialize_protobuf_bounded(frame.data(), frame.size(), 0,
                                                                      kFracBits, &report));
            uint32_t total = 0;
            const bool ok =
                plain != nullptr && bounded != nullptr && snapshot(*plain) == expected &&
                snapshot(*bounded) == expected && report.status == SCENE_STATUS_OK &&
                report.objects_stored == expected.objects.size() &&
                scene_frame_read_length(frame.data(), frame.size(), &total) == SCENE_STATUS_OK &&
                total == frame.size() && scene_get_protobuf_size(scene.get()) == bound &&
                encode(scene.get(), kCalls[1]) == frame;
            return ok;
        });
    for (unsigned t = 0; t < n; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

} // namespace
