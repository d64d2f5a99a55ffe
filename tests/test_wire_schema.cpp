// The hand-written wire code against the generated descriptors: field
// numbers, wire types, repetition, the packed flag and sub-message types
// are read from scene__*__descriptor (src/scene.pb-c.c, generated from
// scene.proto) and compared with the tables the code reads and writes by,
// so that a schema change cannot leave them behind unnoticed.
#include "wire.hpp"
#include "wire_read.hpp"
#include <scene_proto/scene_proto.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

namespace wr = scene_proto::wire_read;

struct MessageCase {
    wr::Message message;
    const ProtobufCMessageDescriptor *descriptor;
};

const MessageCase kMessages[] = {
    {wr::Message::kBoundingBox, &scene__bounding_box__descriptor},
    {wr::Message::kPoint, &scene__point__descriptor},
    {wr::Message::kPolygon, &scene__polygon__descriptor},
    {wr::Message::kVelocity, &scene__velocity__descriptor},
    {wr::Message::kCovariance, &scene__covariance__descriptor},
    {wr::Message::kLabel, &scene__label__descriptor},
    {wr::Message::kLabels, &scene__labels__descriptor},
    {wr::Message::kObject, &scene__object__descriptor},
    {wr::Message::kEvent, &scene__event__descriptor},
    {wr::Message::kScene, &scene__scene__descriptor},
};

// The descriptor of a message the parser's table names; null for kNone.
const ProtobufCMessageDescriptor *descriptor_of(wr::Message m)
{
    for (const MessageCase &c : kMessages) {
        if (c.message == m) {
            return c.descriptor;
        }
    }
    return nullptr;
}

// How the parser must read an element of a field of this type; false for a
// type it has no reading for.
bool value_of(ProtobufCType type, wr::Value &value)
{
    switch (type) {
    case PROTOBUF_C_TYPE_INT32:
    case PROTOBUF_C_TYPE_UINT32:
    case PROTOBUF_C_TYPE_ENUM:
        value = wr::Value::kVarint32;
        return true;
    case PROTOBUF_C_TYPE_UINT64:
        value = wr::Value::kVarint64;
        return true;
    case PROTOBUF_C_TYPE_FLOAT:
        value = wr::Value::kFloat;
        return true;
    case PROTOBUF_C_TYPE_STRING:
        value = wr::Value::kString;
        return true;
    case PROTOBUF_C_TYPE_MESSAGE:
        value = wr::Value::kMessage;
        return true;
    default:
        return false;
    }
}

// The wire type protobuf assigns an element of each of those types.
uint32_t wire_type_of(ProtobufCType type)
{
    switch (type) {
    case PROTOBUF_C_TYPE_FLOAT:
    case PROTOBUF_C_TYPE_FIXED32:
    case PROTOBUF_C_TYPE_SFIXED32:
        return 5;
    case PROTOBUF_C_TYPE_DOUBLE:
    case PROTOBUF_C_TYPE_FIXED64:
    case PROTOBUF_C_TYPE_SFIXED64:
        return 1;
    case PROTOBUF_C_TYPE_STRING:
    case PROTOBUF_C_TYPE_BYTES:
    case PROTOBUF_C_TYPE_MESSAGE:
        return 2;
    default:
        return 0;
    }
}

TEST(WireSchema, ParserTableMatchesTheDescriptors)
{
    for (const MessageCase &c : kMessages) {
        const ProtobufCMessageDescriptor &d = *c.descriptor;
        SCOPED_TRACE(d.name);
        const wr::MessageRules rules = wr::rules(c.message);
        // Field numbers 1 .. n without gaps: the table is indexed by number.
        ASSERT_EQ(rules.count, d.n_fields);
        for (unsigned i = 0; i < d.n_fields; ++i) {
            const ProtobufCFieldDescriptor &f = d.fields[i];
            SCOPED_TRACE(f.name);
            const wr::FieldRule *rule = rules.find(f.id);
            ASSERT_NE(rule, nullptr) << "field " << f.id << " is not in the parser's table";
            EXPECT_EQ(rule->number, f.id);
            wr::Value value{};
            ASSERT_TRUE(value_of(f.type, value)) << "a field type the parser cannot read";
            EXPECT_EQ(rule->value, value);
            EXPECT_EQ(static_cast<uint32_t>(wr::wire_type_of(rule->value)), wire_type_of(f.type));
            EXPECT_EQ(rule->repeated, f.label == PROTOBUF_C_LABEL_REPEATED);
            EXPECT_EQ(rule->packed, (f.flags & PROTOBUF_C_FIELD_FLAG_PACKED) != 0);
            EXPECT_EQ(descriptor_of(rule->message),
                      f.type == PROTOBUF_C_TYPE_MESSAGE ? f.descriptor : nullptr);
            // The wire types the parser takes for the field: the element's,
            // and a delimited run for a packed one (protobuf-c takes a run
            // for every repeated scalar).
            for (uint32_t wt = 0; wt < 8; ++wt) {
                const bool run = f.label == PROTOBUF_C_LABEL_REPEATED &&
                                 f.type != PROTOBUF_C_TYPE_MESSAGE &&
                                 f.type != PROTOBUF_C_TYPE_STRING && wt == 2;
                EXPECT_EQ(wr::accepts(*rule, wt), wt == wire_type_of(f.type) || run)
                    << "wire type " << wt;
            }
        }
    }
}

