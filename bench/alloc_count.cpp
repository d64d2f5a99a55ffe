#include "alloc_count.h"

#include <atomic>
#include <cstddef>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t size);
}

namespace {

// The benchmarks run on one thread. A relaxed load and store (no locked
// read-modify-write) keeps the counter off the measured cost; a call from
// another thread could at worst be missed, never be undefined.
std::atomic<uint64_t> g_calls{0};

void count_call()
{
    g_calls.store(g_calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

} // namespace

namespace alloc_count {

uint64_t total()
{
    return g_calls.load(std::memory_order_relaxed);
}

} // namespace alloc_count

extern "C" {

void *malloc(size_t size)
{
    count_call();
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size)
{
    count_call();
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size)
{
    count_call();
    return __libc_realloc(p, size);
}

} // extern "C"
