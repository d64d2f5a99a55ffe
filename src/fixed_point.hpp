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

// The fixed-point scale of one call, made once from its frac_bits and used
// for every value of the call, in both directions:
//   to_float: host integer to wire float, v * 2^-(frac_bits & 31), one
//             single-precision multiply by an exact power of two;
//   to_fixed: wire float to host integer, x * 2^(frac_bits & 63), halves
//             rounded away from zero (the sign test looks at x, not at the
//             scaled value; the rounding add is single precision), then
//             truncated and saturated into s32.
// The two take frac_bits modulo 32 and 64: from 32 fractional bits on they
// stop being inverse.
class FixedScale {
  public:
    constexpr explicit FixedScale(uint32_t frac_bits)
        : to_float_factor_(1.0F / static_cast<float>(UINT32_C(1) << (frac_bits & 31U))),
          to_fixed_factor_(static_cast<float>(UINT64_C(1) << (frac_bits & 63U)))
    {
    }

    constexpr float to_float(int32_t v) const { return static_cast<float>(v) * to_float_factor_; }

    constexpr int32_t to_fixed(float x) const
    {
        const float y = to_fixed_factor_ * x;
        return saturate_s32(x > 0.0F ? y + 0.5F : y - 0.5F);
    }

    // 1.0 as a host integer: 2^frac_bits up to 30, saturated beyond.
    constexpr int32_t one() const { return to_fixed(1.0F); }

  private:
    float to_float_factor_; // 2^-(frac_bits & 31), exact down to 2^-31
    float to_fixed_factor_; // 2^(frac_bits & 63)
};

} // namespace scene_proto

#endif // SCENE_PROTO_FIXED_POINT_HPP
