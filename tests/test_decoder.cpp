// Decoder: frames written byte by byte, and the host scenes they must give.
//
// Every frame is decoded from a heap buffer of exactly its own size, so an
// AddressSanitizer build reports any read past the announced length.
#include "bytes.hpp"
#include "proto_writer.hpp"
#include "scene_owners.hpp"
#include "scene_snapshot.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using scene_support::ScenePtr;
using scene_test::EventSnap;
using scene_test::ObjectSnap;
using scene_test::SceneSnap;
using scene_test::snapshot;

using scene_test::Bytes;
using scene_test::framed;

// ---- Hand-made bodies (support/proto_writer.hpp, independent of the
// library's message layer).

using namespace scene_test::proto_writer;

Bytes packed_floats(uint32_t field, std::initializer_list<float> values)
{
    // This is the packed form of a repeated float: one length-delimited field that holds the
    // values back to back.
    return sub(field, floats(values));
}

Bytes packed_i32(uint32_t field, std::initializer_list<int32_t> values)
{
    Bytes body;
    for (int32_t v : values) {
        // Protobuf writes an int32 as a 64-bit varint with the sign extended, so -1 takes ten
        // bytes while 8 takes one.
        const Bytes b = varint(static_cast<uint64_t>(static_cast<int64_t>(v)));
        body.insert(body.end(), b.begin(), b.end());
    }
    return sub(field, body);
}

// Scene.Scene fields 3 and 4; Scene.Object and Scene.Event fields by number.
Bytes object(std::initializer_list<Bytes> fields)
{
    // The parts go out in the order given, and nothing checks for duplicates or missing fields.
    // The tests rely on this to build messages that the encoder would not write.
    return sub(3, cat(fields));
}
Bytes event(std::initializer_list<Bytes> fields)
{
    return sub(4, cat(fields));
}
// The wire has four edges where the host record has a corner and a size. The expected values show
// the mapping: box_x is left, box_y is bottom, the width is right - left and the height is top -
// bottom.
Bytes box(float left, float top, float right, float bottom)
{
    return sub(4, cat({f32(1, left), f32(2, top), f32(3, right), f32(4, bottom)}));
}
// Points and labels are both field 1 of their enclosing message, so point() and label() make the
// same wire shape. The field number given to the surrounding sub() tells a polygon (5) from a
// label list (3).
Bytes point(std::initializer_list<Bytes> fields)
{
    return sub(1, cat(fields));
}
Bytes label(std::initializer_list<Bytes> fields)
{
    return sub(1, cat(fields));
}

// ---- Expected scenes.

template <typename F> ObjectSnap obj(F fill)
{
    // A case names only what differs from a default snapshot, so a field the decoder should have
    // left alone shows up as a difference too.
    ObjectSnap o;
    fill(o);
    return o;
}

template <typename F> EventSnap evt(F fill)
{
    EventSnap e;
    fill(e);
    return e;
}

// Builds the expected scene for a successful decode. SCENE_HAS_TIME is set even for a message
// without a time, and num_events is derived from the list, so the two cannot disagree in a case.
SceneSnap scene(uint32_t frac_bits, uint64_t time, std::vector<ObjectSnap> objects = {},
                std::vector<EventSnap> events = {})
{
    SceneSnap s;
    s.flags = SCENE_HAS_TIME;
    s.frac_bits = frac_bits;
    s.time = time;
    s.num_events = static_cast<uint32_t>(events.size());
    s.objects = std::move(objects);
    s.events = std::move(events);
    return s;
}

// Short names for the flags that many cases share; the other flags are spelled out where they are
// used.
constexpr uint64_t kConf = SCENE_OBJECT_HAS_CONFIDENCE;
constexpr uint64_t kLabel = SCENE_OBJECT_HAS_LABEL;
constexpr uint64_t kV2 = SCENE_OBJECT_HAS_VELOCITY;
constexpr uint64_t kV3 = SCENE_OBJECT_HAS_VELOCITY3D;
constexpr uint64_t kEvId = SCENE_EVENT_HAS_OBJECT_ID;
constexpr uint64_t kEvIds = SCENE_EVENT_HAS_OBJECT_IDS;

// The copy is freed on return, before the caller looks at the scene. The decoded records therefore
// have to own their arrays: one that pointed into the frame would be read after the free.
ScenePtr decode_exact(const Bytes &bytes, uint32_t frac_bits)
{
    // A heap copy of exactly the frame's size: no slack to read into.
    std::vector<uint8_t> copy(bytes);
    return ScenePtr(scene_deserialize_protobuf(copy.data(), frac_bits));
}

// One frame and the scene it must give. Each case runs through all DecodeFrame tests, with the
// plain and the bounded decoder, so a frame added here has to be one that both accept.
struct FrameCase {
    // This becomes part of the test's name in GoogleTest, so it has to be unique and made of
    // letters, digits and underscores.
    std::string name;
    Bytes frame;
    uint32_t frac_bits;
    SceneSnap expected;
};

// GoogleTest calls this to print a parameter; the case name then stands in for a dump of the
// bytes.
void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.name;
}

