// The bounded decoder's parser against protobuf-c's unpacking: hand-made
// bodies for every corner of the wire that the two must read alike, each
// decoded by scene_deserialize_protobuf (the reference) and by
// scene_deserialize_protobuf_bounded, which must give the same verdict, the
// same scene field for field and the same host calls in the same order,
// also when the host refuses a record. Built a second time with the
// allocation interposer (test_parser_alloc), where every allocation after
// scene_create fails in turn for both decoders alike.
#include "big_views.hpp"
#include "bytes.hpp"
#include "host_plan.hpp"
#include "proto_writer.hpp"
#include "scene_owners.hpp"
#include "scene_snapshot.hpp"
#include "wire_read.hpp"
#ifdef SCENE_TEST_ALLOC_HOOK
#include "alloc_hook.hpp"
#endif

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using scene_support::ScenePtr;
using scene_test::arrays_of;
using scene_test::Bytes;
using scene_test::framed;
using scene_test::SceneSnap;
using scene_test::snapshot;

// The host (support/host_plan.hpp) keeps every call and refuses the ones a
// plan names.
namespace host_plan = scene_support::host_plan;
using host_plan::Call;

// ---- Hand-made bodies (support/proto_writer.hpp, independent of the library).

using namespace scene_test::proto_writer;

