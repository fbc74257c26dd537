#include "heap/HeapCrash.h"
#include "ktl/threading/Thread.h"
#include "parser/SourceProvider.h"
#include "parser/SourceProviderCache.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/tests/VMTestSupport.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VMEntryScope.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZVN {
namespace {

TEST(VMStackLimits, RecursionLimits)
{
    constexpr uintptr_t end = 0x100000;
    constexpr size_t M = 0x40000;
    struct Case {
        uintptr_t entry;
        size_t zone;
        uintptr_t limit;
    } cases[] = {
        // Not entered: the zone above the stack end, whatever M says.
        { 0, 0x8000, end + 0x8000 },
        { 0, 0x80000, end + 0x80000 },
        // Entered high up: at most M - zone below the entry point.
        { end + 0x100000, 0x8000, end + 0x100000 - (M - 0x8000) },
        // A zone of at least M is cut to M and the limit is the entry point.
        { end + 0x100000, M, end + 0x100000 },
        { end + 0x100000, 2 * M, end + 0x100000 },
        // An entry point close to the end: the floor, never below it.
        { end + 0x9000, 0x8000, end + 0x8000 },
        { end + 0x4000, 0x8000, end + 0x8000 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VM::recursionLimit(end, c.entry, c.zone, M), c.limit) << std::hex << c.entry << " " << c.zone;
}

class VMStackLimitsTest : public ObjectModelTest { };

TEST_F(VMStackLimitsTest, LimitsOfAVMThatIsNotEntered)
{
    // The fixture's API lock enters the VM: given up for this test.
    ApiLockDropScope notEntered(&vm());
    KTL::Thread& thread = KTL::Thread::current();
    uintptr_t end = reinterpret_cast<uintptr_t>(thread.stackEnd());
    vm().updateStackLimits();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(vm().softStackLimit()), end + Options::softReservedZoneSize());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(vm().stackLimit()), end + Options::reservedZoneSize());
    EXPECT_EQ(vm().traps().trapAwareStackLimit(), vm().softStackLimit());
    EXPECT_LT(vm().softStackLimit(), static_cast<void*>(&end));
}

TEST_F(VMStackLimitsTest, AnUpdateWhilePoisonedLeavesThePoison)
{
    // The fixture's API lock enters the VM: given up for this test.
    ApiLockDropScope notEntered(&vm());
    StackLimitMirror mirror;
    vm().traps().addStackLimitMirror(mirror);
    void* oldSoft = vm().softStackLimit();
    vm().traps().requestTrap(VMTraps::NoticeTrap);

    int here;
    vm().stackPointerAtVMEntry = &here;
    vm().updateStackLimits();
    void* poison = reinterpret_cast<void*>(VMTraps::poisonedStackLimit);
    EXPECT_NE(vm().softStackLimit(), oldSoft);
    EXPECT_EQ(mirror.softStackLimit, vm().softStackLimit());
    EXPECT_EQ(vm().traps().trapAwareStackLimit(), poison);
    EXPECT_EQ(mirror.trapAwareStackLimit, poison);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(vm().softStackLimit()),
        VM::recursionLimit(reinterpret_cast<uintptr_t>(KTL::Thread::current().stackEnd()), reinterpret_cast<uintptr_t>(&here), Options::softReservedZoneSize(), Options::maxPerThreadStackUsage()));

    EXPECT_TRUE(vm().traps().handleTraps(VMTraps::AllEventTrapMask));
    EXPECT_EQ(mirror.trapAwareStackLimit, vm().softStackLimit());
    vm().stackPointerAtVMEntry = nullptr;
    vm().updateStackLimits();
    EXPECT_EQ(vm().softStackLimit(), oldSoft);
    vm().traps().removeStackLimitMirror(mirror);
}

// Leaves a watermark deep in the stack, under a frame full of non-zero words.
NEVER_INLINE static void* dirtyTheStackAndSanitizeThere(VM& vm, unsigned depth)
{
    uint64_t words[512];
    for (unsigned i = 0; i < 512; ++i)
        words[i] = 0xbadbeef0badbeef0;
    asm volatile(""
                 :
                 : "r"(words)
                 : "memory");
    void* watermark;
    if (depth)
        watermark = dirtyTheStackAndSanitizeThere(vm, depth - 1);
    else {
        sanitizeStackForVM(vm);
        watermark = vm.lastStackTop;
    }
    asm volatile(""
                 :
                 : "r"(words)
                 : "memory");
    return watermark;
}