// In the frames written as raw bytes, the first four are the big-endian total, which includes
// themselves. A tag is field * 8 + wire type: 0x08 is field 1 as a varint, 0x15 field 2 as a
// float, and 0x1a and 0x22 are fields 3 and 4 with a length.
std::vector<FrameCase> frame_cases()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {
        {"prefix_only", {0, 0, 0, 4}, 8, scene(8, 0)},
        {"encoder_empty_scene", {0, 0, 0, 6, 0x08, 0x00}, 8, scene(8, 0)},
        {"time_42", {0, 0, 0, 6, 0x08, 0x2a}, 8, scene(8, 42)},
        {"time_max_real_time_unread", framed(cat({u(1, UINT64_MAX), u(2, 99)})), 3,
         scene(3, UINT64_MAX)},
        {"real_time_without_time", framed(u(2, 5)), 8, scene(8, 0)},
        {"unknown_fields_skipped", framed(cat({u(1, 9), u(15, 1), sub(16, {1, 2})})), 8,
         scene(8, 9)},
        // The prefix announces only the time: the object behind it is not read.
        {"prefix_shorter_than_buffer",
         {0, 0, 0, 6, 0x08, 0x2a, 0x1a, 0x02, 0x08, 0x07},
         8,
         scene(8, 42)},

        {"object_id_only",
         {0, 0, 0, 8, 0x1a, 0x02, 0x08, 0x07},
         8,
         scene(8, 0, {obj([](ObjectSnap &o) { o.id = 7; })})},
        {"object_without_fields", {0, 0, 0, 6, 0x1a, 0x00}, 8, scene(8, 0, {ObjectSnap{}})},
        {"object_id_max", framed(object({u(1, UINT32_MAX)})), 8,
         scene(8, 0, {obj([](ObjectSnap &o) { o.id = UINT32_MAX; })})},

        // A sub-message field that occurs twice: protobuf-c keeps the last
        // copy whole (Google's protobuf would merge the two, keeping top,
        // right and bottom of the first). The encoder never writes this.
        {"box_twice_last_copy_wins",
         framed(object({box(1.0F, 2.25F, 3.5F, 2.0F), sub(4, f32(1, 5.0F))})), 8,
         scene(8, 0, {obj([](ObjectSnap &o) {
                   // The second copy holds only left = 5, so its other edges count as 0. The width
                   // is 0 - 5, and box_y and the height stay 0, with nothing left of the first
                   // copy.
                   o.flags = SCENE_OBJECT_HAS_BOX;
                   o.box_x = 5 * 256;
                   o.box_width = -5 * 256;
               })})},
        {"box", framed(object({box(1.0F, 2.25F, 3.5F, 2.0F)})), 8,
         scene(8, 0, {obj([](ObjectSnap &o) {
                   // With 8 fraction bits, left 1.0 gives 256 and bottom 2.0 gives 512. The width
                   // is (3.5 - 1.0) * 256 = 640 and the height (2.25 - 2.0) * 256 = 64.
                   o.flags = SCENE_OBJECT_HAS_BOX;
                   o.box_x = 256;
                   o.box_y = 512;
                   o.box_width = 640;
                   o.box_height = 64;
               })})},
        // Width 0.5 and height -0.5 round away from zero as single values;
        // converting the edges first would give width 1 - 1 = 0.
        {"box_difference_rounded_whole", framed(object({box(0.5F, -0.5F, 1.0F, 0.0F)})), 0,
         scene(0, 0, {obj([](ObjectSnap &o) {
                   // With 0 fraction bits the values are rounded to whole numbers. Left 0.5
                   // becomes 1, and bottom is 0.0, so box_y stays 0.
                   o.flags = SCENE_OBJECT_HAS_BOX;
                   o.box_x = 1;
                   o.box_y = 0;
                   o.box_width = 1;
                   o.box_height = -1;
               })})},
        {"box_empty_message", framed(object({sub(4, {})})), 8,
         scene(8, 0, {obj([](ObjectSnap &o) { o.flags = SCENE_OBJECT_HAS_BOX; })})},
        // 128 * 256 = 2^15 wraps to -2^15; -128.5 * 256 = -32896 wraps to 32640.
        {"box_wraps_in_s16", framed(object({box(128.0F, -128.5F, 128.0F, -128.5F)})), 8,
         scene(8, 0, {obj([](ObjectSnap &o) {
                   // Only the corner wraps. Opposite edges are equal here, so width and height are
                   // 0 and remain at their defaults.
                   o.flags = SCENE_OBJECT_HAS_BOX;
                   o.box_x = -32768;
                   o.box_y = 32640;
               })})},

        {"confidence_wraps_in_s16", framed(object({f32(2, 200.0F)})), 8,
         scene(8, 0, {obj([](ObjectSnap &o) {
                   // 200 * 256 = 51200 does not fit in 16 signed bits and wraps to -14336. The
                   // 16-bit fields wrap like this, while the 32-bit area further down saturates.
                   o.flags = kConf;
                   o.confidence = 200 * 256 - 65536;
               })})},
        {"confidence_zero_present",
         {0, 0, 0, 11, 0x1a, 0x05, 0x15, 0, 0, 0, 0},
         8,
         scene(8, 0, {obj([](ObjectSnap &o) { o.flags = kConf; })})},
        {"halves_round_away_from_zero",
         framed(cat({object({f32(2, -2.5F), f32(8, 2.5F)}), object({f32(2, -0.3F), f32(8, 0.5F)}),
                     object({f32(2, 0.3F), f32(8, -0.5F)})})),
         0,
         scene(0, 0,
               {obj([](ObjectSnap &o) {
                    // Both -2.5 and 2.5 are exact halves and move away from zero, to -3 and 3.
                    // Rounding to even would give -2 and 2.
                    o.flags = kConf | SCENE_OBJECT_HAS_AREA;
                    o.confidence = -3;
                    o.area = 3;
                }),
                obj([](ObjectSnap &o) {
                    // The confidence -0.3 rounds to 0 and its flag is still set: the flag tells
                    // that the field was present, not that the value is non-zero. The area 0.5
                    // rounds to 1.
                    o.flags = kConf | SCENE_OBJECT_HAS_AREA;
                    o.area = 1;
                }),
                obj([](ObjectSnap &o) {
                    o.flags = kConf | SCENE_OBJECT_HAS_AREA;
                    o.area = -1;
                })})},
        {"area_saturates_nan_gives_zero",
         framed(cat({object({f32(8, 1e10F)}), object({f32(8, -1e10F)}), object({f32(8, nan)}),
                     object({f32(8, 8388608.0F)})})),
         8,
         scene(8, 0,
               {obj([](ObjectSnap &o) {
                    // 1e10 * 256 is far beyond 32 bits. The result is clamped, because converting
                    // an out-of-range float to an integer is undefined in C.
                    o.flags = SCENE_OBJECT_HAS_AREA;
                    o.area = INT32_MAX;
                }),
                obj([](ObjectSnap &o) {
                    o.flags = SCENE_OBJECT_HAS_AREA;
                    o.area = INT32_MIN;
                }),
                obj([](ObjectSnap &o) { o.flags = SCENE_OBJECT_HAS_AREA; }), obj([](ObjectSnap &o) {
                    // 8388608 * 256 is just one above INT32_MAX, so this is the smallest power of
                    // two that has to be clamped. The object before it carries NaN, which gives
                    // area 0 with the flag set.
                    o.flags = SCENE_OBJECT_HAS_AREA;
                    o.area = INT32_MAX; // 2^23 * 2^8 = 2^31
                })})},

        {"label_keeps_object_confidence",
         framed(object({f32(2, 0.25F), sub(3, label({u(1, 5), f32(2, 0.5F)}))})), 8,
         scene(8, 0, {obj([](ObjectSnap &o) {
                   // The object's own 0.25 gives 64. The label's 0.5 would give 128 and is not
                   // used while the object has a confidence.
                   o.flags = kConf | kLabel;
                   o.confidence = 64;
                   o.label_id = 5;
               })})},
        {"label_confidence_fills_missing_one",
         framed(object({sub(3, label({u(1, 5), f32(2, 0.5F)}))})), 8,
         scene(8, 0, {obj([](ObjectSnap &o) {
                   // Here the object has no confidence, so the label's 0.5 * 256 = 128 is taken
                   // and kConf is set with it.
                   o.flags = kConf | kLabel;
                   o.confidence = 128;
                   o.label_id = 5;
               })})},
        {"first_label_without_id_gives_nothing",
         framed(object({sub(3, cat({label({f32(2, 0.5F)}), label({u(1, 9), f32(2, 0.75F)})}))})), 8,
         scene(8, 0, {ObjectSnap{}})},
        {"later_labels_and_names_ignored",
         framed(object({sub(3, cat({label({u(1, 3), sub(3, {'c', 'a', 'r'})}),
                                    label({u(1, 4), f32(2, 1.0F)})}))})),
         8, scene(8, 0, {obj([](ObjectSnap &o) {
                      // The first label decides alone. It has no confidence, and the 1.0 of the
                      // second one is not borrowed, so kConf stays clear.
                      o.flags = kLabel;
                      o.label_id = 3;
                  })})},
        {"labels_without_entries", framed(object({sub(3, {})})), 8, scene(8, 0, {ObjectSnap{}})},

        {"velocity3d_alone_ignored",
         framed(object({sub(10, cat({f32(1, 1.0F), f32(2, 2.0F), f32(3, 3.0F)}))})), 8,
         scene(8, 0, {ObjectSnap{}})},
        {"velocity_with_vz_is_3d",
         framed(object({sub(6, cat({f32(1, 1.0F), f32(2, 2.0F), f32(3, 3.0F)}))})), 8,
         scene(8, 0, {obj([](ObjectSnap &o) {
                   // A velocity message with a z goes to the velocity3d members alone: kV2 stays
                   // clear, and velocity_x and velocity_y are not filled as well.
                   o.flags = kV3;
                   o.velocity3d_x = 256;
                   o.velocity3d_y = 512;
                   o.velocity3d_z = 768;
               })})},
        {"velocity_without_vz_is_2d", framed(object({sub(6, cat({f32(1, 1.0F), f32(2, -2.0F)}))})),
         8, scene(8, 0, {obj([](ObjectSnap &o) {
                      // Without a z the same message fills the 2D members and sets kV2 instead.
                      o.flags = kV2;
                      o.velocity_x = 256;
                      o.velocity_y = -512;
                  })})},
        {"velocity_empty_message", framed(object({sub(6, {})})), 8,
         scene(8, 0, {obj([](ObjectSnap &o) { o.flags = kV2; })})},
        // With both present, velocity's vz is not read; velocity3d's vz is
        // read whatever its case.
        {"both_velocities",
         framed(cat(
             {object({sub(6, cat({f32(1, 1.0F), f32(2, 2.0F), f32(3, 9.0F)})),
                      sub(10, cat({f32(1, 4.0F), f32(2, 5.0F)}))}),
              object({sub(6, cat({f32(1, 1.0F)})), sub(10, cat({f32(1, 4.0F), f32(3, -6.0F)}))})})),
         8,
         scene(8, 0,
               {obj([](ObjectSnap &o) {
                    // The 9.0 in velocity would give 2304 but is dropped, because velocity3d is
                    // present and supplies the 3D values. Its own z is missing, so velocity3d_z
                    // stays 0.
                    o.flags = kV2 | kV3;
                    o.velocity_x = 256;
                    o.velocity_y = 512;
                    o.velocity3d_x = 1024;
                    o.velocity3d_y = 1280;
                }),
                obj([](ObjectSnap &o) {
                    // This time velocity3d has a z: -6.0 * 256 = -1536. The y values missing from
                    // both messages are 0.
                    o.flags = kV2 | kV3;
                    o.velocity_x = 256;
                    o.velocity3d_x = 1024;
                    o.velocity3d_z = -1536;
                })})},

        {"position_z_whatever_its_case",
         framed(cat({object({sub(7, cat({f32(1, 1.0F), f32(2, 2.0F)}))}),
                     object({sub(7, cat({f32(1, 1.0F), f32(2, 2.0F), f32(3, -3.0F)}))})})),
         8,
         scene(8, 0,
               {obj([](ObjectSnap &o) {
                    // A position without z still counts as a position: the flag is set and z is 0.
                    o.flags = SCENE_OBJECT_HAS_POSITION;
                    o.position_x = 256;
                    o.position_y = 512;
                }),
                obj([](ObjectSnap &o) {
                    o.flags = SCENE_OBJECT_HAS_POSITION;
                    o.position_x = 256;
                    o.position_y = 512;
                    o.position_z = -768;
                })})},

        {"polygon_without_points", framed(object({sub(5, {})})), 8,
         scene(8, 0, {obj([](ObjectSnap &o) {
                   // A present but empty polygon is different from no polygon: it sets the flag
                   // and gives the record an array, with a length of 0.
                   o.flags = SCENE_OBJECT_HAS_POLYGON;
                   o.has_polygon_array = true;
               })})},
        {"polygon_points_z_never_read",
         framed(object({sub(5, cat({point({f32(1, 1.0F), f32(2, -1.0F), f32(3, 5.0F)}),
                                    point({f32(1, 0.5F), f32(2, 2.5F)}), point({})}))})),
         8, scene(8, 0, {obj([](ObjectSnap &o) {
                      o.flags = SCENE_OBJECT_HAS_POLYGON;
                      o.has_polygon_array = true;
                      // The z of 5.0 appears nowhere. 0.5 gives 128, 2.5 gives 640, and the empty
                      // third point still takes a place in the array as {0, 0}.
                      o.polygon = {{256, -256}, {128, 640}, {0, 0}};
                      o.polygon_length = 3;
                  })})},

        {"covariance", framed(object({sub(9, packed_floats(1, {1.0F, -2.5F}))})), 4,
         scene(4, 0, {obj([](ObjectSnap &o) {
                   // This case uses 4 fraction bits, so the factor is 16: 1.0 gives 16 and -2.5
                   // gives -40.
                   o.flags = SCENE_OBJECT_HAS_COVARIANCE;
                   o.has_covariance_array = true;
                   o.covariance = {16, -40};
                   o.covariance_length = 2;
               })})},
        {"covariance_without_elements", framed(object({sub(9, {})})), 4,
         scene(4, 0, {obj([](ObjectSnap &o) {
                   // As with the polygon, an empty list sets the flag and gives an array of length
                   // 0.
                   o.flags = SCENE_OBJECT_HAS_COVARIANCE;
                   o.has_covariance_array = true;
               })})},

        {"object_with_every_field",
         framed(object(
             {u(1, 42), f32(2, 0.75F), sub(3, label({u(1, 11), f32(2, 0.125F), sub(3, {'x'})})),
              box(-1.0F, 1.5F, 2.0F, -0.5F), sub(5, cat({point({f32(1, 0.25F), f32(2, 0.5F)})})),
              sub(6, cat({f32(1, -0.5F), f32(2, 0.5F)})),
              sub(7, cat({f32(1, 10.0F), f32(2, -10.0F), f32(3, 0.0F)})), f32(8, 100.0F),
              sub(9, packed_floats(1, {0.5F})),
              sub(10, cat({f32(1, 3.0F), f32(2, 2.0F), f32(3, 1.0F)}))})),
         8, scene(8, 0, {obj([](ObjectSnap &o) {
                      o.flags = kConf | kLabel | SCENE_OBJECT_HAS_BOX | SCENE_OBJECT_HAS_POLYGON |
                                kV2 | kV3 | SCENE_OBJECT_HAS_POSITION | SCENE_OBJECT_HAS_AREA |
                                SCENE_OBJECT_HAS_COVARIANCE;
                      o.id = 42;
                      // 0.75 * 256 = 192 comes from the object itself; the label's 0.125 would
                      // have given 32.
                      o.confidence = 192;
                      o.label_id = 11;
                      // Left is -1.0 and bottom -0.5, so the corner is (-256, -128). The width is
                      // 2.0 + 1.0 = 3.0, or 768, and the height 1.5 + 0.5 = 2.0, or 512.
                      o.box_x = -256;
                      o.box_y = -128;
                      o.box_width = 768;
                      o.box_height = 512;
                      o.has_polygon_array = true;
                      o.polygon = {{64, 128}};
                      o.polygon_length = 1;
                      o.velocity_x = -128;
                      o.velocity_y = 128;
                      o.velocity3d_x = 768;
                      o.velocity3d_y = 512;
                      o.velocity3d_z = 256;
                      o.position_x = 2560;
                      o.position_y = -2560;
                      o.area = 25600;
                      o.has_covariance_array = true;
                      o.covariance = {128};
                      o.covariance_length = 1;
                  })})},

        {"event_split_with_ids",
         {0, 0, 0, 0x0c, 0x22, 0x06, 0x08, 0x01, 0x1a, 0x02, 0x03, 0x04},
         8,
         scene(8, 0, {}, {evt([](EventSnap &e) {
                   // 0x22 0x06 opens an event of six bytes: 08 01 is the action, and 1a 02 03 04
                   // holds the two packed ids 3 and 4. The frame has no object_id, yet kEvId is
                   // set and the value is 0. kEvIds needs ids in the message.
                   e.flags = kEvId | kEvIds;
                   e.action = 1;
                   e.has_ids_array = true;
                   e.object_ids = {3, 4};
                   e.num_object_ids = 2;
               })})},
        {"event_without_ids", framed(event({})), 8,
         scene(8, 0, {}, {evt([](EventSnap &e) { e.flags = kEvId; })})},
        // Any action number passes; ids and object_id are copied as they are.
        {"event_values_unchecked",
         framed(cat({event({i32(1, 7), i32(2, -1), packed_i32(3, {-1, INT32_MAX, INT32_MIN})}),
                     event({i32(1, -3), i32(2, INT32_MAX)})})),
         8,
         scene(8, 0, {},
               {evt([](EventSnap &e) {
                    // Seven is none of the three named actions, and the ids cover -1 and both ends
                    // of the int32 range, so a decoder that checked or clamped them would fail
                    // here.
                    e.flags = kEvId | kEvIds;
                    e.action = 7;
                    e.object_id = -1;
                    e.has_ids_array = true;
                    e.object_ids = {-1, INT32_MAX, INT32_MIN};
                    e.num_object_ids = 3;
                }),
                evt([](EventSnap &e) {
                    e.flags = kEvId;
                    e.action = -3;
                    e.object_id = INT32_MAX;
                })})},

        // Objects and events interleaved on the wire; the stand-in host adds
        // at the head, so the last-to-first adds leave message order.
        {"message_order_kept",
         framed(cat({u(1, 5), object({u(1, 1)}), event({u(1, 0)}), object({u(1, 2)}),
                     event({u(1, 1)}), object({u(1, 3)}), event({u(1, 2)})})),
         8,
         scene(8, 5,
               {obj([](ObjectSnap &o) { o.id = 1; }), obj([](ObjectSnap &o) { o.id = 2; }),
                obj([](ObjectSnap &o) { o.id = 3; })},
               {evt([](EventSnap &e) { e.flags = kEvId; }), evt([](EventSnap &e) {
                    // The first event has action 0, which is the default, so its snapshot names
                    // only the flag. Actions 1 and 2 show the order.
                    e.flags = kEvId;
                    e.action = 1;
                }),
                evt([](EventSnap &e) {
                    e.flags = kEvId;
                    e.action = 2;
                })})},
    };
}

