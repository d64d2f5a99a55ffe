// Scene encoder: host scene -> 4-byte big-endian length + Scene.Scene,
// written straight from the host records into the caller's buffer.
//
// One call: check the arguments and options; walk the objects once to
// validate and count what is sent, and the events once to validate and count
// their ids; decide whether the frame needs measuring (frame_size.hpp) and
// refuse it there if it would not fit; then walk both lists again and write
// each object and event, sizing it first so that its length prefix goes out
// ahead of it. Nothing is allocated. The bytes are exactly those protobuf-c
// packs for the message the records describe: fields in field-number order,
// oneof members whenever their case is set, plain scalars only when not 0,
// minimal varints, negative int32s as ten bytes.
#include "fixed_point.hpp"
#include "frame.hpp"
#include "frame_size.hpp"
#include "options.hpp"
#include "wire_write.hpp"
#include <scene_proto/scene_proto.h>

namespace scene_proto {
namespace {

namespace w = wire;

constexpr bool has(uint64_t flags, uint64_t bit)
{
    return (flags & bit) != 0;
}

// The switches by name: the public options record (its real_time travels
// apart, as a RealTimeOption, since the 1.0 encoder takes it from a string).
using Switches = scene_encode_options_t;

// A plain float field goes out only when its value is not 0. Every value
// the encoder sends is a host integer times 2^-n (n < 32), or for the box's
// top and right edges the sum of two such s16 products: these are exact in
// single precision, never -0.0 and never below the smallest normal float,
// so a value is 0 exactly when its integer (or the integers' sum) is 0.
constexpr bool sent(int32_t v)
{
    return v != 0;
}

constexpr uint64_t plain_float_bytes(int32_t v)
{
    return sent(v) ? w::kFixed32Field : 0;
}

// A point's x and y, each a plain float (a vertex, or a position before its z).
constexpr uint64_t xy_bytes(int32_t x, int32_t y)
{
    return plain_float_bytes(x) + plain_float_bytes(y);
}

// The position's payload: x and y, and z always.
constexpr uint64_t position_bytes(const scene_object_t &o)
{
    return xy_bytes(o.position_x, o.position_y) + w::kFixed32Field;
}

// What one call needs to know about every object: the switches, the
// confidence threshold and the scale.
class Context {
  public:
    Context(const Switches &sw, uint32_t frac_bits) : sw_(sw), scale_(frac_bits), one_(scale_.one())
    {
    }

    const Switches &switches() const { return sw_; }
    // An object goes out when all are sent or its confidence reaches 1.0.
    bool sends(const scene_object_t &o) const { return sw_.all_objects || o.confidence >= one_; }
    uint32_t points_of(const scene_object_t &o) const
    {
        return sw_.with_polygons ? o.polygon_length : 0;
    }
    static uint32_t elements_of(const scene_object_t &o)
    {
        return has(o.flags, SCENE_OBJECT_HAS_COVARIANCE) ? o.covariance_length : 0;
    }
    // A host value on the wire.
    float to_wire(int32_t v) const { return scale_.to_float(v); }

  private:
    Switches sw_;
    FixedScale scale_;
    int32_t one_;
};

uint32_t ids_of(const scene_event_t &e)
{
    return e.num_object_ids > 0 ? static_cast<uint32_t>(e.num_object_ids) : 0;
}

// The three-component velocity records: vx, vy and, when sent, vz.
struct VelocityValues {
    int32_t vx;
    int32_t vy;
    int32_t vz;
    bool with_vz;

