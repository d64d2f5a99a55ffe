// Message layer: wire bytes of the Scene schema, fresh records, unpack edge
// cases and a full Scene.Scene round trip through pack and unpack.
#include "bytes.hpp"
#include <scene_proto/scene.pb-c.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using scene_test::Bytes;
using scene_test::hex;

// The three packing entry points of one message.
template <class M> struct PackOps {
    // PACK_OPS fills these members by position, so their order must match the order in the macro.
    // The three signatures all differ, so a swap stops the build instead of calling the wrong
    // function.
    size_t (*size)(const M *);
    size_t (*pack)(const M *, uint8_t *);
    size_t (*to_buffer)(const M *, ProtobufCBuffer *);
};

// Expands to a bare braced list, which lets it stand after an equals sign, directly after a type
// name as in PackOps<Scene__Point> PACK_OPS(scene__point), or as a function argument.
#define PACK_OPS(prefix)                                                                           \
    {                                                                                              \
        prefix##__get_packed_size, prefix##__pack, prefix##__pack_to_buffer                        \
    }

// A ProtobufCBuffer that appends to a vector.
struct VectorBuffer {
    // Must stay the first member: append receives a pointer to this base and casts it back to the
    // whole struct, which works only while both share one address.
    ProtobufCBuffer base;
    // Borrowed, not owned. The target vector has to outlive this buffer.
    Bytes *out;

    // base{append} sets the callback that protobuf-c calls through the ProtobufCBuffer pointer.
    explicit VectorBuffer(Bytes *target) : base{append}, out(target) {}

    // The library may hand over one message in several chunks, for instance a key, then a length,
    // then a payload. Each call therefore adds to the end and leaves earlier bytes alone.
    static void append(ProtobufCBuffer *buffer, size_t len, const uint8_t *data)
    {
        auto *self = reinterpret_cast<VectorBuffer *>(buffer);
        // Copies the chunk, so `data` need not stay valid after the call.
        self->out->insert(self->out->end(), data, data + len);
    }
};

// Filler that marks bytes a packer must leave untouched. A stray write of this same value would
// not be noticed.
constexpr uint8_t kGuard = 0xEE;
// Also the size of the whole output array in expect_fresh, where the packed size has to be 0.
constexpr size_t kGuardBytes = 16;

// Packs `m` with pack and pack_to_buffer and checks that both agree with
// get_packed_size and that pack writes nothing beyond that size.
template <class M> Bytes pack_checked(const M &m, PackOps<M> ops)
{
    // Asked for first because the buffer is sized from it, and both packers are then held to the
    // same number.
    const size_t size = ops.size(&m);
    // A message of 2 bytes gets an 18-byte buffer. Offsets 2 to 17 must still hold 0xEE after
    // packing, and an overrun of up to 16 bytes lands in memory the vector owns and shows up as a
    // test failure.
    Bytes out(size + kGuardBytes, kGuard);
    EXPECT_EQ(ops.pack(&m, out.data()), size);
    for (size_t i = size; i < out.size(); ++i) {
        EXPECT_EQ(out[i], kGuard) << "pack wrote past its packed size at offset " << i;
    }
    // Drops the guard bytes only after they were checked, so the comparison below and the returned
    // value hold message bytes alone.
    out.resize(size);

    Bytes via_buffer;
    VectorBuffer buffer(&via_buffer);
    EXPECT_EQ(ops.to_buffer(&m, &buffer.base), size);
    EXPECT_EQ(via_buffer, out) << "pack_to_buffer differs from pack";
    // Checks in this function have to be EXPECT_ ones: a failing ASSERT_ returns without a value
    // and so compiles only in a void function.
    return out;
}

// These three messages are packed by several cases, so their entry points get a name. The
// remaining messages build theirs in place.
const PackOps<Scene__Scene> kSceneOps = PACK_OPS(scene__scene);
const PackOps<Scene__Object> kObjectOps = PACK_OPS(scene__object);
const PackOps<Scene__Event> kEventOps = PACK_OPS(scene__event);

// One row drives two tests: `pack` must yield `expected`, and `expected` must survive unpacking
// through `descriptor` and packing again.
struct WireCase {
    const char *name;
    // Has to name the same message type that `pack` builds. The compiler cannot check this, as
    // std::function hides the type.
    const ProtobufCMessageDescriptor *descriptor;
    // Builds its records as locals and packs them before returning, so only the bytes leave the
    // function and no pointer to a dead record does.
    std::function<Bytes()> pack;
    // Serves as parser input too, so it must be exactly the form the packer emits. A valid but
    // longer encoding, such as a padded varint, would fail the second test.
    Bytes expected;
};

