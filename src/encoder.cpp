// Scene encoder: host scene -> 4-byte big-endian length + packed Scene.Scene.
//
// One call: check the options; walk the objects once to validate and count
// what is sent, and the events once to count their ids; decide whether the
// frame needs measuring (frame_size.hpp) and refuse it there if it would not
// fit; lay out every record of the message in one block; fill the records in
// a second walk; pack them into the caller's buffer behind the prefix; write
// the prefix.
#include "fixed_point.hpp"
#include "frame.hpp"
#include "frame_size.hpp"
#include "options.hpp"
#include <scene_proto/scene_proto.h>

#include <cstdlib>
#include <cstring>

namespace scene_proto {
namespace {

// Event ids in 0 .. 2^28 - 1 take at most the 4 bytes the bound allows them.
constexpr uint32_t kNarrowIdLimit = UINT32_C(1) << 28;

constexpr bool has(uint64_t flags, uint64_t bit)
{
    return (flags & bit) != 0;
}

// Records as the message layer's init functions leave them.
const Scene__Point kPointInit = SCENE__POINT__INIT;
const Scene__Label kLabelInit = SCENE__LABEL__INIT;
const Scene__Event kEventInit = SCENE__EVENT__INIT;
// An object wrapper as scene_object_pb_create leaves it before it links and
// provisions anything: zeroed, every record initialised, switches false.
const scene_object_pb_t kObjectInit = {
    SCENE__OBJECT__INIT,
    SCENE__BOUNDING_BOX__INIT,
    SCENE__VELOCITY__INIT,
    SCENE__POINT__INIT,
    SCENE__POLYGON__INIT,
    SCENE__COVARIANCE__INIT,
    SCENE__VELOCITY__INIT,
    SCENE__LABELS__INIT,
    false,
    false,
    false,
    nullptr,
    nullptr,
};

struct Switches {
    bool with_boxes;
    bool with_polygons;
    bool with_velocity;
    bool all_objects;
};

// What one call needs to know about every object: the switches, the
// confidence threshold and the scale.
class Context {
  public:
    Context(const Switches &sw, uint32_t frac_bits) : sw_(sw), scale_(frac_bits), one_(scale_.one())
    {
        blank_ = kObjectInit;
        blank_.with_box = sw.with_boxes;
        blank_.with_polygon = sw.with_polygons;
        blank_.with_velocity = sw.with_velocity;
    }

    const Switches &switches() const { return sw_; }
    // An object goes out when all are sent or its confidence reaches 1.0.
    bool sends(const scene_object_t &o) const { return sw_.all_objects || o.confidence >= one_; }
    // The counts its wrapper is created with.
    uint32_t points_of(const scene_object_t &o) const
    {
        return sw_.with_polygons ? o.polygon_length : 0;
    }
    static uint32_t elements_of(const scene_object_t &o)
    {
        return has(o.flags, SCENE_OBJECT_HAS_COVARIANCE) ? o.covariance_length : 0;
    }
    static uint32_t labels_of(const scene_object_t &o)
    {
        return has(o.flags, SCENE_OBJECT_HAS_LABEL) ? 1 : 0;
    }
    // A host value on the wire.
    float f(int32_t v) const { return scale_.to_float(v); }
    // A wrapper with this call's switches, nothing linked or provisioned.
    const scene_object_pb_t &blank() const { return blank_; }