    constexpr uint64_t payload() const
    {
        return plain_float_bytes(vx) + plain_float_bytes(vy) + (with_vz ? w::kFixed32Field : 0);
    }
};

// Which parts of one object go out, and the payload size of each record, from
// the host record alone. Sizes are 64-bit: a host polygon may hold 2^32 - 1
// vertices.
struct ObjectPlan {
    bool confidence = false;
    bool labels = false;
    bool box = false;
    bool polygon = false;
    bool velocity = false;
    bool velocity3d = false;
    bool position = false;
    bool area = false;
    bool covariance = false;
    VelocityValues v{};   // what `velocity` carries
    VelocityValues v3d{}; // what `velocity3d` carries
    uint64_t label = 0;   // the one Scene.Label
    uint64_t box_payload = 0;
    uint64_t polygon_payload = 0;
    uint64_t covariance_elements = 0; // the packed floats
    uint64_t total = 0;               // the whole Scene.Object
};

// The plan of one object, as the encoder's mapping of host fields to the
// Scene.Object message says.
ObjectPlan plan_object(const Context &ctx, const scene_object_t &o)
{
    ObjectPlan p;
    const Switches &sw = ctx.switches();
    p.confidence = has(o.flags, SCENE_OBJECT_HAS_CONFIDENCE);
    p.labels = has(o.flags, SCENE_OBJECT_HAS_LABEL);
    p.box = sw.with_boxes;
    p.polygon = sw.with_polygons && o.polygon_length > 0;
    const bool v2 = has(o.flags, SCENE_OBJECT_HAS_VELOCITY);
    const bool v3 = has(o.flags, SCENE_OBJECT_HAS_VELOCITY3D);
    p.velocity = sw.with_velocity && (v2 || v3);
    p.velocity3d = sw.with_velocity && v2 && v3;
    p.position = has(o.flags, SCENE_OBJECT_HAS_POSITION);
    p.area = has(o.flags, SCENE_OBJECT_HAS_AREA);
    p.covariance = has(o.flags, SCENE_OBJECT_HAS_COVARIANCE) && o.covariance_length > 0;

    const VelocityValues three{o.velocity3d_x, o.velocity3d_y, o.velocity3d_z, true};
    // A 3-D velocity alone travels in `velocity`, with vz.
    p.v = v2 ? VelocityValues{o.velocity_x, o.velocity_y, 0, false} : three;
    p.v3d = three;

    uint64_t total = 1 + w::varint_bytes(o.id);
    if (p.confidence) {
        total += w::kFixed32Field;
    }
    if (p.labels) {
        p.label = 1 + w::varint_bytes(o.label_id) + (p.confidence ? w::kFixed32Field : 0);
        total += w::delimited_bytes(w::delimited_bytes(p.label));
    }
    if (p.box) {
        p.box_payload = plain_float_bytes(o.box_x) + plain_float_bytes(o.box_y + o.box_height) +
                        plain_float_bytes(o.box_x + o.box_width) + plain_float_bytes(o.box_y);
        total += w::delimited_bytes(p.box_payload);
    }
    if (p.polygon) {
        uint64_t points = 0;
        for (uint32_t i = 0; i < o.polygon_length; ++i) {
            points += 2 + xy_bytes(o.polygon[i].x, o.polygon[i].y);
        }
        p.polygon_payload = points;
        total += w::delimited_bytes(points);
    }
    if (p.velocity) {
        total += w::delimited_bytes(p.v.payload());
    }
    if (p.position) {
        total += w::delimited_bytes(position_bytes(o));
    }
    if (p.area) {
        total += w::kFixed32Field;
    }
    if (p.covariance) {
        p.covariance_elements = uint64_t{o.covariance_length} * sizeof(float);
        total += w::delimited_bytes(w::delimited_bytes(p.covariance_elements));
    }
    if (p.velocity3d) {
        total += w::delimited_bytes(p.v3d.payload());
    }
    p.total = total;
    return p;
}

// The event fields that go out: action always (written when not 0),
// object_id with its flag (written when not 0), the ids.
struct EventPlan {
    int32_t action;
    int32_t object_id;
    uint32_t n_ids;
    uint64_t ids = 0; // the packed ids
    uint64_t total = 0;
};

EventPlan plan_event(const scene_event_t &e)
{
    EventPlan p{e.action, has(e.flags, SCENE_EVENT_HAS_OBJECT_ID) ? e.object_id : 0, ids_of(e)};
    uint64_t total = 0;
    if (p.action != 0) {
        total += 1 + w::int32_bytes(p.action);
    }
    if (p.object_id != 0) {
        total += 1 + w::int32_bytes(p.object_id);
    }
    if (p.n_ids > 0) {
        for (uint32_t j = 0; j < p.n_ids; ++j) {
            p.ids += w::int32_bytes(e.object_ids[j]);
        }
        total += w::delimited_bytes(p.ids);
    }
    p.total = total;
    return p;
}

// The scene's own fields: time always, real_time when the options give it.
uint64_t head_bytes(uint64_t time, const RealTimeOption &real_time)
{
    uint64_t bytes = 1 + w::varint_bytes(time);
    if (real_time.present) {
        bytes += 1 + w::varint_bytes(real_time.value);
    }
    return bytes;
}

// The tag byte of a schema field, a constant at every use.
template <const w::FieldRule &F> constexpr uint8_t tag_of = w::tag(F);

// Writes into a buffer known to hold the whole frame.
class FrameWriter {
  public:
    FrameWriter(const Context &ctx, uint8_t *at) : ctx_(ctx), p_(at) {}