// The table is built on the first call and then shared by both tests that loop over it.
const std::vector<WireCase> &wire_cases()
{
    static const std::vector<WireCase> cases = {
        {"scene with nothing set",
         &scene__scene__descriptor,
         [] {
             Scene__Scene s;
             scene__scene__init(&s);
             s.time = 9; // no case: not written
             return pack_checked(s, kSceneOps);
         },
         {}},
        {"scene time case set, time 0",
         &scene__scene__descriptor,
         [] {
             Scene__Scene s;
             scene__scene__init(&s);
             // Only the case is set; time is still 0 from init. The case alone puts the field on
             // the wire: key 0x08 is field 1 shifted left by 3 with wire type 0, followed by the
             // value 0x00.
             s.optional_time_case = SCENE__SCENE__OPTIONAL_TIME_TIME;
             return pack_checked(s, kSceneOps);
         },
         {0x08, 0x00}},
        {"scene time UINT64_MAX is a ten-byte varint",
         &scene__scene__descriptor,
         [] {
             Scene__Scene s;
             scene__scene__init(&s);
             s.optional_time_case = SCENE__SCENE__OPTIONAL_TIME_TIME;
             // A varint carries 7 bits per byte. Nine bytes of 0xff hold 63 one-bits, each with
             // the continuation bit set, and the last bit goes into the final 0x01.
             s.time = UINT64_MAX;
             return pack_checked(s, kSceneOps);
         },
         {0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"scene fields go out in field-number order, not record order",
         &scene__scene__descriptor,
         [] {
             // The nested records and the pointer arrays live on this stack frame, which is enough
             // because packing ends before the lambda returns.
             Scene__Object o;
             scene__object__init(&o);
             Scene__Object *objects[] = {&o};
             Scene__Event e;
             scene__event__init(&e);
             Scene__Event *events[] = {&e};
             Scene__Scene s;
             scene__scene__init(&s);
             // The record is filled as objects, events, real_time, time, yet the keys come out as
             // 0x08, 0x10, 0x1a, 0x22, which are fields 1 to 4. The empty object and the empty
             // event each still cost a key and a zero length.
             s.n_objects = 1;
             s.objects = objects;
             s.n_events = 1;
             s.events = events;
             s.optional_real_time_case = SCENE__SCENE__OPTIONAL_REAL_TIME_REAL_TIME;
             s.real_time = 2;
             s.optional_time_case = SCENE__SCENE__OPTIONAL_TIME_TIME;
             s.time = 1;
             return pack_checked(s, kSceneOps);
         },
         {0x08, 0x01, 0x10, 0x02, 0x1a, 0x00, 0x22, 0x00}},
        {"object id case set, id 7",
         &scene__object__descriptor,
         [] {
             Scene__Object o;
             scene__object__init(&o);
             o.optional_id_case = SCENE__OBJECT__OPTIONAL_ID_ID;
             o.id = 7;
             return pack_checked(o, kObjectOps);
         },
         {0x08, 0x07}},
        {"object id 7 without its case",
         &scene__object__descriptor,
         [] {
             Scene__Object o;
             scene__object__init(&o);
             // Presence follows the case and not the value: 7 is dropped here, while the next case
             // writes a confidence of 0.
             o.id = 7;
             return pack_checked(o, kObjectOps);
         },
         {}},
        {"object confidence case set, confidence 0",
         &scene__object__descriptor,
         [] {
             Scene__Object o;
             scene__object__init(&o);
             o.optional_confidence_case = SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE;
             // Key 0x15 is field 2 with wire type 5, a fixed four-byte value, so even 0.0 takes
             // its full four bytes.
             o.confidence = 0.0F;
             return pack_checked(o, kObjectOps);
         },
         {0x15, 0x00, 0x00, 0x00, 0x00}},
        {"object velocity case set, empty velocity",
         &scene__object__descriptor,
         [] {
             Scene__Velocity v;
             scene__velocity__init(&v);
             Scene__Object o;
             scene__object__init(&o);
             o.optional_velocity_case = SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY;
             // Key 0x32 is field 6 with wire type 2. The zero length after it is what tells an
             // empty velocity from an absent one.
             o.velocity = &v;
             return pack_checked(o, kObjectOps);
         },
         {0x32, 0x00}},
        {"object with both velocity and velocity3d",
         &scene__object__descriptor,
         [] {
             // Both fields share the Scene__Velocity type but differ in number: velocity is field
             // 6 (0x32) and velocity3d is field 10 (0x52). Each payload is 5 bytes, one key and
             // one float.
             Scene__Velocity v2;
             scene__velocity__init(&v2);
             v2.vx = 1.0F;
             Scene__Velocity v3;
             scene__velocity__init(&v3);
             v3.optional_vz_case = SCENE__VELOCITY__OPTIONAL_VZ_VZ;
             // vz has a case, so its zero is written as 0x1d and four zero bytes. vx and vy of
             // this record have none, so their zeros are left out.
             v3.vz = 0.0F;
             Scene__Object o;
             scene__object__init(&o);
             o.optional_velocity_case = SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY;
             o.velocity = &v2;
             o.optional_velocity3d_case = SCENE__OBJECT__OPTIONAL_VELOCITY3D_VELOCITY3D;
             o.velocity3d = &v3;
             return pack_checked(o, kObjectOps);
         },
         {0x32, 0x05, 0x0d, 0x00, 0x00, 0x80, 0x3f, 0x52, 0x05, 0x1d, 0x00, 0x00, 0x00, 0x00}},
        {"event delete, object_id 0, no ids",
         &scene__event__descriptor,
         [] {
             Scene__Event e;
             scene__event__init(&e);
             // Delete is the zero value of the action. Action and object_id carry no case, so at
             // zero they are skipped and the event packs to nothing.
             e.action = SCENE__EVENT_ACTION__EVENT_DELETE;
             return pack_checked(e, kEventOps);
         },
         {}},
        {"event merge",
         &scene__event__descriptor,
         [] {
             Scene__Event e;
             scene__event__init(&e);
             e.action = SCENE__EVENT_ACTION__EVENT_MERGE;
             return pack_checked(e, kEventOps);
         },
         {0x08, 0x02}},
        {"event object_id -1 is a ten-byte varint",
         &scene__event__descriptor,
         [] {
             Scene__Event e;
             scene__event__init(&e);
             // A negative int32 is sign-extended to 64 bits before encoding, so -1 yields the same
             // ten value bytes as UINT64_MAX, here behind key 0x10 for field 2.
             e.object_id = -1;
             return pack_checked(e, kEventOps);
         },
         {0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"event object_ids {1, 2} packed",
         &scene__event__descriptor,
         [] {
             // A packed array has one key and one byte length for all elements: 0x1a, length 2,
             // then 0x01 and 0x02. The length counts bytes, not ids.
             int32_t ids[] = {1, 2};
             Scene__Event e;
             scene__event__init(&e);
             e.n_object_ids = 2;
             e.object_ids = ids;
             return pack_checked(e, kEventOps);
         },
         {0x1a, 0x02, 0x01, 0x02}},
        {"covariance {1.0, 2.0} packed",
         &scene__covariance__descriptor,
         [] {
             // Two floats give a byte length of 8. Each is little-endian, so 2.0 (0x40000000) ends
             // in 0x40.
             float elements[] = {1.0F, 2.0F};
             Scene__Covariance c;
             scene__covariance__init(&c);
             c.n_elements = 2;
             c.elements = elements;
             return pack_checked(c, PackOps<Scene__Covariance> PACK_OPS(scene__covariance));
         },
         {0x0a, 0x08, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40}},
        {"bounding box: plain floats only when non-zero",
         &scene__bounding_box__descriptor,
         [] {
             Scene__BoundingBox b;
             scene__bounding_box__init(&b);
             // left is field 1 (0x0d) and bottom is field 4 (0x25). top and right stay 0 and have
             // no case, so they leave no trace in the bytes.
             b.left = 1.0F;
             b.bottom = -1.0F;
             return pack_checked(b, PackOps<Scene__BoundingBox> PACK_OPS(scene__bounding_box));
         },
         {0x0d, 0x00, 0x00, 0x80, 0x3f, 0x25, 0x00, 0x00, 0x80, 0xbf}},
        {"point z case set, z 0",
         &scene__point__descriptor,
         [] {
             Scene__Point p;
             scene__point__init(&p);
             // x and y are plain floats at 0 and are skipped. Only z, field 3 with key 0x1d, is
             // written, because its case is set.
             p.optional_z_case = SCENE__POINT__OPTIONAL_Z_Z;
             return pack_checked(p, PackOps<Scene__Point> PACK_OPS(scene__point));
         },
         {0x1d, 0x00, 0x00, 0x00, 0x00}},
        {"polygon: one record per point, empty ones too",
         &scene__polygon__descriptor,
         [] {
             // The first point is left at its defaults and becomes 0x0a 0x00. Skipping it would
             // change the number of points and shift the ones after it.
             Scene__Point p0;
             scene__point__init(&p0);
             Scene__Point p1;
             scene__point__init(&p1);
             p1.x = 1.0F;
             Scene__Point *points[] = {&p0, &p1};
             Scene__Polygon poly;
             scene__polygon__init(&poly);
             poly.n_points = 2;
             poly.points = points;
             return pack_checked(poly, PackOps<Scene__Polygon> PACK_OPS(scene__polygon));
         },
         {0x0a, 0x00, 0x0a, 0x05, 0x0d, 0x00, 0x00, 0x80, 0x3f}},
        {"labels: label with id and empty name",
         &scene__labels__descriptor,
         [] {
             // A writable array, since the name member is a plain char pointer that a string
             // literal cannot initialise in C++.
             char empty[] = "";
             Scene__Label l;
             scene__label__init(&l);
             l.optional_id_case = SCENE__LABEL__OPTIONAL_ID_ID;
             l.id = 3;
             l.optional_name_case = SCENE__LABEL__OPTIONAL_NAME_NAME;
             // A set case with an empty string writes 0x1a 0x00. With id 3 as 0x08 0x03 the label
             // is 4 bytes long, which is the 0x04 after the outer key.
             l.name = empty;
             Scene__Label *labels[] = {&l};
             Scene__Labels ls;
             scene__labels__init(&ls);
             ls.n_labels = 1;
             ls.labels = labels;
             return pack_checked(ls, PackOps<Scene__Labels> PACK_OPS(scene__labels));
         },
         {0x0a, 0x04, 0x08, 0x03, 0x1a, 0x00}},
    };
    return cases;
}

TEST(Wire, PackedBytesMatchTheSchema)
{
    for (const WireCase &c : wire_cases()) {
        // Names the row in any failure below, including those raised inside pack_checked.
        SCOPED_TRACE(c.name);
        const Bytes got = c.pack();
        EXPECT_EQ(hex(got), hex(c.expected));
    }
}

TEST(Wire, UnpackingTheBytesAndPackingAgainGivesTheSameBytes)
{
    for (const WireCase &c : wire_cases()) {
        SCOPED_TRACE(c.name);
        // Starts from the expected bytes and not from the packer's output, so parsing is tested by
        // itself. The null allocator selects the library's default, and the free call below has to
        // pass the same one.
        ProtobufCMessage *m =
            protobuf_c_message_unpack(c.descriptor, nullptr, c.expected.size(), c.expected.data());
        // Fatal because the lines below dereference m. It ends the whole test, so later rows are
        // not run.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->descriptor, c.descriptor);
        Bytes again(protobuf_c_message_get_packed_size(m));
        EXPECT_EQ(protobuf_c_message_pack(m, again.data()), again.size());
        EXPECT_EQ(hex(again), hex(c.expected));
        protobuf_c_message_free_unpacked(m, nullptr);
    }
}

// Every member but base reads as zero, null or case 0: checked through the
// descriptor's field table, on a record filled with garbage before init.
template <class M>
void expect_fresh(void (*init)(M *), PackOps<M> ops, const ProtobufCMessageDescriptor *descriptor)
{
    SCOPED_TRACE(descriptor->name);
    // The offsets in the descriptor are only meaningful for M if both describe the same record.
    // The check must come before the raw reads further down.
    ASSERT_EQ(descriptor->sizeof_message, sizeof(M));
    M m;
    // Any member that init forgets keeps the 0xA5 pattern and fails the zero checks. Without this
    // fill, stack memory that happened to be zero could hide the omission.
    std::memset(static_cast<void *>(&m), 0xA5, sizeof m);
    init(&m);
    EXPECT_EQ(m.base.descriptor, descriptor);
    EXPECT_EQ(m.base.n_unknown_fields, 0U);
    EXPECT_EQ(m.base.unknown_fields, nullptr);

    // Fields are read by offset through unsigned char, which may view any object, so one loop
    // serves all message types.
    const auto *raw = reinterpret_cast<const unsigned char *>(&m);
    for (unsigned i = 0; i < descriptor->n_fields; ++i) {
        const ProtobufCFieldDescriptor &f = descriptor->fields[i];
        SCOPED_TRACE(f.name);
        // quantifier_offset means different things by kind: an element count for a repeated field,
        // the active case for a oneof member. Plain fields match neither branch and have only
        // their value checked.
        if (f.label == PROTOBUF_C_LABEL_REPEATED) {
            size_t count;
            std::memcpy(&count, raw + f.quantifier_offset, sizeof count);
            EXPECT_EQ(count, 0U);
        } else if ((f.flags & PROTOBUF_C_FIELD_FLAG_ONEOF) != 0U) {
            uint32_t which;
            // The case is read as a four-byte number. 0 means that no member of the oneof is set.
            std::memcpy(&which, raw + f.quantifier_offset, sizeof which);
            EXPECT_EQ(which, 0U);
        }
        // Types not named below count as four bytes, which fits float, enum and the 32-bit
        // integers. A schema field of another width, such as double or int64, needs its own
        // branch.
        size_t value_size = 4;
        // Label is tested along with type because a repeated field stores a pointer to its array
        // whatever the element type. A repeated float is thus checked as a pointer and not as four
        // bytes.
        if (f.label == PROTOBUF_C_LABEL_REPEATED || f.type == PROTOBUF_C_TYPE_MESSAGE ||
            f.type == PROTOBUF_C_TYPE_STRING) {
            value_size = sizeof(void *);
        } else if (f.type == PROTOBUF_C_TYPE_UINT64) {
            value_size = 8;
        }
        for (size_t b = 0; b < value_size; ++b) {
            EXPECT_EQ(raw[f.offset + b], 0U) << "byte " << b << " of the value";
        }
    }

    EXPECT_EQ(ops.size(&m), 0U);
    // Consists of guard bytes alone. The packed size must be 0, so there is no room set aside for
    // a message and all 16 bytes have to survive.
    uint8_t out[kGuardBytes];
    std::memset(out, kGuard, sizeof out);
    EXPECT_EQ(ops.pack(&m, out), 0U);
    for (uint8_t b : out) {
        EXPECT_EQ(b, kGuard) << "pack of a fresh record wrote a byte";
    }
    Bytes via_buffer;
    VectorBuffer buffer(&via_buffer);
    EXPECT_EQ(ops.to_buffer(&m, &buffer.base), 0U);
    EXPECT_TRUE(via_buffer.empty());
}

// Type and prefix are two spellings of one message, such as Scene__BoundingBox and
// scene__bounding_box. Token pasting cannot derive one from the other. A mismatched pair does not
// compile, because the init function takes a pointer to its own type.
#define EXPECT_FRESH(Type, prefix)                                                                 \
    expect_fresh<Type>(prefix##__init, PACK_OPS(prefix), &prefix##__descriptor)

// The list is kept by hand: a message added to the schema is covered only once it has a line here.
TEST(Wire, FreshRecordOfEveryMessageIsEmptyAndPacksToNothing)
{
    EXPECT_FRESH(Scene__BoundingBox, scene__bounding_box);
    EXPECT_FRESH(Scene__Point, scene__point);
    EXPECT_FRESH(Scene__Polygon, scene__polygon);
    EXPECT_FRESH(Scene__Velocity, scene__velocity);
    EXPECT_FRESH(Scene__Covariance, scene__covariance);
    EXPECT_FRESH(Scene__Label, scene__label);
    EXPECT_FRESH(Scene__Labels, scene__labels);
    EXPECT_FRESH(Scene__Object, scene__object);
    EXPECT_FRESH(Scene__Event, scene__event);
    EXPECT_FRESH(Scene__Scene, scene__scene);
}

TEST(Unpack, EmptyInputIsAnEmptyScene)
{
    // C++ has no zero-length arrays, so this gives a valid pointer to go with length 0. The byte
    // itself is not part of the input.
    const uint8_t none[1] = {0};
    Scene__Scene *s = scene__scene__unpack(nullptr, 0, none);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->base.descriptor, &scene__scene__descriptor);
    EXPECT_EQ(s->optional_time_case, SCENE__SCENE__OPTIONAL_TIME__NOT_SET);
    EXPECT_EQ(s->optional_real_time_case, SCENE__SCENE__OPTIONAL_REAL_TIME__NOT_SET);
    EXPECT_EQ(s->n_objects, 0U);
    EXPECT_EQ(s->n_events, 0U);
    scene__scene__free_unpacked(s, nullptr);
}

TEST(Unpack, TimeZeroKeepsItsCase)
{
    // Field 1 with value 0. Losing the case here would make time 0 look the same as no time at
    // all.
    const uint8_t bytes[] = {0x08, 0x00};
    Scene__Scene *s = scene__scene__unpack(nullptr, sizeof bytes, bytes);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->optional_time_case, SCENE__SCENE__OPTIONAL_TIME_TIME);
    EXPECT_EQ(s->time, 0U);
    EXPECT_EQ(s->optional_real_time_case, SCENE__SCENE__OPTIONAL_REAL_TIME__NOT_SET);
    EXPECT_EQ(s->n_objects, 0U);
    EXPECT_EQ(s->n_events, 0U);
    scene__scene__free_unpacked(s, nullptr);
}

TEST(Unpack, LabelWithoutNameLeavesNameNullDespiteTheStringDefault)
{
    // id 5, confidence 0.5, no field 3
    const uint8_t bytes[] = {0x08, 0x05, 0x15, 0x00, 0x00, 0x00, 0x3f};
    Scene__Label *l = scene__label__unpack(nullptr, sizeof bytes, bytes);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->optional_id_case, SCENE__LABEL__OPTIONAL_ID_ID);
    EXPECT_EQ(l->id, 5U);
    EXPECT_EQ(l->optional_confidence_case, SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE);
    EXPECT_EQ(l->confidence, 0.5F);
    EXPECT_EQ(l->optional_name_case, SCENE__LABEL__OPTIONAL_NAME__NOT_SET);
    // Code that reads a label has to look at the case, or test for null, before it uses the name.
    EXPECT_EQ(l->name, nullptr);
    // Released before `l` is reused for the second message, which would otherwise lose the only
    // pointer to the first.
    scene__label__free_unpacked(l, nullptr);

    // Field 3 with length 0. A name that was sent but is empty comes back as a terminated empty
    // string and not as null, so the two inputs stay distinguishable.
    const uint8_t empty_name[] = {0x1a, 0x00};
    l = scene__label__unpack(nullptr, sizeof empty_name, empty_name);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->optional_name_case, SCENE__LABEL__OPTIONAL_NAME_NAME);
    ASSERT_NE(l->name, nullptr);
    EXPECT_STREQ(l->name, "");
    scene__label__free_unpacked(l, nullptr);
}