// Concatenates bare varints with no key or length, the payload shape of a packed run. The cast
// sign-extends, so a negative value such as -7 becomes a 64-bit number with its top bit set and
// takes ten bytes.
Bytes varints(std::initializer_list<int64_t> values)
{
    Bytes out;
    for (int64_t v : values) {
        const Bytes b = varint(static_cast<uint64_t>(v));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Each of these builders returns one complete field, key and length included, so results nest
// directly in a parent's list and repeat freely. The fields are joined in the order given;
// duplicates are kept, which the "last copy wins" bodies rely on.
Bytes object(std::initializer_list<Bytes> fields)
{
    return sub(3, cat(fields));
}
// Field 4 of the scene. A box is field 4 too, but of an object, so only the place where the bytes
// are nested tells the two apart.
Bytes event(std::initializer_list<Bytes> fields)
{
    return sub(4, cat(fields));
}
// Only has this meaning inside object(); the same bytes at the top level would be read as an
// event.
Bytes box(std::initializer_list<Bytes> fields)
{
    return sub(4, cat(fields));
}
Bytes polygon(std::initializer_list<Bytes> points)
{
    return sub(5, cat(points));
}
// Writes x and then y, once each and without a z. Bodies that need another order, a repeated
// coordinate or a third one spell out sub(1, ...) by hand.
Bytes point(float x, float y)
{
    return sub(1, cat({f32(1, x), f32(2, y)}));
}
// The wrapper message around the label entries. An object may carry several wrappers, and each may
// hold several labels, so "last labels" and "first label" are separate cases.
Bytes labels(std::initializer_list<Bytes> entries)
{
    return sub(3, cat(entries));
}
Bytes label(std::initializer_list<Bytes> fields)
{
    return sub(1, cat(fields));
}
// Leaves the encoding of the elements to the caller: sub(1, floats(...)) is a packed run, f32(1,
// ...) a single unpacked element, and both may be mixed in one list.
Bytes covariance(std::initializer_list<Bytes> fields)
{
    return sub(9, cat(fields));
}
// Adds no key and no length, so bytes that the other builders would never emit can be spliced in
// at any depth.
Bytes raw(std::initializer_list<uint8_t> bytes)
{
    return Bytes(bytes);
}

// An object with each of the fields 1 to 10 present once. Field 6 carries two floats and field 10
// three, so both velocity forms occur together.
const Bytes kFullObject = object({
    u(1, 42),
    f32(2, 0.75F),
    labels({label({u(1, 9), f32(2, 0.5F), sub(3, raw({'c', 'a', 'r'}))})}),
    box({f32(1, 1.0F), f32(2, 2.25F), f32(3, 3.5F), f32(4, 2.0F)}),
    polygon({point(1.5F, -2.0F), point(100.0F, 0.25F)}),
    sub(6, cat({f32(1, 1.0F), f32(2, -1.0F)})),
    sub(7, cat({f32(1, 4.0F), f32(2, 5.0F), f32(3, 6.0F)})),
    f32(8, 12.5F),
    covariance({sub(1, floats({1.0F, -2.5F}))}),
    sub(10, cat({f32(1, 7.0F), f32(2, 8.0F), f32(3, 9.0F)})),
});

// ---- The two decoders on one body.

struct Outcome {
    // False when the decoder gave back a null scene; `scene` then keeps its default value, so two
    // failed runs compare equal on it.
    bool returned = false;
    SceneSnap scene;
    // The host's calls in order, with the refused ones included and marked, so that positions in
    // this list can be matched to entries of the message.
    std::vector<Call> calls;
    // Written by the bounded decoder only. After a reference run it still holds the fill pattern
    // from run() and means nothing.
    scene_decode_report_t report{};
};

// Runs one decoder under one host plan and collects everything that can be compared. The plan is
// taken by value because keep_calls is set on it here, and the scene is released on return, so the
// outcome must hold a snapshot and not the scene itself.
template <typename Decode> Outcome run(const Bytes &body, host_plan::Plan plan, Decode decode)
{
    // A heap copy of exactly the frame: a read past it is reported.
    const Bytes frame = framed(body);
    std::vector<uint8_t> exact(frame);
    Outcome out;
    // A recognisable non-zero fill: a count the decoder forgets to write reads as 0xA5A5A5A5 and
    // fails the comparison, where a zeroed report could pass by luck.
    std::memset(&out.report, 0xA5, sizeof out.report);
    plan.keep_calls = true;
    // The plan has to be in force before decode() runs, since scene_create is the first call it
    // may refuse.
    host_plan::start(plan);
    const ScenePtr scene(decode(exact, out.report));
    // The calls are taken before the snapshot is built, so the list covers the decode alone.
    out.calls = host_plan::finish().calls;
    out.returned = scene != nullptr;
    if (scene != nullptr) {
        out.scene = snapshot(*scene);
    }
    return out;
}

// The reference gets only a pointer, so it has to find the frame's length in the frame itself. Its
// report parameter is ignored.
Outcome reference(const Bytes &body, const host_plan::Plan &plan = {})
{
    return run(body, plan, [](std::vector<uint8_t> &f, scene_decode_report_t &) {
        return scene_deserialize_protobuf(f.data(), 8);
    });
}

// Unlike the reference, this decoder is told the buffer's size and fills in a report. The argument
// 8 must stay the same in both wrappers, or the scenes would not be comparable.
Outcome bounded(const Bytes &body, const host_plan::Plan &plan = {})
{
    return run(body, plan, [](std::vector<uint8_t> &f, scene_decode_report_t &report) {
        return scene_deserialize_protobuf_bounded(f.data(), f.size(), 0, 8, &report);
    });
}

// The bounded decoder gives what the reference gives, and its report
// accounts for it against `complete`, the scene of the same body when
// nothing fails: every entry, every record stored, and every array the
// stored records lack.
void expect_same(const Outcome &ref, const Outcome &got, const SceneSnap &complete)
{
    EXPECT_EQ(got.returned, ref.returned);
    EXPECT_EQ(got.scene, ref.scene);
    EXPECT_EQ(got.calls, ref.calls);
    // Without a scene the report is not checked here; callers that expect a failure check its
    // status and counts themselves.
    if (!got.returned) {
        return;
    }
    // The message's totals come from `complete` and not from `got`, whose scene lacks the records
    // the host refused.
    const auto objects = static_cast<uint32_t>(complete.objects.size());
    const auto events = static_cast<uint32_t>(complete.events.size());
    const scene_decode_report_t &r = got.report;
    EXPECT_EQ(r.objects_in_message, objects);
    EXPECT_EQ(r.events_in_message, events);
    EXPECT_EQ(r.objects_stored, got.scene.objects.size());
    EXPECT_EQ(r.events_stored, got.scene.events.size());
    // The host sees the last entry first: object call i is entry n - 1 - i.
    uint32_t expected_arrays = 0;
    // Objects and events are counted apart, because each kind has its own reversed numbering.
    size_t object_call = 0;
    size_t event_call = 0;
    for (const Call &c : got.calls) {
        if (c.kind == 'o' && !c.refused) {
            // Only accepted records count: the arrays of a refused record are not reported as
            // dropped. With three objects and the second call refused, the calls stand for entries
            // 2, 1 and 0, and the arrays of entries 2 and 0 are added.
            expected_arrays += arrays_of(complete.objects[objects - 1 - object_call]);
        } else if (c.kind == 'e' && !c.refused) {
            expected_arrays += arrays_of(complete.events[events - 1 - event_call]);
        }
        // Advances on refused calls as well, and only after the lookup above. Skipping refused
        // calls would shift every later call to the wrong entry.
        object_call += c.kind == 'o' ? 1 : 0;
        event_call += c.kind == 'e' ? 1 : 0;
    }
    // If the accepted records should have four arrays and the scene holds three, the report must
    // say one was dropped.
    EXPECT_EQ(r.arrays_dropped, expected_arrays - arrays_of(got.scene));
    // The status is checked in both directions: OK with something missing fails, and so does an
    // error status with everything stored.
    const bool complete_scene =
        r.objects_stored == objects && r.events_stored == events && r.arrays_dropped == 0;
    EXPECT_EQ(r.status == SCENE_STATUS_OK, complete_scene) << scene_status_describe(r.status);
}

// One body with the verdict expected from the reference. The entries are brace-initialised, so the
// order of the members matters.
struct Trap {
    // Shown on failure and also turned into the test's name, so it must stay unique once
    // everything but letters and digits has become an underscore.
    const char *name;
    Bytes body;
    bool accepted; // what protobuf-c 1.4.1 says of the body
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const Trap &t, std::ostream *os)
{
    *os << t.name;
}

// Builds the table for ParserTrap. An accepted body costs far more than a rejected one: it is
// decoded again by both decoders for a refused scene_create, for each of its records refused and,
// with the allocation hook, for each failing allocation.
std::vector<Trap> traps()
{
    // Nine continuation bytes and a final zero: ten bytes, the longest form a 64-bit varint can
    // take, for the value 0.
    const Bytes overlong_zero = raw({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00});
    // One continuation byte more than the longest legal form. The value would still be 0, so only
    // the length can make a decoder reject it.
    const Bytes eleven_bytes_varint =
        raw({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00});
    // Hand-written keys are field number times 8 plus wire type: 0x1a is field 3 with type 2, 0x5b
    // is field 11 with type 3. The overlong forms pad with continuation bytes, so 0x82 0x80 0x80
    // 0x80 0x00 is still the length 2. Bad bytes are also placed in copies that a later one would
    // replace, because a decoder that looks only at the winning copy would wrongly accept them.
    return {
        // What passes.
        {"every field once",
         cat({u(1, 77), u(2, 5), kFullObject,
              event({u(1, 1), i32(2, -3), sub(3, varints({3, 4}))})}),
         true},
        {"last box wins whole, no merge",
         object(
             {box({f32(1, 1.0F), f32(2, 2.0F), f32(3, 3.0F), f32(4, 4.0F)}), box({f32(1, 5.0F)})}),
         true},
        {"last polygon wins whole",
         object({polygon({point(1, 2), point(3, 4)}), polygon({point(5, 6)})}), true},
        {"last labels win, first label of them",
         object({labels({label({u(1, 1)})}),
                 labels({label({u(1, 2), f32(2, 0.5F)}), label({u(1, 3)})})}),
         true},
        {"first label without id gives nothing",
         object({labels({label({f32(2, 0.5F)}), label({u(1, 3)})})}), true},
        {"last covariance wins",
         object({covariance({sub(1, floats({1, 2}))}), covariance({f32(1, 3)})}), true},
        {"last velocity and velocity3d win",
         object({sub(6, f32(3, 1.0F)), sub(10, f32(1, 2.0F)), sub(6, f32(1, 4.0F))}), true},
        {"velocity3d alone is ignored", object({sub(10, f32(1, 2.0F))}), true},
        {"velocity with vz goes to velocity3d", object({sub(6, cat({f32(1, 1), f32(3, 0)}))}),
         true},
        {"position without z, then z twice",
         cat({object({sub(7, f32(1, 1.0F))}), object({sub(7, cat({f32(3, 1), f32(3, 2)}))})}),
         true},
        {"scalars: last copy wins",
         object({u(1, 1), u(1, 2), f32(2, 0.5F), f32(2, 0.25F), f32(8, 1), f32(8, 2)}), true},
        {"points: last x wins, z ignored",
         object({polygon({sub(1, cat({f32(1, 1), f32(1, 2), f32(3, 9), f32(2, 3)}))})}), true},
        {"packed and unpacked covariance mixed",
         object({covariance(
             {sub(1, floats({1, 2})), f32(1, 3), sub(1, {}), sub(1, floats({4})), f32(1, -5)})}),
         true},
        {"packed and unpacked ids mixed",
         event({sub(3, varints({1, 2})), i32(3, 3), sub(3, {}), i32(3, -1),
                sub(3, varints({-7, 1LL << 40}))}),
         true},
        {"objects, events and time interleave",
         cat({u(1, 5), object({u(1, 1)}), event({u(1, 1)}), u(1, 7), object({u(1, 2)}), u(2, 3),
              event({u(1, 2)}), object({u(1, 3)})}),
         true},
        {"multi-byte field 0 is an unknown field",
         cat({raw({0x80, 0x00, 0x00}), object({raw({0x80, 0x00, 0x07}), u(1, 4)})}), true},
        {"unknown fields of every wire type, everywhere",
         cat({u(20, 1), raw({0x59, 1, 2, 3, 4, 5, 6, 7, 8}), sub(21, raw({0xff, 0xff})), f32(22, 1),
              object({u(11, 1), sub(12, raw({0x07})), box({u(9, 1), f32(1, 2)}),
                      polygon({sub(1, cat({f32(1, 1), u(9, 9)})), u(2, 1)}),
                      labels({label({u(1, 4), f32(9, 1)}), u(5, 5)}),
                      covariance({u(2, 1), sub(1, floats({1}))})}),
              event({u(9, 1), sub(10, raw({0x00}))})}),
         true},
        {"tags of five bytes: known and unknown",
         cat({raw({0x9a, 0x80, 0x80, 0x80, 0x00, 0x02, 0x08, 0x07}),
              raw({0x9a, 0x80, 0x80, 0x80, 0x40, 0x02, 0x08, 0x07}),
              raw({0xf8, 0xff, 0xff, 0xff, 0x7f, 0x00})}),
         true},
        {"uint32 and int32 keep the low 32 bits",
         cat({object({u(1, (UINT64_C(1) << 32) + 7), labels({label({u(1, UINT64_MAX)})})}),
              event({u(1, (UINT64_C(3) << 32) | 2), u(2, UINT64_C(0xFFFFFFFF)),
                     sub(3, varints({INT64_C(0x1234567890), -2}))})}),
         true},
        {"uint64 time keeps the low 64 bits",
         cat({key(1, 0), raw({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f})}), true},
        {"overlong varints of ten bytes",
         cat({key(1, 0), overlong_zero, object({key(1, 0), overlong_zero})}), true},
        {"overlong length prefix of five bytes",
         cat({raw({0x1a, 0x82, 0x80, 0x80, 0x80, 0x00}), u(1, 3)}), true},
        {"actions outside the enumeration", cat({event({u(1, 7)}), event({i32(1, -1)})}), true},
        {"empty polygon and covariance get arrays", object({sub(5, {}), sub(9, {})}), true},
        {"empty packed run inside a covariance", object({covariance({sub(1, {})})}), true},
        {"label name need not be UTF-8",
         object({labels({label({u(1, 3), sub(3, raw({0xff, 0xfe}))})})}), true},
        {"many entries",
         [] {
             // Built in a loop because the builders take initializer lists, whose length is fixed
             // in the source.
             Bytes b;
             for (int i = 0; i < 300; ++i) {
                 // Gives 200 objects and 100 events, interleaved. Every second object has no id
                 // but an empty polygon and an empty covariance, so the number of arrays differs
                 // from record to record.
                 const Bytes one = i % 3 == 0   ? object({u(1, static_cast<uint64_t>(i))})
                                   : i % 3 == 1 ? event({u(1, static_cast<uint64_t>(i))})
                                                : object({sub(5, {}), sub(9, {})});
                 b.insert(b.end(), one.begin(), one.end());
             }
             return b;
         }(),
         true},
        {"polygon and covariance longer than 256 entries",
         [] {
             // Payloads without their outer key and length; sub() adds those once the loops are
             // done.
             Bytes points;
             Bytes elements;
             for (int i = 0; i < 300; ++i) {
                 // Each point has its own coordinates, so a swapped, lost or repeated entry shows
                 // up in the snapshot.
                 const Bytes p = point(static_cast<float>(i), static_cast<float>(-i));
                 points.insert(points.end(), p.begin(), p.end());
                 // Even steps add one unpacked float, odd steps a packed run of two. The 300
                 // occurrences of the field thus hold 150 + 300 = 450 elements, and a decoder that
                 // counts occurrences as elements comes out short.
                 const Bytes e = i % 2 == 0 ? f32(1, static_cast<float>(i) / 4)
                                            : sub(1, floats({1.5F, static_cast<float>(i)}));
                 elements.insert(elements.end(), e.begin(), e.end());
             }
             return object({sub(5, points), sub(9, elements)});
         }(),
         true},
        {"floats in and out of the encoder's layout",
         object({box({f32(2, 1), f32(1, 2), f32(4, 3), f32(3, 4)}),
                 polygon({sub(1, cat({f32(1, 1), f32(1, 2)})),
                          sub(1, cat({f32(2, 5), f32(1, 6), f32(3, 7)})),
                          sub(1, cat({f32(1, 8), f32(2, 9), f32(3, 10)})), sub(1, f32(1, 11))}),
                 sub(6, cat({f32(1, 1), f32(2, 2), f32(3, 3)})),
                 sub(10, cat({f32(1, 4), f32(2, 5)})),
                 sub(7, cat({f32(1, 1), f32(2, 2), f32(3, 3), f32(3, 4)}))}),
         true},
        {"empty body", {}, true},

        // What fails.
        {"wire type 3 on an unknown field", raw({0x5b}), false},
        {"wire type 4 on an unknown field", raw({0x5c}), false},
        {"wire type 6 on an unknown field", raw({0x5e, 0x00}), false},
        {"wire type 7 on an unknown field", raw({0x5f, 0x00}), false},
        {"wire type 3 inside an object", object({raw({0x5b})}), false},
        {"wire type 6 inside a point", object({polygon({sub(1, raw({0x1e, 0x00}))})}), false},
        {"wire type 1 with 7 bytes", raw({0x59, 1, 2, 3, 4, 5, 6, 7}), false},
        {"wire type 5 with 3 bytes", raw({0x5d, 1, 2, 3}), false},
        {"one-byte tag of field 0", raw({0x00, 0x00}), false},
        {"one-byte tag of field 0, wire type 2", raw({0x02, 0x00}), false},
        {"one-byte tag of field 0 inside an event", event({raw({0x00, 0x00})}), false},
        {"tag of six bytes", raw({0x88, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00}), false},
        {"tag cut short", raw({0x88}), false},
        {"length prefix of six bytes", raw({0x1a, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), false},
        {"length prefix above INT_MAX", raw({0x1a, 0x80, 0x80, 0x80, 0x80, 0x08}), false},
        {"length past the end", raw({0x1a, 0x03, 0x08, 0x01}), false},
        {"length past its message's end", object({raw({0x22, 0x05, 0x0d, 0, 0})}), false},
        {"varint of eleven bytes", cat({key(1, 0), eleven_bytes_varint}), false},
        {"varint cut short", raw({0x08, 0x80}), false},
        {"objects as a varint", u(3, 1), false},
        {"time as delimited", sub(1, {}), false},
        {"id as a float", object({f32(1, 1)}), false},
        {"confidence as a varint", object({u(2, 1)}), false},
        {"box as a float", object({f32(4, 1)}), false},
        {"covariance element as a varint", object({covariance({u(1, 1)})}), false},
        {"covariance element as 64 bits",
         object({covariance({raw({0x09, 0, 0, 0, 0, 0, 0, 0, 0})})}), false},
        {"id of an event as a float", event({f32(3, 1)}), false},
        {"label name as a varint", object({labels({label({u(3, 1)})})}), false},
        {"points as a float", object({polygon({f32(1, 1)})}), false},
        {"packed floats not a multiple of 4", object({covariance({sub(1, raw({0, 0, 0}))})}),
         false},
        {"packed varint unterminated", event({sub(3, raw({0x01, 0x80}))}), false},
        {"packed varint of eleven bytes", event({sub(3, eleven_bytes_varint)}), false},
        {"bad earlier copy of a box", object({box({raw({0x0d, 0})}), box({f32(1, 1)})}), false},
        {"bad earlier copy of a polygon",
         object({polygon({sub(1, raw({0x0d}))}), polygon({point(1, 2)})}), false},
        {"bad second label", object({labels({label({u(1, 1)}), label({raw({0x08})})})}), false},
        {"bad earlier labels", object({labels({label({raw({0x0d})})}), labels({})}), false},
        {"bad object among good ones",
         cat({object({u(1, 1)}), object({raw({0x15, 0})}), object({})}), false},
        {"bad event after good objects", cat({object({u(1, 1)}), event({raw({0x0a, 0x01})})}),
         false},
    };
}

// Needs no state of its own: each test gets its body from the parameter and each run sets up its
// own host plan.
class ParserTrap : public ::testing::TestWithParam<Trap> {};

// Decodes the body with both decoders undisturbed, then, if it is valid, repeats the pair under
// every single host failure. The undisturbed reference scene serves as the complete scene
// throughout.
TEST_P(ParserTrap, BothDecodersAgree)
{
    const Trap &t = GetParam();
    const Outcome ref = reference(t.body);
    const Outcome got = bounded(t.body);
    // Checks the table against the reference first and stops on a mismatch, since everything below
    // takes the reference as the truth.
    ASSERT_EQ(ref.returned, t.accepted) << scene_test::hex(t.body);
    // Taken from the scene and not from the table, so a new body needs no counts. Both are zero
    // when the body was rejected.
    const auto objects = static_cast<long>(ref.scene.objects.size());
    const auto events = static_cast<long>(ref.scene.events.size());
    expect_same(ref, got, ref.scene);
    EXPECT_EQ(got.report.status, t.accepted ? SCENE_STATUS_OK : SCENE_STATUS_INVALID_BODY);
    if (!t.accepted) {
        // The whole body has to be parsed before the first host call, even if the fault is in its
        // last entry.
        EXPECT_TRUE(got.calls.empty()) << "the host was called for a body that does not parse";
        return;
    }

    // The same host refusals for both: scene_create, then each record in turn.
    {
        SCOPED_TRACE("scene_create refused");
        host_plan::Plan plan;
        plan.refuse_create = true;
        const Outcome r = reference(t.body, plan);
        const Outcome b = bounded(t.body, plan);
        // The complete scene is still the one from the undisturbed run; `r` may lack records and
        // cannot stand in for it.
        expect_same(r, b, ref.scene);
        EXPECT_EQ(b.report.status, SCENE_STATUS_HOST_REFUSED);
        // Checked here because expect_same() skips the report when no scene came back. The
        // message's entries are counted even though none could be stored.
        EXPECT_EQ(b.report.objects_in_message, static_cast<uint32_t>(objects));
    }
    // One index runs over both kinds. With two objects and three events, k = 0 and 1 refuse object
    // calls 0 and 1, and k = 2 to 4 refuse event calls 0 to 2.
    for (long k = 0; k < objects + events; ++k) {
        SCOPED_TRACE("record refused: " + std::to_string(k));
        host_plan::Plan plan;
        if (k < objects) {
            // Numbers the host's calls, not the message's entries: call 0 is the last object of
            // the body.
            plan.objects.call = k;
        } else {
            plan.events.call = k - objects;
        }
        const Outcome r = reference(t.body, plan);
        const Outcome b = bounded(t.body, plan);
        expect_same(r, b, ref.scene);
        EXPECT_EQ(b.report.status, SCENE_STATUS_HOST_REFUSED);
    }
#ifdef SCENE_TEST_ALLOC_HOOK
    // Every allocation after scene_create (host records and arrays) failing
    // in turn: both decoders ask for the same ones in the same order.
    for (long n = 0;; ++n) {
        // The loop has no fixed bound. If a body leads to three allocations, n = 0, 1 and 2 each
        // make one fail, and n = 3 runs undisturbed and ends it.
        SCOPED_TRACE("allocation after scene_create failing: " + std::to_string(n));
        host_plan::Plan plan;
        plan.fail_allocation_after_create = n;
        const Outcome r = reference(t.body, plan);
        // Has to be read before the bounded run, which goes through the same hook and leaves its
        // own result there.
        const bool injected_ref = alloc_hook::injected();
        const Outcome b = bounded(t.body, plan);
        const bool injected = alloc_hook::injected();
        // A decoder that made one allocation more or fewer than the other would differ here at the
        // last value of n.
        EXPECT_EQ(injected, injected_ref);
        expect_same(r, b, ref.scene);
        // Tested after the comparison, so the final run, in which nothing failed, is compared as
        // well.
        if (!injected) {
            break;
        }
        // A scene may still come back after a failed allocation, but the status must then say that
        // it is not complete.
        EXPECT_NE(b.report.status, SCENE_STATUS_OK);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Wire, ParserTrap, ::testing::ValuesIn(traps()),
                         [](const ::testing::TestParamInfo<Trap> &info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so "wire type 5 with 3 bytes" becomes
                             // "wire_type_5_with_3_bytes".
                             std::string name;
                             for (const char *c = info.param.name; *c != '\0'; ++c) {
                                 // The cast matters because std::isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 name +=
                                     std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
                             }
                             return name;
                         });

// ---- protobuf-c takes at most 16 * (2^23 - 1) fields in one message: one
// more and the body fails. Bodies of 268 MB, made of `10 00` (real_time 0)
// over and over from one shared 2 MiB chunk; the reference is not run (its
// unpacking would need gigabytes for the field slabs), the bounded decoder
// must give the limit's verdict.
TEST(ParserLimits, FieldsPerMessage)
{
    if (scene_test::under_valgrind()) {
        GTEST_SKIP() << "a walk over 134 million fields";
    }
    // Must be a multiple of the page size for the fixed mappings below, and even, so that no
    // two-byte field straddles two chunks and the pattern continues across each seam.
    constexpr size_t kChunk = size_t{2} << 20;
    constexpr uint64_t kLimit = scene_proto::wire_read::kMaxFieldsPerMessage;
    // Pins the library's constant to a literal, 16 * 8388607. Without it a changed constant would
    // simply move the test along with it.
    ASSERT_EQ(kLimit, UINT64_C(134217712));
    // Sized for the larger of the two bodies: a four-byte prefix and 134217713 fields of two
    // bytes, 268435430 bytes in all, which rounds up to 128 chunks.
    const size_t bytes = 4 + 2 * (kLimit + 1);
    const size_t mapped = (bytes + kChunk - 1) / kChunk * kChunk;
    // Reserves the address range first, without access or backing memory. The MAP_FIXED calls
    // below replace whatever lies at their address, so they must stay inside a range this test
    // owns.
    const scene_test::Mapping view(
        mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0),
        mapped);
    ASSERT_TRUE(view.ok());
    const int fd = memfd_create("scene_test_fields", 0);
    ASSERT_GE(fd, 0);
    Bytes chunk(kChunk);
    // 0x10 is the key of field 2 as a varint and 0x00 its value, so the chunk is 1048576 whole
    // fields.
    for (size_t i = 0; i < kChunk; i += 2) {
        chunk[i] = 0x10;
        chunk[i + 1] = 0x00;
    }
    // The write also gives the file its size. Touching a mapping of a file that is still empty
    // would raise SIGBUS.
    ASSERT_EQ(pwrite(fd, chunk.data(), kChunk, 0), static_cast<ssize_t>(kChunk));
    // Maps the same file pages 127 times, so the view looks like 256 MiB while these chunks share
    // 2 MiB of memory.
    for (size_t at = kChunk; at < mapped; at += kChunk) {
        ASSERT_NE(mmap(view.base() + at, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0),
                  MAP_FAILED);
    }
    // The mappings keep the file alive, so the descriptor is no longer needed.
    close(fd);
    // The first chunk is private: it holds the prefix.
    ASSERT_NE(mmap(view.base(), kChunk, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0),
              MAP_FAILED);
    // Fills the private chunk with fields too. The prefix later covers its first four bytes,
    // exactly two fields, so the rest stays aligned on whole fields.
    std::memcpy(view.base(), chunk.data(), kChunk);

    for (const uint64_t fields : {kLimit, kLimit + 1}) {
        SCOPED_TRACE(fields);
        // The prefix counts its own four bytes, and the same total is passed as the buffer size.
        // The larger one, 268435430, fits 32 bits.
        const auto total = static_cast<uint32_t>(4 + 2 * fields);
        const Bytes prefix = scene_test::be32(total);
        // Only these four bytes differ between the two runs; the longer frame just takes in one
        // more field of the same view.
        std::memcpy(view.base(), prefix.data(), prefix.size());
        // Left uninitialised, so the status checked below has to come from the decoder, for the
        // rejected body as well.
        scene_decode_report_t report;
        const ScenePtr scene(scene_deserialize_protobuf_bounded(view.base(), total, 0, 8, &report));
        // One field decides the verdict. The bodies hold no objects or events, so the outcome does
        // not hang on the host storing any record.
        EXPECT_EQ(scene != nullptr, fields == kLimit);
        EXPECT_EQ(report.status, fields == kLimit ? SCENE_STATUS_OK : SCENE_STATUS_INVALID_BODY);
    }
}

} // namespace
