// The encoder's option string against the reference reading of it
// (support/reference_encoder.hpp, a hand-written reading of its own).
#include "harness.hpp"
#include "reference_encoder.hpp"

#include <string>

namespace scene_fuzz {

// Gives the same text to the reference reading and to the encoder, then checks that the two agree.
// Text the reference rejects must make the encoder return -1 with the size and the buffer
// untouched; for accepted text the frame is unpacked and its real time compared with the expected
// one.
void options_one(const uint8_t *data, size_t size)
{
    // A C string of exactly size + 1 bytes; it ends at the first NUL.
    Bytes text(size + 1);
    if (size > 0) {
        std::memcpy(text.data(), data, size);
    }
    text.data()[size] = 0;
    const char *options = reinterpret_cast<const char *>(text.data());
    const scene_support::ReferenceOptions expected = scene_support::reference_options(options);

    const ScenePtr scene(scene_create(8));
    FUZZ_CHECK(scene != nullptr);
    scene->time = UINT64_C(0x0123456789abcdef);
    const uint32_t bound = scene_get_protobuf_size(scene.get());
    Bytes out(bound);
    std::memset(out.data(), 0xa5, bound);
    const uint32_t untouched = 0xdeadbeefU;
    uint32_t out_size = untouched;
    // The scene holds no objects, so none can lack a box or polygon with all four switches on; a
    // refusal has to come from the options.
    const int rc = scene_serialize_protobuf(scene.get(), out.data(), true, true, true, true,
                                            &out_size, options);

    if (!expected.valid) {
        FUZZ_CHECK(rc == -1);
        FUZZ_CHECK(out_size == untouched);
        for (size_t i = 0; i < bound; ++i) {
            FUZZ_CHECK(out.data()[i] == 0xa5);
        }
        return;
    }
    FUZZ_CHECK(rc == 0);
    FUZZ_CHECK(out_size >= 6 && out_size <= bound);
    FUZZ_CHECK(frame_total(out.data(), out_size) == out_size);
    const MessagePtr msg = unpack_message(out.data() + 4, out_size - 4);
    FUZZ_CHECK(msg != nullptr);
    FUZZ_CHECK(msg->time == scene->time);
    FUZZ_CHECK((msg->optional_real_time_case == SCENE__SCENE__OPTIONAL_REAL_TIME_REAL_TIME) ==
               expected.has_real_time);
    // Compared even without a real time, so expected.real_time must then equal what an unset field
    // unpacks to.
    FUZZ_CHECK(msg->real_time == expected.real_time);
}

} // namespace scene_fuzz