    uint8_t *end() const { return p_; }

    void head(uint64_t time, const RealTimeOption &real_time)
    {
        put_varint_field(tag_of<w::scene::kTime>, time);
        if (real_time.present) {
            put_varint_field(tag_of<w::scene::kRealTime>, real_time.value);
        }
    }

    void object(const scene_object_t &o, const ObjectPlan &plan)
    {
        start(tag_of<w::scene::kObjects>, plan.total);
        put_varint_field(tag_of<w::object::kId>, o.id);
        const float confidence = ctx_.to_wire(o.confidence);
        if (plan.confidence) {
            put_float_field(tag_of<w::object::kConfidence>, confidence);
        }
        if (plan.labels) {
            start(tag_of<w::object::kLabels>, w::delimited_bytes(plan.label));
            start(tag_of<w::labels::kLabels>, plan.label);
            put_varint_field(tag_of<w::label::kId>, o.label_id);
            if (plan.confidence) {
                put_float_field(tag_of<w::label::kConfidence>, confidence);
            }
        }
        if (plan.box) {
            box(o, plan);
        }
        if (plan.polygon) {
            polygon(o, plan);
        }
        if (plan.velocity) {
            velocity(tag_of<w::object::kVelocity>, plan.v);
        }
        if (plan.position) {
            start(tag_of<w::object::kPosition>, position_bytes(o));
            put_plain_float(tag_of<w::point::kX>, o.position_x);
            put_plain_float(tag_of<w::point::kY>, o.position_y);
            put_float_field(tag_of<w::point::kZ>, ctx_.to_wire(o.position_z));
        }
        if (plan.area) {
            put_float_field(tag_of<w::object::kArea>, ctx_.to_wire(o.area));
        }
        if (plan.covariance) {
            start(tag_of<w::object::kCovariance>, w::delimited_bytes(plan.covariance_elements));
            start(tag_of<w::covariance::kElements>, plan.covariance_elements);
            for (uint32_t j = 0; j < o.covariance_length; ++j) {
                p_ = w::put_float(p_, ctx_.to_wire(o.covariance[j]));
            }
        }
        if (plan.velocity3d) {
            velocity(tag_of<w::object::kVelocity3d>, plan.v3d);
        }
    }

    void event(const scene_event_t &e, const EventPlan &plan)
    {
        start(tag_of<w::scene::kEvents>, plan.total);
        if (plan.action != 0) {
            put_int32_field(tag_of<w::event::kAction>, plan.action);
        }
        if (plan.object_id != 0) {
            put_int32_field(tag_of<w::event::kObjectId>, plan.object_id);
        }
        if (plan.n_ids > 0) {
            start(tag_of<w::event::kObjectIds>, plan.ids);
            for (uint32_t j = 0; j < plan.n_ids; ++j) {
                p_ = w::put_int32(p_, e.object_ids[j]);
            }
        }
    }

  private:
    void put_tag(uint8_t tag) { p_ = w::put_byte(p_, tag); }
    void put_varint_field(uint8_t tag, uint64_t v)
    {
        put_tag(tag);
        p_ = w::put_varint(p_, v);
    }
    // The tag and length of a delimited record of `payload` bytes.
    void start(uint8_t tag, uint64_t payload) { put_varint_field(tag, payload); }
    void put_int32_field(uint8_t tag, int32_t v)
    {
        put_tag(tag);
        p_ = w::put_int32(p_, v);
    }
    void put_float_field(uint8_t tag, float v)
    {
        put_tag(tag);
        p_ = w::put_float(p_, v);
    }

    // A plain float from a host value: only when that is not 0.
    void put_plain_float(uint8_t tag, int32_t host)
    {
        if (sent(host)) {
            put_float_field(tag, ctx_.to_wire(host));
        }
    }