TEST_F(VMStackLimitsTest, SanitizingAtAShallowerDepthZeroesTheDeadStack)
{
    ApiLockHolder locker(vm());
    ASSERT_TRUE(vm().currentThreadIsHoldingApiLock());
    VM& theVM = vm();
    constexpr ptrdiff_t lastStackTopOffset = VM::offsetOfLastStackTop();
    uintptr_t deep = reinterpret_cast<uintptr_t>(dirtyTheStackAndSanitizeThere(theVM, 4));
    sanitizeStackForVM(theVM);
    // No call between here and the loop's end: the words below this frame
    // stay as the sanitizer left them.
    uintptr_t top = *reinterpret_cast<uintptr_t*>(reinterpret_cast<char*>(&theVM) + lastStackTopOffset);
    unsigned nonZero = 0;
    for (uintptr_t address = deep; address < top; address += 8)
        nonZero += *reinterpret_cast<volatile uint64_t*>(address) != 0;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_GT(top, deep + 4 * 4096);

    // Deeper than the watermark: nothing to clear, the watermark follows.
    uintptr_t deeper = reinterpret_cast<uintptr_t>(dirtyTheStackAndSanitizeThere(vm(), 1));
    EXPECT_LT(deeper, top);
}

TEST_F(VMStackLimitsTest, AThreadThatDoesNotHoldTheVMSanitizesNothing)
{
    sanitizeStackForVM(vm());
    void* watermark = vm().lastStackTop;
    Ref<KTL::Thread> thread = KTL::Thread::create("other"_s, [] {
        EXPECT_FALSE(vm().currentThreadIsHoldingApiLock());
        sanitizeStackForVM(vm());
    });
    thread->waitForCompletion();
    EXPECT_EQ(vm().lastStackTop, watermark);
}

TEST(VMStackLimitsDeathTest, AReservedZoneBelow16KiBEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        setCrashReasonObserverForTesting([](int reason) { fprintf(stderr, "crash reason %d\n", reason); });
        setenv("ZVN_useGC", "false", 1);
        initialize();
        // The options' own check raises a smaller value; an embedder that
        // writes the option afterwards is caught here.
        Options::reservedZoneSize() = 16383;
        VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
    },
        testing::KilledBySignal(SIGABRT), "crash reason 1421\n");
}

TEST_F(VMStackLimitsTest, AWatermarkOutsideTheStackEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        vm().apiLock().lock(1);
        vm().lastStackTop = KTL::Thread::current().stackEnd();
        sanitizeStackForVM(vm());
    },
        "");
}

TEST(VMStackLimitsDeathTest, TheVerboseSanitizerNamesTheStackRange)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        VM& vm = constructVMWithOptions({ { "ZVN_verboseSanitizeStack", "true" } });
        vm.apiLock().lock(1);
        sanitizeStackForVM(vm);
        exit(0);
    },
        testing::ExitedWithCode(0), "Sanitizing stack for VM = 0x[0-9A-F]{16}, current stack pointer at 0x[0-9A-F]{16}, last stack top = 0x[0-9A-F]{16}, in stack range \\(0x[0-9A-F]{16}, 0x[0-9A-F]{16}\\]");
}

class VMRegistriesTest : public ObjectModelTest { };

TEST_F(VMRegistriesTest, ScratchBuffersGrowByDoubling)
{
    // The shared VM may have buffers from earlier tests only when they asked;
    // none here did.
    ASSERT_EQ(vm().scratchBufferCount(), 0u);
    EXPECT_EQ(vm().scratchBufferForSize(0), nullptr);
    ScratchBufferRecord* first = vm().scratchBufferForSize(10);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->activeLength, 0u);
    EXPECT_EQ(vm().sizeOfLastScratchBuffer(), 20u);
    EXPECT_EQ(vm().scratchBufferForSize(15), first);
    EXPECT_EQ(vm().scratchBufferCount(), 1u);

    ScratchBufferRecord* second = vm().scratchBufferForSize(25);
    EXPECT_NE(second, first);
    EXPECT_EQ(vm().sizeOfLastScratchBuffer(), 50u);
    EXPECT_EQ(vm().scratchBufferCount(), 2u);
    for (size_t size : { 1, 20, 26, 50 })
        EXPECT_EQ(vm().scratchBufferForSize(size), second) << size;
    memset(second->data(), 0xff, 50);

    // Live ranges are those with an active length, and the temporaries of
    // checkpoint exits.
    second->activeLength = 16;
    struct Range {
        void* begin;
        void* end;
    };
    Vector<Range> ranges;
    CheckpointOSRExitState& state = vm().pushCheckpointOSRExitState(nullptr);
    vm().reportScratchBufferRanges([](void* begin, void* end, void* data) { static_cast<Vector<Range>*>(data)->append({ begin, end }); }, &ranges);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].begin, second->data());
    EXPECT_EQ(static_cast<char*>(ranges[0].end) - static_cast<char*>(ranges[0].begin), 16);
    EXPECT_EQ(ranges[1].begin, static_cast<void*>(state.temporaries));
    second->activeLength = 0;

    // A null limit removes nothing; a limit above a frame on this stack
    // removes its state.
    vm().popCheckpointOSRExitStatesAbove(nullptr);
    EXPECT_EQ(vm().checkpointOSRExitStateCount(), 1u);
    int frame;
    state.callFrame = reinterpret_cast<CallFrame*>(&frame);
    vm().popCheckpointOSRExitStatesAbove(&frame + 1);
    EXPECT_EQ(vm().checkpointOSRExitStateCount(), 0u);
}

