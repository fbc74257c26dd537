#include "heap/FastMallocBlockAllocator.h"
#include "heap/WarmBlockStock.h"
#include "ktl/core/Allocation.h"
#include "runtime/options/Options.h"

#include <gtest/gtest.h>
#include <set>

namespace ZVN {
namespace {

class WarmBlockStockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_useWarmUp = Options::useWarmUpMarkedBlocks();
        m_count = Options::warmUpMarkedBlockCount();
        m_startAfter = Options::warmUpMarkedBlockStartAfterBlocks();
        m_timeout = Options::warmUpMarkedBlockIdleTimeout();
        m_useJIT = Options::useJIT();
        m_miniVM = Options::forceMiniVMMode();
        Options::useWarmUpMarkedBlocks() = true;
        Options::warmUpMarkedBlockCount() = 32;
        Options::warmUpMarkedBlockStartAfterBlocks() = 64;
        // Long enough that no idle time-out interferes unless a test asks.
        Options::warmUpMarkedBlockIdleTimeout() = 1000;
        Options::useJIT() = true;
        Options::forceMiniVMMode() = false;
    }
    void TearDown() override
    {
        Options::useWarmUpMarkedBlocks() = m_useWarmUp;
        Options::warmUpMarkedBlockCount() = m_count;
        Options::warmUpMarkedBlockStartAfterBlocks() = m_startAfter;
        Options::warmUpMarkedBlockIdleTimeout() = m_timeout;
        Options::useJIT() = m_useJIT;
        Options::forceMiniVMMode() = m_miniVM;
    }

    static void* takeBlock(WarmBlockStock& stock) { return stock.take(WarmBlockStock::blockSize, WarmBlockStock::blockSize); }

    // Runs the stock through its threshold and waits for the first fill.
    static void startAndFill(WarmBlockStock& stock)
    {
        for (unsigned i = 0; i < Options::warmUpMarkedBlockStartAfterBlocks(); ++i)
            EXPECT_EQ(takeBlock(stock), nullptr);
        stock.waitUntil([](size_t count, WarmBlockStock::State state) { return state == WarmBlockStock::Running && count == 32; });
    }

private:
    bool m_useWarmUp;
    unsigned m_count;
    unsigned m_startAfter;
    double m_timeout;
    bool m_useJIT;
    bool m_miniVM;
};

TEST_F(WarmBlockStockTest, NothingHappensBeforeTheThresholdAndTheNextRequestStartsTheThread)
{
    WarmBlockStock stock;
    for (int i = 0; i < 63; ++i)
        EXPECT_EQ(takeBlock(stock), nullptr);
    EXPECT_FALSE(stock.isCreated());
    EXPECT_EQ(stock.requestCount(), 63u);

    // The 64th makes the stock and its thread; the stock is still empty, so
    // the caller allocates an ordinary block.
    EXPECT_EQ(takeBlock(stock), nullptr);
    EXPECT_TRUE(stock.isCreated());
    EXPECT_EQ(stock.notifyCount(), 1u);
    stock.waitUntil([](size_t count, WarmBlockStock::State state) { return state == WarmBlockStock::Running && count == 32; });
    // Counting is over: later requests do not count.
    void* block = takeBlock(stock);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(stock.requestCount(), 64u);
    KTL::freeMemory(block);
}

TEST_F(WarmBlockStockTest, RefillIsAskedForOnlyBelowAQuarterAndRefillsToTheCount)
{
    WarmBlockStock stock;
    startAndFill(stock);
    uint64_t notifies = stock.notifyCount();

    std::set<void*> taken;
    for (int i = 0; i < 24; ++i) {
        void* block = takeBlock(stock);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % WarmBlockStock::blockSize, 0u);
        // Resident and writable from end to end.
        static_cast<char*>(block)[0] = 1;
        static_cast<char*>(block)[WarmBlockStock::blockSize - 1] = 1;
        taken.insert(block);
    }
    EXPECT_EQ(taken.size(), 24u);
    // 8 left: 8 x 4 is not below 32, so no notification.
    EXPECT_EQ(stock.count(), 8u);
    EXPECT_EQ(stock.notifyCount(), notifies);

    void* twentyFifth = takeBlock(stock);
    ASSERT_NE(twentyFifth, nullptr);
    taken.insert(twentyFifth);
    EXPECT_EQ(stock.notifyCount(), notifies + 1);
    stock.waitUntil([](size_t count, WarmBlockStock::State) { return count == 32; });
    for (void* block : taken)
        KTL::freeMemory(block);
}

TEST_F(WarmBlockStockTest, OptionsAndShapesThatNeverUseTheStock)
{
    struct Case {
        const char* name;
        void (*set)();
    };
    const Case cases[] = {
        { "count 0", [] { Options::warmUpMarkedBlockCount() = 0; } },
        { "warm-up off", [] { Options::useWarmUpMarkedBlocks() = false; } },
        { "no JIT", [] { Options::useJIT() = false; } },
        { "mini VM", [] { Options::forceMiniVMMode() = true; } },
    };
    for (const Case& c : cases) {
        SetUp();
        c.set();
        WarmBlockStock stock;
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(takeBlock(stock), nullptr) << c.name;
        EXPECT_FALSE(stock.isCreated()) << c.name;
        EXPECT_EQ(stock.requestCount(), 0u) << c.name;
    }
    SetUp();
    WarmBlockStock stock;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(stock.take(4096, WarmBlockStock::blockSize), nullptr);
        EXPECT_EQ(stock.take(WarmBlockStock::blockSize, 2 * WarmBlockStock::blockSize), nullptr);
    }
    EXPECT_FALSE(stock.isCreated());
}

TEST_F(WarmBlockStockTest, QuietThreadFreesItsStockAndExitsThenStartsAgain)
{
    Options::warmUpMarkedBlockIdleTimeout() = 0.02;
    WarmBlockStock stock;
    startAndFill(stock);
    // No requests: after an idle time-out the thread frees everything.
    stock.waitUntil([](size_t count, WarmBlockStock::State state) { return state == WarmBlockStock::NotRunning && !count; });

    // The next request finds the stock empty and starts the thread again.
    EXPECT_EQ(takeBlock(stock), nullptr);
    stock.waitUntil([](size_t count, WarmBlockStock::State state) { return state == WarmBlockStock::Running && count == 32; });
}

TEST_F(WarmBlockStockTest, DefaultAllocatorHandsOutAlignedBlocks)
{
    FastMallocBlockAllocator allocator;
    void* block = allocator.allocateAligned(WarmBlockStock::blockSize, WarmBlockStock::blockSize);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % WarmBlockStock::blockSize, 0u);
    allocator.freeAligned(block);
    EXPECT_EQ(allocator.allocateAligned(3000, 64), nullptr);
}

} // namespace
} // namespace ZVN
