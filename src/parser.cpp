// The bounded decoder: a frame's body parsed straight into host records.
//
// No message records are built. The call runs in three steps:
//   1. check: one walk over the whole body, every sub-message and every copy
//      of a field included, accepts exactly the bodies scene__scene__unpack
//      accepts (wire_read.hpp), and counts the objects and events;
//   2. index: one u32 per object and event entry, the offset of its field
//      in the body, so that both lists can be visited last entry first (on
//      the stack up to 1024 entries, else one malloc);
//   3. build: scene_create, then each object and each event from its
//      offset, last first, with the host calls and array allocations of
//      scene_deserialize_protobuf in the same order and with the same
//      values, stored by the same rules (host_store.hpp).
// Nothing reaches the host before the whole body has been checked: the host
// cannot take a record back.
#include "entry_offsets.hpp"
#include "frame.hpp"
#include "host_store.hpp"
#include "wire_read.hpp"
#include <scene_proto/scene_proto.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace scene_proto {
namespace {

using wire_read::Field;
using wire_read::FieldReader;
using wire_read::FieldRule;
using wire_read::Message;
using wire_read::Value;
namespace wr = wire_read;

// The payload of a delimited field; data is null when the field is absent.
// (size is meaningful only when data is set: a view of many absent spans
// costs only their null pointers to make.)
struct Span {
    const uint8_t *data = nullptr;
    size_t size;

    bool present() const { return data != nullptr; }
};

Span payload(const Field &f)
{
    return {f.data, f.size};
}

// ---- Step 1: the check, driven by the parser's table.

// Whether every varint of a packed run ends within ten bytes and the run
// ends with one.
bool packed_varints_end(const uint8_t *p, size_t size)
{
    while (size > 0) {
        const size_t n = wr::varint_size(p, size);
        if (n == 0) {
            return false;
        }
        p += n;
        size -= n;
    }
    return true;
}

// Whether every field of message M is a plain float (a box, a point, a
// velocity).
template <Message M> constexpr bool all_floats()
{
    constexpr wr::MessageRules rules = wr::rules(M);
    for (uint32_t i = 0; i < rules.count; ++i) {
        if (rules.fields[i].value != Value::kFloat || rules.fields[i].repeated) {
            return false;
        }
    }
    return true;
}

// The layout the encoder writes for such a message: fields 1, 2, ... k in
// order, each a one-byte tag and four bytes, nothing else (k of them, at
// most `count`). Such bytes are always valid.
inline size_t plain_floats(const uint8_t *data, size_t size, uint32_t count)
{
    if (size % 5 != 0 || size / 5 > count) {
        return 0;
    }
    const size_t k = size / 5;
    for (size_t i = 0; i < k; ++i) {
        if (data[5 * i] != static_cast<uint8_t>(((i + 1) << 3) | wr::kFixed32)) {
            return 0;
        }
    }
    return k;
}

// Whether a message body holds only fields its rules accept, every
// sub-message checked in full (every copy of a field is parsed, also those
// a later copy replaces). The rules are the table's, resolved at compile
// time: one switch on the field number per message.
template <Message M> bool check_message(const uint8_t *data, size_t size);

// Field number I + 1 of message M.
template <Message M, size_t I> bool check_known(const Field &f)
{
    constexpr FieldRule rule = wr::rules(M).fields[I];
    static_assert(rule.number == I + 1, "the table is indexed by field number");
    if (!wr::accepts(rule, f.wire_type)) {
        return false;
    }
    if constexpr (rule.value == Value::kMessage) {
        return check_message<rule.message>(f.data, f.size);
    } else if constexpr (rule.packed) {
        if (f.wire_type != wr::kDelimited) {
            return true;
        }
        if constexpr (rule.value == Value::kFloat) {
            return f.size % 4 == 0;
        } else {
            return packed_varints_end(f.data, f.size);
        }
    } else {
        return true; // a scalar or a string: read_field has its extent
    }
}

// Unknown numbers pass: read_field has checked their wire type and extent.
template <Message M, size_t... I> bool check_number(const Field &f, std::index_sequence<I...>)
{
    bool ok = true;
    static_cast<void>(((f.number == I + 1 && ((ok = check_known<M, I>(f)), true)) || ...));
    return ok;
}

template <Message M> bool check_message(const uint8_t *data, size_t size)
{
    if constexpr (all_floats<M>()) {
        if (size == 0 || plain_floats(data, size, wr::rules(M).count) != 0) {
            return true;
        }
    }
    FieldReader reader(data, size);
    Field f;
    while (reader.next(f)) {
        if (!check_number<M>(f, std::make_index_sequence<wr::rules(M).count>())) {
            return false;
        }
    }
    return !reader.failed();
}

// What the check learns of the top-level message.
struct SceneCounts {
    uint64_t time = 0; // the last time field's value; 0 without one
    uint32_t objects = 0;
    uint32_t events = 0;
};

bool check_scene(Span body, SceneCounts &counts)
{
    FieldReader reader(body.data, body.size);
    Field f;
    while (reader.next(f)) {
        if (!check_number<Message::kScene>(
                f, std::make_index_sequence<wr::rules(Message::kScene).count>())) {
            return false;
        }
        // A body shorter than 2^31 bytes holds fewer entries than that.
        if (f.number == wr::scene::kTime.number) {
            counts.time = wr::varint_low64(f.data, f.size);
        } else if (f.number == wr::scene::kObjects.number) {
            ++counts.objects;
        } else if (f.number == wr::scene::kEvents.number) {
            ++counts.events;
        }
    }
    return !reader.failed();
}

// ---- Step 2: the index.

// The offsets in the body of every object field (first) and every event
// field (after them), in body order, held in the call's EntryOffsets.
class EntryIndex {
  public:
    // False when the offsets' allocation fails.
    bool build(Span body, const SceneCounts &counts)
    {
        if (!offsets_.reserve(size_t{counts.objects} + counts.events)) {
            return false;
        }
        uint32_t *object_at = offsets_.data();
        uint32_t *event_at = offsets_.data() + counts.objects;
        FieldReader reader(body.data, body.size);
        const uint8_t *start = reader.position();
        Field f;
        while (reader.next(f)) {
            // The body is shorter than 2^31 bytes.
            const auto offset = static_cast<uint32_t>(start - body.data);
            if (f.number == wr::scene::kObjects.number) {
                *object_at++ = offset;
            } else if (f.number == wr::scene::kEvents.number) {
                *event_at++ = offset;
            }
            start = reader.position();
        }
        return true;
    }

