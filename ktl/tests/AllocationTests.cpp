#include "ktl/core/Allocation.h"

#include <gtest/gtest.h>

TEST(Allocation, SmallAndLargeRequestsAreUsable)
{
    for (size_t size : { 1u, 1024u, 1025u, 100000u }) {
        auto* block = static_cast<unsigned char*>(mallocOrCrash(size));
        ASSERT_NE(block, nullptr);
        block[0] = 1;
        block[size - 1] = 2;
        freeMemory(block);
    }
}