    void box(const scene_object_t &o, const ObjectPlan &plan)
    {
        start(tag_of<w::object::kBoundingBox>, plan.box_payload);
        const float left = ctx_.to_wire(o.box_x);
        const float bottom = ctx_.to_wire(o.box_y);
        const float top = bottom + ctx_.to_wire(o.box_height);
        const float right = left + ctx_.to_wire(o.box_width);
        if (sent(o.box_x)) {
            put_float_field(tag_of<w::box::kLeft>, left);
        }
        if (sent(o.box_y + o.box_height)) {
            put_float_field(tag_of<w::box::kTop>, top);
        }
        if (sent(o.box_x + o.box_width)) {
            put_float_field(tag_of<w::box::kRight>, right);
        }
        if (sent(o.box_y)) {
            put_float_field(tag_of<w::box::kBottom>, bottom);
        }
    }

    void polygon(const scene_object_t &o, const ObjectPlan &plan)
    {
        start(tag_of<w::object::kPolygon>, plan.polygon_payload);
        for (uint32_t i = 0; i < o.polygon_length; ++i) {
            const scene_vertex_t &v = o.polygon[i];
            start(tag_of<w::polygon::kPoints>, xy_bytes(v.x, v.y));
            put_plain_float(tag_of<w::point::kX>, v.x);
            put_plain_float(tag_of<w::point::kY>, v.y);
        }
    }

    void velocity(uint8_t tag, const VelocityValues &v)
    {
        start(tag, v.payload());
        put_plain_float(tag_of<w::velocity::kVx>, v.vx);
        put_plain_float(tag_of<w::velocity::kVy>, v.vy);
        if (v.with_vz) {
            put_float_field(tag_of<w::velocity::kVz>, ctx_.to_wire(v.vz));
        }
    }

