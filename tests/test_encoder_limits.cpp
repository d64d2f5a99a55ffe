// The encoder at every scale: frames whose size the 32-bit bound or
// protobuf-c's 32-bit arithmetic cannot follow are measured and refused
// before a byte is written; the largest frame the format allows still goes
// out. The sizing decision is driven directly with large counts, and whole
// scenes of gigabytes use views that cost almost no memory (big_views.hpp).
#include "big_views.hpp"
#include "encoder_scene.hpp"
#include "frame_size.hpp"
#include "wire_write.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using scene_proto::FrameCounts;
using scene_test::GuardedBuffer;
using scene_test::RepeatedView;
using scene_test::TestScene;
using scene_test::ZeroView;

constexpr uint64_t kLimit = scene_proto::kMaxFrameSize; // 2^31 + 3
constexpr uint32_t kSentinel = 0xDEADBEEF;

// ---------------------------------------------------------------------------
// The decision, from counts alone

TEST(FrameSizeDecision, OnlySmallNarrowFramesPackUnmeasured)
{
    // One object with m covariance elements: 26 + 123 + 4m.
    const uint64_t m_last = (kLimit - 26 - 123) / 4;
    struct Case {
        const char *what;
        FrameCounts counts;
        bool unmeasured;
    };
    const Case cases[] = {
        {"empty", {}, true},
        {"typical", {20, 160, 80, 5, 15, false}, true},
        {"one wide id", {20, 160, 80, 5, 15, true}, false},
        {"ceiling just within the limit", {1, 0, m_last, 0, 0, false}, true},
        {"ceiling just beyond it", {1, 0, m_last + 1, 0, 0, false}, false},
        {"2^30 + 5 elements", {1, 0, (uint64_t{1} << 30) + 5, 0, 0, false}, false},
        {"two objects of 2^29 elements", {2, 0, uint64_t{1} << 30, 0, 0, false}, false},
        {"2^30 + 1 ids", {0, 0, 0, 1, (uint64_t{1} << 30) + 1, false}, false},
        {"2^28 vertices", {1, uint64_t{1} << 28, 0, 0, 0, false}, false},
        {"counts that overflow 64 bits", {UINT64_MAX, UINT64_MAX, 0, 0, 0, false}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scene_proto::packs_unmeasured(c.counts), c.unmeasured);
    }
    EXPECT_LE(scene_proto::narrow_frame_ceiling({1, 0, m_last, 0, 0, false}), kLimit);
    EXPECT_GT(scene_proto::narrow_frame_ceiling({1, 0, m_last + 1, 0, 0, false}), kLimit);
    EXPECT_EQ(scene_proto::narrow_frame_ceiling({UINT64_MAX, 1, 1, 1, 1, false}), UINT64_MAX);
}

