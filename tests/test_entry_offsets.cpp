// The bounded decoder's working memory on its own: offsets inline up to
// kInline entries, one allocation beyond, a failed allocation reported, and
// nothing left behind.
#include "alloc_hook.hpp"
#include "entry_offsets.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using scene_proto::EntryOffsets;

TEST(EntryOffsets, InlineUpToTheLimitOneAllocationBeyond)
{
    struct Case {
        size_t entries;
        long allocations;
    };
    const Case cases[] = {
        {0, 0}, {1, 0}, {EntryOffsets::kInline, 0}, {EntryOffsets::kInline + 1, 1}, {1 << 20, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        alloc_hook::Scope scope(-1);
        {
            EntryOffsets offsets;
            ASSERT_TRUE(offsets.reserve(c.entries));
            EXPECT_EQ(offsets.on_heap(), c.allocations > 0);
            // Every slot is usable.
            for (size_t i = 0; i < c.entries; ++i) {
                offsets.data()[i] = static_cast<uint32_t>(i);
            }
            if (c.entries > 0) {
                EXPECT_EQ(offsets.data()[c.entries - 1], c.entries - 1);
            }
            EXPECT_EQ(scope.count(), c.allocations);
        }
        EXPECT_EQ(scope.live(), 0);
    }
}

TEST(EntryOffsets, AFailedAllocationIsReportedAndLeavesNothing)
{
    alloc_hook::Scope scope(0); // the first allocation fails
    {
        EntryOffsets offsets;
        EXPECT_FALSE(offsets.reserve(EntryOffsets::kInline + 1));
        EXPECT_TRUE(scope.injected());
        EXPECT_FALSE(offsets.on_heap());
    }
    EXPECT_EQ(scope.live(), 0);
}

TEST(EntryOffsets, ACountBeyondTheAddressSpaceIsRefused)
{
    alloc_hook::Scope scope(-1);
    EntryOffsets offsets;
    EXPECT_FALSE(offsets.reserve(SIZE_MAX / 2));
    EXPECT_EQ(scope.count(), 0);
}

} // namespace
