// The interposer's peak scope, which the benchmarks report as the heap one
// call holds at its highest: the sum follows malloc, calloc, realloc and free
// inside the scope, its highest point is kept, and nothing is followed
// outside it.
#include "alloc_hook.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>

namespace {

// Called through volatile pointers, so that the compiler cannot drop an
// allocation whose block is never used.
void *(*volatile g_malloc)(size_t) = std::malloc;
void *(*volatile g_calloc)(size_t, size_t) = std::calloc;
void *(*volatile g_realloc)(void *, size_t) = std::realloc;
void (*volatile g_free)(void *) = std::free;

size_t usable(void *p)
{
    return malloc_usable_size(p);
}

TEST(AllocHookPeak, KeepsTheHighestSumOfBlocksHeld)
{
    alloc_hook::PeakScope scope;
    void *a = g_malloc(1000);
    void *b = g_calloc(10, 200);
    const size_t both = usable(a) + usable(b);
    g_free(a);
    void *c = g_malloc(100); // below the peak: does not raise it
    g_free(b);
    g_free(c);
    EXPECT_EQ(scope.close(), both);
}

TEST(AllocHookPeak, ReallocCountsTheNewBlockInPlaceOfTheOld)
{
    void *p = g_malloc(64); // outside the scope
    const size_t old_bytes = usable(p);
    alloc_hook::PeakScope scope;
    p = g_realloc(p, 5000);
    ASSERT_NE(p, nullptr);
    const size_t grown = usable(p) - old_bytes; // the old block left, the new one came
    p = g_realloc(p, 100);                      // shrinking lowers the sum, not the peak
    ASSERT_NE(p, nullptr);
    void *q = g_realloc(nullptr, 200); // a new block, still below the peak
    void *r = g_realloc(q, 0);         // frees it
    g_free(r);
    g_free(p);
    EXPECT_EQ(scope.close(), grown);
}

TEST(AllocHookPeak, BlocksFromBeforeTheScopeNeverTakeThePeakBelowZero)
{
    void *old = g_malloc(4096);
    alloc_hook::PeakScope scope;
    g_free(old);                  // held goes negative
    void *small = g_malloc(1024); // still below where the heap stood
    g_free(small);
    EXPECT_EQ(scope.close(), 0U);
}

TEST(AllocHookPeak, FollowsNothingOutsideAScope)
{
    {
        alloc_hook::PeakScope scope;
        EXPECT_EQ(scope.close(), 0U);
    }
    void *outside = g_malloc(100000);
    g_free(outside);
    alloc_hook::PeakScope scope;
    EXPECT_EQ(scope.close(), 0U);
    // A new scope starts from 0 whatever the last one reached.
    alloc_hook::PeakScope again;
    void *p = g_malloc(300);
    const size_t held = usable(p);
    g_free(p);
    EXPECT_EQ(again.close(), held);
}

} // namespace