  private:
    Switches sw_;
    FixedScale scale_;
    int32_t one_;
    scene_object_pb_t blank_;
};

uint32_t ids_of(const scene_event_t &e)
{
    return e.num_object_ids > 0 ? static_cast<uint32_t>(e.num_object_ids) : 0;
}

// Where the next object's arrays come from.
struct ObjectArrays {
    Scene__Point **point_slots;
    Scene__Point *points;
    Scene__Label **label_slots;
    Scene__Label *labels;
    float *elements;
};

// The next `n` entries of one of those arrays, which the cursor then passes.
template <typename T> T *take(T *&cursor, uint32_t n)
{
    T *first = cursor;
    cursor += n;
    return first;
}

// Leaves `w` as scene_object_pb_create(n_points, n_elements, n_labels, and
// the call's switches) does, its arrays taken from `arrays`. The vertex
// records and their pointers are written by the polygon part, which fills
// each record once.
void start_object(scene_object_pb_t &w, const Context &ctx, uint32_t n_points, uint32_t n_elements,
                  uint32_t n_labels, ObjectArrays &arrays)
{
    w = ctx.blank();
    w.object.bounding_box = &w.box;
    w.object.velocity = &w.velocity;
    w.object.position = &w.position;
    w.object.velocity3d = &w.velocity3d;
    if (n_points > 0 && w.with_polygon) {
        w.polygon.n_points = n_points;
        w.polygon.points = take(arrays.point_slots, n_points);
        w.point_records = take(arrays.points, n_points);
        w.object.optional_polygon_case = SCENE__OBJECT__OPTIONAL_POLYGON_POLYGON;
        w.object.polygon = &w.polygon;
    }
    if (n_elements > 0) {
        w.covariance.n_elements = n_elements;
        w.covariance.elements = take(arrays.elements, n_elements);
        w.object.optional_covariance_case = SCENE__OBJECT__OPTIONAL_COVARIANCE_COVARIANCE;
        w.object.covariance = &w.covariance;
    }
    if (n_labels > 0) {
        w.labels.n_labels = n_labels;
        w.labels.labels = take(arrays.label_slots, n_labels);
        w.label_records = take(arrays.labels, n_labels);
        for (uint32_t i = 0; i < n_labels; ++i) {
            w.label_records[i] = kLabelInit;
            w.labels.labels[i] = &w.label_records[i];
        }
        w.object.optional_labels_case = SCENE__OBJECT__OPTIONAL_LABELS_LABELS;
        w.object.labels = &w.labels;
    }
}

// Fills a started wrapper from its host object, one function per part.
// Writes through the wrapper's own members: it was started just above for
// exactly these parts.
class ObjectEncoder {
  public:
    explicit ObjectEncoder(const Context &ctx) : ctx_(ctx) {}

    // Everything but the polygon's vertices and the covariance's elements.
    void encode_fixed(scene_object_pb_t &w, const scene_object_t &o) const
    {
        Scene__Object &m = w.object;
        m.optional_id_case = SCENE__OBJECT__OPTIONAL_ID_ID;
        m.id = o.id;
        if (has(o.flags, SCENE_OBJECT_HAS_CONFIDENCE)) {
            m.optional_confidence_case = SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE;
            m.confidence = ctx_.f(o.confidence);
        }
        label(w, o);
        if (has(o.flags, SCENE_OBJECT_HAS_AREA)) {
            m.optional_area_case = SCENE__OBJECT__OPTIONAL_AREA_AREA;
            m.area = ctx_.f(o.area);
        }
        box(w, o);
        velocity(w, o);
        position(w, o);
    }

    void encode(scene_object_pb_t &w, const scene_object_t &o) const
    {
        encode_fixed(w, o);
        polygon(w, o);
        covariance(w, o);
    }

    // One vertex as its record.
    Scene__Point vertex(const scene_vertex_t &v) const
    {
        Scene__Point p = kPointInit;
        p.x = ctx_.f(v.x);
        p.y = ctx_.f(v.y);
        return p;
    }

  private:
    void label(scene_object_pb_t &w, const scene_object_t &o) const
    {
        if (!has(o.flags, SCENE_OBJECT_HAS_LABEL) || w.label_records == nullptr) {
            return;
        }
        Scene__Label &l = w.label_records[0];
        l.optional_id_case = SCENE__LABEL__OPTIONAL_ID_ID;
        l.id = o.label_id;
        if (w.object.optional_confidence_case == SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE) {
            l.optional_confidence_case = SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE;
            l.confidence = w.object.confidence;
        }
    }