// Runs one test instance per entry of frame_cases(). The tests that use it stand in two places:
// the plain decode here and the bounded decodes further down.
class DecodeFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(DecodeFrame, GivesExpectedScene)
{
    const FrameCase &c = GetParam();
    ScenePtr decoded = decode_exact(c.frame, c.frac_bits);
    // ASSERT stops the test here, because the next line dereferences the scene.
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(snapshot(*decoded), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, DecodeFrame, ::testing::ValuesIn(frame_cases()),
                         [](const ::testing::TestParamInfo<FrameCase> &info) {
                             // Without this function the instances would carry only numbers; the
                             // case name makes a failing frame easy to find and to select with a
                             // filter.
                             return info.param.name;
                         });

TEST(DecodeRefused, NullBuffer)
{
    EXPECT_EQ(scene_deserialize_protobuf(nullptr, 8), nullptr);
}

// Totals below 4 or above 2^31 + 3 are refused from the prefix alone: the
// buffer holds only those four bytes.
TEST(DecodeRefused, TotalsOutsideFourToTwoPow31Plus3)
{
    // The largest accepted total, 0x80000003, is left out. This decoder is not told the buffer's
    // size and would read on past the four bytes. The bounded decoder gets that total in
    // RefusedFromThePrefix.
    for (uint32_t total : {0U, 1U, 2U, 3U, 0x80000004U, 0x80000005U, 0xC0000000U, 0xFFFFFFFFU}) {
        SCOPED_TRACE(total);
        EXPECT_EQ(decode_exact(scene_test::be32(total), 8), nullptr);
    }
}

// A frame that both decoders must refuse, with the text that SCOPED_TRACE prints when one does
// not.
struct NamedFrame {
    const char *name;
    Bytes frame;
};

// Frames whose prefix is valid and whose body is not a Scene.Scene.
std::vector<NamedFrame> unparsable_frames()
{
    // In the first frame 0x80 has its continuation bit set, but no byte follows. In the second, 1a
    // 05 announces five bytes with none left. 0x18 is field 3 with the varint wire type, where the
    // message has a length-delimited object.
    return {
        {"truncated varint", {0, 0, 0, 6, 0x08, 0x80}},
        {"length past the end", {0, 0, 0, 6, 0x1a, 0x05}},
        {"field number 0", {0, 0, 0, 6, 0x00, 0x00}},
        {"objects as a varint", {0, 0, 0, 6, 0x18, 0x01}},
        {"float cut short", framed(Bytes{0x1a, 0x05, 0x15, 0, 0})},
        {"malformed object inside", framed(object({Bytes{0x08}}))},
        // The prefix cuts the object off: only 08 2a 1a is read.
        {"prefix cuts a field", {0, 0, 0, 7, 0x08, 0x2a, 0x1a, 0x02, 0x08, 0x07}},
    };
}

TEST(DecodeRefused, BodyThatDoesNotParse)
{
    for (const NamedFrame &c : unparsable_frames()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_exact(c.frame, 8), nullptr);
    }
}

