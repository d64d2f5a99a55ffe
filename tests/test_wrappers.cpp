// Object and event message wrappers: creation state, accessors, packed bytes
// and a full round trip through Scene__Scene. Runs under the sanitizers too;
// the allocation-failure cases live in test_wrappers_alloc.cpp.
#include "bytes.hpp"
#include "scene_owners.hpp"
#include <scene_proto/scene_proto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using scene_test::Bytes;
using scene_test::hex;

using scene_support::EventMessagePtr;
using scene_support::ObjectMessagePtr;

// Packs in protobuf-c's two steps: ask for the size, then write into a buffer of exactly that
// size. The pack call takes no capacity, so the message must not change between the two calls. An
// object with nothing set gives an empty buffer.
Bytes pack_object(const Scene__Object *object)
{
    Bytes out(scene__object__get_packed_size(object));
    const size_t written = scene__object__pack(object, out.data());
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, so they do not compile
    // in a function that returns one.
    EXPECT_EQ(written, out.size());
    return out;
}

Bytes pack_event(const Scene__Event *event)
{
    Bytes out(scene__event__get_packed_size(event));
    const size_t written = scene__event__pack(event, out.data());
    EXPECT_EQ(written, out.size());
    return out;
}

// Packing follows the object and event pointers of the scene, so the wrappers behind them must
// still be alive here. The returned bytes stand on their own.
Bytes pack_scene(const Scene__Scene *scene)
{
    Bytes out(scene__scene__get_packed_size(scene));
    const size_t written = scene__scene__pack(scene, out.data());
    EXPECT_EQ(written, out.size());
    return out;
}

// A failed creation is recorded here but the null pointer still goes back to the caller, which has
// to check it before use.
ObjectMessagePtr make_object(uint32_t n_points, uint32_t n_covariance, uint32_t n_labels,
                             bool with_box, bool with_polygon, bool with_velocity)
{
    ObjectMessagePtr w(scene_object_pb_create(n_points, n_covariance, n_labels, with_box,
                                              with_polygon, with_velocity));
    EXPECT_NE(w, nullptr);
    return w;
}

// ---------------------------------------------------------------------------
// Packed bytes of freshly created and lightly filled wrappers.

struct PackCase {
    const char *name;
    // Deferred so that the wrapper is created, filled and packed inside the loop, under the trace
    // that names the case.
    std::function<Bytes()> pack;
    // An empty list means that the message must pack to zero bytes.
    Bytes expected;
};

// Creates a wrapper, lets `fill` change it and packs it. The wrapper is released on return, which
// the copied bytes outlive. `fill` gets the whole wrapper, so that it can reach both the accessors
// and the case fields of `object`.
Bytes object_bytes(uint32_t n_points, uint32_t n_covariance, uint32_t n_labels, bool with_box,
                   bool with_polygon, bool with_velocity,
                   const std::function<void(scene_object_pb_t *)> &fill = {})
{
    ObjectMessagePtr w =
        make_object(n_points, n_covariance, n_labels, with_box, with_polygon, with_velocity);
    // The empty result would match a row that expects no bytes, but make_object has already failed
    // the test by then.
    if (w == nullptr) {
        return {};
    }
    // The default `{}` is an empty std::function. Calling it would throw, hence the check.
    if (fill) {
        fill(w.get());
    }
    return pack_object(scene_object_pb_get_object(w.get()));
}

// The event counterpart of object_bytes. Here `fill` gets the message itself, because an event's
// fields are all set directly on it.
Bytes event_bytes(uint32_t n_ids, const std::function<void(Scene__Event *)> &fill = {})
{
    EventMessagePtr w(scene_event_pb_create(n_ids));
    EXPECT_NE(w, nullptr);
    if (w == nullptr) {
        return {};
    }
    if (fill) {
        fill(scene_event_pb_get_event(w.get()));
    }
    return pack_event(scene_event_pb_get_event(w.get()));
}