TEST_F(VMRegistriesTest, LoopHintCountersAndPropertyWatchpointSets)
{
    int instruction;
    vm().registerLoopHintCounter(&instruction);
    vm().registerLoopHintCounter(&instruction);
    uint64_t* counter = vm().loopHintCounter(&instruction);
    EXPECT_EQ(*counter, 0u);
    *counter = 5;
    vm().unregisterLoopHintCounter(&instruction);
    EXPECT_EQ(vm().loopHintCounter(&instruction), counter);
    EXPECT_EQ(*counter, 5u);
    vm().unregisterLoopHintCounter(&instruction);
    vm().registerLoopHintCounter(&instruction);
    EXPECT_EQ(*vm().loopHintCounter(&instruction), 0u);
    vm().unregisterLoopHintCounter(&instruction);

    StringImpl* name = vm().propertyNames->length.impl();
    WatchpointSet* set = vm().ensurePropertyWatchpointSet(name);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->state(), IsWatched);
    EXPECT_EQ(vm().ensurePropertyWatchpointSet(name), set);
    EXPECT_NE(vm().ensurePropertyWatchpointSet(vm().propertyNames->prototype.impl()), set);
}

TEST_F(VMRegistriesTest, SourceProviderCachesLiveWhileParsesUseThem)
{
    // One bit per 512 characters, at most 65536.
    struct Case {
        unsigned length;
        uint32_t bits;
    } cases[] = { { 100, 0 }, { 512, 1 }, { 5000, 9 }, { 40 * 1024 * 1024, 65536 } };
    for (const Case& test : cases) {
        Vector<LChar> text(test.length, 'x');
        Ref<StringSourceProvider> provider = StringSourceProvider::create(String(std::span<const LChar>(text.data(), text.size())));
        SourceProviderCache* cache = vm().ensureSourceProviderCache(provider.ptr());
        EXPECT_EQ(cache->bitCount(), test.bits) << test.length;
        EXPECT_EQ(vm().ensureSourceProviderCache(provider.ptr()), cache);
    }
    // Unused since the collection before: all four go, and their providers
    // with them.
    vm().pruneSourceProviderCaches();
    vm().pruneSourceProviderCaches();
    EXPECT_EQ(vm().sourceProviderCacheCount(), 0u);

    Ref<StringSourceProvider> used = StringSourceProvider::create("used between collections"_s);
    Ref<StringSourceProvider> idle = StringSourceProvider::create("parsed once"_s);
    Ref<SourceProviderCache> usedCache(*vm().ensureSourceProviderCache(used.ptr()));
    vm().ensureSourceProviderCache(idle.ptr());
    EXPECT_EQ(used->refCount(), 2u);
    EXPECT_EQ(vm().sourceProviderCacheCount(), 2u);

    // The first collection finds both used and clears the marks.
    vm().sweepVMCaches(true);
    EXPECT_EQ(vm().sourceProviderCacheCount(), 2u);
    EXPECT_FALSE(usedCache->wasUsed());
    vm().ensureSourceProviderCache(used.ptr());
    // The second finds the idle one unused and drops it.
    vm().sweepVMCaches(true);
    EXPECT_EQ(vm().sourceProviderCacheCount(), 1u);
    EXPECT_EQ(idle->refCount(), 1u);
    EXPECT_EQ(used->refCount(), 2u);
    EXPECT_EQ(vm().ensureSourceProviderCache(used.ptr()), usedCache.ptr());

    // The next parse of the dropped source gets a new, empty cache.
    SourceProviderCache* again = vm().ensureSourceProviderCache(idle.ptr());
    EXPECT_TRUE(again->wasUsed());
    EXPECT_EQ(vm().sourceProviderCacheCount(), 2u);
    vm().pruneSourceProviderCaches();
    vm().pruneSourceProviderCaches();
    EXPECT_EQ(vm().sourceProviderCacheCount(), 0u);
    EXPECT_EQ(usedCache->refCount(), 1u);
}

} // namespace
} // namespace ZVN