// ---- The bounded decoder: the same scenes, from a buffer of known length.

struct Bounded {
    // Owns the decoded scene; null when the frame was refused.
    ScenePtr scene;
    // Filled in on refusal as well, so a test can compare it whether or not there is a scene.
    scene_decode_report_t report;
};

// Decodes the first `available` bytes of `bytes`, copied into a heap buffer
// of exactly that size (also for 0 bytes), so that AddressSanitizer reports
// any read beyond them. Every report member is preset to a value no decode
// gives, so one it leaves unwritten shows.
Bounded decode_bounded(const Bytes &bytes, size_t available, uint32_t max_frame,
                       uint32_t frac_bits = 8)
{
    // An array of size 0 still has a non-null address, so 0 available bytes test a short buffer
    // and not the null-argument path.
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[available]);
    // The caller keeps `available` within bytes.size(); copy_n does not check it.
    std::copy_n(bytes.begin(), available, exact.get());
    Bounded out{};
    std::memset(&out.report, 0xA5, sizeof out.report);
    // reset() takes ownership of the result, so a scene is freed even when a later check fails.
    out.scene.reset(scene_deserialize_protobuf_bounded(exact.get(), available, max_frame, frac_bits,
                                                       &out.report));
    return out;
}

// The report expected when the whole message was stored: stored and received counts are equal and
// arrays_dropped stays 0.
scene_decode_report_t complete_report(const Bytes &frame, const SceneSnap &scene)
{
    scene_decode_report_t r{};
    r.status = SCENE_STATUS_OK;
    // The length comes from the prefix, not from the buffer. For prefix_shorter_than_buffer it is
    // 6, although 10 bytes are there.
    r.frame_length = scene_test::read_be32(frame.data());
    r.objects_in_message = r.objects_stored = static_cast<uint32_t>(scene.objects.size());
    r.events_in_message = r.events_stored = static_cast<uint32_t>(scene.events.size());
    return r;
}