TEST(Unpack, MalformedInputGivesNull)
{
    // The inputs fail at different depths. 0x08 has no value after it; in 0x08 0xff 0xff the
    // continuation bit is still set on the last byte; 0x1a 0x05 announces five bytes where one
    // follows. In the last two rows the outer object record is well formed, so the error sits in
    // the nested object and must still reject the whole scene.
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"truncated varint", {0x08}},
        {"truncated varint inside a long one", {0x08, 0xff, 0xff}},
        {"sub-message longer than the input", {0x1a, 0x05, 0x08}},
        {"length-delimited value for a varint field", {0x0a, 0x00}},
        {"field number 0", {0x00, 0x00}},
        {"bad wire type inside an object", {0x1a, 0x02, 0x0a, 0x00}},
        {"truncated float inside an object", {0x1a, 0x03, 0x15, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scene__Scene *s = scene__scene__unpack(nullptr, c.bytes.size(), c.bytes.data());
        EXPECT_EQ(s, nullptr);
        // With the expected null this does nothing. If a parse succeeds against expectation, it
        // frees the message so that the failure does not leak as well.
        scene__scene__free_unpacked(s, nullptr);
    }
}

// An allocator that records any use.
struct TrapAllocator {
    // `data` is the third member of the allocator, here the address of the test's flag. Returning
    // null reports a failed allocation.
    static void *alloc(void *data, size_t)
    {
        *static_cast<bool *>(data) = true;
        return nullptr;
    }
    static void free(void *data, void *) { *static_cast<bool *>(data) = true; }
};