// Every table entry is a field of its message: no rule for a field the
// schema has dropped.
TEST(WireSchema, ParserTableHasNoOtherFields)
{
    for (const MessageCase &c : kMessages) {
        const ProtobufCMessageDescriptor &d = *c.descriptor;
        SCOPED_TRACE(d.name);
        const wr::MessageRules rules = wr::rules(c.message);
        for (uint32_t i = 0; i < rules.count; ++i) {
            const uint32_t number = rules.fields[i].number;
            bool found = false;
            for (unsigned j = 0; j < d.n_fields; ++j) {
                found = found || d.fields[j].id == number;
            }
            EXPECT_TRUE(found) << "field " << number;
        }
        EXPECT_EQ(rules.find(0), nullptr);
        EXPECT_EQ(rules.find(rules.count + 1), nullptr);
    }
    EXPECT_EQ(wr::rules(wr::Message::kNone).count, 0U);
}

// The writer's fields (wire.hpp): each one's number, wire type and packed
// flag as the descriptor has them, and every field of the schema written
// but the label's name, which the encoder never sends.
TEST(WireSchema, WriterFieldsMatchTheDescriptors)
{
    namespace w = scene_proto::wire;
    struct WriterField {
        const ProtobufCMessageDescriptor *descriptor;
        const char *name;
        w::FieldSpec spec;
    };
    const WriterField fields[] = {
        {&scene__scene__descriptor, "time", w::scene::kTime},
        {&scene__scene__descriptor, "real_time", w::scene::kRealTime},
        {&scene__scene__descriptor, "objects", w::scene::kObjects},
        {&scene__scene__descriptor, "events", w::scene::kEvents},
        {&scene__object__descriptor, "id", w::object::kId},
        {&scene__object__descriptor, "confidence", w::object::kConfidence},
        {&scene__object__descriptor, "labels", w::object::kLabels},
        {&scene__object__descriptor, "bounding_box", w::object::kBoundingBox},
        {&scene__object__descriptor, "polygon", w::object::kPolygon},
        {&scene__object__descriptor, "velocity", w::object::kVelocity},
        {&scene__object__descriptor, "position", w::object::kPosition},
        {&scene__object__descriptor, "area", w::object::kArea},
        {&scene__object__descriptor, "covariance", w::object::kCovariance},
        {&scene__object__descriptor, "velocity3d", w::object::kVelocity3d},
        {&scene__bounding_box__descriptor, "left", w::box::kLeft},
        {&scene__bounding_box__descriptor, "top", w::box::kTop},
        {&scene__bounding_box__descriptor, "right", w::box::kRight},
        {&scene__bounding_box__descriptor, "bottom", w::box::kBottom},
        {&scene__point__descriptor, "x", w::point::kX},
        {&scene__point__descriptor, "y", w::point::kY},
        {&scene__point__descriptor, "z", w::point::kZ},
        {&scene__polygon__descriptor, "points", w::polygon::kPoints},
        {&scene__velocity__descriptor, "vx", w::velocity::kVx},
        {&scene__velocity__descriptor, "vy", w::velocity::kVy},
        {&scene__velocity__descriptor, "vz", w::velocity::kVz},
        {&scene__covariance__descriptor, "elements", w::covariance::kElements},
        {&scene__label__descriptor, "id", w::label::kId},
        {&scene__label__descriptor, "confidence", w::label::kConfidence},
        {&scene__labels__descriptor, "labels", w::labels::kLabels},
        {&scene__event__descriptor, "action", w::event::kAction},
        {&scene__event__descriptor, "object_id", w::event::kObjectId},
        {&scene__event__descriptor, "object_ids", w::event::kObjectIds},
    };
    size_t schema_fields = 0;
    for (const MessageCase &c : kMessages) {
        schema_fields += c.descriptor->n_fields;
    }
    // Label.name is the one field of the schema the writer has no entry for.
    EXPECT_EQ(std::size(fields) + 1, schema_fields);
    for (const WriterField &wf : fields) {
        SCOPED_TRACE(std::string(wf.descriptor->name) + "." + wf.name);
        const ProtobufCFieldDescriptor *f =
            protobuf_c_message_descriptor_get_field_by_name(wf.descriptor, wf.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(wf.spec.number, f->id);
        const bool packed = (f->flags & PROTOBUF_C_FIELD_FLAG_PACKED) != 0;
        EXPECT_EQ(wf.spec.packed, packed);
        // A packed run is delimited; otherwise the element's own wire type.
        EXPECT_EQ(static_cast<uint32_t>(wf.spec.type), packed ? 2U : wire_type_of(f->type));
        EXPECT_EQ(w::tag(wf.spec), static_cast<uint8_t>((f->id << 3) | wf.spec.type));
    }
}

} // namespace