// The report expected when no scene is returned. All counts are 0, and frame_length is the
// announced total, or 0 when the prefix was not read.
scene_decode_report_t refusal(scene_status_t status, uint32_t frame_length)
{
    scene_decode_report_t r{};
    r.status = status;
    r.frame_length = frame_length;
    return r;
}

} // namespace

// Defined outside the unnamed namespace because the report is a global type: GoogleTest finds this
// operator and PrintTo through the namespace of their argument. Comparing members, not raw memory,
// keeps padding bytes out of the result.
bool operator==(const scene_decode_report_t &a, const scene_decode_report_t &b)
{
    return a.status == b.status && a.frame_length == b.frame_length &&
           a.objects_in_message == b.objects_in_message && a.objects_stored == b.objects_stored &&
           a.events_in_message == b.events_in_message && a.events_stored == b.events_stored &&
           a.arrays_dropped == b.arrays_dropped;
}

// Shows counts as stored/received together with the status text, so that a mismatch can be read
// without looking up the number.
void PrintTo(const scene_decode_report_t &r, std::ostream *os)
{
    *os << "{status " << r.status << " (" << scene_status_describe(r.status) << "), frame_length "
        << r.frame_length << ", objects " << r.objects_stored << "/" << r.objects_in_message
        << ", events " << r.events_stored << "/" << r.events_in_message << ", arrays_dropped "
        << r.arrays_dropped << "}";
}

