/*
 * Replaces the C allocation functions so that each request passes through bookkeeping before it
 * reaches glibc. A request is first counted and may be refused with null; otherwise glibc serves
 * it, and the result is entered in the set of live pointers while armed and in the byte sum while
 * a peak scope is open. Releases undo both entries. The two modes have separate flags and can
 * overlap, and all state lives in static storage, so the bookkeeping never allocates and cannot
 * re-enter the hooks.
 */
#include "alloc_hook.hpp"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t size);
void __libc_free(void *p);
}

namespace {

std::atomic<uint64_t> g_calls{0};

void count_call()
{
    g_calls.store(g_calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Pointers handed out while armed, in an open-addressing set, so that live()
// counts only what was allocated inside the scope.
constexpr size_t kSlots = size_t{1} << 16;
void *g_slots[kSlots];
// Marks a slot whose pointer was removed. Address 1 cannot clash with a real block, since malloc
// results are aligned.
void *const kTombstone = reinterpret_cast<void *>(uintptr_t{1});

bool g_armed = false;
bool g_paused = false;
long g_fail_at = -1;
long g_fail_from = -1;
long g_count = 0;
bool g_injected = false;
long g_live = 0;
size_t g_limit = SIZE_MAX;
long g_refused = 0;
size_t g_requested[alloc_hook::kRecorded];

// The peak scope: usable bytes held by blocks allocated since peak_begin(),
// net of those freed, and the highest that reached.
bool g_peak_open = false;
// Signed, because freeing a block older than the scope takes it below zero: releasing 104 usable
// bytes and then allocating 152 leaves 48 held.
int64_t g_peak_held = 0;
int64_t g_peak_max = 0;

void peak_add(void *p)
{
    if (p == nullptr) {
        return;
    }
    g_peak_held += static_cast<int64_t>(malloc_usable_size(p));
    g_peak_max = g_peak_held > g_peak_max ? g_peak_held : g_peak_max;
}

void peak_remove(void *p)
{
    if (p != nullptr) {
        g_peak_held -= static_cast<int64_t>(malloc_usable_size(p));
    }
}

size_t slot_of(const void *p)
{
    // Heap addresses share their zero low bits, so the bits are mixed before the mask picks a
    // slot.
    auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
    h ^= h >> 33;
    h *= UINT64_C(0xff51afd7ed558ccd);
    h ^= h >> 33;
    return static_cast<size_t>(h) & (kSlots - 1);
}

void remember(void *p)
{
    if (p == nullptr) {
        return;
    }
    // Linear probing that wraps from slot 65535 to 0 and visits each slot at most once.
    for (size_t i = slot_of(p), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
        if (g_slots[i] == nullptr || g_slots[i] == kTombstone) {
            g_slots[i] = p;
            ++g_live;
            return;
        }
    }
}

void forget(void *p)
{
    if (p == nullptr) {
        return;
    }
    // An empty slot ends the search, which is why removal leaves a tombstone: a null there would
    // hide pointers stored further along the probe run. A pointer that was never tracked is not
    // found and leaves the live count alone.
    for (size_t i = slot_of(p), n = 0; n < kSlots && g_slots[i] != nullptr;
         i = (i + 1) & (kSlots - 1), ++n) {
        if (g_slots[i] == p) {
            g_slots[i] = kTombstone;
            --g_live;
            return;
        }
    }
}

// Counts the call; true when this allocation of `bytes` bytes must fail.
bool next_fails(size_t bytes)
{
    count_call();
    if (!g_armed || g_paused) {
        return false;
    }
    const long index = g_count++;
    if (index < alloc_hook::kRecorded) {
        g_requested[index] = bytes;
    }
    // With fail_at 2 only the third request fails here; with fail_from 2 the third and all later
    // ones do. This test precedes the size limit, so an injected failure is not also counted as
    // refused.
    if (index == g_fail_at || (g_fail_from >= 0 && index >= g_fail_from)) {
        g_injected = true;
        return true;
    }
    if (bytes > g_limit) {
        ++g_refused;
        return true;
    }
    return false;
}

size_t array_bytes(size_t n, size_t size)
{
    size_t bytes = 0;
    return __builtin_mul_overflow(n, size, &bytes) ? SIZE_MAX : bytes;
}

} // namespace

namespace alloc_hook {

uint64_t calls()
{
    return g_calls.load(std::memory_order_relaxed);
}

void arm(long fail_at)
{
    for (auto &slot : g_slots) {
        slot = nullptr;
    }
    g_fail_at = fail_at;
    g_fail_from = -1;
    g_count = 0;
    g_injected = false;
    g_live = 0;
    g_limit = SIZE_MAX;
    g_refused = 0;
    for (auto &bytes : g_requested) {
        bytes = 0;
    }
    g_paused = false;
    g_armed = true;
}

void disarm()
{
    g_armed = false;
}

void pause(bool paused)
{
    g_paused = paused;
}

long count()
{
    return g_count;
}

bool injected()
{
    return g_injected;
}

long live()
{
    return g_live;
}

void fail_from(long index)
{
    g_fail_from = index;
}

void fail_above(size_t bytes)
{
    g_limit = bytes;
}

long refused()
{
    return g_refused;
}

size_t requested(long index)
{
    return index >= 0 && index < kRecorded && index < g_count ? g_requested[index] : 0;
}

void peak_begin()
{
    g_peak_held = 0;
    g_peak_max = 0;
    g_peak_open = true;
}

size_t peak_end()
{
    g_peak_open = false;
    return static_cast<size_t>(g_peak_max);
}

} // namespace alloc_hook

extern "C" {

void *malloc(size_t size)
{
    if (next_fails(size)) {
        return nullptr;
    }
    void *p = __libc_malloc(size);
    if (g_armed && !g_paused) {
        remember(p);
    }
    if (g_peak_open) {
        peak_add(p);
    }
    return p;
}

void *calloc(size_t n, size_t size)
{
    if (next_fails(array_bytes(n, size))) {
        return nullptr;
    }
    void *p = __libc_calloc(n, size);
    if (g_armed && !g_paused) {
        remember(p);
    }
    if (g_peak_open) {
        peak_add(p);
    }
    return p;
}

void *realloc(void *old, size_t size)
{
    if (next_fails(size)) {
        return nullptr;
    }
    // Measured before the call, because the old block may be gone afterwards.
    const int64_t old_bytes =
        g_peak_open && old != nullptr ? static_cast<int64_t>(malloc_usable_size(old)) : 0;
    void *p = __libc_realloc(old, size);
    // A null result can mean the old block is still allocated, so its entry stays.
    if (g_armed && p != nullptr) {
        // Forgetting comes first: when an untracked block is resized in place, the reverse order
        // would erase the entry just made.
        forget(old);
        if (!g_paused) {
            remember(p);
        }
    }
    // For size 0 glibc frees the old block and returns null, so its bytes still come off the sum.
    if (g_peak_open && (p != nullptr || size == 0)) {
        g_peak_held -= old_bytes;
        peak_add(p);
    }
    return p;
}

void free(void *p)
{
    if (g_armed) {
        forget(p);
    }
    // The usable size can only be read while the block is still allocated, so this precedes the
    // real free.
    if (g_peak_open) {
        peak_remove(p);
    }
    __libc_free(p);
}

} // extern "C"