TEST(Unpack, FreeUnpackedOfNullDoesNothing)
{
    bool used = false;
    // Members go in the order alloc, free, allocator data. The flag stays false only if neither
    // function is called.
    ProtobufCAllocator trap = {TrapAllocator::alloc, TrapAllocator::free, &used};
    scene__scene__free_unpacked(nullptr, nullptr);
    scene__scene__free_unpacked(nullptr, &trap);
    scene__object__free_unpacked(nullptr, &trap);
    EXPECT_FALSE(used);
}

// ---------------------------------------------------------------------------
// Round trip of a Scene.Scene in which every field of every message is used.

void expect_point_eq(const Scene__Point &a, const Scene__Point &b)
{
    // Exact comparison of floats is right here because a float travels as its four bytes, with no
    // rounding on the way. In these helpers `a` is the reference and `b` the unpacked record.
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    // The value is compared only under a set case. Behind a cleared one the reference may hold
    // stale data that is not packed, so a difference there is no error.
    ASSERT_EQ(a.optional_z_case, b.optional_z_case);
    if (a.optional_z_case != SCENE__POINT__OPTIONAL_Z__NOT_SET) {
        EXPECT_EQ(a.z, b.z);
    }
}

// Serves both velocity and velocity3d, which differ only in whether vz is set.
void expect_velocity_eq(const Scene__Velocity &a, const Scene__Velocity &b)
{
    EXPECT_EQ(a.vx, b.vx);
    EXPECT_EQ(a.vy, b.vy);
    ASSERT_EQ(a.optional_vz_case, b.optional_vz_case);
    if (a.optional_vz_case != SCENE__VELOCITY__OPTIONAL_VZ__NOT_SET) {
        EXPECT_EQ(a.vz, b.vz);
    }
}

