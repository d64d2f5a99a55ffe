// The hand-written wire code against the generated descriptors: field
// numbers, wire types, repetition, the packed flag and sub-message types
// are read from scene__*__descriptor (src/scene.pb-c.c, generated from
// scene.proto) and compared with the tables the code reads and writes by,
// so that a schema change cannot leave them behind unnoticed.
#include "wire_read.hpp"
#include "wire_schema.hpp"
#include <scene_proto/scene_proto.h>

#include <gtest/gtest.h>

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

// The writer reads the same table (wire_schema.hpp): the tag it puts before
// every field is the descriptor's number with the wire type protobuf
// assigns its elements, or a delimited run for a packed field, in one byte.
TEST(WireSchema, WriterTagsMatchTheDescriptors)
{
    for (const MessageCase &c : kMessages) {
        const ProtobufCMessageDescriptor &d = *c.descriptor;
        SCOPED_TRACE(d.name);
        const wr::MessageRules rules = wr::rules(c.message);
        for (unsigned i = 0; i < d.n_fields; ++i) {
            const ProtobufCFieldDescriptor &f = d.fields[i];
            SCOPED_TRACE(f.name);
            const wr::FieldRule *rule = rules.find(f.id);
            ASSERT_NE(rule, nullptr);
            const bool packed = (f.flags & PROTOBUF_C_FIELD_FLAG_PACKED) != 0;
            const uint32_t wire_type = packed ? 2U : wire_type_of(f.type);
            ASSERT_LT(f.id, 16U) << "a tag of more than one byte";
            EXPECT_EQ(scene_proto::wire::tag(*rule), static_cast<uint8_t>((f.id << 3) | wire_type));
        }
    }
}

} // namespace