namespace {

// Every frame of the table, given exactly its bytes and then with every
// shorter length: below 4 bytes the prefix is not read, below the total the
// frame is refused as truncated after reading only the prefix, from the
// total on the scene is scene_deserialize_protobuf's.
TEST_P(DecodeFrame, BoundedAtEveryAvailableSize)
{
    const FrameCase &c = GetParam();
    const uint32_t total = scene_test::read_be32(c.frame.data());
    // The loop runs to the size of the buffer, not to the total, so a frame with bytes behind it
    // is also decoded at lengths above its total. A 6-byte total in 10 bytes must succeed at 6, 7,
    // 8, 9 and 10.
    for (size_t available = 0; available <= c.frame.size(); ++available) {
        SCOPED_TRACE(available);
        const Bounded got = decode_bounded(c.frame, available, 0, c.frac_bits);
        if (available < 4) {
            EXPECT_EQ(got.scene, nullptr);
            // With fewer than four bytes the total is unknown, so the report gives 0 as the
            // length.
            EXPECT_EQ(got.report, refusal(SCENE_STATUS_TRUNCATED, 0));
        } else if (available < total) {
            EXPECT_EQ(got.scene, nullptr);
            // Once the prefix is complete, the report gives the full total, which tells a reader
            // how many bytes to wait for.
            EXPECT_EQ(got.report, refusal(SCENE_STATUS_TRUNCATED, total));
        } else {
            ASSERT_NE(got.scene, nullptr);
            EXPECT_EQ(snapshot(*got.scene), c.expected);
            EXPECT_EQ(got.report, complete_report(c.frame, c.expected));
        }
    }
}

// The report is optional: a null pointer has to give the same scene.
TEST_P(DecodeFrame, BoundedWithoutReport)
{
    const FrameCase &c = GetParam();
    std::vector<uint8_t> exact(c.frame);
    ScenePtr decoded(
        scene_deserialize_protobuf_bounded(exact.data(), exact.size(), 0, c.frac_bits, nullptr));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(snapshot(*decoded), c.expected);
}

// The cap is checked before the bytes available: a reader learns that a
// frame is too large from its prefix alone, without waiting for the rest.
TEST(DecodeBounded, CapBelowAtAndAboveTheTotal)
{
    // The prefix takes 4 bytes, the time 2 and the object 4: its tag, its length and the two bytes
    // of its id.
    const Bytes f = framed(cat({u(1, 42), object({u(1, 7)})})); // total 10
    ASSERT_EQ(f.size(), 10U);
    // Only 0 means no cap: 1 and 3 count as real caps although no valid frame is that short. The
    // cap is inclusive, so 10 accepts the total of 10 and 9 does not. With four bytes there, a cap
    // of 9 gives BEYOND_CAP, while 11 gets past the cap and gives TRUNCATED.
    const struct {
        uint32_t max_frame;
        size_t available;
        scene_status_t status;
    } cases[] = {
        {1, 10, SCENE_STATUS_BEYOND_CAP}, {3, 10, SCENE_STATUS_BEYOND_CAP},
        {4, 10, SCENE_STATUS_BEYOND_CAP}, {9, 10, SCENE_STATUS_BEYOND_CAP},
        {9, 4, SCENE_STATUS_BEYOND_CAP},  {10, 10, SCENE_STATUS_OK},
        {10, 9, SCENE_STATUS_TRUNCATED},  {11, 10, SCENE_STATUS_OK},
        {11, 4, SCENE_STATUS_TRUNCATED},  {UINT32_MAX, 10, SCENE_STATUS_OK},
        {0, 10, SCENE_STATUS_OK},         {0, 5, SCENE_STATUS_TRUNCATED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.max_frame) + " " + std::to_string(c.available));
        const Bounded got = decode_bounded(f, c.available, c.max_frame);
        if (c.status == SCENE_STATUS_OK) {
            ASSERT_NE(got.scene, nullptr);
            EXPECT_EQ(got.scene->time, 42U);
            EXPECT_EQ(got.report,
                      complete_report(f, scene(8, 42, {obj([](ObjectSnap &o) { o.id = 7; })})));
        } else {
            EXPECT_EQ(got.scene, nullptr);
            // Both kinds of refusal report the total of 10, as it was read from the prefix before
            // either check failed.
            EXPECT_EQ(got.report, refusal(c.status, 10));
        }
    }
}

// Refused prefixes, whatever the cap and however many bytes follow; the
// largest accepted total is refused as truncated from its prefix alone.
TEST(DecodeBounded, RefusedFromThePrefix)
{
    // The rows also fix the order of the checks. Total 3 with cap 2 breaks both rules and has to
    // be reported as an invalid prefix. 0x80000003 is 2^31 + 3, the largest valid total, so it
    // reaches the cap check, or without a cap the size check.
    const struct {
        uint32_t total;
        uint32_t max_frame;
        scene_status_t status;
    } cases[] = {
        {0, 0, SCENE_STATUS_INVALID_PREFIX},
        {3, 0, SCENE_STATUS_INVALID_PREFIX},
        {3, 2, SCENE_STATUS_INVALID_PREFIX},
        {0x80000004U, 0, SCENE_STATUS_INVALID_PREFIX},
        {0x80000004U, UINT32_MAX, SCENE_STATUS_INVALID_PREFIX},
        {0xFFFFFFFFU, 0, SCENE_STATUS_INVALID_PREFIX},
        {0x80000003U, 0, SCENE_STATUS_TRUNCATED},
        {0x80000003U, 0x80000002U, SCENE_STATUS_BEYOND_CAP},
        {0x7FFFFFFFU, 1U << 20, SCENE_STATUS_BEYOND_CAP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.total);
        // Each total is tried as a bare prefix and then with 60 bytes behind it. The outcome must
        // be the same, because even 64 bytes are far below the large totals and the small ones are
        // refused before the body matters.
        for (const Bytes &bytes :
             {scene_test::be32(c.total), cat({scene_test::be32(c.total), Bytes(60, 0x08)})}) {
            const Bounded got = decode_bounded(bytes, bytes.size(), c.max_frame);
            EXPECT_EQ(got.scene, nullptr);
            EXPECT_EQ(got.report, refusal(c.status, c.total));
        }
    }
}