void expect_label_eq(const Scene__Label &a, const Scene__Label &b)
{
    ASSERT_EQ(a.optional_id_case, b.optional_id_case);
    if (a.optional_id_case != SCENE__LABEL__OPTIONAL_ID__NOT_SET) {
        EXPECT_EQ(a.id, b.id);
    }
    ASSERT_EQ(a.optional_confidence_case, b.optional_confidence_case);
    if (a.optional_confidence_case != SCENE__LABEL__OPTIONAL_CONFIDENCE__NOT_SET) {
        EXPECT_EQ(a.confidence, b.confidence);
    }
    ASSERT_EQ(a.optional_name_case, b.optional_name_case);
    if (a.optional_name_case != SCENE__LABEL__OPTIONAL_NAME__NOT_SET) {
        // Checked first so that a missing string fails with a clear message before the text
        // comparison.
        ASSERT_NE(b.name, nullptr);
        EXPECT_STREQ(a.name, b.name);
    }
}

// The case and, when set, the value of one oneof member.
#define EXPECT_ONEOF_EQ(a, b, field, not_set)                                                      \
    ASSERT_EQ((a).optional_##field##_case, (b).optional_##field##_case);                           \
    const bool has_##field = (a).optional_##field##_case != (not_set)

void expect_object_eq(const Scene__Object &a, const Scene__Object &b)
{
    // The macro compares the two cases and declares has_id in this scope; the value check is the
    // `if` that follows. As it expands to several statements, it cannot be the body of an unbraced
    // `if`, and each field can appear once per function.
    EXPECT_ONEOF_EQ(a, b, id, SCENE__OBJECT__OPTIONAL_ID__NOT_SET);
    if (has_id) {
        EXPECT_EQ(a.id, b.id);
    }
    EXPECT_ONEOF_EQ(a, b, confidence, SCENE__OBJECT__OPTIONAL_CONFIDENCE__NOT_SET);
    if (has_confidence) {
        EXPECT_EQ(a.confidence, b.confidence);
    }
    EXPECT_ONEOF_EQ(a, b, labels, SCENE__OBJECT__OPTIONAL_LABELS__NOT_SET);
    if (has_labels) {
        // Fatal because the loop indexes both arrays up to a's count. A shorter array in `b` would
        // be read past its end.
        ASSERT_EQ(a.labels->n_labels, b.labels->n_labels);
        for (size_t i = 0; i < a.labels->n_labels; ++i) {
            SCOPED_TRACE("label " + std::to_string(i));
            expect_label_eq(*a.labels->labels[i], *b.labels->labels[i]);
        }
    }
    EXPECT_ONEOF_EQ(a, b, bounding_box, SCENE__OBJECT__OPTIONAL_BOUNDING_BOX__NOT_SET);
    if (has_bounding_box) {
        EXPECT_EQ(a.bounding_box->left, b.bounding_box->left);
        EXPECT_EQ(a.bounding_box->top, b.bounding_box->top);
        EXPECT_EQ(a.bounding_box->right, b.bounding_box->right);
        EXPECT_EQ(a.bounding_box->bottom, b.bounding_box->bottom);
    }
    EXPECT_ONEOF_EQ(a, b, polygon, SCENE__OBJECT__OPTIONAL_POLYGON__NOT_SET);
    if (has_polygon) {
        ASSERT_EQ(a.polygon->n_points, b.polygon->n_points);
        for (size_t i = 0; i < a.polygon->n_points; ++i) {
            // Adds the index to the trace, so a failure inside expect_point_eq tells which vertex
            // differs.
            SCOPED_TRACE("point " + std::to_string(i));
            expect_point_eq(*a.polygon->points[i], *b.polygon->points[i]);
        }
    }
    EXPECT_ONEOF_EQ(a, b, velocity, SCENE__OBJECT__OPTIONAL_VELOCITY__NOT_SET);
    if (has_velocity) {
        expect_velocity_eq(*a.velocity, *b.velocity);
    }
    EXPECT_ONEOF_EQ(a, b, position, SCENE__OBJECT__OPTIONAL_POSITION__NOT_SET);
    if (has_position) {
        expect_point_eq(*a.position, *b.position);
    }
    EXPECT_ONEOF_EQ(a, b, area, SCENE__OBJECT__OPTIONAL_AREA__NOT_SET);
    if (has_area) {
        EXPECT_EQ(a.area, b.area);
    }
    EXPECT_ONEOF_EQ(a, b, covariance, SCENE__OBJECT__OPTIONAL_COVARIANCE__NOT_SET);
    if (has_covariance) {
        ASSERT_EQ(a.covariance->n_elements, b.covariance->n_elements);
        for (size_t i = 0; i < a.covariance->n_elements; ++i) {
            EXPECT_EQ(a.covariance->elements[i], b.covariance->elements[i]) << "element " << i;
        }
    }
    EXPECT_ONEOF_EQ(a, b, velocity3d, SCENE__OBJECT__OPTIONAL_VELOCITY3D__NOT_SET);
    if (has_velocity3d) {
        expect_velocity_eq(*a.velocity3d, *b.velocity3d);
    }
}

void expect_event_eq(const Scene__Event &a, const Scene__Event &b)
{
    // Action and object_id have no case, so they are compared outright. An absent one reads as 0
    // on both sides.
    EXPECT_EQ(a.action, b.action);
    EXPECT_EQ(a.object_id, b.object_id);
    ASSERT_EQ(a.n_object_ids, b.n_object_ids);
    for (size_t i = 0; i < a.n_object_ids; ++i) {
        EXPECT_EQ(a.object_ids[i], b.object_ids[i]) << "id " << i;
    }
}

// A fatal failure returns only from the helper it occurs in. A mismatch in object 0 therefore
// still lets object 1 and the events be compared.
void expect_scene_eq(const Scene__Scene &a, const Scene__Scene &b)
{
    ASSERT_EQ(a.optional_time_case, b.optional_time_case);
    if (a.optional_time_case != SCENE__SCENE__OPTIONAL_TIME__NOT_SET) {
        EXPECT_EQ(a.time, b.time);
    }
    ASSERT_EQ(a.optional_real_time_case, b.optional_real_time_case);
    if (a.optional_real_time_case != SCENE__SCENE__OPTIONAL_REAL_TIME__NOT_SET) {
        EXPECT_EQ(a.real_time, b.real_time);
    }
    ASSERT_EQ(a.n_objects, b.n_objects);
    for (size_t i = 0; i < a.n_objects; ++i) {
        SCOPED_TRACE("object " + std::to_string(i));
        expect_object_eq(*a.objects[i], *b.objects[i]);
    }
    ASSERT_EQ(a.n_events, b.n_events);
    for (size_t i = 0; i < a.n_events; ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        expect_event_eq(*a.events[i], *b.events[i]);
    }
}

// Storage for a scene of two objects and three events. Object 0 uses every
// field; object 1 sets a few cases only and leaves stale values and
// pointers behind the cleared ones, which must not travel.
struct FullScene {
    // All records are members of this struct and point at one another, from scene down to
    // vertices. Nothing is on the heap, and the pointers hold for as long as the FullScene lives.
    Scene__Point vertices[3];
    // Repeated message fields are arrays of pointers and not arrays of records, hence a pointer
    // array beside each record array.
    Scene__Point *vertex_ptrs[3];
    Scene__Polygon polygon;
    Scene__BoundingBox box;
    Scene__Velocity velocity;
    Scene__Velocity velocity3d;
    Scene__Point position;
    // Includes a 0.0 in the middle: inside a packed array zeros must be kept, unlike a plain field
    // that is 0.
    float covariance_elements[4] = {1.5F, -2.25F, 0.0F, 3.0e-8F};
    Scene__Covariance covariance;
    // Three letters and the terminating zero.
    char name[4] = "car";
    Scene__Label labels[2];
    Scene__Label *label_ptrs[2];
    Scene__Labels label_list;
    Scene__Object objects[2];
    Scene__Object *object_ptrs[2];
    // Covers zero, a negative number and both ends of the int32 range. -1 and INT32_MIN take ten
    // bytes each on the wire, INT32_MAX takes five.
    int32_t ids[4] = {0, -1, INT32_MAX, INT32_MIN};
    Scene__Event events[3];
    Scene__Event *event_ptrs[3];
    Scene__Scene scene;

    // Each record is initialised before its members are set, since init overwrites the whole
    // record. The order between records is free, because the addresses are fixed from the start.
    FullScene()
    {
        for (int i = 0; i < 3; ++i) {
            scene__point__init(&vertices[i]);
            vertices[i].x = static_cast<float>(i) + 0.25F;
            // Gives the y values -0.0, -2 and -4. The negative zero compares equal to 0.0, so the
            // comparison passes whichever sign comes back.
            vertices[i].y = -static_cast<float>(i) * 2.0F;
            vertex_ptrs[i] = &vertices[i];
        }
        // Only the middle vertex has a z, so one polygon mixes points with and without it.
        vertices[1].optional_z_case = SCENE__POINT__OPTIONAL_Z_Z;
        vertices[1].z = -7.5F;
        scene__polygon__init(&polygon);
        polygon.n_points = 3;
        polygon.points = vertex_ptrs;

        scene__bounding_box__init(&box);
        box.left = -1.0F;
        box.top = 10.5F;
        box.right = 20.0F;
        box.bottom = 0.125F;

        scene__velocity__init(&velocity);
        velocity.vx = 3.0F;
        velocity.vy = -4.0F;
        scene__velocity__init(&velocity3d);
        velocity3d.vx = 1.0F;
        velocity3d.vy = 2.0F;
        velocity3d.optional_vz_case = SCENE__VELOCITY__OPTIONAL_VZ_VZ;
        velocity3d.vz = 1e-3F;

        scene__point__init(&position);
        position.x = 100.0F;
        position.y = -200.0F;
        // Position has a z of 0 with its case set, which must come back as present and not as
        // missing.
        position.optional_z_case = SCENE__POINT__OPTIONAL_Z_Z;
        position.z = 0.0F;

        scene__covariance__init(&covariance);
        covariance.n_elements = 4;
        covariance.elements = covariance_elements;

        scene__label__init(&labels[0]);
        // The two labels complement each other: this one has id and confidence but no name, the
        // second has only a name. Each optional field is thus seen both set and unset.
        labels[0].optional_id_case = SCENE__LABEL__OPTIONAL_ID_ID;
        labels[0].id = UINT32_MAX;
        labels[0].optional_confidence_case = SCENE__LABEL__OPTIONAL_CONFIDENCE_CONFIDENCE;
        labels[0].confidence = 0.75F;
        scene__label__init(&labels[1]);
        labels[1].optional_name_case = SCENE__LABEL__OPTIONAL_NAME_NAME;
        labels[1].name = name;
        label_ptrs[0] = &labels[0];
        label_ptrs[1] = &labels[1];
        scene__labels__init(&label_list);
        label_list.n_labels = 2;
        label_list.labels = label_ptrs;

        Scene__Object &full = objects[0];
        scene__object__init(&full);
        // For each field the case and the value are set as a pair. Without the case the value or
        // pointer beside it would not be packed.
        full.optional_id_case = SCENE__OBJECT__OPTIONAL_ID_ID;
        full.id = 42;
        full.optional_confidence_case = SCENE__OBJECT__OPTIONAL_CONFIDENCE_CONFIDENCE;
        full.confidence = 0.5F;
        full.optional_labels_case = SCENE__OBJECT__OPTIONAL_LABELS_LABELS;
        full.labels = &label_list;
        full.optional_bounding_box_case = SCENE__OBJECT__OPTIONAL_BOUNDING_BOX_BOUNDING_BOX;
        full.bounding_box = &box;
        full.optional_polygon_case = SCENE__OBJECT__OPTIONAL_POLYGON_POLYGON;
        full.polygon = &polygon;
        full.optional_velocity_case = SCENE__OBJECT__OPTIONAL_VELOCITY_VELOCITY;
        full.velocity = &velocity;
        full.optional_position_case = SCENE__OBJECT__OPTIONAL_POSITION_POSITION;
        full.position = &position;
        full.optional_area_case = SCENE__OBJECT__OPTIONAL_AREA_AREA;
        full.area = -12.5F;
        full.optional_covariance_case = SCENE__OBJECT__OPTIONAL_COVARIANCE_COVARIANCE;
        full.covariance = &covariance;
        full.optional_velocity3d_case = SCENE__OBJECT__OPTIONAL_VELOCITY3D_VELOCITY3D;
        full.velocity3d = &velocity3d;

        Scene__Object &sparse = objects[1];
        scene__object__init(&sparse);
        // Id 0 and area 0.0 are set on purpose with their cases: they must return as present
        // although the values are zero.
        sparse.optional_id_case = SCENE__OBJECT__OPTIONAL_ID_ID;
        sparse.id = 0;
        sparse.optional_area_case = SCENE__OBJECT__OPTIONAL_AREA_AREA;
        sparse.area = 0.0F;
        sparse.confidence = 9.0F;      // case 0
        // The box already belongs to object 0. Sharing it is fine, as these records are not freed
        // one by one.
        sparse.bounding_box = &box;    // case 0
        sparse.velocity3d = &velocity; // case 0
        object_ptrs[0] = &objects[0];
        object_ptrs[1] = &objects[1];

        for (auto &e : events) {
            // Event 2 is left as init made it. It packs to an empty payload but still gets its own
            // key and zero length, so the scene comes back with three events.
            scene__event__init(&e);
        }
        events[0].action = SCENE__EVENT_ACTION__EVENT_SPLIT;
        events[0].object_id = 17;
        events[0].n_object_ids = 4;
        events[0].object_ids = ids;
        events[1].action = SCENE__EVENT_ACTION__EVENT_MERGE;
        events[1].object_id = -5;
        events[1].n_object_ids = 1;
        // Points into the same array one element further on, so this event's single id is -1.
        events[1].object_ids = ids + 1;
        // events[2]: delete, all zero
        for (int i = 0; i < 3; ++i) {
            event_ptrs[i] = &events[i];
        }

        scene__scene__init(&scene);
        scene.optional_time_case = SCENE__SCENE__OPTIONAL_TIME_TIME;
        // Needs more than 32 bits, and its eight bytes all differ, so a truncated or reordered
        // value would be noticed.
        scene.time = UINT64_C(0x123456789abcdef0);
        scene.optional_real_time_case = SCENE__SCENE__OPTIONAL_REAL_TIME_REAL_TIME;
        // A zero with its case set, the counterpart to the large time above.
        scene.real_time = 0;
        scene.n_objects = 2;
        scene.objects = object_ptrs;
        scene.n_events = 3;
        scene.events = event_ptrs;
    }
    // A copied object would keep pointers into the arrays of the one it was copied from.
    FullScene(const FullScene &) = delete;
    FullScene &operator=(const FullScene &) = delete;
};

TEST(RoundTrip, FullyPopulatedSceneComesBackUnchanged)
{
    const FullScene full;
    const Bytes bytes = pack_checked(full.scene, kSceneOps);

    Scene__Scene *back = scene__scene__unpack(nullptr, bytes.size(), bytes.data());
    // Fatal because the comparison and the lines after it dereference the result.
    ASSERT_NE(back, nullptr);
    expect_scene_eq(full.scene, *back);
    // Stale values behind cleared cases stay behind.
    EXPECT_EQ(back->objects[1]->bounding_box, nullptr);
    EXPECT_EQ(back->objects[1]->velocity3d, nullptr);
    // The sender held 9.0 here behind a cleared case. Reading 0 shows that the value was not sent
    // and the receiver kept its default.
    EXPECT_EQ(back->objects[1]->confidence, 0.0F);

    // Packs the record that the parser built, which also shows that its counts, cases and pointers
    // form a valid message for the packer.
    EXPECT_EQ(hex(pack_checked(*back, kSceneOps)), hex(bytes));
    // Releases the whole unpacked tree, nested objects and events included. The records in `full`
    // are separate and end with the test's scope.
    scene__scene__free_unpacked(back, nullptr);
}

} // namespace