    void box(scene_object_pb_t &w, const scene_object_t &o) const
    {
        if (!ctx_.switches().with_boxes) {
            return;
        }
        Scene__BoundingBox &b = w.box;
        b.left = ctx_.f(o.box_x);
        b.bottom = ctx_.f(o.box_y);
        b.top = b.bottom + ctx_.f(o.box_height);
        b.right = b.left + ctx_.f(o.box_width);
        w.object.optional_bounding_box_case = SCENE__OBJECT__OPTIONAL_BOUNDING_BOX_BOUNDING_BOX;
    }

    // vx, vy and vz (with its case) from the object's 3-D velocity.
    void velocity3d(Scene__Velocity &v, const scene_object_t &o) const
    {
        v.vx = ctx_.f(o.velocity3d_x);
        v.vy = ctx_.f(o.velocity3d_y);
        v.optional_vz_case = SCENE__VELOCITY__OPTIONAL_VZ_VZ;
        v.vz = ctx_.f(o.velocity3d_z);
    }

    void velocity(scene_object_pb_t &w, const scene_object_t &o) const
    {
        const bool v2 = has(o.flags, SCENE_OBJECT_HAS_VELOCITY);
        const bool v3 = has(o.flags, SCENE_OBJECT_HAS_VELOCITY3D);
        if (!ctx_.switches().with_velocity || !(v2 || v3)) {
            return;
        }
        if (v2) {
            w.velocity.vx = ctx_.f(o.velocity_x);
            w.velocity.vy = ctx_.f(o.velocity_y);
        } else {
            velocity3d(w.velocity, o); // a 3-D velocity alone travels in `velocity`
        }
        w.object.optional_velocity_case = SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY;
        if (v2 && v3) {
            velocity3d(w.velocity3d, o);
            w.object.optional_velocity3d_case = SCENE__OBJECT__OPTIONAL_VELOCITY3D_VELOCITY3D;
        }
    }

    void position(scene_object_pb_t &w, const scene_object_t &o) const
    {
        if (!has(o.flags, SCENE_OBJECT_HAS_POSITION)) {
            return;
        }
        Scene__Point &p = w.position;
        p.x = ctx_.f(o.position_x);
        p.y = ctx_.f(o.position_y);
        p.optional_z_case = SCENE__POINT__OPTIONAL_Z_Z;
        p.z = ctx_.f(o.position_z);
        w.object.optional_position_case = SCENE__OBJECT__OPTIONAL_POSITION_POSITION;
    }

    // The records behind polygon.points, in vertex order.
    void polygon(scene_object_pb_t &w, const scene_object_t &o) const
    {
        if (w.object.polygon == nullptr) {
            return;
        }
        const size_t n = w.polygon.n_points;
        for (size_t i = 0; i < n; ++i) {
            w.point_records[i] = vertex(o.polygon[i]);
            w.polygon.points[i] = &w.point_records[i];
        }
    }

    void covariance(scene_object_pb_t &w, const scene_object_t &o) const
    {
        if (w.object.covariance == nullptr) {
            return;
        }
        const size_t n = w.covariance.n_elements;
        float *elements = w.covariance.elements;
        for (size_t j = 0; j < n; ++j) {
            elements[j] = ctx_.f(o.covariance[j]);
        }
    }

    const Context &ctx_;
};

// action and, with its flag, object_id; the ids are the caller's.
void encode_event_fields(Scene__Event &m, const scene_event_t &e)
{
    if (has(e.flags, SCENE_EVENT_HAS_OBJECT_ID)) {
        m.object_id = e.object_id;
    }
    // Any host number passes; a cast to the enumeration type would be
    // undefined for values outside its range, so copy the representation.
    static_assert(sizeof(m.action) == sizeof(e.action), "enumeration is int-sized");
    std::memcpy(&m.action, &e.action, sizeof(m.action));
}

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
            c.labels += Context::labels_of(*o);
        }
    }
    return SCENE_STATUS_OK;
}