    uint32_t object(size_t i) const { return offsets_.data()[i]; }
    uint32_t event(size_t i, const SceneCounts &counts) const
    {
        return offsets_.data()[counts.objects + i];
    }

  private:
    EntryOffsets offsets_;
};

// The payload of the checked delimited field that starts at `offset`.
Span entry_at(Span body, uint32_t offset)
{
    Field f{};
    wr::read_field(body.data + offset, body.size - offset, f);
    return payload(f);
}

// ---- Step 3: reading checked messages.

static_assert(wr::point::kX.number == wr::velocity::kVx.number &&
                  wr::point::kY.number == wr::velocity::kVy.number &&
                  wr::point::kZ.number == wr::velocity::kVz.number,
              "points and velocities share one reader");

// A point or a velocity: fields 1 and 2 plain floats, 3 a float with
// presence. Copies of a field: the last one counts.
[[gnu::always_inline]] inline WireVec3 read_vec3(Span s)
{
    WireVec3 v;
    const size_t k = plain_floats(s.data, s.size, 3);
    if (k >= 2) {
        v.x = wr::read_float(s.data + 1);
        v.y = wr::read_float(s.data + 6);
        if (k == 3) {
            v.z = wr::read_float(s.data + 11);
            v.has_z = true;
        }
        return v;
    }
    FieldReader reader(s.data, s.size);
    Field f;
    while (reader.next(f)) {
        if (f.number == wr::point::kX.number) {
            v.x = wr::read_float(f.data);
        } else if (f.number == wr::point::kY.number) {
            v.y = wr::read_float(f.data);
        } else if (f.number == wr::point::kZ.number) {
            v.z = wr::read_float(f.data);
            v.has_z = true;
        }
    }
    return v;
}

[[gnu::always_inline]] inline WireBox read_box(Span s)
{
    WireBox b;
    if (plain_floats(s.data, s.size, 4) == 4) {
        b.left = wr::read_float(s.data + 1);
        b.top = wr::read_float(s.data + 6);
        b.right = wr::read_float(s.data + 11);
        b.bottom = wr::read_float(s.data + 16);
        return b;
    }
    // Any other encoding: field by field, the last copy of an edge counts.
    float *const edges[] = {&b.left, &b.top, &b.right, &b.bottom};
    static_assert(wr::box::kLeft.number == 1 && wr::box::kTop.number == 2 &&
                      wr::box::kRight.number == 3 && wr::box::kBottom.number == 4,
                  "the edges in field order");
    FieldReader reader(s.data, s.size);
    Field f;
    while (reader.next(f)) {
        if (f.number - 1U < std::size(edges)) {
            *edges[f.number - 1U] = wr::read_float(f.data);
        }
    }
    return b;
}

WireLabel read_first_label(Span labels)
{
    WireLabel l;
    FieldReader outer(labels.data, labels.size);
    Field entry;
    while (outer.next(entry)) {
        if (entry.number != wr::labels::kLabels.number) {
            continue;
        }
        l.present = true;
        FieldReader reader(entry.data, entry.size);
        Field f;
        while (reader.next(f)) {
            if (f.number == wr::label::kId.number) {
                l.id = wr::varint_low32(f.data, f.size);
                l.has_id = true;
            } else if (f.number == wr::label::kConfidence.number) {
                l.confidence = wr::read_float(f.data);
                l.has_confidence = true;
            }
        }
        break;
    }
    return l;
}

// One checked object: its scalars and, by field number, the last copy of
// each sub-message.
struct ObjectView {
    uint32_t id = 0;
    bool has_confidence = false;
    float confidence = 0.0F;
    bool has_area = false;
    float area = 0.0F;
    Span spans[std::size(wr::object::kFields) + 1];

