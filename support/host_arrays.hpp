// Arrays a host scene owns: malloc'd, as the host frees them with the
// scene (free()), for the repository's own code that builds host scenes
// (tests, tool, fuzz corpus generator, benchmarks).
#ifndef SCENE_SUPPORT_HOST_ARRAYS_HPP
#define SCENE_SUPPORT_HOST_ARRAYS_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>

namespace scene_support {

// An uninitialised array of `n` values (at least one byte, so that an empty
// array is a block of its own); throws std::bad_alloc when there is no
// memory or n * sizeof(T) does not fit.
template <typename T> T *malloc_array(size_t n)
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(n, sizeof(T), &bytes)) {
        throw std::bad_alloc();
    }
    auto *p = static_cast<T *>(std::malloc(bytes == 0 ? 1 : bytes));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// The values, copied into such an array.
template <typename T> T *malloc_copy(std::initializer_list<T> values)
{
    T *p = malloc_array<T>(values.size());
    size_t i = 0;
    for (const T &v : values) {
        p[i++] = v;
    }
    return p;
}

} // namespace scene_support

#endif // SCENE_SUPPORT_HOST_ARRAYS_HPP