// num_events events from the first, their ids, and whether any id is wide.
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
        c.ids += n;
        for (uint32_t j = 0; j < n; ++j) {
            wide |= static_cast<uint32_t>(e->object_ids[j]) >= kNarrowIdLimit ? 1U : 0U;
        }
    }
    c.wide_ids = wide != 0;
    return SCENE_STATUS_OK;
}

// The exact frame length, in 64 bits, of what the filling walk would write;
// stops adding once the sum is beyond any bound. The fixed fields are sized
// by the message layer from the same records the filling walk writes; the
// arrays, whose lengths protobuf-c sizes in 32 bits, are counted here.
class FrameMeasure {
  public:
    explicit FrameMeasure(const Context &ctx) : ctx_(ctx), objects_(ctx) {}

    uint64_t frame(scene_t *scene, const Scene__Scene &head, const FrameCounts &c) const
    {
        uint64_t sum = kPrefixSize + scene__scene__get_packed_size(&head);
        uint64_t sent = 0;
        for (scene_object_t *o = scene_next_object(scene, nullptr);
             o != nullptr && sent < c.objects && sum <= UINT32_MAX;
             o = scene_next_object(scene, o)) {
            if (ctx_.sends(*o)) {
                sum = add_sat(sum, object(*o));
                ++sent;
            }
        }
        scene_event_t *e = nullptr;
        for (uint64_t i = 0; i < c.events && sum <= UINT32_MAX; ++i) {
            e = scene_next_event(scene, e);
            if (e == nullptr) {
                break;
            }
            sum = add_sat(sum, event(*e));
        }
        return sum;
    }

  private:
    // One object as an element of Scene.objects.
    uint64_t object(const scene_object_t &o) const
    {
        scene_object_pb_t w;
        Scene__Label *label_slot = nullptr;
        Scene__Label label;
        ObjectArrays arrays{nullptr, nullptr, &label_slot, &label, nullptr};
        start_object(w, ctx_, 0, 0, Context::labels_of(o), arrays);
        objects_.encode_fixed(w, o);
        uint64_t size = scene__object__get_packed_size(&w.object);

        const uint32_t n_points = ctx_.points_of(o);
        if (n_points > 0) {
            uint64_t points = 0; // each an element: tag, one-byte length, x and y when not 0
            for (uint32_t i = 0; i < n_points; ++i) {
                const Scene__Point p = objects_.vertex(o.polygon[i]);
                points += 2 + (p.x != 0.0F ? 5 : 0) + (p.y != 0.0F ? 5 : 0);
            }
            size = add_sat(size, delimited_size(points));
        }
        const uint32_t n_elements = Context::elements_of(o);
        if (n_elements > 0) {
            const uint64_t packed = delimited_size(uint64_t{n_elements} * sizeof(float));
            size = add_sat(size, delimited_size(packed));
        }
        return delimited_size(size);
    }

    // One event as an element of Scene.events.
    static uint64_t event(const scene_event_t &e)
    {
        Scene__Event m = kEventInit;
        encode_event_fields(m, e);
        uint64_t size = scene__event__get_packed_size(&m);
        const uint32_t n = ids_of(e);
        if (n > 0) {
            uint64_t ids = 0;
            for (uint32_t j = 0; j < n; ++j) {
                ids += int32_size(e.object_ids[j]);
            }
            size = add_sat(size, delimited_size(ids));
        }
        return delimited_size(size);
    }

    const Context &ctx_;
    ObjectEncoder objects_;
};

template <typename T> T *take(unsigned char *&cursor, uint64_t count)
{
    T *p = reinterpret_cast<T *>(cursor);
    cursor += count * sizeof(T);
    return p;
}

