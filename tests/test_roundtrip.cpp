// Encode -> decode round trip over seeded random host scenes.
//
// One generator makes a host scene from a 64-bit seed alone; one checker
// derives from the encoded scene, the switches and the two frac_bits the
// scene the decoder must give back. Consecutive seeds walk through every
// combination of the four switches and the nine object flags in the first
// object of each scene; everything else is drawn at random.
//
// Replay: SCENE_ROUNDTRIP_SEED=<seed> starts the run at that seed, so a
// failing seed printed by a trace is the first scene checked.
#include "encode_switches.hpp"
#include "scene_owners.hpp"
#include "scene_snapshot.hpp"
#include "splitmix64.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using scene_support::ScenePtr;
using scene_test::EventSnap;
using scene_test::ObjectSnap;
using scene_test::SceneSnap;
using scene_test::snapshot;

constexpr uint64_t kObjectFlags[] = {
    SCENE_OBJECT_HAS_BOX,        SCENE_OBJECT_HAS_POLYGON,    SCENE_OBJECT_HAS_VELOCITY,
    SCENE_OBJECT_HAS_CONFIDENCE, SCENE_OBJECT_HAS_VELOCITY3D, SCENE_OBJECT_HAS_POSITION,
    SCENE_OBJECT_HAS_LABEL,      SCENE_OBJECT_HAS_AREA,       SCENE_OBJECT_HAS_COVARIANCE,
};
constexpr uint32_t kFlagCombos = 1U << 9;
constexpr uint32_t kSwitchCombos = 1U << 4;
// Bits of the host's own, which never travel.
constexpr uint64_t kHostBits = UINT64_C(0x1) | UINT64_C(0x100) | (UINT64_C(1) << 50);

uint64_t object_flags(uint32_t combo)
{
    uint64_t flags = 0;
    for (uint32_t bit = 0; bit < 9; ++bit) {
        if ((combo >> bit & 1U) != 0) {
            flags |= kObjectFlags[bit];
        }
    }
    return flags;
}

// Values for host scenes, drawn from the seeded generator.
class Rng : public scene_support::SplitMix64 {
  public:
    using SplitMix64::SplitMix64;
    // Uniform enough in [lo, hi].
    int64_t range(int64_t lo, int64_t hi)
    {
        const auto span = static_cast<uint64_t>(hi - lo) + 1;
        return lo + static_cast<int64_t>(next() % span);
    }
    bool coin() { return (next() & 1U) != 0; }

    int16_t s16()
    {
        switch (range(0, 3)) {
        case 0:
            return static_cast<int16_t>(range(-300, 300));
        case 1: {
            static constexpr int16_t edges[] = {INT16_MIN, INT16_MIN + 1, -1, 0, 1, INT16_MAX};
            return edges[range(0, 5)];
        }
        default:
            return static_cast<int16_t>(range(INT16_MIN, INT16_MAX));
        }
    }

    // Values across the s32 range, weighted to the edges of single precision.
    int32_t s32()
    {
        const int64_t sign = coin() ? 1 : -1;
        int64_t magnitude = 0;
        switch (range(0, 7)) {
        case 0:
            magnitude = range(0, 1000);
            break;
        case 1:
            magnitude = (int64_t{1} << 23) + range(-3, 3);
            break;
        case 2:
            magnitude = range(int64_t{1} << 23, (int64_t{1} << 24) - 1);
            break;
        case 3:
            magnitude = (int64_t{1} << 24) + range(-3, 3);
            break;
        case 4:
            magnitude = range(int64_t{1} << 24, INT32_MAX);
            break;
        case 5:
            magnitude = INT32_MAX - range(0, 200);
            break;
        case 6:
            return coin() ? INT32_MIN : INT32_MAX;
        default:
            return static_cast<int32_t>(static_cast<uint32_t>(next()));
        }
        return static_cast<int32_t>(sign * magnitude);
    }
};

using scene_support::Switches;

// Reference conversions, written from the conversion rules: the wire float is
// the host integer times 2^-(frac_bits & 31) in single precision; back, the
// value times 2^(frac_bits & 63), plus or minus one half by the sign of the
// wire value (single precision), truncated toward zero, saturated.
float to_wire(int32_t v, uint32_t frac_bits)
{
    return static_cast<float>(v) * std::ldexp(1.0F, -static_cast<int>(frac_bits & 31U));
}

