// Fixed-point <-> float conversions of the codec.
#include "fixed_point.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using scene_proto::FixedScale;
using scene_proto::narrow_s16;

// A host value to the wire and back at one scale, as an encode and a decode
// with the same frac_bits convert it.
constexpr int32_t round_trip(int32_t v, uint32_t frac_bits)
{
    const FixedScale scale(frac_bits);
    return scale.to_fixed(scale.to_float(v));
}

// The scale is usable in constant expressions.
static_assert(FixedScale(8).one() == 256, "one() is constexpr");
static_assert(round_trip(-3, 4) == -3, "conversions are constexpr");

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(FixedScaleToFloat, ScalesByExactPowersOfTwoTakenModulo32)
{
    EXPECT_EQ(FixedScale(8).to_float(256), 1.0F);
    EXPECT_EQ(FixedScale(8).to_float(-384), -1.5F);
    EXPECT_EQ(FixedScale(31).to_float(INT32_MIN), -1.0F);
    for (uint32_t f = 0; f < 32; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(FixedScale(f).to_float(1), std::ldexp(1.0F, -static_cast<int>(f)));
        EXPECT_EQ(FixedScale(f + 32).to_float(1), FixedScale(f).to_float(1));
        EXPECT_EQ(FixedScale(f + 96).to_float(1), FixedScale(f).to_float(1));
    }
}

TEST(FixedScaleToFixed, RoundsHalvesAwayFromZero)
{
    const struct {
        float x;
        uint32_t frac_bits;
        int32_t want;
    } cases[] = {
        // clang-format off
        {0.0F, 0, 0},         // zero, and negative zero, give 0
        {0.0F, 8, 0},
        {-0.0F, 8, 0},
        {0.3F, 0, 0},         // below half a unit: toward zero
        {-0.3F, 0, 0},
        {1.49F, 0, 1},
        {-1.49F, 0, -1},
        {1e-30F, 0, 0},
        {0.5F, 0, 1},         // halves: away from zero
        {-0.5F, 0, -1},
        {2.5F, 0, 3},
        {-2.5F, 0, -3},
        {0.25F, 1, 1},
        {-0.25F, 1, -1},
        {0.001953125F, 8, 1}, // half a unit at 8 bits
        {1.0F, 8, 256},       // whole units
        {-1.0F, 8, -256},
        {1.0F, 30, 1 << 30},
        {1.0F, 64, 1},        // the scale's shift is taken modulo 64
        {1.0F, 65, 2},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " at " << c.frac_bits << " bits");
        EXPECT_EQ(FixedScale(c.frac_bits).to_fixed(c.x), c.want);
    }
}

TEST(FixedScaleToFixed, SaturatesAtTheS32LimitsAndMapsNaNToZero)
{
    const struct {
        float x;
        uint32_t frac_bits;
        int32_t want;
    } cases[] = {
        {2147483648.0F, 0, INT32_MAX},  // 2^31
        {2147483520.0F, 0, 2147483520}, // the largest float below 2^31
        {-2147483648.0F, 0, INT32_MIN},
        {-2147483904.0F, 0, INT32_MIN},   // the next float below -2^31
        {-2147483520.0F, 0, -2147483520}, // the smallest float above -2^31
        {-1073741824.0F, 1, INT32_MIN},   // scales to exactly -2^31: the limit itself
        {1.0F, 31, INT32_MAX},
        {-1.0F, 31, INT32_MIN},
        {1.0F, 32, INT32_MAX},
        {1.0F, 63, INT32_MAX},
        {1e30F, 0, INT32_MAX},
        {-1e30F, 0, INT32_MIN},
        {kInf, 0, INT32_MAX},
        {-kInf, 0, INT32_MIN},
        {std::numeric_limits<float>::max(), 16, INT32_MAX},
        {kNaN, 0, 0},
        {-kNaN, 0, 0},
        {kNaN, 16, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " at " << c.frac_bits << " bits");
        EXPECT_EQ(FixedScale(c.frac_bits).to_fixed(c.x), c.want);
    }
}

TEST(FixedPoint, EveryS16ValueSurvivesTheRoundTrip)
{
    for (uint32_t f = 0; f <= 15; ++f) {
        int failures = 0;
        for (int32_t v = INT16_MIN; v <= INT16_MAX && failures < 5; ++v) {
            const int32_t back = round_trip(v, f);
            if (back != v) {
                ADD_FAILURE() << "v " << v << " at " << f << " bits came back as " << back;
                ++failures;
            }
        }
    }
}