// Every record of one call's message in one allocation: the pointer arrays
// and records of the objects, vertices, labels and events (8-byte aligned
// sizes, first), then the covariance elements and the event ids.
class MessageBlock {
  public:
    MessageBlock() = default;
    MessageBlock(const MessageBlock &) = delete;
    MessageBlock &operator=(const MessageBlock &) = delete;
    ~MessageBlock() { std::free(base_); }

    bool allocate(const FrameCounts &c)
    {
        uint64_t bytes = 0;
        bytes =
            add_sat(bytes, mul_sat(c.objects, sizeof(Scene__Object *) + sizeof(scene_object_pb_t)));
        bytes = add_sat(bytes, mul_sat(c.points, sizeof(Scene__Point *) + sizeof(Scene__Point)));
        bytes = add_sat(bytes, mul_sat(c.labels, sizeof(Scene__Label *) + sizeof(Scene__Label)));
        bytes =
            add_sat(bytes, mul_sat(c.events, sizeof(Scene__Event *) + sizeof(scene_event_pb_t)));
        bytes = add_sat(bytes, mul_sat(c.elements, sizeof(float)));
        bytes = add_sat(bytes, mul_sat(c.ids, sizeof(int32_t)));
        if (bytes == 0) {
            return true;
        }
        if (bytes > SIZE_MAX) {
            return false;
        }
        base_ = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(bytes)));
        if (base_ == nullptr) {
            return false;
        }
        unsigned char *cursor = base_;
        object_slots = take<Scene__Object *>(cursor, c.objects);
        objects = take<scene_object_pb_t>(cursor, c.objects);
        arrays.point_slots = take<Scene__Point *>(cursor, c.points);
        arrays.points = take<Scene__Point>(cursor, c.points);
        arrays.label_slots = take<Scene__Label *>(cursor, c.labels);
        arrays.labels = take<Scene__Label>(cursor, c.labels);
        event_slots = take<Scene__Event *>(cursor, c.events);
        events = take<scene_event_pb_t>(cursor, c.events);
        arrays.elements = take<float>(cursor, c.elements);
        ids = take<int32_t>(cursor, c.ids);
        return true;
    }

    Scene__Object **object_slots = nullptr;
    scene_object_pb_t *objects = nullptr;
    ObjectArrays arrays{};
    Scene__Event **event_slots = nullptr;
    scene_event_pb_t *events = nullptr;
    int32_t *ids = nullptr;

  private:
    unsigned char *base_ = nullptr;
};
static_assert(sizeof(Scene__Object *) % alignof(scene_object_pb_t) == 0 &&
                  sizeof(scene_object_pb_t) % alignof(Scene__Point *) == 0 &&
                  sizeof(Scene__Point) % alignof(Scene__Label *) == 0 &&
                  sizeof(Scene__Label) % alignof(Scene__Event *) == 0 &&
                  sizeof(scene_event_pb_t) % alignof(float) == 0 &&
                  alignof(int32_t) <= alignof(float),
              "each region of the block starts aligned for its records");

// The filling walk over the objects; returns how many were filled.
size_t encode_objects(scene_t *scene, const Context &ctx, uint64_t count, MessageBlock &block)
{
    const ObjectEncoder encoder(ctx);
    size_t filled = 0;
    if (block.objects == nullptr) {
        return 0; // nothing to send: the block holds no object records
    }
    for (scene_object_t *o = scene_next_object(scene, nullptr); o != nullptr && filled < count;
         o = scene_next_object(scene, o)) {
        if (!ctx.sends(*o)) {
            continue;
        }
        scene_object_pb_t &w = block.objects[filled];
        start_object(w, ctx, ctx.points_of(*o), Context::elements_of(*o), Context::labels_of(*o),
                     block.arrays);
        encoder.encode(w, *o);
        block.object_slots[filled++] = &w.object;
    }
    return filled;
}