    Span of(const wr::FieldRule &sub) const { return spans[sub.number]; }
};

// Every field of an object but its id, confidence and area is a sub-message.
constexpr bool only_sub_messages_besides_scalars()
{
    for (const wr::FieldRule &r : wr::object::kFields) {
        const bool scalar = r.number == wr::object::kId.number ||
                            r.number == wr::object::kConfidence.number ||
                            r.number == wr::object::kArea.number;
        if (scalar == (r.value == wr::Value::kMessage)) {
            return false;
        }
    }
    return true;
}
static_assert(only_sub_messages_besides_scalars(), "read_object keeps a span for the rest");

ObjectView read_object(Span s)
{
    ObjectView o;
    FieldReader reader(s.data, s.size);
    Field f;
    while (reader.next(f)) {
        switch (f.number) {
        case wr::object::kId.number:
            o.id = wr::varint_low32(f.data, f.size);
            break;
        case wr::object::kConfidence.number:
            o.confidence = wr::read_float(f.data);
            o.has_confidence = true;
            break;
        case wr::object::kArea.number:
            o.area = wr::read_float(f.data);
            o.has_area = true;
            break;
        default:
            if (f.number - 1U < std::size(wr::object::kFields)) {
                o.spans[f.number] = payload(f);
            }
            break;
        }
    }
    return o;
}

// The sum of `per_field` over the fields numbered `number` of a checked
// message.
template <typename PerField> size_t count_in(Span s, uint32_t number, PerField per_field)
{
    size_t n = 0;
    FieldReader reader(s.data, s.size);
    Field f;
    while (reader.next(f)) {
        n += f.number == number ? per_field(f) : 0;
    }
    return n;
}

size_t count_fields(Span s, uint32_t number)
{
    return count_in(s, number, [](const Field &) { return size_t{1}; });
}

// Entries of a checked repeated varint field: a packed run holds one per
// byte that ends a varint, an unpacked element one.
size_t count_varints(Span s, uint32_t number)
{
    return count_in(s, number, [](const Field &f) {
        if (f.wire_type != wr::kDelimited) {
            return size_t{1};
        }
        size_t ends = 0;
        for (size_t i = 0; i < f.size; ++i) {
            ends += (f.data[i] & 0x80U) == 0 ? 1 : 0;
        }
        return ends;
    });
}

// ---- Step 3: the host records.

class Builder {
  public:
    Builder(scene_t *scene, uint32_t frac_bits, Tally &tally)
        : scene_(scene), store_(frac_bits, tally)
    {
    }