int32_t from_wire(float x, uint32_t frac_bits)
{
    const float y = std::ldexp(1.0F, static_cast<int>(frac_bits & 63U)) * x;
    const float r = x > 0.0F ? y + 0.5F : y - 0.5F;
    const double t = std::trunc(static_cast<double>(r));
    if (t >= 2147483647.0) {
        return INT32_MAX;
    }
    if (t <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(t);
}

int16_t low16(int32_t v)
{
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(v) & 0xFFFFU);
    return static_cast<int16_t>(low >= 0x8000 ? low - 0x10000 : low);
}

// What an s32 keeps through single precision with the same frac_bits:
// exact below 2^23; odd values below 2^24 one unit further from zero (the
// added half ties to the even neighbour); from 2^24 the value rounded to 24
// significant bits, ties to even, within the s32 limits.
int32_t s32_same_scale(int32_t v)
{
    const int64_t sign = v < 0 ? -1 : 1;
    int64_t a = sign * int64_t{v};
    if (a < (int64_t{1} << 23)) {
        return v;
    }
    if (a < (int64_t{1} << 24)) {
        return static_cast<int32_t>(sign * (a + (a & 1)));
    }
    int shift = 0;
    while ((a >> shift) >= (int64_t{1} << 24)) {
        ++shift;
    }
    const int64_t unit = int64_t{1} << shift;
    int64_t q = a >> shift;
    const int64_t rest = a & (unit - 1);
    if (rest > unit / 2 || (rest == unit / 2 && (q & 1) != 0)) {
        ++q;
    }
    a = q << shift;
    const int64_t r = sign * a;
    return static_cast<int32_t>(r > INT32_MAX ? INT32_MAX : r);
}

// How the checker maps each kind of host value through encode and decode.
struct Scaling {
    uint32_t encode_bits;
    uint32_t decode_bits;

    bool same() const { return encode_bits == decode_bits; }
    int16_t s16(int16_t v) const
    {
        return same() ? v : low16(from_wire(to_wire(v, encode_bits), decode_bits));
    }
    int32_t s32(int32_t v) const
    {
        return same() ? s32_same_scale(v) : from_wire(to_wire(v, encode_bits), decode_bits);
    }
    // A box extent travels as an edge plus the extent; it comes back as the
    // single-precision difference of the two wire edges.
    int16_t extent(int16_t edge, int16_t size) const
    {
        if (same()) {
            return size; // s16 values stay exact through the sum and difference
        }
        const float near_edge = to_wire(edge, encode_bits);
        const float far_edge = near_edge + to_wire(size, encode_bits);
        return low16(from_wire(far_edge - near_edge, decode_bits));
    }
};

int32_t fixed_one_of(uint32_t frac_bits)
{
    return frac_bits <= 30 ? int32_t{1} << frac_bits : INT32_MAX;
}

// ---- The generator.

struct Generated {
    ScenePtr scene;
    Switches sw;
    const char *options;
    uint32_t other_frac_bits; // a second decode's frac_bits, never the scene's
};

template <typename T> T *malloc_array(size_t n)
{
    return static_cast<T *>(std::malloc(n == 0 ? 1 : n * sizeof(T)));
}

void fill_object(scene_object_t &o, Rng &rng, uint64_t flags, int32_t one)
{
    o.flags = flags | (rng.coin() ? kHostBits : 0);
    o.id = static_cast<uint32_t>(rng.next());
    // Around the confidence threshold when it is within reach of an s16.
    o.confidence = (one <= INT16_MAX && rng.coin())
                       ? static_cast<int16_t>(std::max<int64_t>(
                             INT16_MIN, std::min<int64_t>(INT16_MAX, one + rng.range(-2, 2))))
                       : rng.s16();
    o.box_x = rng.s16();
    o.box_y = rng.s16();
    o.box_width = rng.s16();
    o.box_height = rng.s16();
    o.polygon_length = static_cast<uint32_t>(rng.range(0, 4));
    o.polygon = malloc_array<scene_vertex_t>(o.polygon_length);
    for (uint32_t i = 0; i < o.polygon_length; ++i) {
        o.polygon[i] = {rng.s16(), rng.s16()};
    }
    o.velocity_x = rng.s32();
    o.velocity_y = rng.s32();
    o.velocity3d_x = rng.s32();
    o.velocity3d_y = rng.s32();
    o.velocity3d_z = rng.s32();
    o.position_x = rng.s32();
    o.position_y = rng.s32();
    o.position_z = rng.s32();
    o.label_id = static_cast<uint32_t>(rng.next());
    o.area = rng.s32();
    o.covariance_length = static_cast<uint32_t>(rng.range(0, 4));
    o.covariance = malloc_array<int32_t>(o.covariance_length);
    for (uint32_t j = 0; j < o.covariance_length; ++j) {
        o.covariance[j] = rng.s32();
    }
}