// Each expected field starts with a tag, number << 3 | wire type, and delimited ones go on with a
// length. Two unwritten vertices give 0x2a (5 << 3 | 2), length 4, then twice 0x0a 0x00, an empty
// point: zero coordinates are not sent, the points themselves are. In the last row -1 is
// sign-extended to 64 bits, so it takes ten varint bytes after the tag 0x10 (2 << 3 | 0).
TEST(WrapperPack, BytesMatchTable)
{
    const PackCase cases[] = {
        {"empty object", [] { return object_bytes(0, 0, 0, false, false, false); }, {}},
        {"switches alone send nothing", [] { return object_bytes(0, 0, 0, true, true, true); }, {}},
        {"vertices without with_polygon",
         [] { return object_bytes(3, 0, 0, false, false, false); },
         {}},
        {"two unwritten vertices",
         [] { return object_bytes(2, 0, 0, false, true, false); },
         {0x2a, 0x04, 0x0a, 0x00, 0x0a, 0x00}},
        {"one unfilled label",
         [] { return object_bytes(0, 0, 1, false, false, false); },
         {0x1a, 0x02, 0x0a, 0x00}},
        {"covariance 1.0 2.0",
         [] {
             // No case has to be set here, since creation sets it when the count is not zero. 0x4a
             // is 9 << 3 | 2 with length 10; inside, 0x0a 0x08 opens a packed run of 8 bytes,
             // which holds 1.0f and 2.0f as little-endian floats, 00 00 80 3f and 00 00 00 40.
             return object_bytes(0, 2, 0, false, false, false, [](scene_object_pb_t *w) {
                 float *elements = scene_object_pb_get_covariance(w);
                 elements[0] = 1.0f;
                 elements[1] = 2.0f;
             });
         },
         {0x4a, 0x0a, 0x0a, 0x08, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40}},
        // The always-linked parts go out once their case is set, even empty.
        {"box case set",
         [] {
             // Only the case changes. The box is already linked, so it goes out as field 4, 0x22
             // (4 << 3 | 2), with length 0 because its four edges are still zero.
             return object_bytes(0, 0, 0, true, false, false, [](scene_object_pb_t *w) {
                 w->object.optional_bounding_box_case =
                     SCENE__OBJECT__OPTIONAL_BOUNDING_BOX_BOUNDING_BOX;
             });
         },
         {0x22, 0x00}},
        {"velocity and 3-D velocity cases set",
         [] {
             // One switch provides both velocities, but each has a case of its own. They are sent
             // as fields 6 and 10: 0x32 is 6 << 3 | 2 and 0x52 is 10 << 3 | 2.
             return object_bytes(0, 0, 0, false, false, true, [](scene_object_pb_t *w) {
                 w->object.optional_velocity_case = SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY;
                 w->object.optional_velocity3d_case = SCENE__OBJECT__OPTIONAL_VELOCITY3D_VELOCITY3D;
             });
         },
         {0x32, 0x00, 0x52, 0x00}},
        {"position case set",
         [] {
             // The position has no creation switch: with all three off, setting its case is enough
             // to send field 7 (0x3a).
             return object_bytes(0, 0, 0, false, false, false, [](scene_object_pb_t *w) {
                 w->object.optional_position_case = SCENE__OBJECT__OPTIONAL_POSITION_POSITION;
             });
         },
         {0x3a, 0x00}},
        {"event without ids", [] { return event_bytes(0); }, {}},
        {"event with three unwritten ids",
         [] { return event_bytes(3); },
         {0x1a, 0x03, 0x00, 0x00, 0x00}},
        {"event ids 1 2",
         [] {
             // The ids form one packed run: tag 0x1a (3 << 3 | 2), length 2, then one varint byte
             // each. Elements of a run are sent even when zero, which is why three unwritten ids
             // in the row above still take three bytes.
             return event_bytes(2, [](Scene__Event *e) {
                 e->object_ids[0] = 1;
                 e->object_ids[1] = 2;
             });
         },
         {0x1a, 0x02, 0x01, 0x02}},
        {"event object_id -1",
         [] { return event_bytes(0, [](Scene__Event *e) { e->object_id = -1; }); },
         {0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
    };
    for (const PackCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(c.pack()), hex(c.expected));
    }
}

// ---------------------------------------------------------------------------
// Creation state and accessor conditions over switches and counts.

struct Shape {
    // The rows below are filled by position, and the two groups of bools differ in order: the
    // switches run box, polygon, velocity, the answers box, velocity, polygon.
    uint32_t n_points, n_covariance, n_labels;
    bool with_box, with_polygon, with_velocity;
    // What the accessors must answer for that shape.
    bool box, velocity, polygon;
    // Zero when the part is not provisioned, whatever count was asked for: three points without
    // with_polygon must answer a length of 0.
    uint32_t polygon_length, covariance_length, label_count;
};

// A polygon needs both its switch and at least one point, so rows with only one of the two expect
// none. Covariance and labels depend on their counts alone. In the row {4, 5, 3, true, false,
// true, ...} the four points are dropped, while the five elements and three labels stay.
const Shape kShapes[] = {
    // points cov labels  box    poly   vel  |  box    vel    poly  plen clen labels
    {0, 0, 0, false, false, false, false, false, false, 0, 0, 0},
    {0, 0, 0, true, true, true, true, true, false, 0, 0, 0},
    {3, 0, 0, false, false, false, false, false, false, 0, 0, 0},
    {3, 0, 0, false, true, false, false, false, true, 3, 0, 0},
    {1, 0, 0, false, true, false, false, false, true, 1, 0, 0},
    {0, 2, 0, false, false, false, false, false, false, 0, 2, 0},
    {0, 0, 1, false, false, false, false, false, false, 0, 0, 1},
    {4, 5, 3, true, false, true, true, true, false, 0, 5, 3},
    {2, 1, 2, false, true, true, false, true, true, 2, 1, 2},
    {1, 1, 1, true, true, true, true, true, true, 1, 1, 1},
    {7, 3, 0, true, true, false, true, false, true, 7, 3, 0},
};

// Names the row in a failure message. std::to_string takes a bool as an int, so the switches print
// as 0 or 1.
std::string describe(const Shape &s)
{
    return "points=" + std::to_string(s.n_points) + " cov=" + std::to_string(s.n_covariance) +
           " labels=" + std::to_string(s.n_labels) + " box=" + std::to_string(s.with_box) +
           " poly=" + std::to_string(s.with_polygon) + " vel=" + std::to_string(s.with_velocity);
}

ObjectMessagePtr make_object(const Shape &s)
{
    return make_object(s.n_points, s.n_covariance, s.n_labels, s.with_box, s.with_polygon,
                       s.with_velocity);
}

TEST(ObjectWrapper, AccessorsFollowSwitchesAndCounts)
{
    for (const Shape &s : kShapes) {
        SCOPED_TRACE(describe(s));
        ObjectMessagePtr w = make_object(s);
        ASSERT_NE(w, nullptr);
        scene_object_pb_t *p = w.get();

        // Snapshot of the whole wrapper: the accessors must change nothing.
        std::vector<unsigned char> before(sizeof *p);
        // Taken before the first accessor call and compared after the last one, so a write by an
        // accessor to the wrapper struct shows. The arrays it points to are not part of the
        // snapshot.
        std::memcpy(before.data(), p, sizeof *p);

        // The second round finds an accessor whose answer depends on an earlier call.
        for (int round = 0; round < 2; ++round) {
            // The message must sit at the very start of the wrapper. The casts to void * allow two
            // pointers of different types to be compared.
            EXPECT_EQ(static_cast<void *>(scene_object_pb_get_object(p)), static_cast<void *>(p));
            EXPECT_EQ(scene_object_pb_get_position(p), &p->position);
            EXPECT_EQ(scene_object_pb_get_box(p), s.box ? &p->box : nullptr);
            EXPECT_EQ(scene_object_pb_get_velocity(p), s.velocity ? &p->velocity : nullptr);
            EXPECT_EQ(scene_object_pb_get_velocity3d(p), s.velocity ? &p->velocity3d : nullptr);
            // The expected pointer is read from the wrapper's own polygon member, so the accessor
            // must hand out that array and not a copy.
            EXPECT_EQ(scene_object_pb_get_polygon(p), s.polygon ? p->polygon.points : nullptr);
            EXPECT_EQ(scene_object_pb_get_polygon_length(p), s.polygon_length);
            EXPECT_EQ(scene_object_pb_get_covariance(p),
                      s.covariance_length > 0 ? p->covariance.elements : nullptr);
            EXPECT_EQ(scene_object_pb_get_covariance_length(p), s.covariance_length);
            for (uint32_t i = 0; i < s.label_count; ++i) {
                EXPECT_EQ(scene_object_pb_get_label(p, i), &p->label_records[i]) << "label " << i;
            }
            // The first index past the end. For a shape without labels this is index 0.
            EXPECT_EQ(scene_object_pb_get_label(p, s.label_count), nullptr);
            // The largest index finds a bound check that overflows: written as index + 1 <= count,
            // it would wrap to 0 and let this one through.
            EXPECT_EQ(scene_object_pb_get_label(p, UINT32_MAX), nullptr);
        }
        // The comparison in the loop would also hold if both sides were null, so a provisioned
        // array is checked on its own. The same goes for the covariance below.
        if (s.polygon) {
            EXPECT_NE(scene_object_pb_get_polygon(p), nullptr);
        }
        if (s.covariance_length > 0) {
            EXPECT_NE(scene_object_pb_get_covariance(p), nullptr);
        }
        // Byte for byte, padding included: the accessors must write nothing at all.
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        EXPECT_EQ(std::memcmp(before.data(), p, sizeof *p), 0);
    }
}

TEST(ObjectWrapper, CreationState)
{
    for (const Shape &s : kShapes) {
        SCOPED_TRACE(describe(s));
        ObjectMessagePtr w = make_object(s);
        ASSERT_NE(w, nullptr);
        const scene_object_pb_t &o = *w;
        // Worked out again from the inputs, not taken from the row's expected answers, so this
        // test does not lean on those columns.
        const bool polygon = s.with_polygon && s.n_points > 0;
        const bool covariance = s.n_covariance > 0;
        const bool labels = s.n_labels > 0;

        // The switches are stored as given, even where they have no effect: with_polygon stays
        // true for a shape with no points, although `object` then has no polygon.
        EXPECT_EQ(o.with_box, s.with_box);
        EXPECT_EQ(o.with_polygon, s.with_polygon);
        EXPECT_EQ(o.with_velocity, s.with_velocity);

        // Every record is initialised as its own message.
        EXPECT_EQ(o.object.base.descriptor, &scene__object__descriptor);
        // Holds for every shape: the box and velocity records are initialised even when their
        // switch is off, because `object` links them regardless.
        EXPECT_EQ(o.box.base.descriptor, &scene__bounding_box__descriptor);
        EXPECT_EQ(o.velocity.base.descriptor, &scene__velocity__descriptor);
        EXPECT_EQ(o.velocity3d.base.descriptor, &scene__velocity__descriptor);
        EXPECT_EQ(o.position.base.descriptor, &scene__point__descriptor);
        EXPECT_EQ(o.polygon.base.descriptor, &scene__polygon__descriptor);
        EXPECT_EQ(o.covariance.base.descriptor, &scene__covariance__descriptor);
        EXPECT_EQ(o.labels.base.descriptor, &scene__labels__descriptor);

        // Always linked, never sent until the caller sets the case.
        EXPECT_EQ(o.object.bounding_box, &o.box);
        EXPECT_EQ(o.object.velocity, &o.velocity);
        EXPECT_EQ(o.object.position, &o.position);
        EXPECT_EQ(o.object.velocity3d, &o.velocity3d);
        // In protobuf-c a oneof case of 0 means that no member is set, so packing skips the field
        // although its pointer is not null.
        EXPECT_EQ(o.object.optional_bounding_box_case, 0);
        EXPECT_EQ(o.object.optional_velocity_case, 0);
        EXPECT_EQ(o.object.optional_position_case, 0);
        EXPECT_EQ(o.object.optional_velocity3d_case, 0);
        EXPECT_EQ(o.object.optional_id_case, 0);
        EXPECT_EQ(o.object.optional_confidence_case, 0);
        EXPECT_EQ(o.object.optional_area_case, 0);

        // Provisioned parts carry their case from creation.
        EXPECT_EQ(o.object.polygon, polygon ? &o.polygon : nullptr);
        // protobuf-c uses the field number as the case value, so 5, 9 and 3 here are the numbers
        // in the tags 0x2a, 0x4a and 0x1a of the pack table.
        EXPECT_EQ(o.object.optional_polygon_case, polygon ? 5 : 0);
        EXPECT_EQ(o.object.covariance, covariance ? &o.covariance : nullptr);
        EXPECT_EQ(o.object.optional_covariance_case, covariance ? 9 : 0);
        EXPECT_EQ(o.object.labels, labels ? &o.labels : nullptr);
        EXPECT_EQ(o.object.optional_labels_case, labels ? 3 : 0);

        // Arrays: present exactly when provisioned, entry i -> record i.
        EXPECT_EQ(o.polygon.n_points, polygon ? s.n_points : 0u);
        EXPECT_EQ(o.polygon.points != nullptr, polygon);
        EXPECT_EQ(o.point_records != nullptr, polygon);
        // The `polygon` test keeps the loop from running when points were asked for without the
        // switch: n_points is then 3 in one row, but both arrays are null.
        for (size_t i = 0; polygon && i < s.n_points; ++i) {
            // protobuf-c wants an array of pointers to messages, while the points themselves lie
            // in one array of records. Entry i has to lead to record i, or filling a vertex would
            // change another one.
            EXPECT_EQ(o.polygon.points[i], &o.point_records[i]);
            EXPECT_EQ(o.point_records[i].base.descriptor, &scene__point__descriptor);
            EXPECT_EQ(o.point_records[i].optional_z_case, 0);
            EXPECT_EQ(o.point_records[i].x, 0.0f);
            EXPECT_EQ(o.point_records[i].y, 0.0f);
        }
        EXPECT_EQ(o.covariance.n_elements, covariance ? s.n_covariance : 0u);
        EXPECT_EQ(o.covariance.elements != nullptr, covariance);
        EXPECT_EQ(o.labels.n_labels, labels ? s.n_labels : 0u);
        EXPECT_EQ(o.labels.labels != nullptr, labels);
        EXPECT_EQ(o.label_records != nullptr, labels);
        for (size_t i = 0; labels && i < s.n_labels; ++i) {
            const Scene__Label &label = o.label_records[i];
            EXPECT_EQ(o.labels.labels[i], &label);
            EXPECT_EQ(label.base.descriptor, &scene__label__descriptor);
            EXPECT_EQ(label.optional_id_case, 0);
            EXPECT_EQ(label.optional_confidence_case, 0);
            EXPECT_EQ(label.optional_name_case, 0);
            // The wrapper provides no storage for names. A caller that sets the name case has to
            // supply the string too.
            EXPECT_EQ(label.name, nullptr);
        }
    }
}

TEST(ObjectWrapper, AccessorsReadThroughObject)
{
    // The polygon, covariance and label accessors look at the parts that
    // `object` points to: a caller that detaches a part gets null back.
    ObjectMessagePtr w = make_object(2, 2, 2, true, true, true);
    ASSERT_NE(w, nullptr);
    // Only the links are cut. The wrapper's own parts still hold their arrays, which the smart
    // pointer releases at the end of the test.
    w->object.polygon = nullptr;
    w->object.covariance = nullptr;
    w->object.labels = nullptr;
    EXPECT_EQ(scene_object_pb_get_polygon(w.get()), nullptr);
    // The length has to fall from 2 to 0 together with the pointer, otherwise a loop up to the
    // length would read through null.
    EXPECT_EQ(scene_object_pb_get_polygon_length(w.get()), 0u);
    EXPECT_EQ(scene_object_pb_get_covariance(w.get()), nullptr);
    EXPECT_EQ(scene_object_pb_get_covariance_length(w.get()), 0u);
    // Index 0 was valid before the labels were detached, so the null comes from the missing link
    // and not from the bound check.
    EXPECT_EQ(scene_object_pb_get_label(w.get(), 0), nullptr);
}

TEST(ObjectWrapper, DeleteIgnoresPointersInObject)
{
    // Delete must release the wrapper's own arrays, not whatever `object`
    // points at: here `object` points at records on the stack. Freeing those
    // would crash (or trip ASan); skipping the real arrays would leak (LSan).
    ObjectMessagePtr w = make_object(3, 2, 2, true, true, true);
    ASSERT_NE(w, nullptr);
    Scene__Point point = SCENE__POINT__INIT;
    Scene__Point *points[] = {&point};
    Scene__Polygon polygon = SCENE__POLYGON__INIT;
    polygon.n_points = 1;
    polygon.points = points;
    float elements[] = {0.0f};
    Scene__Covariance covariance = SCENE__COVARIANCE__INIT;
    covariance.n_elements = 1;
    covariance.elements = elements;
    // Left empty, unlike the two parts above. A delete that followed this link would find nothing
    // to free and leak the two real label records.
    Scene__Labels labels = SCENE__LABELS__INIT;
    w->object.polygon = &polygon;
    w->object.covariance = &covariance;
    w->object.labels = &labels;
    // Deletes by hand while the stack records still exist. Left to the smart pointer, it would run
    // after them, since `w` was declared first and is destroyed last. release() gives up
    // ownership, so the wrapper is not deleted twice.
    scene_object_pb_delete(w.release());
}

// Every accessor answers a null wrapper as it does a missing part: a null pointer, or a length of
// 0.
TEST(Wrappers, NullIsIgnored)
{
    EXPECT_EQ(scene_object_pb_get_object(nullptr), nullptr);
    EXPECT_EQ(scene_object_pb_get_box(nullptr), nullptr);
    EXPECT_EQ(scene_object_pb_get_velocity(nullptr), nullptr);
    EXPECT_EQ(scene_object_pb_get_velocity3d(nullptr), nullptr);
    EXPECT_EQ(scene_object_pb_get_position(nullptr), nullptr);
    EXPECT_EQ(scene_object_pb_get_polygon(nullptr), nullptr);
    EXPECT_EQ(scene_object_pb_get_polygon_length(nullptr), 0u);
    EXPECT_EQ(scene_object_pb_get_covariance(nullptr), nullptr);
    EXPECT_EQ(scene_object_pb_get_covariance_length(nullptr), 0u);
    EXPECT_EQ(scene_object_pb_get_label(nullptr, 0), nullptr);
    EXPECT_EQ(scene_event_pb_get_event(nullptr), nullptr);
    // Nothing to compare for the two deletes: they pass by returning.
    scene_object_pb_delete(nullptr);
    scene_event_pb_delete(nullptr);
}

// ---------------------------------------------------------------------------
// Event wrapper.

TEST(EventWrapper, CreationState)
{
    // Zero ids is a valid event and must still give a wrapper; only the id array is empty then.
    for (uint32_t n_ids : {0u, 1u, 3u, 1000u}) {
        SCOPED_TRACE("n_ids=" + std::to_string(n_ids));
        EventMessagePtr w(scene_event_pb_create(n_ids));
        ASSERT_NE(w, nullptr);
        Scene__Event *event = scene_event_pb_get_event(w.get());
        EXPECT_EQ(static_cast<void *>(event), static_cast<void *>(w.get()));
        EXPECT_EQ(event->base.descriptor, &scene__event__descriptor);
        // A fresh event already reads as DELETE. The pack table shows that this value is not sent:
        // an event without ids packs to no bytes.
        EXPECT_EQ(event->action, SCENE__EVENT_ACTION__EVENT_DELETE);
        EXPECT_EQ(event->object_id, 0);
        EXPECT_EQ(event->n_object_ids, n_ids);
        // The ids sit directly behind the record, also when there are none.
        const auto *behind =
            reinterpret_cast<const unsigned char *>(w.get()) + sizeof(Scene__Event);
        EXPECT_EQ(reinterpret_cast<const unsigned char *>(event->object_ids), behind);
        for (uint32_t i = 0; i < n_ids; ++i) {
            EXPECT_EQ(event->object_ids[i], 0) << "id " << i;
        }
        // The storage holds n_ids ids: writing the last one stays inside it
        // (ASan reports the write otherwise).
        if (n_ids > 0) {
            event->object_ids[n_ids - 1] = -7;
            EXPECT_EQ(event->object_ids[n_ids - 1], -7);
        }
    }
}

// ---------------------------------------------------------------------------
// A fully filled object and two events, packed inside a Scene__Scene and
// read back with the message layer.

void fill_everything(scene_object_pb_t *w)
{
    // Needs a wrapper with all three switches on, at least two points and two labels: without them
    // the accessors return null and the writes below go through it. The round trip passes 3
    // points, 4 elements and 2 labels.
    Scene__Object *o = scene_object_pb_get_object(w);
    // Value and case go together: a value without its case is not sent. The polygon, covariance
    // and labels need no such line, as creation has set theirs.
    o->optional_id_case = SCENE__OBJECT__OPTIONAL_ID_ID;
    o->id = 4242;
    o->optional_confidence_case = SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE;
    o->confidence = 0.75f;
    o->optional_area_case = SCENE__OBJECT__OPTIONAL_AREA_AREA;
    o->area = 12.5f;

    Scene__BoundingBox *box = scene_object_pb_get_box(w);
    box->left = -1.5f;
    box->top = 4.0f;
    box->right = 2.25f;
    box->bottom = -3.0f;
    o->optional_bounding_box_case = SCENE__OBJECT__OPTIONAL_BOUNDING_BOX_BOUNDING_BOX;

    Scene__Velocity *v = scene_object_pb_get_velocity(w);
    v->vx = 0.5f;
    v->vy = -0.25f;
    o->optional_velocity_case = SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY;

    Scene__Velocity *v3 = scene_object_pb_get_velocity3d(w);
    v3->vx = 1.0f;
    v3->vy = 2.0f;
    // The optional vz has a case of its own inside the velocity. The plain velocity above leaves
    // it unset, so both forms are sent.
    v3->optional_vz_case = SCENE__VELOCITY__OPTIONAL_VZ_VZ;
    v3->vz = -3.0f;
    o->optional_velocity3d_case = SCENE__OBJECT__OPTIONAL_VELOCITY3D_VELOCITY3D;

    Scene__Point *pos = scene_object_pb_get_position(w);
    pos->x = 10.0f;
    pos->y = 20.0f;
    pos->optional_z_case = SCENE__POINT__OPTIONAL_Z_Z;
    pos->z = 0.0f; // z present with value 0 must survive
    o->optional_position_case = SCENE__OBJECT__OPTIONAL_POSITION_POSITION;

    Scene__Point **points = scene_object_pb_get_polygon(w);
    // Gives the vertices (0.5, -0), (1.5, -1) and (2.5, -2). The comparison later treats -0 and 0
    // as equal, so the sign of the first y is not checked.
    for (uint32_t i = 0; i < scene_object_pb_get_polygon_length(w); ++i) {
        points[i]->x = static_cast<float>(i) + 0.5f;
        points[i]->y = -static_cast<float>(i);
    }
    // Only the middle vertex gets a z, so one polygon mixes points with and without it.
    points[1]->optional_z_case = SCENE__POINT__OPTIONAL_Z_Z;
    points[1]->z = 7.0f;

    float *cov = scene_object_pb_get_covariance(w);
    for (uint32_t i = 0; i < scene_object_pb_get_covariance_length(w); ++i) {
        // For four elements: -2, -0.5, 1 and 2.5.
        cov[i] = static_cast<float>(i) * 1.5f - 2.0f;
    }

    // The two labels set opposite fields: the first an id and a confidence, the second only a
    // name. A reader that mixes up the label fields cannot match both.
    Scene__Label *first = scene_object_pb_get_label(w, 0);
    first->optional_id_case = SCENE__LABEL__OPTIONAL_ID_ID;
    first->id = 3;
    first->optional_confidence_case = SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE;
    first->confidence = 0.9f;
    Scene__Label *second = scene_object_pb_get_label(w, 1);
    second->optional_name_case = SCENE__LABEL__OPTIONAL_NAME_NAME;
    // protobuf-c declares strings as char *, hence the cast. The literal is only borrowed:
    // deleting the wrapper must not free it.
    second->name = const_cast<char *>("truck");
}

void expect_same_point(const Scene__Point *a, const Scene__Point *b)
{
    // A failed ASSERT leaves only this helper, not the test that called it. The test is marked as
    // failed and goes on with its next check.
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->x, b->x);
    EXPECT_EQ(a->y, b->y);
    EXPECT_EQ(a->optional_z_case, b->optional_z_case);
    // Without its case z has no meaning, so it is compared only when present. A z present on one
    // side alone has already failed at the line above.
    if (a->optional_z_case == SCENE__POINT__OPTIONAL_Z_Z) {
        EXPECT_EQ(a->z, b->z);
    }
}