    void add_object(Span body) const
    {
        const ObjectView m = read_object(body);
        scene_object_t *o = store_.object(scene_, m.id, m.confidence, m.has_confidence);
        if (o == nullptr) {
            return;
        }
        if (m.of(wr::object::kBoundingBox).present()) {
            store_.box(o, read_box(m.of(wr::object::kBoundingBox)));
        }
        if (m.of(wr::object::kPolygon).present()) {
            polygon(o, m.of(wr::object::kPolygon));
        }
        if (m.of(wr::object::kVelocity).present()) {
            const Span velocity3d = m.of(wr::object::kVelocity3d);
            const WireVec3 v3 = velocity3d.present() ? read_vec3(velocity3d) : WireVec3{};
            store_.velocity(o, read_vec3(m.of(wr::object::kVelocity)),
                            velocity3d.present() ? &v3 : nullptr);
        }
        if (m.of(wr::object::kPosition).present()) {
            store_.position(o, read_vec3(m.of(wr::object::kPosition)));
        }
        if (m.of(wr::object::kLabels).present()) {
            store_.label(o, read_first_label(m.of(wr::object::kLabels)));
        }
        store_.area(o, m.area, m.has_area);
        if (m.of(wr::object::kCovariance).present()) {
            covariance(o, m.of(wr::object::kCovariance));
        }
    }

    void add_event(Span body) const
    {
        uint32_t action = 0;
        uint32_t object_id = 0;
        FieldReader reader(body.data, body.size);
        Field f;
        while (reader.next(f)) {
            if (f.number == wr::event::kAction.number) {
                action = wr::varint_low32(f.data, f.size);
            } else if (f.number == wr::event::kObjectId.number) {
                object_id = wr::varint_low32(f.data, f.size);
            }
        }
        scene_event_t *e = store_.event(scene_, wr::as_int32(action), wr::as_int32(object_id));
        if (e == nullptr) {
            return;
        }
        const size_t n = count_varints(body, wr::event::kObjectIds.number);
        // A body shorter than 2^31 bytes holds fewer ids than that.
        e->num_object_ids = static_cast<int32_t>(n);
        if (n == 0) {
            return;
        }
        int32_t *ids = store_.array(e->object_ids, n);
        if (ids == nullptr) {
            return;
        }
        reader = FieldReader(body.data, body.size);
        while (reader.next(f)) {
            if (f.number != wr::event::kObjectIds.number) {
                continue;
            }
            if (f.wire_type != wr::kDelimited) {
                *ids++ = wr::as_int32(wr::varint_low32(f.data, f.size));
                continue;
            }
            const uint8_t *p = f.data;
            size_t left = f.size;
            while (left > 0) {
                const size_t used = wr::varint_size(p, left);
                *ids++ = wr::as_int32(wr::varint_low32(p, used));
                p += used;
                left -= used;
            }
        }
        e->flags |= SCENE_EVENT_HAS_OBJECT_IDS;
    }

  private:
    // Also for no points: an empty polygon is still a polygon. Up to
    // kStaged values are read in one walk into a buffer on the stack and
    // copied into the host's array once it is allocated; more take a walk
    // to count them first.
    void polygon(scene_object_t *o, Span s) const
    {
        scene_vertex_t staged[kStaged];
        size_t n = 0;
        bool fits = true;
        FieldReader reader(s.data, s.size);
        Field f;
        while (reader.next(f)) {
            if (f.number != wr::polygon::kPoints.number) {
                continue;
            }
            if (n == kStaged) {
                fits = false;
                n +=
                    1 + count_fields(Span{reader.position(),
                                          static_cast<size_t>(s.data + s.size - reader.position())},
                                     wr::polygon::kPoints.number);
                break;
            }
            const WireVec3 p = read_vec3(payload(f));
            staged[n++] = store_.vertex(p);
        }
        o->polygon_length = static_cast<uint32_t>(n);
        // An empty polygon gets its zero-byte block, as in the unbounded decoder.
        scene_vertex_t *vertices = hand_over(o->polygon, n, staged, fits);
        if (vertices == nullptr) {
            return;
        }
        if (!fits) {
            reader = FieldReader(s.data, s.size);
            while (reader.next(f)) {
                if (f.number == wr::polygon::kPoints.number) {
                    const WireVec3 p = read_vec3(payload(f));
                    *vertices++ = store_.vertex(p);
                }
            }
        }
        o->flags |= SCENE_OBJECT_HAS_POLYGON;
    }

