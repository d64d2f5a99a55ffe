// The Scene schema as the hand-written wire code knows it: one table of
// fields per message (number, what an element holds, repetition, the packed
// flag, the sub-message), the one home of these facts for the writer
// (wire_write.hpp, encoder.cpp) and the parser (wire_read.hpp, parser.cpp).
// test_wire_schema holds the table to the generated descriptors.
// Internal: not exported.
//
// Floats travel as the four little-endian bytes of an IEEE 754 single; the
// code copies the host's representation, so it builds for little-endian
// targets only.
#ifndef SCENE_PROTO_WIRE_SCHEMA_HPP
#define SCENE_PROTO_WIRE_SCHEMA_HPP

#include <cstddef>
#include <cstdint>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error                                                                                             \
    "libscene_proto copies floats to and from the wire in the host's byte order: little-endian targets only"
#endif
static_assert(sizeof(float) == 4, "IEEE 754 single");

namespace scene_proto {
namespace wire {

enum WireType : uint8_t { kVarint = 0, kFixed64 = 1, kDelimited = 2, kFixed32 = 5 };

// The messages of the schema, as the table names them.
enum class Message : uint8_t {
    kNone, // the field is not a message
    kBoundingBox,
    kPoint,
    kPolygon,
    kVelocity,
    kCovariance,
    kLabel,
    kLabels,
    kObject,
    kEvent,
    kScene,
};

// What one element of a field holds, and so its wire type.
enum class Value : uint8_t {
    kVarint32, // uint32, int32 or an enumeration: the low 32 bits of a varint
    kVarint64, // uint64: the low 64 bits of a varint
    kFloat,    // a fixed32 holding an IEEE 754 single
    kString,   // delimited bytes
    kMessage,  // a delimited sub-message
};

constexpr WireType wire_type_of(Value v)
{
    return v == Value::kFloat                               ? kFixed32
           : v == Value::kVarint32 || v == Value::kVarint64 ? kVarint
                                                            : kDelimited;
}

struct FieldRule {
    uint32_t number;
    Value value;
    bool repeated;
    bool packed;     // repeated scalar: one delimited run of elements, or one element per field
    Message message; // the sub-message's table, for Value::kMessage
};

// Whether a field of this rule may arrive with wire type `wt`: its element's
// wire type, or for a packed field also a delimited run. Any other wire
// type on a known field fails the whole body.
constexpr bool accepts(const FieldRule &rule, uint32_t wt)
{
    return wt == wire_type_of(rule.value) || (rule.packed && wt == kDelimited);
}

namespace scene {
constexpr FieldRule kTime{1, Value::kVarint64, false, false, Message::kNone};
constexpr FieldRule kRealTime{2, Value::kVarint64, false, false, Message::kNone};
constexpr FieldRule kObjects{3, Value::kMessage, true, false, Message::kObject};
constexpr FieldRule kEvents{4, Value::kMessage, true, false, Message::kEvent};
constexpr FieldRule kFields[] = {kTime, kRealTime, kObjects, kEvents};
} // namespace scene
namespace object {
constexpr FieldRule kId{1, Value::kVarint32, false, false, Message::kNone};
constexpr FieldRule kConfidence{2, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kLabels{3, Value::kMessage, false, false, Message::kLabels};
constexpr FieldRule kBoundingBox{4, Value::kMessage, false, false, Message::kBoundingBox};
constexpr FieldRule kPolygon{5, Value::kMessage, false, false, Message::kPolygon};
constexpr FieldRule kVelocity{6, Value::kMessage, false, false, Message::kVelocity};
constexpr FieldRule kPosition{7, Value::kMessage, false, false, Message::kPoint};
constexpr FieldRule kArea{8, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kCovariance{9, Value::kMessage, false, false, Message::kCovariance};
constexpr FieldRule kVelocity3d{10, Value::kMessage, false, false, Message::kVelocity};
constexpr FieldRule kFields[] = {kId,       kConfidence, kLabels, kBoundingBox, kPolygon,
                                 kVelocity, kPosition,   kArea,   kCovariance,  kVelocity3d};
} // namespace object
namespace box {
constexpr FieldRule kLeft{1, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kTop{2, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kRight{3, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kBottom{4, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kFields[] = {kLeft, kTop, kRight, kBottom};
} // namespace box
namespace point {
constexpr FieldRule kX{1, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kY{2, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kZ{3, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kFields[] = {kX, kY, kZ};
} // namespace point
namespace polygon {
constexpr FieldRule kPoints{1, Value::kMessage, true, false, Message::kPoint};
constexpr FieldRule kFields[] = {kPoints};
} // namespace polygon
namespace velocity {
constexpr FieldRule kVx{1, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kVy{2, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kVz{3, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kFields[] = {kVx, kVy, kVz};
} // namespace velocity
namespace covariance {
constexpr FieldRule kElements{1, Value::kFloat, true, true, Message::kNone};
constexpr FieldRule kFields[] = {kElements};
} // namespace covariance
namespace label {
constexpr FieldRule kId{1, Value::kVarint32, false, false, Message::kNone};
constexpr FieldRule kConfidence{2, Value::kFloat, false, false, Message::kNone};
constexpr FieldRule kName{3, Value::kString, false, false, Message::kNone};
constexpr FieldRule kFields[] = {kId, kConfidence, kName};
} // namespace label
namespace labels {
constexpr FieldRule kLabels{1, Value::kMessage, true, false, Message::kLabel};
constexpr FieldRule kFields[] = {kLabels};
} // namespace labels
namespace event {
constexpr FieldRule kAction{1, Value::kVarint32, false, false, Message::kNone};
constexpr FieldRule kObjectId{2, Value::kVarint32, false, false, Message::kNone};
constexpr FieldRule kObjectIds{3, Value::kVarint32, true, true, Message::kNone};
constexpr FieldRule kFields[] = {kAction, kObjectId, kObjectIds};
} // namespace event

// One message's table: its rules, numbered 1 .. count without gaps.
struct MessageRules {
    const FieldRule *fields;
    uint32_t count;

    // The rule of field `number`, or null for a field the schema does not
    // have (unknown fields are skipped).
    constexpr const FieldRule *find(uint32_t number) const
    {
        return number - 1U < count ? &fields[number - 1U] : nullptr;
    }
};

template <size_t N> constexpr MessageRules rules_of(const FieldRule (&fields)[N])
{
    return {fields, static_cast<uint32_t>(N)};
}

// No fields (a message pointer never null, also for kNone).
constexpr FieldRule kNoFields[1] = {{0, Value::kMessage, false, false, Message::kNone}};

// The table of every message, by Message (kNone has none).
constexpr MessageRules rules(Message m)
{
    switch (m) {
    case Message::kBoundingBox:
        return rules_of(box::kFields);
    case Message::kPoint:
        return rules_of(point::kFields);
    case Message::kPolygon:
        return rules_of(polygon::kFields);
    case Message::kVelocity:
        return rules_of(velocity::kFields);
    case Message::kCovariance:
        return rules_of(covariance::kFields);
    case Message::kLabel:
        return rules_of(label::kFields);
    case Message::kLabels:
        return rules_of(labels::kFields);
    case Message::kObject:
        return rules_of(object::kFields);
    case Message::kEvent:
        return rules_of(event::kFields);
    case Message::kScene:
        return rules_of(scene::kFields);
    case Message::kNone:
        break;
    }
    return {kNoFields, 0};
}

// The tag byte the writer puts before a field: its number and the wire type
// of an element, or of a delimited run for a packed field. Every field of
// this schema has a number below 16, so every tag is one byte.
constexpr uint8_t tag(const FieldRule &f)
{
    return static_cast<uint8_t>((f.number << 3) | (f.packed ? kDelimited : wire_type_of(f.value)));
}

} // namespace wire
} // namespace scene_proto

#endif // SCENE_PROTO_WIRE_SCHEMA_HPP