TEST(FrameSizeDecision, MeasuredFramesAreJudgedByBoundThenLimit)
{
    struct Case {
        uint64_t frame;
        uint32_t bound;
        scene_status_t status;
    };
    const Case cases[] = {
        {6, 92, SCENE_STATUS_OK},
        {220, 220, SCENE_STATUS_OK},
        {221, 220, SCENE_STATUS_BEYOND_BOUND},
        {kLimit, UINT32_MAX, SCENE_STATUS_OK},
        {kLimit + 1, UINT32_MAX, SCENE_STATUS_BEYOND_LIMIT},
        {kLimit + 1, kLimit, SCENE_STATUS_BEYOND_BOUND},
        {uint64_t{UINT32_MAX}, UINT32_MAX, SCENE_STATUS_BEYOND_LIMIT},
        {uint64_t{UINT32_MAX} + 1, UINT32_MAX, SCENE_STATUS_BEYOND_BOUND}, // past a saturated bound
        {UINT64_MAX, UINT32_MAX, SCENE_STATUS_BEYOND_BOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(scene_proto::judge_frame(c.frame, c.bound), c.status);
    }
}

TEST(FrameSizeDecision, WireSizes)
{
    using scene_proto::wire::delimited_bytes;
    using scene_proto::wire::int32_bytes;
    using scene_proto::wire::varint_bytes;
    const std::pair<uint64_t, uint64_t> varints[] = {
        {0, 1},
        {127, 1},
        {128, 2},
        {(1 << 14) - 1, 2},
        {1 << 14, 3},
        {1 << 21, 4},
        {(1 << 28) - 1, 4},
        {1 << 28, 5},
        {UINT32_MAX, 5},
        {uint64_t{1} << 35, 6},
        {UINT64_MAX, 10},
    };
    for (const auto &[v, n] : varints) {
        EXPECT_EQ(varint_bytes(v), n) << v;
    }
    EXPECT_EQ(int32_bytes(-1), 10U);
    EXPECT_EQ(int32_bytes(INT32_MIN), 10U);
    EXPECT_EQ(int32_bytes(INT32_MAX), 5U);
    EXPECT_EQ(int32_bytes(0), 1U);
    EXPECT_EQ(delimited_bytes(0), 2U);
    EXPECT_EQ(delimited_bytes(127), 129U);
    EXPECT_EQ(delimited_bytes(128), 131U);
    EXPECT_EQ(delimited_bytes(uint64_t{1} << 32), (uint64_t{1} << 32) + 6);
}

// ---------------------------------------------------------------------------
// Whole scenes

struct Result {
    scene_status_t status = SCENE_STATUS_OK;
    int rc = 0;
    uint32_t out_size = kSentinel;
    uint32_t bound = 0;
};

// Encodes into a buffer of exactly the bound that ends at a guard page, with
// the reason-returning entry point and, unless `once`, on a refusal also with
// the other; every refusal must leave that buffer untouched.
Result encode_guarded(TestScene &scene, GuardedBuffer &buffer, bool once = false)
{
    Result r;
    r.bound = scene_get_protobuf_size(scene.get());
    r.status = scene_serialize_protobuf_status(scene.get(), buffer.data(), false, false, false,
                                               true, &r.out_size, nullptr);
    r.rc = r.status == SCENE_STATUS_OK ? 0 : -1;
    if (r.status != SCENE_STATUS_OK) {
        EXPECT_TRUE(buffer.untouched());
    }
    if (r.status != SCENE_STATUS_OK && !once) {
        uint32_t plain_out = kSentinel;
        r.rc = scene_serialize_protobuf(scene.get(), buffer.data(), false, false, false, true,
                                        &plain_out, nullptr);
        EXPECT_EQ(plain_out, r.out_size);
        EXPECT_TRUE(buffer.untouched());
    }
    return r;
}

#define SCENE_NEED(ok)                                                                             \
    if (!(ok)) {                                                                                   \
        GTEST_SKIP() << "cannot map the views";                                                    \
    }

// Two objects of 2^29 covariance elements each: the bound saturates at
// 2^32 - 1 while the frame takes more than 4 GiB.
TEST(EncoderLimits, TwoHugeCovariancesAreBeyondTheSaturatedBound)
{
    const uint32_t m = uint32_t{1} << 29;
    ZeroView elements(size_t{m} * 4); // both objects read the same zeros
    GuardedBuffer buffer(UINT32_MAX);
    SCENE_NEED(elements.ok() && buffer.ok());
    TestScene scene;
    for (uint32_t id : {1U, 2U}) {
        scene_object_t &o = scene.add_object(id, SCENE_OBJECT_HAS_COVARIANCE);
        o.covariance = elements.as<int32_t>();
        o.covariance_length = m;
    }
    const Result r = encode_guarded(scene, buffer);
    EXPECT_EQ(r.bound, UINT32_MAX);
    EXPECT_EQ(r.status, SCENE_STATUS_BEYOND_BOUND);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.out_size, 0U);
}

// One covariance of 2^30 + 5 elements: protobuf-c's 32-bit length of the
// packed array would wrap to 20 bytes and give a 34-byte frame of five
// elements; the frame really takes 4 GiB + 20 bytes, beyond the bound.
TEST(EncoderLimits, CovarianceBeyond32BitLengthsIsRefused)
{
    const uint32_t m = (uint32_t{1} << 30) + 5;
    ZeroView elements(size_t{m} * 4);
    GuardedBuffer buffer(UINT32_MAX);
    SCENE_NEED(elements.ok() && buffer.ok());
    TestScene scene;
    scene_object_t &o = scene.add_object(1, SCENE_OBJECT_HAS_COVARIANCE);
    o.covariance = elements.as<int32_t>();
    o.covariance_length = m;
    const Result r = encode_guarded(scene, buffer);
    EXPECT_EQ(r.status, SCENE_STATUS_BEYOND_BOUND);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.out_size, 0U);
}

