// Encoder calls drawn from a stream of choices: a host scene with its
// switches and option string, for the tests and the fuzz target that compare
// the encoder with the reference (reference_encoder.hpp). One drawing serves
// both: the choices come from fuzz bytes (0 once they run out) or from a
// seeded generator.
//
// What gets drawn: every object and event flag (and host bits beside
// them), frac_bits 0 .. 71, edge values in every field, confidence around
// the 1.0 of the filter, arrays whose lengths put a polygon, a covariance,
// an id list or a whole object on either side of the 127/128 and
// 16383/16384 byte lengths, negative and wide ids, num_object_ids <= 0 with
// or without an array behind it, a null id array behind a positive count,
// num_events above and below the list's length, and option strings made of
// the key, separators, signs, white space and numbers up to and beyond
// 2^64.
//
// The records live in the drawing (stable addresses) and are linked in the
// order they are drawn; the stand-in host's scene_next_object /
// scene_next_event only follow the links.
#ifndef SCENE_SUPPORT_DRAWN_SCENE_HPP
#define SCENE_SUPPORT_DRAWN_SCENE_HPP

#include "encode_switches.hpp"
#include "splitmix64.hpp"
#include <scene_proto/scene_proto.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace scene_support {

class Choices {
  public:
    // Fuzz bytes: each byte once, then zeros.
    Choices(const uint8_t *data, size_t size) : data_(data), size_(size), gen_(0) {}
    // A seeded generator: never runs out. With `record`, every byte drawn
    // is appended there: as fuzz bytes, they draw the same call again.
    explicit Choices(uint64_t seed, std::vector<uint8_t> *record = nullptr)
        : gen_(seed), seeded_(true), record_(record)
    {
    }

    uint8_t byte();
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
    uint64_t u64() { return u32() | (static_cast<uint64_t>(u32()) << 32); }
    // 0 .. n - 1 (0 when n is 0).
    uint32_t below(uint32_t n) { return n == 0 ? 0 : (n <= 256 ? byte() : u32()) % n; }
    // True with odds 1 in n.
    bool one_in(uint32_t n) { return below(n) == 0; }

  private:
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t at_ = 0;
    SplitMix64 gen_;
    bool seeded_ = false;
    std::vector<uint8_t> *record_ = nullptr;
    uint64_t word_ = 0;
    int left_ = 0;
};

// What may be drawn.
struct DrawLimits {
    // Events whose num_object_ids is positive and whose object_ids is null.
    bool null_id_arrays = true;
    // The most array elements (vertices, covariance elements, ids) in one
    // scene; lengths drawn beyond it shrink to a few.
    size_t elements = 100000;
};

class DrawnCall {
  public:
    DrawnCall() = default;
    DrawnCall(const DrawnCall &) = delete;
    DrawnCall &operator=(const DrawnCall &) = delete;

    scene_t *scene() { return &scene_; }
    const Switches &switches() const { return switches_; }
    // Null, or the option string.
    const char *options() const { return has_options_ ? options_.c_str() : nullptr; }

    // Builds the call from the choices (once).
    void draw(Choices &c, const DrawLimits &limits = {});

  private:
    scene_object_t &add_object();
    scene_event_t &add_event();
    // Storage for n entries (never null, also for 0).
    scene_vertex_t *vertices(size_t n);
    int32_t *ints(size_t n);
    uint32_t draw_length(Choices &c, const DrawLimits &limits);
    void draw_object(Choices &c, const DrawLimits &limits);
    void draw_event(Choices &c, const DrawLimits &limits);
    void draw_options(Choices &c);

    scene_t scene_{};
    Switches switches_{};
    bool has_options_ = false;
    std::string options_;
    size_t elements_ = 0;
    std::deque<scene_object_t> objects_;
    std::deque<scene_event_t> events_;
    std::deque<std::vector<scene_vertex_t>> vertices_;
    std::deque<std::vector<int32_t>> ints_;
};

} // namespace scene_support

#endif // SCENE_SUPPORT_DRAWN_SCENE_HPP