    // Also for no elements; staged like a polygon's vertices.
    void covariance(scene_object_t *o, Span s) const
    {
        int32_t staged[kStaged];
        size_t n = 0;
        bool fits = true;
        const auto each = [&](auto &&store) {
            FieldReader reader(s.data, s.size);
            Field f;
            while (reader.next(f)) {
                if (f.number != wr::covariance::kElements.number) {
                    continue;
                }
                if (f.wire_type != wr::kDelimited) {
                    store(wr::read_float(f.data));
                    continue;
                }
                for (size_t j = 0; j + 4 <= f.size; j += 4) {
                    store(wr::read_float(f.data + j));
                }
            }
        };
        each([&](float x) {
            if (n < kStaged) {
                staged[n] = store_.from_wire_s32(x);
            } else {
                fits = false;
            }
            ++n;
        });
        o->covariance_length = static_cast<uint32_t>(n);
        int32_t *values = hand_over(o->covariance, n, staged, fits); // also when empty
        if (values == nullptr) {
            return;
        }
        if (!fits) {
            each([&](float x) { *values++ = store_.from_wire_s32(x); });
        }
        o->flags |= SCENE_OBJECT_HAS_COVARIANCE;
    }

    // Vertices or covariance elements read in one walk (1 KiB of stack).
    static constexpr size_t kStaged = 256;

    // The host's array of `n` values in `slot`, holding the staged ones when
    // they all fit (else filled by the caller); null, and the array counted
    // as dropped, when it cannot be allocated.
    template <typename T>
    T *hand_over(T *&slot, size_t n, const T (&staged)[kStaged], bool fits) const
    {
        T *values = store_.array(slot, n);
        if (values != nullptr && fits) {
            for (size_t i = 0; i < n; ++i) {
                values[i] = staged[i];
            }
        }
        return values;
    }

    scene_t *scene_;
    HostStore store_;
};

} // namespace
} // namespace scene_proto

extern "C" scene_t *scene_deserialize_protobuf_bounded(const uint8_t *buffer, size_t available,
                                                       uint32_t max_frame, uint32_t frac_bits,
                                                       scene_decode_report_t *report)
{
    using namespace scene_proto;
    scene_decode_report_t r{};
    scene_t *scene = nullptr;
    const auto done = [&](scene_status_t status) {
        r.status = status;
        if (report != nullptr) {
            *report = r;
        }
        return scene;
    };

    const scene_status_t prefix = check_prefix(buffer, available, r.frame_length);
    if (prefix != SCENE_STATUS_OK) {
        return done(prefix);
    }
    const uint32_t total = r.frame_length;
    if (total > (max_frame == 0 ? kMaxFrameSize : max_frame)) {
        return done(SCENE_STATUS_BEYOND_CAP);
    }
    if (total > available) {
        return done(SCENE_STATUS_TRUNCATED);
    }

    const Span body{buffer + kPrefixSize, total - kPrefixSize};
    SceneCounts counts;
    if (!check_scene(body, counts)) {
        return done(SCENE_STATUS_INVALID_BODY);
    }
    r.objects_in_message = counts.objects;
    r.events_in_message = counts.events;
    EntryIndex index;
    if (!index.build(body, counts)) {
        return done(SCENE_STATUS_OUT_OF_MEMORY);
    }

    scene = new_host_scene(frac_bits, counts.time);
    if (scene == nullptr) {
        return done(SCENE_STATUS_HOST_REFUSED);
    }

    Tally tally;
    const Builder builder(scene, frac_bits, tally);
    for (size_t i = counts.objects; i-- > 0;) {
        builder.add_object(entry_at(body, index.object(i)));
    }
    for (size_t i = counts.events; i-- > 0;) {
        builder.add_event(entry_at(body, index.event(i, counts)));
    }
    r.objects_stored = tally.objects_stored;
    r.events_stored = tally.events_stored;
    r.arrays_dropped = tally.arrays_dropped;
    return done(tally.first_loss);
}
