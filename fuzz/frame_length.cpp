// The frame-length reader on arbitrary bytes and arbitrary available sizes.
#include "harness.hpp"

namespace scene_fuzz {

// Input: one byte choosing how many of the remaining bytes are available
// (modulo their count plus one), then the bytes. The reader gets a heap copy
// of exactly that many, so a read of a fifth byte, or of a fourth one when
// only three are there, is reported.
void frame_length_one(const uint8_t *data, size_t size)
{
    static const bool null_checked = [] {
        uint32_t total = 7;
        FUZZ_CHECK(scene_frame_read_length(nullptr, 4, &total) == SCENE_STATUS_NULL_ARGUMENT);
        FUZZ_CHECK(scene_frame_read_length(nullptr, 0, nullptr) == SCENE_STATUS_NULL_ARGUMENT);
        FUZZ_CHECK(total == 7);
        return true;
    }();
    static_cast<void>(null_checked);
    if (size == 0) {
        return;
    }
    const size_t available = data[0] % size;
    Bytes bytes(available);
    if (available > 0) {
        std::memcpy(bytes.data(), data + 1, available);
    }

    scene_status_t expected = SCENE_STATUS_TRUNCATED;
    uint32_t announced = 0;
    if (available >= 4) {
        announced = read_be32(bytes.data());
        expected = announced >= 4 && announced <= kMaxBody + 4 ? SCENE_STATUS_OK
                                                               : SCENE_STATUS_INVALID_PREFIX;
    }
    const uint32_t untouched = 0xdeadbeefU;
    uint32_t total = untouched;
    FUZZ_CHECK(scene_frame_read_length(bytes.data(), available, &total) == expected);
    FUZZ_CHECK(total == (expected == SCENE_STATUS_OK ? announced : untouched));
    FUZZ_CHECK(scene_frame_read_length(bytes.data(), available, nullptr) == expected);

    // The bounded decoder refuses a prefix it cannot read for the same reason.
    if (expected != SCENE_STATUS_OK) {
        scene_decode_report_t report;
        std::memset(&report, 0xa5, sizeof(report));
        const ScenePtr scene(
            scene_deserialize_protobuf_bounded(bytes.data(), available, 0, 8, &report));
        FUZZ_CHECK(scene == nullptr);
        FUZZ_CHECK(report.status == expected);
    }
}

} // namespace scene_fuzz