    const Context &ctx_;
    uint8_t *p_;
};

// The validating walk: every object needs a box / polygon under those
// switches, also objects the confidence filter drops. Counts what is sent.
scene_status_t count_objects(scene_t *scene, const Context &ctx, FrameCounts &c)
{
    const Switches &sw = ctx.switches();
    for (scene_object_t *o = scene_next_object(scene, nullptr); o != nullptr;
         o = scene_next_object(scene, o)) {
        if (sw.with_boxes && !has(o->flags, SCENE_OBJECT_HAS_BOX)) {
            return SCENE_STATUS_MISSING_BOX;
        }
        if (sw.with_polygons && !has(o->flags, SCENE_OBJECT_HAS_POLYGON)) {
            return SCENE_STATUS_MISSING_POLYGON;
        }
        if (ctx.sends(*o)) {
            ++c.objects;
            c.points = add_sat(c.points, ctx.points_of(*o));
            c.elements = add_sat(c.elements, Context::elements_of(*o));
        }
    }
    return SCENE_STATUS_OK;
}

// num_events events from the first, their ids, and whether any id is wide.
// An event that announces ids must have them: a decoder that could not
// allocate an event's ids keeps its count with a null array.
scene_status_t count_events(scene_t *scene, FrameCounts &c)
{
    c.events = scene->num_events;
    uint32_t wide = 0;
    scene_event_t *e = nullptr;
    for (uint64_t i = 0; i < c.events; ++i) {
        e = scene_next_event(scene, e);
        if (e == nullptr) {
            return SCENE_STATUS_SHORT_EVENT_LIST;
        }
        const uint32_t n = ids_of(*e);
        if (n > 0 && e->object_ids == nullptr) {
            return SCENE_STATUS_MISSING_OBJECT_IDS;
        }
        c.ids += n;
        for (uint32_t j = 0; j < n; ++j) {
            wide |= static_cast<uint32_t>(e->object_ids[j]) >= kNarrowIdLimit ? 1U : 0U;
        }
    }
    c.wide_ids = wide != 0;
    return SCENE_STATUS_OK;
}

// One call's validated scene: what it sends and how.
struct Job {
    scene_t *scene;
    Context ctx;
    RealTimeOption real_time;
    FrameCounts counts;
};

// The walk that sizes and the walk that writes: each object sent with its
// plan, then each of the num_events events with its plan, while `more()`.
template <typename More, typename OnObject, typename OnEvent>
void walk_sent(const Job &job, More more, OnObject on_object, OnEvent on_event)
{
    uint64_t sent_objects = 0;
    for (scene_object_t *o = scene_next_object(job.scene, nullptr);
         o != nullptr && sent_objects < job.counts.objects && more();
         o = scene_next_object(job.scene, o)) {
        if (job.ctx.sends(*o)) {
            on_object(*o, plan_object(job.ctx, *o));
            ++sent_objects;
        }
    }
    scene_event_t *e = nullptr;
    for (uint64_t i = 0; i < job.counts.events && more(); ++i) {
        e = scene_next_event(job.scene, e); // the counting walk found every one
        on_event(*e, plan_event(*e));
    }
}

// The exact frame length, in 64 bits; stops adding once the sum is beyond
// any bound.
uint64_t frame_bytes(const Job &job)
{
    uint64_t sum = kPrefixSize + head_bytes(job.scene->time, job.real_time);
    walk_sent(
        job, [&] { return sum <= UINT32_MAX; },
        [&](const scene_object_t &, const ObjectPlan &plan) {
            sum = add_sat(sum, w::delimited_bytes(plan.total));
        },
        [&](const scene_event_t &, const EventPlan &plan) {
            sum = add_sat(sum, w::delimited_bytes(plan.total));
        });
    return sum;
}

// Writes the frame into `buffer`, which holds it; returns its total length.
uint32_t write_frame(const Job &job, uint8_t *buffer)
{
    FrameWriter out(job.ctx, buffer + kPrefixSize);
    out.head(job.scene->time, job.real_time);
    walk_sent(
        job, [] { return true; },
        [&](const scene_object_t &o, const ObjectPlan &plan) { out.object(o, plan); },
        [&](const scene_event_t &e, const EventPlan &plan) { out.event(e, plan); });
    const auto total = static_cast<uint32_t>(out.end() - buffer);
    write_prefix(buffer, total);
    return total;
}

// The frame's exact length, or why the encoder refuses it. Rare: wide ids,
// or counts large enough that the frame may outgrow the bound or the
// limit, are measured and judged; any other frame fits both and, when
// `known_room` is at least its ceiling, is not measured at all (0).
scene_status_t judge(const Job &job, uint64_t known_room, uint64_t &frame)
{
    frame = 0;
    if (packs_unmeasured(job.counts)) {
        if (narrow_frame_ceiling(job.counts) <= known_room) {
            return SCENE_STATUS_OK;
        }
        frame = frame_bytes(job);
        return SCENE_STATUS_OK;
    }
    frame = frame_bytes(job);
    return judge_frame(frame, scene_get_protobuf_size(job.scene));
}

// Arguments and options checked: both validating walks and the judge. The
// scene as it will be sent, or the reason it will not; `frame` as judge()
// leaves it.
scene_status_t plan_frame(Job &job, uint64_t known_room, uint64_t &frame)
{
    frame = 0;
    scene_status_t status = count_objects(job.scene, job.ctx, job.counts);
    if (status == SCENE_STATUS_OK) {
        status = count_events(job.scene, job.counts);
    }
    return status != SCENE_STATUS_OK ? status : judge(job, known_room, frame);
}

// Writes the planned frame into a buffer that holds it.
scene_status_t write_out(const Job &job, uint8_t *buffer, uint32_t *out_size)
{
    const uint32_t total = write_frame(job, buffer);
    if (out_size != nullptr) {
        *out_size = total;
    }
    return SCENE_STATUS_OK;
}

scene_status_t serialize(scene_t *scene, uint8_t *buffer, const Switches &sw, uint32_t *out_size,
                         const char *options)
{
    if (scene == nullptr || buffer == nullptr) {
        return SCENE_STATUS_NULL_ARGUMENT;
    }
    const RealTimeOption real_time = parse_options(options);
    if (!real_time.valid) {
        return SCENE_STATUS_BAD_OPTIONS;
    }
    Job job{scene, Context(sw, scene->frac_bits), real_time, {}};
    // The buffer holds the bound, which every frame that passes the judge
    // fits.
    uint64_t frame = 0;
    const scene_status_t status = plan_frame(job, UINT64_MAX, frame);
    return status != SCENE_STATUS_OK ? status : write_out(job, buffer, out_size);
}

// The refusals that leave *out_size as it was: the call's arguments and the
// switches' demands on the scene.
constexpr bool keeps_out_size(scene_status_t status)
{
    return status == SCENE_STATUS_NULL_ARGUMENT || status == SCENE_STATUS_BAD_OPTIONS ||
           status == SCENE_STATUS_MISSING_BOX || status == SCENE_STATUS_MISSING_POLYGON;
}

// scene_encode's and scene_frame_size's call: the switches by name and
// real_time in place of an option string.
Job job_of(scene_t *scene, const scene_encode_options_t &o)
{
    RealTimeOption real_time;
    real_time.present = o.has_real_time;
    real_time.value = o.has_real_time ? o.real_time : 0;
    return Job{scene, Context(o, scene->frac_bits), real_time, {}};
}

scene_status_t encode_into(scene_t *scene, const scene_encode_options_t *options, uint8_t *buffer,
                           size_t capacity, uint32_t *out_size)
{
    if (scene == nullptr || options == nullptr || (buffer == nullptr && capacity > 0)) {
        return SCENE_STATUS_NULL_ARGUMENT;
    }
    Job job = job_of(scene, *options);
    uint64_t frame = 0;
    const scene_status_t status = plan_frame(job, capacity, frame);
    if (status != SCENE_STATUS_OK) {
        return status;
    }
    if (buffer == nullptr || frame > capacity) {
        // A frame known to fit the room is not measured; a size query
        // (no buffer) measures it for the answer. Judged: the frame is
        // within the format's limit.
        if (frame == 0) {
            frame = frame_bytes(job);
        }
        if (out_size != nullptr) {
            *out_size = static_cast<uint32_t>(frame);
        }
        return SCENE_STATUS_BUFFER_TOO_SMALL;
    }
    return write_out(job, buffer, out_size);
}

scene_status_t size_of(scene_t *scene, const scene_encode_options_t *options, uint32_t *size)
{
    if (scene == nullptr || options == nullptr || size == nullptr) {
        return SCENE_STATUS_NULL_ARGUMENT;
    }
    Job job = job_of(scene, *options);
    uint64_t frame = 0; // known room 0: always measured
    const scene_status_t status = plan_frame(job, 0, frame);
    if (status == SCENE_STATUS_OK) {
        *size = static_cast<uint32_t>(frame);
    }
    return status;
}

} // namespace
} // namespace scene_proto