void fill_event(scene_event_t &e, Rng &rng)
{
    e.flags = (rng.coin() ? SCENE_EVENT_HAS_OBJECT_ID : 0) |
              (rng.coin() ? SCENE_EVENT_HAS_OBJECT_IDS : 0) | (rng.coin() ? kHostBits : 0);
    e.object_id = rng.s32();
    const int32_t count = static_cast<int32_t>(rng.range(-2, 6));
    e.num_object_ids = count;
    if (count > 0) {
        e.object_ids = malloc_array<int32_t>(static_cast<size_t>(count));
        // Ids outside 0 .. 2^28 - 1 take more than their share of the size
        // bound: at most two per event, which the bound's spare room covers.
        int wide = 0;
        for (int32_t j = 0; j < count; ++j) {
            const bool any = wide < 2 && rng.range(0, 3) == 0;
            wide += any ? 1 : 0;
            e.object_ids[j] = any ? rng.s32() : static_cast<int32_t>(rng.range(0, (1 << 28) - 1));
        }
    }
}

// The seed's low 13 bits choose the switches and the first object's flags;
// bit 13 allows a scene without objects. Any 2^14 consecutive seeds cover
// every combination of switches and flags in scenes that have objects.
Generated generate(uint64_t seed)
{
    Rng rng(seed);
    const auto switch_bits = static_cast<uint32_t>(seed % kSwitchCombos);
    const auto first_flags = static_cast<uint32_t>(seed / kSwitchCombos % kFlagCombos);
    const Switches sw{(switch_bits & 1U) != 0, (switch_bits & 2U) != 0, (switch_bits & 4U) != 0,
                      (switch_bits & 8U) != 0};
    const auto frac_bits = static_cast<uint32_t>(rng.range(0, 31));
    ScenePtr scene(scene_create(frac_bits));
    switch (rng.range(0, 3)) {
    case 0:
        scene->time = 0;
        break;
    case 1:
        scene->time = UINT64_MAX;
        break;
    default:
        scene->time = rng.next() >> rng.range(0, 63);
    }
    scene->flags = (rng.coin() ? SCENE_HAS_TIME : 0) | (rng.coin() ? UINT64_C(0x8) : 0);

    const int32_t one = fixed_one_of(frac_bits);
    const bool may_be_empty = (seed >> 13 & 1U) != 0;
    const auto n_objects = static_cast<size_t>(rng.range(may_be_empty ? 0 : 1, 4));
    std::vector<uint64_t> flags(n_objects);
    for (size_t i = 0; i < n_objects; ++i) {
        flags[i] = object_flags(i == 0 ? first_flags
                                       : static_cast<uint32_t>(rng.range(0, kFlagCombos - 1)));
    }
    // The encoder refuses a scene with an object short of a switched-on part.
    for (uint64_t &f : flags) {
        f |= (sw.with_boxes ? SCENE_OBJECT_HAS_BOX : 0) |
             (sw.with_polygons ? SCENE_OBJECT_HAS_POLYGON : 0);
    }
    // The stand-in host adds at the head: add the last first.
    for (size_t i = n_objects; i-- > 0;) {
        fill_object(*scene_add_object(scene.get(), 0), rng, flags[i], one);
    }
    const auto n_events = static_cast<size_t>(rng.range(0, 3));
    for (size_t i = 0; i < n_events; ++i) {
        static constexpr int32_t actions[] = {0, 1, 2};
        scene_event_t *e = scene_add_event(scene.get(), 0);
        e->action = rng.coin() ? actions[rng.range(0, 2)] : rng.s32();
        fill_event(*e, rng);
    }
    static const char *const options[] = {nullptr, "real_time=12345", ";real_time=0;"};
    const char *const chosen = options[rng.range(0, 2)];
    const auto other = static_cast<uint32_t>(frac_bits + rng.range(1, 31)) % 32;
    return {std::move(scene), sw, chosen, other};
}

