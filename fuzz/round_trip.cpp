// Decode -> encode with arbitrary switches -> decode, and what must survive.
#include "encode_switches.hpp"
#include "harness.hpp"

namespace scene_fuzz {
namespace {

constexpr uint64_t kVelocityFlags = SCENE_OBJECT_HAS_VELOCITY | SCENE_OBJECT_HAS_VELOCITY3D;

using scene_support::Switches;

constexpr bool has(uint64_t flags, uint64_t bit)
{
    return (flags & bit) != 0;
}

// What an s32 host value becomes after one trip through a single-precision
// float: exact below 2^23; an odd value below 2^24 goes one unit away from
// zero; from 2^24 on the value rounds to single precision, ties to even
// (the default rounding of the int-to-float conversion), within s32.
int32_t after_trip(int32_t v)
{
    const int64_t magnitude = v < 0 ? -static_cast<int64_t>(v) : v;
    if (magnitude < (INT64_C(1) << 23)) {
        return v;
    }
    if (magnitude < (INT64_C(1) << 24)) {
        return (magnitude & 1) == 0 ? v : (v < 0 ? v - 1 : v + 1);
    }
    const auto rounded = static_cast<float>(v);
    return rounded >= 2147483648.0F ? INT32_MAX : static_cast<int32_t>(rounded);
}

// The 1.0 of the confidence filter: 2^frac_bits, saturated at the s32 limit.
int32_t one_of(uint32_t frac_bits)
{
    return frac_bits >= 31 ? INT32_MAX : static_cast<int32_t>(INT32_C(1) << frac_bits);
}

bool sent(const scene_object_t &o, const Switches &sw, uint32_t frac_bits)
{
    return sw.all_objects || o.confidence >= one_of(frac_bits);
}

uint64_t expected_flags(const scene_object_t &a, const Switches &sw)
{
    uint64_t flags = a.flags & (SCENE_OBJECT_HAS_CONFIDENCE | SCENE_OBJECT_HAS_LABEL |
                                SCENE_OBJECT_HAS_AREA | SCENE_OBJECT_HAS_POSITION);
    if (sw.with_boxes) {
        flags |= SCENE_OBJECT_HAS_BOX;
    }
    if (sw.with_polygons && a.polygon_length > 0) {
        flags |= SCENE_OBJECT_HAS_POLYGON;
    }
    if (sw.with_velocity) {
        flags |= a.flags & kVelocityFlags;
    }
    if (has(a.flags, SCENE_OBJECT_HAS_COVARIANCE) && a.covariance_length > 0) {
        flags |= SCENE_OBJECT_HAS_COVARIANCE;
    }
    return flags;
}

// `b` is what came back for the first decode's object `a`.
void check_object(const scene_object_t &a, const scene_object_t &b, const Switches &sw)
{
    FUZZ_CHECK(b.id == a.id);
    FUZZ_CHECK(b.flags == expected_flags(a, sw));
    FUZZ_CHECK(b.confidence == (has(a.flags, SCENE_OBJECT_HAS_CONFIDENCE) ? a.confidence : 0));
    FUZZ_CHECK(b.area == (has(a.flags, SCENE_OBJECT_HAS_AREA) ? after_trip(a.area) : 0));
    if (has(a.flags, SCENE_OBJECT_HAS_LABEL)) {
        FUZZ_CHECK(b.label_id == a.label_id);
    }
    if (has(a.flags, SCENE_OBJECT_HAS_POSITION)) {
        FUZZ_CHECK(b.position_x == after_trip(a.position_x));
        FUZZ_CHECK(b.position_y == after_trip(a.position_y));
        FUZZ_CHECK(b.position_z == after_trip(a.position_z));
    }
    if (sw.with_boxes) {
        FUZZ_CHECK(b.box_x == a.box_x && b.box_y == a.box_y);
        FUZZ_CHECK(b.box_width == a.box_width && b.box_height == a.box_height);
    }
    if (has(b.flags, SCENE_OBJECT_HAS_POLYGON)) {
        FUZZ_CHECK(b.polygon_length == a.polygon_length);
        for (uint32_t i = 0; i < a.polygon_length; ++i) {
            FUZZ_CHECK(b.polygon[i].x == a.polygon[i].x && b.polygon[i].y == a.polygon[i].y);
        }
    }
    if (sw.with_velocity && has(a.flags, SCENE_OBJECT_HAS_VELOCITY)) {
        FUZZ_CHECK(b.velocity_x == after_trip(a.velocity_x));
        FUZZ_CHECK(b.velocity_y == after_trip(a.velocity_y));
    }
    if (sw.with_velocity && has(a.flags, SCENE_OBJECT_HAS_VELOCITY3D)) {
        FUZZ_CHECK(b.velocity3d_x == after_trip(a.velocity3d_x));
        FUZZ_CHECK(b.velocity3d_y == after_trip(a.velocity3d_y));
        FUZZ_CHECK(b.velocity3d_z == after_trip(a.velocity3d_z));
    }
    if (has(b.flags, SCENE_OBJECT_HAS_COVARIANCE)) {
        FUZZ_CHECK(b.covariance_length == a.covariance_length);
        for (uint32_t j = 0; j < a.covariance_length; ++j) {
            FUZZ_CHECK(b.covariance[j] == after_trip(a.covariance[j]));
        }
    }
}

void check_events(const scene_t &a, const scene_t &b)
{
    FUZZ_CHECK(b.num_events == a.num_events);
    const scene_event_t *eb = b.first_event;
    for (const scene_event_t *ea = a.first_event; ea != nullptr; ea = ea->next) {
        FUZZ_CHECK(eb != nullptr);
        FUZZ_CHECK(eb->action == ea->action);
        FUZZ_CHECK(eb->object_id == ea->object_id);
        FUZZ_CHECK(eb->flags == ea->flags);
        FUZZ_CHECK(eb->num_object_ids == ea->num_object_ids);
        if (ea->num_object_ids > 0) {
            FUZZ_CHECK(std::memcmp(eb->object_ids, ea->object_ids,
                                   static_cast<size_t>(ea->num_object_ids) * sizeof(int32_t)) == 0);
        }
        eb = eb->next;
    }
    FUZZ_CHECK(eb == nullptr);
}

void check_scene(const scene_t &a, const scene_t &b, const Switches &sw)
{
    FUZZ_CHECK(b.time == a.time);
    const scene_object_t *ob = b.first_object;
    for (const scene_object_t *oa = a.first_object; oa != nullptr; oa = oa->next) {
        if (!sent(*oa, sw, a.frac_bits)) {
            continue;
        }
        FUZZ_CHECK(ob != nullptr);
        check_object(*oa, *ob, sw);
        ob = ob->next;
    }
    FUZZ_CHECK(ob == nullptr);
    check_events(a, b);
}

// The reason the switches refuse this scene for, or OK: a box or polygon
// that some object lacks. When objects lack both kinds, either reason is
// right (the encoder reports the first it meets): MISSING_BOX stands for both.
scene_status_t switches_refusal(const scene_t &scene, const Switches &sw, bool &either)
{
    bool box = false;
    bool polygon = false;
    for (const scene_object_t *o = scene.first_object; o != nullptr; o = o->next) {
        box = box || (sw.with_boxes && !has(o->flags, SCENE_OBJECT_HAS_BOX));
        polygon = polygon || (sw.with_polygons && !has(o->flags, SCENE_OBJECT_HAS_POLYGON));
    }
    either = box && polygon;
    return box ? SCENE_STATUS_MISSING_BOX
               : (polygon ? SCENE_STATUS_MISSING_POLYGON : SCENE_STATUS_OK);
}

// Whether some event id takes more than the four bytes the bound allows.
bool has_wide_ids(const scene_t &scene)
{
    for (const scene_event_t *e = scene.first_event; e != nullptr; e = e->next) {
        for (int32_t j = 0; j < e->num_object_ids; ++j) {
            if (static_cast<uint32_t>(e->object_ids[j]) >= (UINT32_C(1) << 28)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

void round_trip_one(const uint8_t *data, size_t size)
{
    if (size < 2 || size - 2 > kMaxBody) {
        return;
    }
    const Switches sw{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0,
                      (data[0] & 8) != 0};
    const uint32_t frac_bits = data[1] % 32U;
    Bytes frame(size - 2 + 4);
    frame_body(frame, data + 2, size - 2);
    const ScenePtr first(scene_deserialize_protobuf(frame.data(), frac_bits));
    if (first == nullptr) {
        return;
    }

    const uint32_t bound = scene_get_protobuf_size(first.get());
    FUZZ_CHECK(bound >= 92);
    Bytes out(bound);
    const uint32_t untouched = 0xdeadbeefU;
    uint32_t out_size = untouched;
    const int rc = scene_support::serialize(first.get(), out.data(), sw, &out_size, nullptr);
    // The same call through the reason-returning entry point: the same
    // bytes, and the reason that -1 stands for.
    Bytes again(bound);
    uint32_t again_size = untouched;
    const scene_status_t status =
        scene_support::serialize_status(first.get(), again.data(), sw, &again_size, nullptr);
    FUZZ_CHECK((status == SCENE_STATUS_OK) == (rc == 0));
    FUZZ_CHECK(again_size == out_size);
    bool either = false;
    const scene_status_t refusal = switches_refusal(*first, sw, either);
    if (refusal != SCENE_STATUS_OK) {
        FUZZ_CHECK(rc == -1 && out_size == untouched);
        FUZZ_CHECK(status == refusal || (either && status == SCENE_STATUS_MISSING_POLYGON));
        return;
    }
    if (rc != 0) {
        // The only other refusal: wide ids that would outgrow the buffer.
        FUZZ_CHECK(rc == -1 && out_size == 0);
        FUZZ_CHECK(status == SCENE_STATUS_BEYOND_BOUND);
        FUZZ_CHECK(has_wide_ids(*first));
        return;
    }
    FUZZ_CHECK(out_size >= 6 && out_size <= bound);
    FUZZ_CHECK(std::memcmp(again.data(), out.data(), out_size) == 0);
    FUZZ_CHECK(frame_total(out.data(), out_size) == out_size);

    // The frame again, in a buffer of exactly its own length.
    Bytes second_frame(out_size);
    std::memcpy(second_frame.data(), out.data(), out_size);
    const ScenePtr second(scene_deserialize_protobuf(second_frame.data(), frac_bits));
    FUZZ_CHECK(second != nullptr);
    check_decoded_scene(*second, frac_bits);
    check_scene(*first, *second, sw);
}

} // namespace scene_fuzz
