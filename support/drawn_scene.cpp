/*
 * Turns a stream of small choices into one complete scene: switches, a list of objects, a list of
 * events and an options string. Choices supplies the bytes, from a fixed buffer or a seeded
 * generator, and the edge_ helpers and Fill turn them into values that favour boundaries.
 * DrawnCall::draw runs the parts in a fixed order, because objects read the switches and frac_bits
 * set before them. DrawnCall owns the records and arrays that the scene's pointers lead to, and
 * elements_ keeps a running total of array entries. The same bytes in the same order give the same
 * scene.
 */
#include "drawn_scene.hpp"

#include <cstring>
#include <iterator>

namespace scene_support {

// Unseeded, the buffer is replayed and then yields 0 for good, so a short input still completes a
// draw. Seeded, the bytes also go to record_ when it is set; replaying them as the buffer returns
// the same sequence.
uint8_t Choices::byte()
{
    if (!seeded_) {
        return at_ < size_ ? data_[at_++] : 0;
    }
    if (left_ == 0) {
        word_ = gen_.next();
        left_ = 8;
    }
    // Lowest byte first: a word ending in 0x1122 gives 0x22, then 0x11. One generator step serves
    // eight calls.
    const auto b = static_cast<uint8_t>(word_);
    word_ >>= 8;
    --left_;
    if (record_ != nullptr) {
        record_->push_back(b);
    }
    return b;
}

namespace {

// The index here is the bit number tested in draw_object, so reordering entries changes what a
// given byte sequence draws.
constexpr uint64_t kObjectFlags[] = {
    SCENE_OBJECT_HAS_BOX,        SCENE_OBJECT_HAS_POLYGON,    SCENE_OBJECT_HAS_VELOCITY,
    SCENE_OBJECT_HAS_CONFIDENCE, SCENE_OBJECT_HAS_VELOCITY3D, SCENE_OBJECT_HAS_POSITION,
    SCENE_OBJECT_HAS_LABEL,      SCENE_OBJECT_HAS_AREA,       SCENE_OBJECT_HAS_COVARIANCE,
};
// The same flags as kObjectFlags in one mask. The two must agree: a flag left out here could also
// be set by the random host bits.
constexpr uint64_t kCodecObjectFlags =
    SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON | SCENE_OBJECT_HAS_VELOCITY |
    SCENE_OBJECT_HAS_CONFIDENCE | SCENE_OBJECT_HAS_VELOCITY3D | SCENE_OBJECT_HAS_POSITION |
    SCENE_OBJECT_HAS_LABEL | SCENE_OBJECT_HAS_AREA | SCENE_OBJECT_HAS_COVARIANCE;
constexpr uint64_t kCodecEventFlags = SCENE_EVENT_HAS_OBJECT_ID | SCENE_EVENT_HAS_OBJECT_IDS;

// The two's-complement reading of 32 and 16 bits.
constexpr int32_t s32_of(uint32_t bits)
{
    // Both branches convert only values that fit int32_t. For 0xFFFFFFFF, ~bits is 0 and the
    // result is -1; for 0x80000000, it is -2147483647 - 1, which is INT32_MIN.
    return bits < UINT32_C(0x80000000) ? static_cast<int32_t>(bits)
                                       : -static_cast<int32_t>(~bits) - 1;
}

constexpr int16_t s16_of(uint32_t bits)
{
    // Higher bits are dropped first, so any 32-bit value is accepted: 0x1FFFF becomes 0xFFFF, then
    // 65535 - 65536 = -1.
    const uint32_t low = bits & 0xFFFFU;
    return static_cast<int16_t>(low < 0x8000U ? static_cast<int32_t>(low)
                                              : static_cast<int32_t>(low) - 0x10000);
}

// One entry of `table`, or (one time in four) any value of the type.
template <typename T, size_t N> T pick(Choices &c, const T (&table)[N], T any)
{
    // With 22 entries the draw is below 22 + 7 + 1 = 30, so 8 results in 30 give `any`. The caller
    // draws `any` before this index, and its bytes are spent even when a table entry wins.
    const uint32_t i = c.below(static_cast<uint32_t>(N + N / 3 + 1));
    return i < N ? table[i] : any;
}

int32_t edge_s32(Choices &c)
{
    // Includes both sides of varint size steps (127/128, 16383/16384, 2^28 - 1/2^28) and 2^24 + 1,
    // the first positive integer a 32-bit float cannot hold exactly.
    static const int32_t kTable[] = {0,
                                     1,
                                     -1,
                                     2,
                                     -2,
                                     100,
                                     -100,
                                     127,
                                     128,
                                     255,
                                     256,
                                     16383,
                                     16384,
                                     (INT32_C(1) << 23) - 1,
                                     INT32_C(1) << 23,
                                     (INT32_C(1) << 23) + 1,
                                     (INT32_C(1) << 24) + 1,
                                     (INT32_C(1) << 28) - 1,
                                     INT32_C(1) << 28,
                                     INT32_MAX,
                                     INT32_MIN,
                                     INT32_MIN + 1};
    return pick(c, kTable, s32_of(c.u32()));
}

int16_t edge_s16(Choices &c)
{
    // -1 is listed twice and so comes up twice as often as another entry.
    static const int16_t kTable[] = {0,   1,     -1,    2,     100,   -100,   127,    128,
                                     255, 256,   257,   16383, 16384, 32767,  -32768, -32767,
                                     -1,  -4096, 16000, -2,    512,   -16384, 8,      3};
    return pick(c, kTable, s16_of(c.u16()));
}

uint32_t edge_u32(Choices &c)
{
    // The neighbouring pairs up to 2^28 straddle the points where a varint grows from 1 to 2, 2 to
    // 3, 3 to 4 and 4 to 5 bytes.
    static const uint32_t kTable[] = {0,
                                      1,
                                      127,
                                      128,
                                      16383,
                                      16384,
                                      (UINT32_C(1) << 21) - 1,
                                      UINT32_C(1) << 21,
                                      (UINT32_C(1) << 28) - 1,
                                      UINT32_C(1) << 28,
                                      UINT32_C(0x7FFFFFFF),
                                      UINT32_C(0x80000000),
                                      UINT32_MAX};
    return pick(c, kTable, c.u32());
}

uint64_t edge_u64(Choices &c)
{
    // 2^35 is the first value needing 6 varint bytes, 2^56 the first needing 9 and 2^63 the first
    // needing 10.
    static const uint64_t kTable[] = {0,
                                      1,
                                      127,
                                      128,
                                      16383,
                                      16384,
                                      UINT32_MAX,
                                      UINT64_C(1) << 32,
                                      UINT64_C(1) << 35,
                                      (UINT64_C(1) << 56) - 1,
                                      UINT64_C(1) << 56,
                                      (UINT64_C(1) << 63) - 1,
                                      UINT64_C(1) << 63,
                                      UINT64_MAX};
    return pick(c, kTable, c.u64());
}

// How an array's entries are made: one value, a progression, zeros between
// one value, or pseudo-random values within a mask.
class Fill {
  public:
    // Members are initialised in declaration order, which fixes the order of these draws; moving a
    // field below would change what the same bytes produce.
    explicit Fill(Choices &c)
        : mode_(c.below(4)), base_(edge_s32(c)), step_(s32_of(c.u16())), seed_(c.u32())
    {
        // The first four masks keep values within 1, 2, 3 and 4 varint bytes. The fifth allows
        // 5-byte values but no negatives; the last lets negatives through, which take ten bytes as
        // int32.
        static const uint32_t kMasks[] = {0x7F,       0x3FFF,     0x1FFFFF,
                                          0x0FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
        mask_ = kMasks[c.below(static_cast<uint32_t>(std::size(kMasks)))];
    }

    // Draws nothing and keeps no state, so an entry depends only on its index and can be asked for
    // in any order.
    int32_t at(size_t i) const
    {
        switch (mode_) {
        case 0:
            return base_;
        case 1:
            // Computed unsigned so that a long progression wraps instead of overflowing a signed
            // type: base INT32_MAX with step 1 gives INT32_MIN at index 1.
            return s32_of(static_cast<uint32_t>(base_) +
                          static_cast<uint32_t>(i) * static_cast<uint32_t>(step_));
        case 2:
            // For base 7 the entries run 7, 0, 0, 7. Read in pairs as vertices they are (7, 0),
            // (0, 7), (0, 0).
            return i % 3 == 0 ? base_ : 0;
        default:
            // A new generator per index makes the value independent of earlier calls. The 64-bit
            // seed_ keeps the sum from wrapping at 32 bits.
            return s32_of(static_cast<uint32_t>(SplitMix64(seed_ + i).next()) & mask_);
        }
    }

  private:
    uint32_t mode_;
    int32_t base_;
    int32_t step_;
    uint64_t seed_;
    uint32_t mask_ = 0;
};

// The filter's 1.0 for frac_bits, within s32.
int32_t one_of(uint32_t frac_bits)
{
    // The shift wraps at 64, so 64 gives 1 again and 71 gives 128. Shifts 31 to 63 do not fit a
    // positive int32_t and saturate.
    const uint32_t shift = frac_bits % 64;
    return shift < 31 ? INT32_C(1) << shift : INT32_MAX;
}

// A cleared record at the end of `records`, linked after the one before it
// (or as the list's first).
template <typename Record> Record &append(std::deque<Record> &records, Record *&first)
{
    // A deque leaves existing elements in place when it grows at the end, which keeps the `next`
    // links and references already handed out valid. A vector could move them.
    Record &r = records.emplace_back();
    // Leaves `next` null, so the newest record ends the list until another is appended.
    std::memset(&r, 0, sizeof r);
    if (records.size() == 1) {
        first = &r;
    } else {
        records[records.size() - 2].next = &r;
    }
    return r;
}

} // namespace

scene_object_t &DrawnCall::add_object()
{
    return append(objects_, scene_.first_object);
}

scene_event_t &DrawnCall::add_event()
{
    return append(events_, scene_.first_event);
}

scene_vertex_t *DrawnCall::vertices(size_t n)
{
    // A request for 0 still makes one entry, so the pointer is not null and an empty array can be
    // told from an absent one.
    return vertices_.emplace_back(n == 0 ? 1 : n).data();
}

int32_t *DrawnCall::ints(size_t n)
{
    return ints_.emplace_back(n == 0 ? 1 : n).data();
}

// Of 256 byte values, 160 give 0 to 3, 72 a length below 48, 18 a short edge and 6 a long one, so
// big arrays stay rare.
uint32_t DrawnCall::draw_length(Choices &c, const DrawLimits &limits)
{
    // Around the counts at which an array's or an object's length prefix
    // grows: 2-byte and 12-byte vertices, 4-byte elements, 1- and 2-byte
    // ids, against 127/128 and 16383/16384 bytes.
    static const uint32_t kShortEdges[] = {10, 11, 31, 32, 63, 64, 127, 128};
    // For example, 1365 vertices of 12 bytes take 16380 bytes and 1366 take 16392, on either side
    // of 16383.
    static const uint32_t kLongEdges[] = {1365, 1366, 4095, 4096, 8191, 8192, 16383, 16384};
    const uint8_t k = c.byte();
    uint32_t n = 0;
    if (k < 160) {
        n = k % 4;
    } else if (k < 232) {
        n = c.below(48);
    } else if (k < 250) {
        // Lands one below, on, or one above the edge: 128 gives 127, 128 or 129.
        n = kShortEdges[c.below(static_cast<uint32_t>(std::size(kShortEdges)))] - 1 + c.below(3);
    } else {
        n = kLongEdges[c.below(static_cast<uint32_t>(std::size(kLongEdges)))] - 1 + c.below(3);
    }
    // The limit covers the arrays of the whole call, not one array. Past it, lengths shrink to 0
    // to 3 rather than stop: with a limit of 100 and 98 used, 31 becomes 3 and the total 101.
    if (elements_ + n > limits.elements) {
        n %= 4;
    }
    elements_ += n;
    return n;
}

void DrawnCall::draw_object(Choices &c, const DrawLimits &limits)
{
    scene_object_t &o = add_object();
    // Bits 0 to 8 pick the known flags and bit 15 the host's bits, so the two choices are
    // independent.
    const uint16_t bits = c.u16();
    uint64_t flags = 0;
    for (size_t i = 0; i < std::size(kObjectFlags); ++i) {
        flags |= ((bits >> i) & 1U) != 0 ? kObjectFlags[i] : 0;
    }
    // The switches' demands are met most of the time, so that most calls
    // get past the validating walk.
    if (switches_.with_boxes && !c.one_in(16)) {
        flags |= SCENE_OBJECT_HAS_BOX;
    }
    if (switches_.with_polygons && !c.one_in(16)) {
        flags |= SCENE_OBJECT_HAS_POLYGON;
    }
    if ((bits & 0x8000U) != 0) {
        flags |= c.u64() & ~kCodecObjectFlags; // the host's own bits
    }
    o.flags = flags;
    o.id = edge_u32(c);
    if (c.one_in(2)) {
        const int32_t one = one_of(scene_.frac_bits);
        // Lands just below, on or just above 1.0: 14 fraction bits give 16383 to 16385. 64 bits
        // are needed because one_of may return INT32_MAX, and the cap keeps the value within
        // int16_t.
        const int64_t near = int64_t{one} - 1 + c.below(3);
        o.confidence = static_cast<int16_t>(near > INT16_MAX ? INT16_MAX : near);
    } else {
        o.confidence = edge_s16(c);
    }
    // Values are drawn whether or not their flag is set, so a record can hold data its flags do
    // not announce.
    o.box_x = edge_s16(c);
    o.box_y = edge_s16(c);
    o.box_width = edge_s16(c);
    o.box_height = edge_s16(c);
    o.velocity_x = edge_s32(c);
    o.velocity_y = edge_s32(c);
    o.velocity3d_x = edge_s32(c);
    o.velocity3d_y = edge_s32(c);
    o.velocity3d_z = edge_s32(c);
    o.position_x = edge_s32(c);
    o.position_y = edge_s32(c);
    o.position_z = edge_s32(c);
    o.label_id = edge_u32(c);
    o.area = edge_s32(c);

    // Independent of the polygon flag: the flag may be set with length 0 and a null pointer, or
    // clear with vertices present.
    o.polygon_length = draw_length(c, limits);
    if (o.polygon_length > 0) {
        const Fill fill(c);
        o.polygon = vertices(o.polygon_length);
        for (uint32_t i = 0; i < o.polygon_length; ++i) {
            // Vertex i takes entries 2i and 2i + 1, each cut to its low 16 bits.
            o.polygon[i] = {s16_of(static_cast<uint32_t>(fill.at(2 * size_t{i}))),
                            s16_of(static_cast<uint32_t>(fill.at(2 * size_t{i} + 1)))};
        }
    }
    o.covariance_length = draw_length(c, limits);
    if (o.covariance_length > 0) {
        const Fill fill(c);
        o.covariance = ints(o.covariance_length);
        for (uint32_t j = 0; j < o.covariance_length; ++j) {
            o.covariance[j] = fill.at(j);
        }
    }
}

void DrawnCall::draw_event(Choices &c, const DrawLimits &limits)
{
    scene_event_t &e = add_event();
    // Half the draws stay within 0 to 2; the rest may be any int32, negatives included.
    e.action = c.one_in(2) ? static_cast<int32_t>(c.below(3)) : edge_s32(c);
    const uint8_t bits = c.byte();
    e.flags = ((bits & 1U) != 0 ? SCENE_EVENT_HAS_OBJECT_ID : 0) |
              ((bits & 2U) != 0 ? SCENE_EVENT_HAS_OBJECT_IDS : 0) |
              ((bits & 4U) != 0 ? c.u64() & ~kCodecEventFlags : 0);
    e.object_id = edge_s32(c);
    const uint8_t mode = c.byte();
    if (mode < 32) {
        // None: a count of 0 or below, with or without an array.
        static const int32_t kNone[] = {0, -1, -2, -1000, INT32_MIN};
        e.num_object_ids = kNone[c.below(static_cast<uint32_t>(std::size(kNone)))];
        if (c.one_in(2)) {
            e.object_ids = ints(4);
        }
        return;
    }
    // A positive count with a null array, only where the limits permit it; otherwise these modes
    // go on to an ordinary length.
    if (mode < 40 && limits.null_id_arrays) {
        e.num_object_ids = static_cast<int32_t>(1 + c.below(20));
        return;
    }
    const uint32_t n = draw_length(c, limits);
    e.num_object_ids = static_cast<int32_t>(n);
    // A zero count leaves the pointer null half the time; otherwise ints(0) below supplies a
    // non-null one.
    if (n == 0 && c.one_in(2)) {
        return;
    }
    const Fill fill(c);
    e.object_ids = ints(n);
    for (uint32_t j = 0; j < n; ++j) {
        e.object_ids[j] = fill.at(j);
    }
}

void DrawnCall::draw_options(Choices &c)
{
    static const char *const kParts[] = {"real_time",
                                         "=",
                                         ";",
                                         ";;",
                                         "0",
                                         "1",
                                         "42",
                                         "007",
                                         "18446744073709551615",
                                         "18446744073709551616",
                                         "99999999999999999999",
                                         "-",
                                         "-1",
                                         "+",
                                         "+5",
                                         " ",
                                         "\t",
                                         "\n",
                                         "x",
                                         "real_time=",
                                         "real_time=7",
                                         "real_time;",
                                         "pre_real_time:9",
                                         "real_timereal_time",
                                         "9",
                                         "real_time= 3",
                                         "real_time=-0"};
    const uint8_t k = c.byte();
    options_.clear();
    // Kept apart from the string itself, since case 3 and the default case can leave options_
    // empty while has_options_ is true.
    has_options_ = k % 8 >= 3;
    switch (k % 8) {
    case 0:
    case 1:
    case 2:
        return;
    case 3:
        options_.assign(c.below(3), ';');
        return;
    case 4:
    case 5:
        // One key, one skipped character, a number.
        options_ = "real_time";
        // The alternative separator is 1 to 255, so no NUL cuts the string short.
        options_ += static_cast<char>(c.one_in(2) ? '=' : 1 + c.below(255));
        if (c.one_in(4)) {
            options_ += c.one_in(2) ? " -" : "+";
        }
        options_ += std::to_string(edge_u64(c));
        if (c.one_in(4)) {
            options_ += ';';
        }
        return;
    default:
        for (uint32_t parts = c.below(6); parts > 0; --parts) {
            const uint8_t p = c.byte();
            if (p < 224) {
                // There are 27 parts, so byte 30 picks index 3, the double semicolon.
                options_ += kParts[p % std::size(kParts)];
            } else {
                options_ += static_cast<char>(1 + c.below(255)); // never NUL
            }
        }
        return;
    }
}

// Appends to the lists and to elements_ without clearing them, so it expects a fresh DrawnCall;
// num_events is based only on the events drawn here.
void DrawnCall::draw(Choices &c, const DrawLimits &limits)
{
    const uint8_t sw = c.byte();
    switches_ = {(sw & 1U) != 0, (sw & 2U) != 0, (sw & 4U) != 0, (sw & 8U) != 0};
    // Reaches 71, past the point where one_of wraps its shift.
    scene_.frac_bits = c.below(72);
    const uint8_t head = c.byte();
    scene_.flags = ((head & 1U) != 0 ? SCENE_HAS_TIME : 0) |
                   ((head & 2U) != 0 ? c.u64() & ~SCENE_HAS_TIME : 0);
    scene_.time = edge_u64(c);
    for (uint32_t n = c.below(7); n > 0; --n) {
        draw_object(c, limits);
    }
    const uint32_t n_events = c.below(7);
    for (uint32_t n = n_events; n > 0; --n) {
        draw_event(c, limits);
    }
    // Mostly the list's length; now and then more (a short list) or fewer.
    const uint8_t k = c.byte();
    // Bytes from 232 shift the count by -2 to 2. Byte 235 gives -2, so one event would make -1,
    // which is why the sum is signed and then raised to 0.
    const int64_t count = k < 232 ? int64_t{n_events} : int64_t{n_events} + k % 5 - 2;
    scene_.num_events = static_cast<uint32_t>(count < 0 ? 0 : count);
    draw_options(c);
}

} // namespace scene_support