TEST(DecodeBounded, NullBuffer)
{
    scene_decode_report_t report;
    std::memset(&report, 0xA5, sizeof report);
    EXPECT_EQ(scene_deserialize_protobuf_bounded(nullptr, 100, 0, 8, &report), nullptr);
    // The report is written even though there is no buffer; the 100 bytes claimed are not looked
    // at. The call after this one passes null for both pointers.
    EXPECT_EQ(report, refusal(SCENE_STATUS_NULL_ARGUMENT, 0));
    EXPECT_EQ(scene_deserialize_protobuf_bounded(nullptr, 100, 0, 8, nullptr), nullptr);
}

TEST(DecodeBounded, BodyThatDoesNotParse)
{
    for (const NamedFrame &c : unparsable_frames()) {
        SCOPED_TRACE(c.name);
        const uint32_t total = scene_test::read_be32(c.frame.data());
        const Bounded got = decode_bounded(c.frame, c.frame.size(), 0);
        EXPECT_EQ(got.scene, nullptr);
        // The prefix was good, so its total is still reported. The counts are 0, because the
        // message was never parsed into records.
        EXPECT_EQ(got.report, refusal(SCENE_STATUS_INVALID_BODY, total));
    }
}

// A body of many entries (objects without fields, two bytes each, every
// other one with an id): the scene is the same as the unbounded decoder's.
TEST(DecodeBounded, ManyEmptyObjects)
{
    constexpr size_t kCount = 20000;
    Bytes body;
    for (size_t i = 0; i < kCount; ++i) {
        // Even entries are the two bytes 1a 00. The odd ones carry their index as id, so a record
        // lost or out of place changes the snapshot.
        const Bytes one = i % 2 == 0 ? object({}) : object({u(1, i)});
        body.insert(body.end(), one.begin(), one.end());
    }
    const Bytes f = framed(body);
    const Bounded got = decode_bounded(f, f.size(), 0);
    // The plain decoder gives the reference here, so the test shows that the two agree; the frame
    // table above checks the values themselves.
    ScenePtr reference = decode_exact(f, 8);
    ASSERT_NE(got.scene, nullptr);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(snapshot(*got.scene), snapshot(*reference));
    EXPECT_EQ(got.report.status, SCENE_STATUS_OK);
    EXPECT_EQ(got.report.objects_in_message, kCount);
    // Stored equals received, so no object was dropped on the way to the host.
    EXPECT_EQ(got.report.objects_stored, kCount);
}

// ---- A host whose new records already hold the host's own flag bits and
// values: the decoder only ORs its flags in and writes only what its steps
// name, so everything else keeps what the host gave it. This executable's
// definitions come before the stand-in host's in the lookup order.

bool g_prefill = false;
// Bits 0, 8 and 40. The last one is lost if flags ever pass through a 32-bit value. None of the
// three is an object or event flag used in this file, but bit 0 is SCENE_HAS_TIME in a scene.
constexpr uint64_t kHostBits = UINT64_C(0x1) | UINT64_C(0x100) | (UINT64_C(1) << 40);
// The fill values are non-zero, so a member the decoder left alone can be told from one it set to
// 0.
constexpr int16_t kS16 = 0x1111;
constexpr int32_t kS32 = 0x22222222;

// Puts into an expected snapshot what scene_add_object below puts into a new record. The two have
// to change together. The id is left out, as it comes from the call's argument.
void prefill(ObjectSnap &o)
{
    o.flags = kHostBits;
    o.confidence = o.box_x = o.box_y = o.box_width = o.box_height = kS16;
    o.polygon_length = 77;
    o.velocity_x = o.velocity_y = o.velocity3d_x = o.velocity3d_y = o.velocity3d_z = kS32;
    o.position_x = o.position_y = o.position_z = o.area = kS32;
    o.label_id = 0x33333333;
    o.covariance_length = 88;
}

// The same for events, matched by scene_add_event below; the action comes from the argument.
void prefill(EventSnap &e)
{
    e.flags = kHostBits;
    e.object_id = kS32;
    e.num_object_ids = 99;
}

} // namespace

// Has C linkage and stands outside the unnamed namespace, as the codec finds it by its symbol
// name. While g_prefill is false the host's scene passes through unchanged, so the other tests in
// this executable see the plain host.
extern "C" scene_t *scene_create(uint32_t frac_bits)
{
    using Fn = scene_t *(*)(uint32_t);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "scene_create"));
    scene_t *scene = real(frac_bits);
    if (scene != nullptr && g_prefill) {
        // SCENE_HAS_TIME is the same bit as the lowest of kHostBits. It is masked out so that the
        // decoder has to set it itself.
        scene->flags = kHostBits & ~SCENE_HAS_TIME;
        // These three must not survive: the message in the test has no time, so 0 is expected
        // here, and the reserved members are to be cleared.
        scene->time = 0x4444;
        scene->host_reserved64 = 0x5555;
        scene->host_reserved32 = 0x6666;
    }
    return scene;
}