// The events as scene_event_pb_create leaves them, filled; returns how many.
size_t encode_events(scene_t *scene, uint64_t count, MessageBlock &block)
{
    int32_t *ids = block.ids;
    scene_event_t *e = nullptr;
    size_t filled = 0;
    if (block.events == nullptr) {
        return 0; // no events: the block holds no event records
    }
    while (filled < count && (e = scene_next_event(scene, e)) != nullptr) {
        Scene__Event &m = block.events[filled].event;
        m = kEventInit;
        const uint32_t n = ids_of(*e);
        m.n_object_ids = n;
        m.object_ids = ids;
        encode_event_fields(m, *e);
        if (n > 0) {
            std::memcpy(ids, e->object_ids, size_t{n} * sizeof(int32_t));
            ids += n;
        }
        block.event_slots[filled++] = &m;
    }
    return filled;
}

scene_status_t encode(scene_t *scene, uint8_t *buffer, const Switches &sw, uint32_t *out_size,
                      const char *options)
{
    if (scene == nullptr || buffer == nullptr) {
        return SCENE_STATUS_NULL_ARGUMENT;
    }
    const RealTimeOption real_time = parse_options(options);
    if (!real_time.valid) {
        return SCENE_STATUS_BAD_OPTIONS;
    }
    const Context ctx(sw, scene->frac_bits);
    FrameCounts counts;
    scene_status_t status = count_objects(scene, ctx, counts);
    if (status != SCENE_STATUS_OK) {
        return status;
    }
    status = count_events(scene, counts);
    if (status != SCENE_STATUS_OK) {
        return status;
    }

    Scene__Scene m = SCENE__SCENE__INIT;
    if (real_time.present) {
        m.optional_real_time_case = SCENE__SCENE__OPTIONAL_REAL_TIME_REAL_TIME;
        m.real_time = real_time.value;
    }
    m.optional_time_case = SCENE__SCENE__OPTIONAL_TIME_TIME;
    m.time = scene->time;

    // Rare: wide ids, or counts large enough that the frame may outgrow the
    // bound or the limit. Measure, and refuse before anything is allocated
    // or written.
    if (!packs_unmeasured(counts)) {
        const uint64_t frame = FrameMeasure(ctx).frame(scene, m, counts);
        status = judge_frame(frame, scene_get_protobuf_size(scene));
        if (status != SCENE_STATUS_OK) {
            return status;
        }
    }

    MessageBlock block;
    if (!block.allocate(counts)) {
        return SCENE_STATUS_OUT_OF_MEMORY;
    }
    m.n_objects = encode_objects(scene, ctx, counts.objects, block);
    m.objects = block.object_slots;
    m.n_events = encode_events(scene, counts.events, block);
    m.events = block.event_slots;

    const size_t packed = scene__scene__pack(&m, buffer + kPrefixSize);
    if (packed == 0 || packed > kMaxBodySize) {
        return SCENE_STATUS_BEYOND_LIMIT; // not reached: the frame was sized above
    }
    const auto total = static_cast<uint32_t>(packed + kPrefixSize);
    if (out_size != nullptr) {
        *out_size = total;
    }
    write_prefix(buffer, total);
    return SCENE_STATUS_OK;
}

// The refusals that leave *out_size as it was: the call's arguments and the
// switches' demands on the scene.
constexpr bool keeps_out_size(scene_status_t status)
{
    return status == SCENE_STATUS_NULL_ARGUMENT || status == SCENE_STATUS_BAD_OPTIONS ||
           status == SCENE_STATUS_MISSING_BOX || status == SCENE_STATUS_MISSING_POLYGON;
}

} // namespace
} // namespace scene_proto

extern "C" scene_status_t scene_serialize_protobuf_status(scene_t *scene, uint8_t *buffer,
                                                          bool with_boxes, bool with_polygons,
                                                          bool with_velocity, bool all_objects,
                                                          uint32_t *out_size, const char *options)
{
    using namespace scene_proto;
    const scene_status_t status = encode(
        scene, buffer, {with_boxes, with_polygons, with_velocity, all_objects}, out_size, options);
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
