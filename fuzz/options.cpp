// The encoder's option string against a reference reading built on strtoull.
#include "harness.hpp"

#include <cerrno>
#include <string>

namespace scene_fuzz {
namespace {

struct Reading {
    bool valid = true;
    bool present = false;
    uint64_t value = 0;
};

// Tokens between ';' (empty ones skipped); each must hold "real_time". One
// character after the key is skipped and the rest must be a whole strtoull
// base-10 number, or empty (0). A key that ends its token is valid, as 0,
// only when a single ';' follows it and ends the string.
Reading reference(const std::string &s)
{
    static const std::string kKey = "real_time";
    Reading r;
    size_t pos = 0;
    while (pos < s.size()) {
        if (s[pos] == ';') {
            ++pos;
            continue;
        }
        size_t end = s.find(';', pos);
        if (end == std::string::npos) {
            end = s.size();
        }
        const std::string token = s.substr(pos, end - pos);
        const size_t key = token.find(kKey);
        if (key == std::string::npos) {
            return Reading{false, false, 0};
        }
        const size_t rest = key + kKey.size();
        uint64_t value = 0;
        if (rest == token.size()) {
            if (end + 1 != s.size()) {
                return Reading{false, false, 0};
            }
        } else {
            const std::string number = token.substr(rest + 1);
            if (!number.empty()) {
                char *stop = nullptr;
                errno = 0;
                value = std::strtoull(number.c_str(), &stop, 10);
                if (stop == number.c_str() || *stop != '\0') {
                    return Reading{false, false, 0};
                }
            }
        }
        r.present = true;
        r.value = value;
        pos = end;
    }
    return r;
}

} // namespace

void options_one(const uint8_t *data, size_t size)
{
    // A C string of exactly size + 1 bytes; it ends at the first NUL.
    Bytes text(size + 1);
    if (size > 0) {
        std::memcpy(text.data(), data, size);
    }
    text.data()[size] = 0;
    const char *options = reinterpret_cast<const char *>(text.data());
    const Reading expected = reference(std::string(options));

    const ScenePtr scene(scene_create(8));
    FUZZ_CHECK(scene != nullptr);
    scene->time = UINT64_C(0x0123456789abcdef);
    const uint32_t bound = scene_get_protobuf_size(scene.get());
    Bytes out(bound);
    std::memset(out.data(), 0xa5, bound);
    const uint32_t untouched = 0xdeadbeefU;
    uint32_t out_size = untouched;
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
               expected.present);
    FUZZ_CHECK(msg->real_time == expected.value);
}

} // namespace scene_fuzz