void expect_same_velocity(const Scene__Velocity *a, const Scene__Velocity *b)
{
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->vx, b->vx);
    EXPECT_EQ(a->vy, b->vy);
    EXPECT_EQ(a->optional_vz_case, b->optional_vz_case);
    if (a->optional_vz_case == SCENE__VELOCITY__OPTIONAL_VZ_VZ) {
        EXPECT_EQ(a->vz, b->vz);
    }
}

TEST(WrapperRoundTrip, FilledObjectAndEventsInsideScene)
{
    ObjectMessagePtr full = make_object(3, 4, 2, true, true, true);
    ObjectMessagePtr bare = make_object(0, 0, 0, false, false, false);
    EventMessagePtr split(scene_event_pb_create(3));
    EventMessagePtr del(scene_event_pb_create(0));
    ASSERT_TRUE(full && bare && split && del);

    fill_everything(full.get());
    bare->object.optional_id_case = SCENE__OBJECT__OPTIONAL_ID_ID;
    bare->object.id = 0; // present with value 0
    Scene__Event *e1 = scene_event_pb_get_event(split.get());
    e1->action = SCENE__EVENT_ACTION__EVENT_SPLIT;
    e1->object_id = 4242;
    e1->object_ids[0] = 1;
    e1->object_ids[1] = -2;
    // A mix of varint lengths in one packed run: 1 takes one byte, -2 ten and 300000 three (e0 a7
    // 12), 14 bytes in all.
    e1->object_ids[2] = 300000;
    Scene__Event *e2 = scene_event_pb_get_event(del.get());
    // The action keeps its creation value, DELETE, and so is not sent. The reader has to restore
    // it as the default.
    e2->object_id = 17;

    // The scene only borrows: both pointer arrays are on the stack and the messages belong to the
    // wrappers. It must therefore not be passed to protobuf-c's free function, unlike the message
    // read back below.
    Scene__Object *objects[] = {scene_object_pb_get_object(full.get()),
                                scene_object_pb_get_object(bare.get())};
    Scene__Event *events[] = {e1, e2};
    Scene__Scene scene = SCENE__SCENE__INIT;
    scene.n_objects = 2;
    scene.objects = objects;
    scene.n_events = 2;
    scene.events = events;
    scene.optional_time_case = SCENE__SCENE__OPTIONAL_TIME_TIME;
    // Above 2^32 (4294967296), so a reader that keeps only 32 bits would return another number.
    scene.time = 123456789012ull;

    const Bytes bytes = pack_scene(&scene);
    const scene_support::MessagePtr back =
        scene_support::unpack_message(bytes.data(), bytes.size());
    ASSERT_NE(back, nullptr);

    EXPECT_EQ(back->optional_time_case, SCENE__SCENE__OPTIONAL_TIME_TIME);
    EXPECT_EQ(back->time, 123456789012ull);
    EXPECT_EQ(back->optional_real_time_case, 0);
    // ASSERT for counts and cases: the lines that follow index or dereference what these promise,
    // and a wrong value would turn a failed check into a crash.
    ASSERT_EQ(back->n_objects, 2u);
    ASSERT_EQ(back->n_events, 2u);

    // The source object is unchanged since packing and still alive, so it can serve as the
    // expected value.
    const Scene__Object *in = objects[0];
    const Scene__Object *out = back->objects[0];
    EXPECT_EQ(out->optional_id_case, SCENE__OBJECT__OPTIONAL_ID_ID);
    EXPECT_EQ(out->id, 4242u);
    EXPECT_EQ(out->optional_confidence_case, SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE);
    EXPECT_EQ(out->confidence, 0.75f);
    EXPECT_EQ(out->optional_area_case, SCENE__OBJECT__OPTIONAL_AREA_AREA);
    EXPECT_EQ(out->area, 12.5f);

    ASSERT_EQ(out->optional_bounding_box_case, SCENE__OBJECT__OPTIONAL_BOUNDING_BOX_BOUNDING_BOX);
    EXPECT_EQ(out->bounding_box->left, -1.5f);
    EXPECT_EQ(out->bounding_box->top, 4.0f);
    EXPECT_EQ(out->bounding_box->right, 2.25f);
    EXPECT_EQ(out->bounding_box->bottom, -3.0f);

    ASSERT_EQ(out->optional_velocity_case, SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY);
    expect_same_velocity(out->velocity, in->velocity);
    ASSERT_EQ(out->optional_velocity3d_case, SCENE__OBJECT__OPTIONAL_VELOCITY3D_VELOCITY3D);
    expect_same_velocity(out->velocity3d, in->velocity3d);
    // The helper only shows that both sides agree. This pins that vz was really present, so the
    // check cannot pass with it missing from both.
    EXPECT_EQ(out->velocity3d->optional_vz_case, SCENE__VELOCITY__OPTIONAL_VZ_VZ);
    ASSERT_EQ(out->optional_position_case, SCENE__OBJECT__OPTIONAL_POSITION_POSITION);
    expect_same_point(out->position, in->position);
    EXPECT_EQ(out->position->optional_z_case, SCENE__POINT__OPTIONAL_Z_Z);

    ASSERT_EQ(out->optional_polygon_case, SCENE__OBJECT__OPTIONAL_POLYGON_POLYGON);
    ASSERT_EQ(out->polygon->n_points, 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        expect_same_point(out->polygon->points[i], in->polygon->points[i]);
    }

    ASSERT_EQ(out->optional_covariance_case, SCENE__OBJECT__OPTIONAL_COVARIANCE_COVARIANCE);
    ASSERT_EQ(out->covariance->n_elements, 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out->covariance->elements[i], in->covariance->elements[i]) << "element " << i;
    }

    ASSERT_EQ(out->optional_labels_case, SCENE__OBJECT__OPTIONAL_LABELS_LABELS);
    ASSERT_EQ(out->labels->n_labels, 2u);
    const Scene__Label *l0 = out->labels->labels[0];
    EXPECT_EQ(l0->optional_id_case, SCENE__LABEL__OPTIONAL_ID_ID);
    EXPECT_EQ(l0->id, 3u);
    EXPECT_EQ(l0->optional_confidence_case, SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE);
    EXPECT_EQ(l0->confidence, 0.9f);
    // The fields that were not set must come back as not set, so the reader may not invent a
    // presence for a default value.
    EXPECT_EQ(l0->optional_name_case, 0);
    const Scene__Label *l1 = out->labels->labels[1];
    EXPECT_EQ(l1->optional_id_case, 0);
    EXPECT_EQ(l1->optional_confidence_case, 0);
    ASSERT_EQ(l1->optional_name_case, SCENE__LABEL__OPTIONAL_NAME_NAME);
    EXPECT_STREQ(l1->name, "truck");

    // The bare object: only its id, present with value 0; nothing else.
    const Scene__Object *b = back->objects[1];
    EXPECT_EQ(b->optional_id_case, SCENE__OBJECT__OPTIONAL_ID_ID);
    // The value alone says nothing here, since an absent id also reads as 0. Only the case above
    // tells the two apart.
    EXPECT_EQ(b->id, 0u);
    EXPECT_EQ(b->optional_confidence_case, 0);
    EXPECT_EQ(b->optional_labels_case, 0);
    EXPECT_EQ(b->optional_bounding_box_case, 0);
    EXPECT_EQ(b->optional_polygon_case, 0);
    EXPECT_EQ(b->optional_velocity_case, 0);
    EXPECT_EQ(b->optional_position_case, 0);
    EXPECT_EQ(b->optional_area_case, 0);
    EXPECT_EQ(b->optional_covariance_case, 0);
    EXPECT_EQ(b->optional_velocity3d_case, 0);

    EXPECT_EQ(back->events[0]->action, SCENE__EVENT_ACTION__EVENT_SPLIT);
    EXPECT_EQ(back->events[0]->object_id, 4242);
    ASSERT_EQ(back->events[0]->n_object_ids, 3u);
    EXPECT_EQ(back->events[0]->object_ids[0], 1);
    EXPECT_EQ(back->events[0]->object_ids[1], -2);
    EXPECT_EQ(back->events[0]->object_ids[2], 300000);
    EXPECT_EQ(back->events[1]->action, SCENE__EVENT_ACTION__EVENT_DELETE);
    EXPECT_EQ(back->events[1]->object_id, 17);
    // An empty id list is not sent at all, so the count comes from the reader's default.
    EXPECT_EQ(back->events[1]->n_object_ids, 0u);

    // Packing the read-back message gives the same bytes again.
    EXPECT_EQ(hex(pack_scene(back.get())), hex(bytes));
}

} // namespace
