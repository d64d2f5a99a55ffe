// Fuzz harnesses for the codec, shared by the libFuzzer entry points and the
// plain replay driver. Each harness takes arbitrary bytes, feeds the library
// through buffers of exactly the size it is told to read, and checks what
// must hold for every input; a broken rule aborts with a message.
#ifndef SCENE_FUZZ_HARNESS_HPP
#define SCENE_FUZZ_HARNESS_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bytes.hpp"
#include "scene_owners.hpp"
#include <scene_proto/scene_proto.h>

namespace scene_fuzz {

// The frame decoder on the input as a message body behind a correct length
// prefix, and on the input's own first four bytes as a raw prefix.
void decode_one(const uint8_t *data, size_t size);

// Input: a switch byte, a frac_bits byte, then a message body. Decodes,
// re-encodes with those switches into a buffer of exactly the size bound,
// decodes again and checks what an encode/decode round trip keeps.
void round_trip_one(const uint8_t *data, size_t size);

// The encoder's option string, checked against a reference reading built
// on strtoull.
void options_one(const uint8_t *data, size_t size);

// Input: control bytes choosing the available size, the cap and frac_bits,
// then a stream from a frame's prefix on. The bounded decoder's status and
// report against a reference reading of the same bytes, and its scene
// against the unbounded decoder's.
void bounded_one(const uint8_t *data, size_t size);

// The frame-length reader on an arbitrary number of available bytes.
void frame_length_one(const uint8_t *data, size_t size);

// Input: frac_bits, two bytes choosing the host's refusals, one unused,
// then a frame. The bounded decoder against scene_deserialize_protobuf:
// verdict, scene, host calls, report; with the allocation interposer also
// under failing allocations.
void bounded_diff_one(const uint8_t *data, size_t size);

// Input: the choices of support/drawn_scene.hpp (switches, frac_bits, the
// scene's objects and events, the option string). Every encoder entry point
// against the frame built from the message records and scene__scene__pack.
void encode_diff_one(const uint8_t *data, size_t size);
// Its seed corpus: seeded draws, each as the bytes that draw it again, one
// for each verdict, longest array and frac_bits range met first.
std::vector<std::pair<std::string, std::vector<uint8_t>>> encode_diff_seeds();

struct Target {
    const char *name;
    void (*run)(const uint8_t *data, size_t size);
};

// The harness with that name, or null.
const Target *find_target(const char *name);

[[noreturn]] void fail(const char *what, const char *file, int line);

#define FUZZ_CHECK(cond)                                                                           \
    ((cond) ? static_cast<void>(0) : ::scene_fuzz::fail(#cond, __FILE__, __LINE__))

// Heap bytes of exactly the requested size, so that AddressSanitizer and
// valgrind see a read one byte past the end.
class Bytes {
  public:
    explicit Bytes(size_t size)
        : size_(size), data_(static_cast<uint8_t *>(std::malloc(size == 0 ? 1 : size)))
    {
        if (data_ == nullptr) {
            std::abort();
        }
    }
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    ~Bytes() { std::free(data_); }
    uint8_t *data() { return data_; }
    size_t size() const { return size_; }

  private:
    size_t size_;
    uint8_t *data_;
};

using scene_support::MessagePtr;
using scene_support::ScenePtr;
using scene_support::unpack_message;

// The prefixes the harnesses write and the raw readings of input bytes
// (frame_length_one's reference, which holds the frame-length reader to it;
// bounded_one's control values) come from the tests' independent reading of
// the format; every other prefix is read with scene_frame_read_length.
using scene_test::read_be32;

// Largest body a frame can announce: the prefix counts itself and the
// message length must read as a non-negative s32.
constexpr size_t kMaxBody = 0x7fffffff;

// Writes `total` as a frame's prefix at `p`.
inline void write_prefix(uint8_t *p, uint32_t total)
{
    const scene_test::Bytes prefix = scene_test::be32(total);
    std::memcpy(p, prefix.data(), prefix.size());
}

// A frame of exactly 4 + size bytes: correct prefix, then the body.
inline void frame_body(Bytes &frame, const uint8_t *body, size_t size)
{
    write_prefix(frame.data(), static_cast<uint32_t>(size + 4));
    if (size > 0) {
        std::memcpy(frame.data() + 4, body, size);
    }
}

// The total a frame's prefix announces, from the library's frame-length
// reader; aborts when the reader refuses it.
inline uint32_t frame_total(const uint8_t *frame, size_t available)
{
    uint32_t total = 0;
    FUZZ_CHECK(scene_frame_read_length(frame, available, &total) == SCENE_STATUS_OK);
    return total;
}

// Reads every array of a decoded scene and checks the shape every decoded
// scene has, whatever the frame held: the lists end, counts match their
// arrays, and only flags the decoder sets appear.
void check_decoded_scene(const scene_t &scene, uint32_t frac_bits);

} // namespace scene_fuzz

#endif // SCENE_FUZZ_HARNESS_HPP
