// Checked arithmetic for counts and byte sums, and the library's one way to
// allocate an array. Internal: not exported.
#ifndef SCENE_PROTO_MEMORY_HPP
#define SCENE_PROTO_MEMORY_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace scene_proto {

// Saturating 64-bit arithmetic.
constexpr uint64_t add_sat(uint64_t a, uint64_t b)
{
    uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

constexpr uint64_t mul_sat(uint64_t a, uint64_t b)
{
    uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// malloc of `n` uninitialised elements of T, sized in size_t so that no
// count wraps; null when the size does not fit or malloc fails. An empty
// array is malloc(0), as a host array with no elements is given to the
// host: a block of its own, which it frees with the scene.
template <typename T> T *malloc_array(size_t n)
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(n, sizeof(T), &bytes)) {
        return nullptr;
    }
    // NOLINTNEXTLINE(clang-analyzer-optin.portability.UnixAPI): malloc(0) on purpose
    return static_cast<T *>(std::malloc(bytes));
}

} // namespace scene_proto

#endif // SCENE_PROTO_MEMORY_HPP