extern "C" scene_status_t scene_serialize_protobuf_status(scene_t *scene, uint8_t *buffer,
                                                          bool with_boxes, bool with_polygons,
                                                          bool with_velocity, bool all_objects,
                                                          uint32_t *out_size, const char *options)
{
    using namespace scene_proto;
    const scene_status_t status =
        serialize(scene, buffer, {with_boxes, with_polygons, with_velocity, all_objects, false, 0},
                  out_size, options);
    if (status != SCENE_STATUS_OK && out_size != nullptr && !keeps_out_size(status)) {
        *out_size = 0;
    }
    return status;
}

extern "C" int scene_serialize_protobuf(scene_t *scene, uint8_t *buffer, bool with_boxes,
                                        bool with_polygons, bool with_velocity, bool all_objects,
                                        uint32_t *out_size, const char *options)
{
    return scene_serialize_protobuf_status(scene, buffer, with_boxes, with_polygons, with_velocity,
                                           all_objects, out_size, options) == SCENE_STATUS_OK
               ? 0
               : -1;
}

extern "C" scene_status_t scene_encode(scene_t *scene, const scene_encode_options_t *options,
                                       uint8_t *buffer, size_t capacity, uint32_t *out_size)
{
    using namespace scene_proto;
    const scene_status_t status = encode_into(scene, options, buffer, capacity, out_size);
    if (status != SCENE_STATUS_OK && status != SCENE_STATUS_BUFFER_TOO_SMALL &&
        out_size != nullptr) {
        *out_size = 0;
    }
    return status;
}

extern "C" scene_status_t scene_frame_size(scene_t *scene, const scene_encode_options_t *options,
                                           uint32_t *size)
{
    using namespace scene_proto;
    const scene_status_t status = size_of(scene, options, size);
    if (status != SCENE_STATUS_OK && size != nullptr) {
        *size = 0;
    }
    return status;
}
