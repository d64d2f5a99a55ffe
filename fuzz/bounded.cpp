// The bounded decoder on arbitrary bytes, available sizes and caps.
#include "harness.hpp"
#include "scene_snapshot.hpp"

#include <algorithm>

namespace scene_fuzz {
namespace {

// Field for field, arrays by content, lists in order.
bool same_scene(const scene_t &a, const scene_t &b)
{
    return scene_test::snapshot(a) == scene_test::snapshot(b);
}

// What the decoder must answer for these bytes and this cap: the checks in
// the order a stream reader meets them (prefix, cap, bytes present, body).
scene_status_t expected_status(const uint8_t *bytes, size_t available, uint32_t cap,
                               MessagePtr &msg)
{
    uint32_t total = 0;
    const scene_status_t prefix = scene_frame_read_length(bytes, available, &total);
    if (prefix != SCENE_STATUS_OK) {
        return prefix; // fewer than 4 bytes, or a total outside 4 .. 2^31 + 3
    }
    if (cap != 0 && total > cap) {
        return SCENE_STATUS_BEYOND_CAP;
    }
    if (total > available) {
        return SCENE_STATUS_TRUNCATED;
    }
    msg = unpack_message(bytes + 4, total - 4);
    return msg != nullptr ? SCENE_STATUS_OK : SCENE_STATUS_INVALID_BODY;
}

} // namespace

// Input: four control bytes, then the stream: bytes from a frame's prefix on.
//   [0] how many stream bytes are available: all; exactly the announced
//       total (when there are that many); all but [3]; at most [3] % 8
//   [1] the cap: 0 (the format's own limit); the announced total - 1, + 0
//       or + 1 (by [3] % 3); UINT32_MAX; or ([1] >> 2) * 64
//   [2] frac_bits
// The decoder gets a heap copy of exactly the available bytes.
void bounded_one(const uint8_t *data, size_t size)
{
    static const bool null_checked = [] {
        scene_decode_report_t report;
        FUZZ_CHECK(scene_deserialize_protobuf_bounded(nullptr, 64, 0, 8, &report) == nullptr);
        FUZZ_CHECK(report.status == SCENE_STATUS_NULL_ARGUMENT);
        return true;
    }();
    static_cast<void>(null_checked);
    if (size < 4) {
        return;
    }
    const uint8_t *stream = data + 4;
    const size_t rest = size - 4;
    const uint32_t announced = rest >= 4 ? read_be32(stream) : 0;
    const uint8_t tweak = data[3];

    size_t available = rest;
    switch (data[0] % 4) {
    case 1:
        available = std::min<size_t>(rest, announced);
        break;
    case 2:
        available = rest - std::min<size_t>(rest, tweak);
        break;
    case 3:
        available = std::min<size_t>(rest, tweak % 8U);
        break;
    default:
        break;
    }
    uint32_t cap = 0;
    switch (data[1] % 4) {
    case 1:
        cap = announced + static_cast<uint32_t>(tweak % 3U) - 1U;
        break;
    case 2:
        cap = UINT32_MAX;
        break;
    case 3:
        cap = static_cast<uint32_t>(data[1] >> 2) * 64U;
        break;
    default:
        break;
    }
    const uint32_t frac_bits = data[2];

    Bytes bytes(available);
    if (available > 0) {
        std::memcpy(bytes.data(), stream, available);
    }
    MessagePtr msg;
    const scene_status_t expected = expected_status(bytes.data(), available, cap, msg);

    scene_decode_report_t report;
    std::memset(&report, 0xa5, sizeof(report));
    const ScenePtr scene(
        scene_deserialize_protobuf_bounded(bytes.data(), available, cap, frac_bits, &report));
    FUZZ_CHECK(report.status == expected);
    FUZZ_CHECK((scene != nullptr) == (expected == SCENE_STATUS_OK));
    if (available < 4) {
        FUZZ_CHECK(report.frame_length == 0);
    } else if (expected != SCENE_STATUS_INVALID_PREFIX) {
        FUZZ_CHECK(report.frame_length == frame_total(bytes.data(), available));
    }
    // Without a report the answer is the same.
    const ScenePtr unreported(
        scene_deserialize_protobuf_bounded(bytes.data(), available, cap, frac_bits, nullptr));
    FUZZ_CHECK((unreported != nullptr) == (scene != nullptr));
    if (scene == nullptr) {
        return;
    }

    // Nothing fails to allocate here: the scene is complete, and it is the
    // one the unbounded decoder builds from a buffer of exactly the frame.
    FUZZ_CHECK(report.objects_in_message == msg->n_objects);
    FUZZ_CHECK(report.objects_stored == msg->n_objects);
    FUZZ_CHECK(report.events_in_message == msg->n_events);
    FUZZ_CHECK(report.events_stored == msg->n_events);
    FUZZ_CHECK(report.arrays_dropped == 0);
    check_decoded_scene(*scene, frac_bits);
    FUZZ_CHECK(same_scene(*scene, *unreported));
    Bytes frame(report.frame_length);
    std::memcpy(frame.data(), bytes.data(), report.frame_length);
    const ScenePtr unbounded(scene_deserialize_protobuf(frame.data(), frac_bits));
    FUZZ_CHECK(unbounded != nullptr);
    FUZZ_CHECK(same_scene(*scene, *unbounded));
}

} // namespace scene_fuzz