extern "C" scene_object_t *scene_add_object(scene_t *scene, uint32_t id)
{
    using Fn = scene_object_t *(*)(scene_t *, uint32_t);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "scene_add_object"));
    scene_object_t *o = real(scene, id);
    if (o != nullptr && g_prefill) {
        ObjectSnap s;
        // Using the snapshot's own prefill keeps part of the record and the expected values in
        // step. The fields set from kS16 and kS32 are repeated here by hand.
        prefill(s);
        o->flags = s.flags;
        o->confidence = o->box_x = o->box_y = o->box_width = o->box_height = kS16;
        o->polygon_length = s.polygon_length;
        o->velocity_x = o->velocity_y = o->velocity3d_x = o->velocity3d_y = o->velocity3d_z = kS32;
        o->position_x = o->position_y = o->position_z = o->area = kS32;
        o->label_id = s.label_id;
        // Only the two lengths are filled, 77 and 88; the array pointers stay as the host made
        // them. A length on its own therefore does not show that an array exists.
        o->covariance_length = s.covariance_length;
    }
    return o;
}

// Counterpart of the two functions above. A null from the host is passed on and not written to.
extern "C" scene_event_t *scene_add_event(scene_t *scene, int32_t action)
{
    using Fn = scene_event_t *(*)(scene_t *, int32_t);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "scene_add_event"));
    scene_event_t *e = real(scene, action);
    if (e != nullptr && g_prefill) {
        e->flags = kHostBits;
        e->object_id = kS32;
        e->num_object_ids = 99;
    }
    return e;
}

namespace {

class PrefilledHost : public ::testing::Test {
  protected:
    void SetUp() override { g_prefill = true; }
    // The switch is a global, so a prefill left on would reach every test that runs after this
    // one.
    void TearDown() override { g_prefill = false; }
};

TEST_F(PrefilledHost, OnlyNamedFieldsWrittenFlagsOred)
{
    // Four objects and two events, each with a different set of parts, so that a part's members
    // can be seen both written and left alone.
    const Bytes f = framed(cat({
        object({u(1, 3)}),
        object({u(1, 4), sub(6, cat({f32(1, 1.0F), f32(3, 2.0F)})), sub(5, {}), f32(2, 0.5F)}),
        object(
            {sub(6, cat({f32(1, -1.0F)})), box(0.0F, 1.0F, 1.0F, 0.0F), sub(3, label({u(1, 6)}))}),
        // Neither z has its case set; both are still written.
        object({sub(7, cat({f32(1, 1.0F)})), sub(6, {}), sub(10, cat({f32(2, 1.0F)}))}),
        event({u(1, 2)}),
        event({i32(2, -4), packed_i32(3, {8})}),
    }));
    ScenePtr decoded = decode_exact(f, 8);
    ASSERT_NE(decoded, nullptr);

    // The scene: SCENE_HAS_TIME added, time copied although the message has
    // none, the two host fields after it cleared. Objects: confidence and
    // area are stored always; the rest only with their part.
    SceneSnap expected = scene(8, 0,
                               {obj([](ObjectSnap &o) {
                                    // prefill assigns the flags, so it has to come first in each
                                    // of these; a flag added before it would be lost. This object
                                    // has only an id: confidence and area become 0 without their
                                    // flags being set, and the rest keeps the host's values.
                                    prefill(o);
                                    o.id = 3;
                                    o.confidence = 0;
                                    o.area = 0;
                                }),
                                obj([](ObjectSnap &o) {
                                    // The velocity has x and z but no y: velocity3d_y is written
                                    // as 0, while velocity_x and velocity_y keep the host's
                                    // values. The empty polygon replaces the length 77 with 0, and
                                    // covariance_length stays at 88.
                                    prefill(o);
                                    o.flags |= kV3 | SCENE_OBJECT_HAS_POLYGON | kConf;
                                    o.id = 4;
                                    o.confidence = 128;
                                    o.area = 0;
                                    o.velocity3d_x = 256;
                                    o.velocity3d_y = 0;
                                    o.velocity3d_z = 512;
                                    o.has_polygon_array = true;
                                    o.polygon_length = 0;
                                }),
                                obj([](ObjectSnap &o) {
                                    // The message has no id, so it is 0. Here the velocity has no
                                    // z and the 3D members keep their fill. The box runs from
                                    // bottom 0 to top 1 and is 1 wide, which gives 256 both ways.
                                    prefill(o);
                                    o.flags |= kV2 | SCENE_OBJECT_HAS_BOX | kLabel;
                                    o.confidence = 0;
                                    o.area = 0;
                                    o.velocity_x = -256;
                                    o.velocity_y = 0;
                                    o.box_x = 0;
                                    o.box_y = 0;
                                    o.box_width = 256;
                                    o.box_height = 256;
                                    o.label_id = 6;
                                }),
                                obj([](ObjectSnap &o) {
                                    // Missing parts of a present message are written as 0:
                                    // position_y and position_z, the whole 2D velocity, and
                                    // velocity3d_x and velocity3d_z.
                                    prefill(o);
                                    o.flags |= SCENE_OBJECT_HAS_POSITION | kV2 | kV3;
                                    o.confidence = 0;
                                    o.area = 0;
                                    o.position_x = 256;
                                    o.position_y = 0;
                                    o.position_z = 0;
                                    o.velocity_x = 0;
                                    o.velocity_y = 0;
                                    o.velocity3d_x = 0;
                                    o.velocity3d_y = 256;
                                    o.velocity3d_z = 0;
                                })},
                               {evt([](EventSnap &e) {
                                    // Without ids num_object_ids is still set to 0. This differs
                                    // from polygon_length, which keeps the host's 77 when the
                                    // object has no polygon.
                                    prefill(e);
                                    e.flags |= kEvId;
                                    e.action = 2;
                                    e.object_id = 0;
                                    e.num_object_ids = 0;
                                }),
                                evt([](EventSnap &e) {
                                    // The message has no action, so the host is called with 0, the
                                    // snapshot's default. One packed id gives an array of length
                                    // 1.
                                    prefill(e);
                                    e.flags |= kEvId | kEvIds;
                                    e.object_id = -4;
                                    e.has_ids_array = true;
                                    e.object_ids = {8};
                                    e.num_object_ids = 1;
                                })});
    // scene() has already set SCENE_HAS_TIME; the host's other bits, including bit 40, have to be
    // there as well.
    expected.flags |= kHostBits;
    EXPECT_EQ(snapshot(*decoded), expected);
}

} // namespace