// One event of 2^30 + 1 ids of 2^21, every one of them inside 0 .. 2^28 - 1
// and four bytes on the wire: more than 4 GiB.
TEST(EncoderLimits, NarrowIdsBeyondTheSaturatedBoundAreRefused)
{
    if (scene_test::under_valgrind()) {
        GTEST_SKIP() << "reads 2^30 ids twice";
    }
    const uint32_t n = (uint32_t{1} << 30) + 1;
    RepeatedView ids(size_t{n} * 4, 1 << 21);
    GuardedBuffer buffer(UINT32_MAX);
    SCENE_NEED(ids.ok() && buffer.ok());
    TestScene scene;
    scene_event_t &e = scene.add_event(1);
    e.object_ids = const_cast<int32_t *>(ids.ids());
    e.num_object_ids = static_cast<int32_t>(n);
    const Result r = encode_guarded(scene, buffer, true); // each call reads 8 GiB of ids
    EXPECT_EQ(r.bound, UINT32_MAX);
    EXPECT_EQ(r.status, SCENE_STATUS_BEYOND_BOUND);
    EXPECT_EQ(r.out_size, 0U);
}

// A frame past 2^31 + 3 bytes that fits the bound is refused before any of
// its bytes are written.
TEST(EncoderLimits, FrameBeyondTheLimitWithinTheBoundIsRefusedUnwritten)
{
    const uint32_t m = uint32_t{1} << 29; // 2^31 bytes of elements
    ZeroView elements(size_t{m} * 4);
    GuardedBuffer buffer(UINT32_MAX);
    SCENE_NEED(elements.ok() && buffer.ok());
    TestScene scene;
    scene_object_t &o = scene.add_object(1, SCENE_OBJECT_HAS_COVARIANCE);
    o.covariance = elements.as<int32_t>();
    o.covariance_length = m;
    const Result r = encode_guarded(scene, buffer);
    EXPECT_EQ(r.bound, UINT32_MAX);
    EXPECT_EQ(r.status, SCENE_STATUS_BEYOND_LIMIT);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.out_size, 0U);
}

// The largest frame the format allows, 2^31 + 3 bytes, still goes out: one
// object with id 128 (two bytes) and 2^29 - 6 covariance elements of zero,
// time 0. Four more elements make it one element too long.
TEST(EncoderLimits, LargestFrameIsAcceptedAndOneElementMoreIsNot)
{
    if (scene_test::under_valgrind()) {
        GTEST_SKIP() << "writes a 2 GiB frame";
    }
    const uint32_t m = (uint32_t{1} << 29) - 6;
    ZeroView elements((size_t{m} + 1) * 4);
    GuardedBuffer buffer(UINT32_MAX);
    SCENE_NEED(elements.ok() && buffer.ok());
    TestScene scene;
    scene_object_t &o = scene.add_object(128, SCENE_OBJECT_HAS_COVARIANCE);
    o.covariance = elements.as<int32_t>();

    o.covariance_length = m + 1;
    const Result beyond = encode_guarded(scene, buffer);
    EXPECT_EQ(beyond.status, SCENE_STATUS_BEYOND_LIMIT);

    o.covariance_length = m;
    const Result r = encode_guarded(scene, buffer);
    ASSERT_EQ(r.status, SCENE_STATUS_OK);
    EXPECT_EQ(r.out_size, kLimit);
    const uint8_t *f = buffer.data();
    // Prefix, time 0, then the object: tag, 5-byte length 2^31 - 9, id 128,
    // the covariance field (tag 0x4a, length 2^31 - 18), its packed elements
    // (tag 0x0a, length 2^31 - 24), and the last element's four zero bytes.
    const std::vector<uint8_t> head = {0x80, 0x00, 0x00, 0x03, 0x08, 0x00, 0x1a, 0xf7, 0xff,
                                       0xff, 0xff, 0x07, 0x08, 0x80, 0x01, 0x4a, 0xee, 0xff,
                                       0xff, 0xff, 0x07, 0x0a, 0xe8, 0xff, 0xff, 0xff, 0x07};
    EXPECT_EQ(std::vector<uint8_t>(f, f + head.size()), head);
    EXPECT_EQ(std::vector<uint8_t>(f + kLimit - 4, f + kLimit), std::vector<uint8_t>(4, 0));
}

} // namespace
