// The encoder against the frame built from the message records and
// scene__scene__pack (support/reference_encoder.hpp) on host scenes read from
// the fuzz bytes (support/drawn_scene.hpp): the same status, out_size and
// bytes from every entry point, into buffers of exactly the bound that end
// at an inaccessible page, untouched outside the frame and whole on a
// refusal.
#include "big_views.hpp"
#include "drawn_scene.hpp"
#include "encoder_check.hpp"
#include "harness.hpp"
#include "reference_encoder.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace scene_fuzz {
namespace {

// `bytes` bytes that end at an inaccessible page, from one mapping kept
// across runs (a fresh one per run costs more than the run) and replaced by
// a larger one when a bound needs it.
uint8_t *guarded_window(size_t bytes)
{
    static std::unique_ptr<scene_test::GuardedBuffer> mapping;
    static size_t capacity = 0;
    if (bytes > capacity) {
        capacity = scene_test::round_to_pages(std::max<size_t>(bytes, size_t{1} << 20));
        mapping = std::make_unique<scene_test::GuardedBuffer>(capacity);
        FUZZ_CHECK(mapping->ok());
    }
    return mapping->data() + capacity - bytes;
}

scene_support::DrawLimits limits()
{
    // Few enough array entries that a run keeps thousands of calls a second
    // (each vertex is a sub-message that protobuf-c's instrumented runtime
    // sizes and packs), and enough for every length-prefix boundary: 8192
    // empty vertices or 2-byte ids, or 4096 covariance elements, pass
    // 16383 bytes.
    scene_support::DrawLimits l;
    l.elements = 8400;
    return l;
}

// A word for the longest array of a call: none, short, past 127 entries,
// past 16383.
const char *longest_array(const scene_t &scene)
{
    uint64_t longest = 0;
    for (const scene_object_t *o = scene.first_object; o != nullptr; o = o->next) {
        longest = std::max<uint64_t>({longest, o->polygon_length, o->covariance_length});
    }
    for (const scene_event_t *e = scene.first_event; e != nullptr; e = e->next) {
        longest = std::max<int64_t>(static_cast<int64_t>(longest), e->num_object_ids);
    }
    return longest == 0 ? "none" : longest < 128 ? "short" : longest < 16384 ? "long" : "huge";
}

// A word for the verdict.
std::string verdict(scene_status_t status)
{
    switch (status) {
    case SCENE_STATUS_OK:
        return "ok";
    case SCENE_STATUS_BAD_OPTIONS:
        return "bad-options";
    case SCENE_STATUS_MISSING_BOX:
        return "missing-box";
    case SCENE_STATUS_MISSING_POLYGON:
        return "missing-polygon";
    case SCENE_STATUS_SHORT_EVENT_LIST:
        return "short-event-list";
    case SCENE_STATUS_BEYOND_BOUND:
        return "beyond-bound";
    case SCENE_STATUS_MISSING_OBJECT_IDS:
        return "missing-object-ids";
    default:
        return "status-" + std::to_string(static_cast<int>(status));
    }
}

} // namespace

void encode_diff_one(const uint8_t *data, size_t size)
{
    scene_support::Choices choices(data, size);
    scene_support::DrawnCall call;
    call.draw(choices, limits());

    uint8_t *buffer = guarded_window(scene_get_protobuf_size(call.scene()));
    const std::string diff =
        scene_support::encoder_differences(call.scene(), call.switches(), call.options(), buffer);
    if (!diff.empty()) {
        std::fprintf(stderr, "%s\n", diff.c_str());
    }
    FUZZ_CHECK(diff.empty());
}

} // namespace scene_fuzz

namespace scene_fuzz {

std::vector<std::pair<std::string, std::vector<uint8_t>>> encode_diff_seeds()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    std::set<std::string> kinds;
    for (uint64_t seed = 0; seed < 100000 && seeds.size() < 40; ++seed) {
        std::vector<uint8_t> bytes;
        scene_support::Choices choices(seed, &bytes);
        scene_support::DrawnCall call;
        call.draw(choices, limits());
        const scene_status_t status =
            scene_support::reference_frame(call.scene(), call.switches(), call.options(), 0).status;
        std::string kind = std::string("seed-") + verdict(status) + "-arrays-" +
                           longest_array(*call.scene()) + "-frac" +
                           (call.scene()->frac_bits < 32 ? "low" : "high");
        if (kinds.insert(kind).second) {
            seeds.emplace_back(std::move(kind), std::move(bytes));
        }
    }
    return seeds;
}

} // namespace scene_fuzz