TEST(FixedPoint, S32ValuesBelow2To23SurviveTheRoundTrip)
{
    // Every value at one scale; a stride through the range at every other.
    const int32_t limit = (1 << 23) - 1;
    int failures = 0;
    for (int32_t v = -limit; v <= limit && failures < 5; ++v) {
        const int32_t back = round_trip(v, 12);
        if (back != v) {
            ADD_FAILURE() << "v " << v << " at 12 bits came back as " << back;
            ++failures;
        }
    }
    for (uint32_t f = 0; f < 32; ++f) {
        SCOPED_TRACE(f);
        for (int32_t v = -limit; v <= limit; v += 4099) {
            ASSERT_EQ(round_trip(v, f), v) << "v " << v;
        }
        ASSERT_EQ(round_trip(limit, f), limit);
        ASSERT_EQ(round_trip(-limit, f), -limit);
    }
}

TEST(FixedPoint, LargeS32ValuesComeBackAsSinglePrecisionAllows)
{
    const int32_t p23 = 1 << 23;
    const int32_t p24 = 1 << 24;
    const struct {
        int32_t v;
        int32_t want;
    } cases[] = {
        // [2^23, 2^24): exact as a float, but y + 0.5 ties to even, so odd
        // values move one unit away from zero.
        {p23, p23},
        {p23 + 1, p23 + 2},
        {p23 + 2, p23 + 2},
        {p23 + 3, p23 + 4},
        {p24 - 1, p24},
        {-(p23 + 1), -(p23 + 2)},
        {-(p23 + 3), -(p23 + 4)},
        // From 2^24 on v itself rounds to single precision, ties to even.
        {p24, p24},
        {p24 + 1, p24},
        {p24 + 2, p24 + 2},
        {p24 + 3, p24 + 4},
        {-(p24 + 1), -p24},
        {-(p24 + 3), -(p24 + 4)},
        {INT32_MAX, INT32_MAX}, // rounds up to 2^31, saturates
        {INT32_MIN, INT32_MIN},
    };
    for (uint32_t f : {0U, 8U, 20U}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "v " << c.v << " at " << f << " bits");
            EXPECT_EQ(round_trip(c.v, f), c.want);
        }
    }
}

TEST(FixedPoint, FracBitsFrom32OnStopBeingInverse)
{
    // to_float indexes modulo 32, to_fixed shifts modulo 64.
    EXPECT_EQ(FixedScale(32).to_float(3), 3.0F);
    EXPECT_EQ(round_trip(3, 32), INT32_MAX);
}

TEST(NarrowS16, KeepsTheLow16BitsWithoutClamping)
{
    const struct {
        int32_t v;
        int16_t want;
    } cases[] = {
        {0, 0},         {-1, -1},   {32767, 32767},  {-32768, -32768},  {32768, -32768},
        {65535, -1},    {65536, 0}, {-32769, 32767}, {0x12345, 0x2345}, {INT32_MAX, -1},
        {INT32_MIN, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(narrow_s16(c.v), c.want);
    }
    // A float beyond the s16 range wraps in an s16 field, saturates in an s32 one.
    EXPECT_EQ(narrow_s16(FixedScale(8).to_fixed(128.0F)), INT16_MIN);
    EXPECT_EQ(narrow_s16(FixedScale(8).to_fixed(-128.0F)), INT16_MIN);
    EXPECT_EQ(narrow_s16(FixedScale(15).to_fixed(1.0F)), INT16_MIN);
    EXPECT_EQ(narrow_s16(FixedScale(14).to_fixed(1.0F)), 1 << 14);
    EXPECT_EQ(FixedScale(0).to_fixed(1e10F), INT32_MAX);
}

TEST(FixedScaleOne, IsTwoToTheFracBitsUpTo30AndSaturatesBeyond)
{
    for (uint32_t f = 0; f <= 30; ++f) {
        EXPECT_EQ(FixedScale(f).one(), INT32_C(1) << f) << f;
    }
    // 2^31 does not fit an s32.
    EXPECT_EQ(FixedScale(31).one(), INT32_MAX);
    for (uint32_t f = 32; f < 64; ++f) {
        EXPECT_EQ(FixedScale(f).one(), INT32_MAX) << f;
    }
    // The shift is taken modulo 64.
    EXPECT_EQ(FixedScale(64).one(), 1);
    EXPECT_EQ(FixedScale(72).one(), 256);
}

} // namespace
