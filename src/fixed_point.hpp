// Fixed-point <-> float conversions of the codec. Internal: not exported.
//
// A host integer v with f fractional bits stands for v / 2^f. Every step is
// single precision and written so that x86_64 and aarch64 give the same bits:
// no out-of-range float-to-int cast, no contracted multiply-add (the codec
// sources build with -ffp-contract=off).
#ifndef SCENE_PROTO_FIXED_POINT_HPP
#define SCENE_PROTO_FIXED_POINT_HPP

#include <cstdint>

namespace scene_proto {

// 2^-(frac_bits & 31), exact: a power of two is representable down to 2^-31.
constexpr float fixed_factor(uint32_t frac_bits)
{
    return 1.0F / static_cast<float>(UINT32_C(1) << (frac_bits & 31U));
}

// 2^(frac_bits & 63) as a float: the scale of float_to_fixed.
constexpr float fixed_scale(uint32_t frac_bits)
{
    return static_cast<float>(UINT64_C(1) << (frac_bits & 63U));
}

// Truncation toward zero into s32, saturating at the limits, NaN giving 0.
// Values strictly inside (-2^31, 2^31) take the hardware conversion, which
// truncates alike on x86_64 and aarch64 there; only the rest (the limits,
// beyond them, NaN, which fails both comparisons) reaches the saturating
// rules.
constexpr int32_t saturate_s32(float x)
{
    if (x > -2147483648.0F && x < 2147483648.0F) {
        return static_cast<int32_t>(x);
    }
    if (x >= 2147483648.0F) {
        return INT32_MAX;
    }
    if (x <= -2147483648.0F) {
        return INT32_MIN;
    }
    return 0;
}

// The low 16 bits of v as an s16, without clamping.
constexpr int16_t narrow_s16(int32_t v)
{
    const auto low = static_cast<uint32_t>(v) & 0xFFFFU;
    return static_cast<int16_t>(low >= 0x8000U ? static_cast<int32_t>(low) - 0x10000
                                               : static_cast<int32_t>(low));
}

// Host integer to wire float, with the factor k = fixed_factor(frac_bits).
constexpr float fixed_to_float_k(int32_t v, float k)
{
    return static_cast<float>(v) * k;
}

constexpr float fixed_to_float(int32_t v, uint32_t frac_bits)
{
    return fixed_to_float_k(v, fixed_factor(frac_bits));
}

// Wire float to host integer, with the scale s = fixed_scale(frac_bits).
// The sign test looks at x, not at the scaled value; halves round away
// from zero; the rounding add is single precision.
constexpr int32_t float_to_fixed_s(float x, float s)
{
    const float y = s * x;
    return saturate_s32(x > 0.0F ? y + 0.5F : y - 0.5F);
}

constexpr int32_t float_to_fixed(float x, uint32_t frac_bits)
{
    return float_to_fixed_s(x, fixed_scale(frac_bits));
}

// The fixed-point form of 1.0: 2^frac_bits up to 30, saturated beyond.
constexpr int32_t fixed_one(uint32_t frac_bits)
{
    return saturate_s32(fixed_scale(frac_bits) + 0.5F);
}

} // namespace scene_proto

#endif // SCENE_PROTO_FIXED_POINT_HPP