// ---- The checker: the scene the decoder must give back.

ObjectSnap expected_object(const scene_object_t &o, const Switches &sw, const Scaling &sc)
{
    auto has = [&o](uint64_t bit) { return (o.flags & bit) != 0; };
    ObjectSnap e;
    e.id = o.id;
    if (has(SCENE_OBJECT_HAS_CONFIDENCE)) {
        e.flags |= SCENE_OBJECT_HAS_CONFIDENCE;
        e.confidence = sc.s16(o.confidence);
    }
    if (has(SCENE_OBJECT_HAS_LABEL)) {
        e.flags |= SCENE_OBJECT_HAS_LABEL;
        e.label_id = o.label_id;
    }
    if (has(SCENE_OBJECT_HAS_AREA)) {
        e.flags |= SCENE_OBJECT_HAS_AREA;
        e.area = sc.s32(o.area);
    }
    if (sw.with_boxes) {
        e.flags |= SCENE_OBJECT_HAS_BOX;
        e.box_x = sc.s16(o.box_x);
        e.box_y = sc.s16(o.box_y);
        e.box_width = sc.extent(o.box_x, o.box_width);
        e.box_height = sc.extent(o.box_y, o.box_height);
    }
    if (sw.with_polygons && o.polygon_length > 0) {
        e.flags |= SCENE_OBJECT_HAS_POLYGON;
        e.has_polygon_array = true;
        e.polygon_length = o.polygon_length;
        for (uint32_t i = 0; i < o.polygon_length; ++i) {
            e.polygon.push_back({sc.s16(o.polygon[i].x), sc.s16(o.polygon[i].y)});
        }
    }
    if (sw.with_velocity) {
        if (has(SCENE_OBJECT_HAS_VELOCITY)) {
            e.flags |= SCENE_OBJECT_HAS_VELOCITY;
            e.velocity_x = sc.s32(o.velocity_x);
            e.velocity_y = sc.s32(o.velocity_y);
        }
        if (has(SCENE_OBJECT_HAS_VELOCITY3D)) {
            e.flags |= SCENE_OBJECT_HAS_VELOCITY3D;
            e.velocity3d_x = sc.s32(o.velocity3d_x);
            e.velocity3d_y = sc.s32(o.velocity3d_y);
            e.velocity3d_z = sc.s32(o.velocity3d_z);
        }
    }
    if (has(SCENE_OBJECT_HAS_POSITION)) {
        e.flags |= SCENE_OBJECT_HAS_POSITION;
        e.position_x = sc.s32(o.position_x);
        e.position_y = sc.s32(o.position_y);
        e.position_z = sc.s32(o.position_z);
    }
    if (has(SCENE_OBJECT_HAS_COVARIANCE) && o.covariance_length > 0) {
        e.flags |= SCENE_OBJECT_HAS_COVARIANCE;
        e.has_covariance_array = true;
        e.covariance_length = o.covariance_length;
        for (uint32_t j = 0; j < o.covariance_length; ++j) {
            e.covariance.push_back(sc.s32(o.covariance[j]));
        }
    }
    return e;
}

EventSnap expected_event(const scene_event_t &ev)
{
    EventSnap e;
    e.flags = SCENE_EVENT_HAS_OBJECT_ID;
    e.action = ev.action;
    e.object_id = (ev.flags & SCENE_EVENT_HAS_OBJECT_ID) != 0 ? ev.object_id : 0;
    if (ev.num_object_ids > 0) {
        e.flags |= SCENE_EVENT_HAS_OBJECT_IDS;
        e.num_object_ids = ev.num_object_ids;
        e.has_ids_array = true;
        e.object_ids.assign(ev.object_ids, ev.object_ids + ev.num_object_ids);
    }
    return e;
}

