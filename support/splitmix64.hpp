// splitmix64, the seeded generator of the repository's own C++ code (the
// round-trip test's random scenes, scene-frame's demo stream): small, and
// the same sequence for a seed on every platform and standard library.
#ifndef SCENE_SUPPORT_SPLITMIX64_HPP
#define SCENE_SUPPORT_SPLITMIX64_HPP

#include <cstdint>

namespace scene_support {

class SplitMix64 {
  public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}

    uint64_t next()
    {
        uint64_t z = (state_ += UINT64_C(0x9E3779B97F4A7C15));
        z = (z ^ (z >> 30)) * UINT64_C(0xBF58476D1CE4E5B9);
        z = (z ^ (z >> 27)) * UINT64_C(0x94D049BB133111EB);
        return z ^ (z >> 31);
    }

  private:
    uint64_t state_;
};

} // namespace scene_support

#endif // SCENE_SUPPORT_SPLITMIX64_HPP