SceneSnap expected_scene(const scene_t &in, const Switches &sw, uint32_t decode_bits)
{
    const Scaling sc{in.frac_bits, decode_bits};
    const int32_t one = fixed_one_of(in.frac_bits);
    SceneSnap s;
    s.flags = SCENE_HAS_TIME;
    s.frac_bits = decode_bits;
    s.time = in.time;
    for (const scene_object_t *o = in.first_object; o != nullptr; o = o->next) {
        if (sw.all_objects || o->confidence >= one) {
            s.objects.push_back(expected_object(*o, sw, sc));
        }
    }
    for (const scene_event_t *e = in.first_event; e != nullptr; e = e->next) {
        s.events.push_back(expected_event(*e));
    }
    s.num_events = static_cast<uint32_t>(s.events.size());
    return s;
}

uint64_t base_seed()
{
    const char *env = std::getenv("SCENE_ROUNDTRIP_SEED");
    return env != nullptr ? std::strtoull(env, nullptr, 0) : UINT64_C(0x5ce11e5eed);
}

std::string describe(uint64_t seed, const Generated &g, uint32_t decode_bits)
{
    return "seed " + std::to_string(seed) + " (SCENE_ROUNDTRIP_SEED=" + std::to_string(seed) +
           " replays it): frac_bits " + std::to_string(g.scene->frac_bits) + " decoded with " +
           std::to_string(decode_bits) + ", switches boxes " + std::to_string(g.sw.with_boxes) +
           " polygons " + std::to_string(g.sw.with_polygons) + " velocity " +
           std::to_string(g.sw.with_velocity) + " all " + std::to_string(g.sw.all_objects);
}

TEST(RoundTrip, RandomScenesSameAndOtherFracBits)
{
    const uint64_t first = base_seed();
    for (uint64_t n = 0; n < uint64_t{2} * kSwitchCombos * kFlagCombos; ++n) {
        const uint64_t seed = first + n;
        const Generated g = generate(seed);
        const scene_t &in = *g.scene;

        std::vector<uint8_t> buffer(scene_get_protobuf_size(&in));
        uint32_t size = 0;
        ASSERT_EQ(scene_support::serialize(g.scene.get(), buffer.data(), g.sw, &size, g.options), 0)
            << describe(seed, g, in.frac_bits);
        buffer.resize(size);

        for (uint32_t decode_bits : {in.frac_bits, g.other_frac_bits}) {
            SCOPED_TRACE(describe(seed, g, decode_bits));
            ScenePtr out(scene_deserialize_protobuf(buffer.data(), decode_bits));
            ASSERT_NE(out, nullptr);
            const SceneSnap expected = expected_scene(in, g.sw, decode_bits);
            const SceneSnap got = snapshot(*out);
            EXPECT_EQ(got, expected);
            if (!(got == expected)) {
                return; // one scene's diff is enough to read
            }
        }
    }
}

// The rounding rule of the checker itself, on the values that define it.
TEST(RoundTrip, SameScaleRoundingRule)
{
    const struct {
        int32_t in;
        int32_t out;
    } cases[] = {
        {0, 0},
        {(1 << 23) - 1, (1 << 23) - 1},
        {-((1 << 23) - 1), -((1 << 23) - 1)},
        {1 << 23, 1 << 23},
        {(1 << 23) + 1, (1 << 23) + 2},
        {-(1 << 23) - 1, -(1 << 23) - 2},
        {(1 << 24) - 1, 1 << 24},
        {(1 << 24) + 1, 1 << 24},
        {(1 << 24) + 2, (1 << 24) + 2},
        {(1 << 24) + 3, (1 << 24) + 4},
        {INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(s32_same_scale(c.in), c.out);
        // And the codec agrees, for every frac_bits below 32.
        for (uint32_t fb = 0; fb < 32; ++fb) {
            SCOPED_TRACE(fb);
            ScenePtr scene(scene_create(fb));
            scene_object_t *o = scene_add_object(scene.get(), 1);
            o->flags = SCENE_OBJECT_HAS_AREA;
            o->area = c.in;
            std::vector<uint8_t> buffer(scene_get_protobuf_size(scene.get()));
            ASSERT_EQ(scene_serialize_protobuf(scene.get(), buffer.data(), false, false, false,
                                               true, nullptr, nullptr),
                      0);
            ScenePtr out(scene_deserialize_protobuf(buffer.data(), fb));
            ASSERT_NE(out, nullptr);
            ASSERT_NE(out->first_object, nullptr);
            EXPECT_EQ(out->first_object->area, c.out);
        }
    }
}

} // namespace
