#include "heap/HeapCrash.h"
#include "jit/JITThunks.h"
#include "jit/JITWorklist.h"
#include "jit/SharedJITTables.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/text/AtomString.h"
#include "ktl/text/AtomStringTable.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/buffers/WaiterListManager.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/intl/IntlCache.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/Structure.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/options/Options.h"
#include "runtime/profiler/ProfilerDatabase.h"
#include "runtime/profiler/SamplingProfiler.h"
#include "runtime/profiler/TypeProfiler.h"
#include "runtime/tests/VMTestSupport.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/CellClassStandIns.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/DeferredWorkTimer.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/JSRunLoopTimer.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMConstructionTesting.h"
#include "runtime/vm/VMList.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>

namespace ZVN {
namespace {

// Each construction runs in a fresh process (re-executed, so that no earlier
// VM or initialisation of this process shows), with the given options in the
// environment.
class VMConstruction : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(VMConstruction, TheFirstVMWithAndWithoutTheJIT)
{
    for (bool useJIT : { true, false }) {
        EXPECT_EXIT({
            KTL::AtomStringTable* threadTable = KTL::Thread::current().atomStringTable();
            VM& vm = constructVMWithOptions({ { "ZVN_useJIT", useJIT ? "true" : "false" } });
            CHECK(Options::useJIT() == useJIT);
            CHECK(vm.identifier() == 1);
            CHECK(KTL::isProcessConfigFrozen());
            CHECK(vm.isConstructionFinished());
            CHECK(vm.refCount() == 1);
            // Construction held the API lock and gave it up.
            CHECK(!vm.currentThreadIsHoldingApiLock() && vm.apiLock().holdCount() == 0 && !vm.stackPointerAtVMEntry);
            CHECK(vm.heap.collectionsAllowed());
            CHECK(vm.atomStringTable() == threadTable);
            CHECK(KTL::Thread::current().atomStringTable() == threadTable);
            CHECK(VMList::shared().vmCount() == 1 && VMList::shared().head() == &vm && VMList::mostRecentVM() == &vm);
            CHECK(vm.propertyNames && vm.propertyNames->length.impl());
            CHECK(static_cast<bool>(vm.jitStubs) == useJIT);
            CHECK(static_cast<bool>(vm.m_sharedJITHandlerTable) == useJIT);
            CHECK(static_cast<bool>(vm.m_sharedJITStubTable) == useJIT);
            CHECK(static_cast<bool>(vm.m_fastBoundExecutable) == useJIT);
            // The empty worklist is made with the first VM that uses the JIT.
            CHECK(static_cast<bool>(JITWorklist::existingGlobalWorklistOrNull()) == useJIT);
            if (useJIT) {
                CHECK(static_cast<NativeExecutable*>(vm.m_fastBoundExecutable)->intrinsic() == 135);
                CHECK(JITWorklist::existingGlobalWorklistOrNull()->queueLength() == 0);
                for (unsigned kind = 0; kind < numberOfCommonThunkKinds; ++kind)
                    CHECK(ExecutableAllocator::isJITPC(vm.jitStubs->commonThunk(vm, commonThunkKind(kind)).code().untaggedPtr()));
            }
            CHECK(static_cast<bool>(vm.m_emptyPropertyNameEnumerator) == useJIT);
            // With the JIT the megamorphic cache is made at construction;
            // without, its slot still holds its creator.
            CHECK(vm.megamorphicCacheSlot().isCreated() == useJIT);
            if (!useJIT)
                CHECK(vm.megamorphicCacheSlot().creator() == &VM::s_lazySlotCreators[1]);
            uint16_t epoch;
            memcpy(&epoch, static_cast<char*>(vm.megamorphicCache()) + VM::megamorphicCacheSize - 8, sizeof(epoch));
            CHECK(epoch == 1 && vm.megamorphicCacheSlot().isCreated());
            CHECK(!vm.shadowChickenSlot().isCreated());
            CHECK(vm.exception() == nullptr && vm.traps().trapBits() == 0);
            CHECK(vm.numericStrings.smallIntCacheEntry(7).cell == vm.smallStrings.singleCharacterString('7'));
            // The registries and caches of the first phase.
            CHECK(vm.lastStackTop == KTL::Thread::current().savedStackTop());
            CHECK(JSRunLoopTimer::Manager::instance().hasVM(vm.apiLock()));
            CHECK(vm.deferredWorkTimer && vm.deferredWorkTimer->refCount() == 1 && !vm.deferredWorkTimer->isScheduled());
            CHECK(&vm.deferredWorkTimer->apiLock() == &vm.apiLock());
            CHECK(vm.intlCache().dateTimeFormatCount() == 0);
            CHECK(vm.primitiveDizizuviWatchpoint().state() == IsWatched);
            CHECK(&vm.syncWaiter().vm() == &vm && !vm.syncWaiter().isOnList());
            CHECK(vm.sourceProviderCacheCount() == 0 && vm.scratchBufferCount() == 0 && vm.checkpointOSRExitStateCount() == 0);
            CHECK(!vm.profilerDatabase() && VM::profilerDatabaseFileName().isNull());

            VM& second = *VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
            CHECK(second.identifier() == 2);
            CHECK(VMList::shared().vmCount() == 2 && VMList::next(vm) == &second);
            // Both VMs share the thread's atoms.
            CHECK(second.propertyNames->length.impl() == vm.propertyNames->length.impl());
            // Destroying the first leaves the second's names valid.
            StringImpl* prototype = second.propertyNames->prototype.impl();
            vm.deref();
            CHECK(VMList::shared().vmCount() == 1 && VMList::shared().head() == &second && VMList::shared().tail() == &second);
            CHECK(second.propertyNames->prototype.impl() == prototype && prototype->isAtom());
            CHECK(threadTable->contains(prototype));
            CHECK(String(second.propertyNames->yearsDisplay.impl()) == String("yearsDisplay"));
            exit(0);
        },
            testing::ExitedWithCode(0), "")
            << "useJIT " << useJIT;
    }
}

// Whether the generator is the seed's generator after some number of draws.
static bool isAfterDrawsOf(const WeakRandom& generator, uint32_t seed, unsigned maximumDraws)
{
    WeakRandom reference(seed);
    for (unsigned draws = 0; draws <= maximumDraws; ++draws) {
        if (reference.lowStateForTesting() == generator.lowStateForTesting() && reference.highStateForTesting() == generator.highStateForTesting())
            return true;
        reference.getUint32();
    }
    return false;
}

TEST_F(VMConstruction, RandomGeneratorsAndTheIntegrityAuditMask)
{
    EXPECT_EXIT({
        VM& vm = constructVMWithOptions({ { "ZVN_seedOfVMRandomForFuzzer", "1234" }, { "ZVN_randomIntegrityAuditRate", "0" } });
        CHECK(vm.integrityAuditMask() == 0);
        CHECK(vm.random().seed() == 1234 && vm.heapRandom().seed() == 1234);
        // Both start in the state of that seed; with rate 0 nothing drew from
        // the first, while the heap's has drawn the secrets of its first free
        // lists since.
        WeakRandom reference(1234);
        CHECK(vm.random().lowStateForTesting() == 1234);
        CHECK(vm.random().highStateForTesting() == reference.highStateForTesting());
        CHECK(isAfterDrawsOf(vm.heapRandom(), 1234, 100000));
        exit(0);
    },
        testing::ExitedWithCode(0), "");

    // Without the fuzzer's seed the two are seeded apart.
    EXPECT_EXIT({
        VM& vm = constructVMWithOptions({ { "ZVN_randomIntegrityAuditRate", "0" } });
        CHECK(vm.random().seed() != vm.heapRandom().seed());
        exit(0);
    },
        testing::ExitedWithCode(0), "");

    // A rate between: one draw per bit 0-62 against the threshold, bit 63
    // always, then one more draw, all from the VM's generator and nothing
    // else from it during construction.
    EXPECT_EXIT({
        VM& vm = constructVMWithOptions({ { "ZVN_seedOfVMRandomForFuzzer", "99" }, { "ZVN_randomIntegrityAuditRate", "0.5" } });
        WeakRandom reference(99);
        uint32_t threshold = static_cast<uint32_t>(0.5 * 4294967295.0);
        uint64_t mask = static_cast<uint64_t>(1) << 63;
        for (unsigned bit = 0; bit < 63; ++bit) {
            if (reference.getUint32() <= threshold)
                mask |= static_cast<uint64_t>(1) << bit;
        }
        reference.getUint32();
        CHECK(vm.integrityAuditMask() == mask);
        CHECK(mask != ~static_cast<uint64_t>(0) && mask != static_cast<uint64_t>(1) << 63);
        CHECK(vm.random().lowStateForTesting() == reference.lowStateForTesting() && vm.random().highStateForTesting() == reference.highStateForTesting());
        exit(0);
    },
        testing::ExitedWithCode(0), "");

    EXPECT_EXIT({
        VM& vm = constructVMWithOptions({ { "ZVN_randomIntegrityAuditRate", "1.0" } });
        CHECK(vm.integrityAuditMask() == ~static_cast<uint64_t>(0));
        exit(0);
    },
        testing::ExitedWithCode(0), "");
}

TEST_F(VMConstruction, AVMOfItsOwnKindFillsItsOwnAtomTable)
{
    EXPECT_EXIT({
        setenv("ZVN_useGC", "false", 1);
        initialize();
        KTL::AtomStringTable* threadTable = KTL::Thread::current().atomStringTable();
        unsigned threadKeys = threadTable->keyCount();
        VM& vm = *VM::create(VMType::APIContextGroup, HeapType::Small, nullptr, nullptr);
        CHECK(vm.atomStringTable() != threadTable);
        CHECK(vm.atomStringTable()->tableSize() == 4096);
        CHECK(vm.atomStringTable()->contains(vm.propertyNames->length.impl()));
        CHECK(!threadTable->contains(vm.propertyNames->length.impl()));
        CHECK(threadTable->keyCount() == threadKeys);
        CHECK(KTL::Thread::current().atomStringTable() == threadTable);
        vm.deref();
        exit(0);
    },
        testing::ExitedWithCode(0), "");
}

TEST_F(VMConstruction, TheCellBlock)
{
    for (bool allowDoubleShape : { false, true }) {
        EXPECT_EXIT({
            VM& vm = constructVMWithOptions({ { "ZVN_allowDoubleShape", allowDoubleShape ? "true" : "false" } });
            std::set<JSCell*> sentinels;
            for (unsigned i = 0; i < VM::sentinelCount; ++i) {
                JSCell* sentinel = vm.sentinel(i);
                CHECK(sentinel && sentinel->structure() == vm.sentinelStructure);
                sentinels.insert(sentinel);
            }
            CHECK(sentinels.size() == VM::sentinelCount);
            CHECK(!sentinels.count(vm.mapStorageSentinel) && vm.mapStorageSentinel->structure() == vm.sentinelStructure);
            CHECK(vm.sentinelStructure->typeInfo().type == SentinelType);
            CHECK(vm.cellBlockSlot(72) == vm.sentinelStructure);
            for (unsigned slot = 73; slot <= 81; ++slot)
                CHECK(sentinels.count(vm.cellBlockSlot(slot)));

            JSCell* int32 = vm.cellBlockSlot(31);
            JSCell* doubles = vm.cellBlockSlot(32);
            JSCell* contiguous = vm.cellBlockSlot(33);
            JSCell* cellButterfly = vm.cellBlockSlot(34);
            CHECK(cellButterfly == vm.cellButterflyStructure && cellButterfly != contiguous);
            CHECK(cellButterfly != int32 && cellButterfly != doubles);
            if (allowDoubleShape) {
                CHECK(int32 != doubles && doubles != contiguous && int32 != contiguous);
                CHECK(vm.immutableButterflyStructures[1]->indexingModeIncludingHistory() == 0x17);
            } else
                CHECK(doubles == contiguous && int32 != contiguous);
            CHECK(vm.immutableButterflyStructures[2]->indexingModeIncludingHistory() == 0x19 && vm.immutableButterflyStructures[0]->indexingModeIncludingHistory() == 0x15);
            CHECK(vm.cellButterflyStructure->indexingModeIncludingHistory() == 0x19);

            // Structures made in slot order, with their class records.
            CHECK(vm.cellBlockSlot(1) == vm.structureStructure && vm.cellBlockSlot(53) == vm.bigIntStructure);
            CHECK(vm.cellBlockSlot(15) == nullptr && vm.cellBlockSlot(87) == nullptr);
            CHECK(vm.getterSetterStructure->typeInfo().type == GetterSetterType);
            CHECK(vm.functionCodeBlockStructure->classInfoForCells() == &StandInCellClasses::FunctionCodeBlockInfo);
            CHECK(StandInCellClasses::FunctionCodeBlockInfo.isSubClassOf(&StandInCellClasses::CodeBlockInfo));
            CHECK(vm.symbolStructure->typeInfo().type == SymbolType);
            CHECK(vm.orderedHashTableDeletedValue && vm.orderedHashTableDeletedValue->structure() == vm.symbolStructure);
            // The slots of classes that exist hold their own classes' structures.
            CHECK(vm.nativeExecutableStructure->classInfoForCells() == NativeExecutable::info());
            CHECK(vm.symbolTableStructure->classInfoForCells() == SymbolTable::info());
            CHECK(vm.slimPromiseReactionStructure && vm.fullPromiseReactionStructure && vm.microtaskDispatcherStructure);
            CHECK(vm.terminationException() && vm.microtaskQueue);

            CHECK(vm.m_emptyCellButterfly && vm.m_emptyCellButterflyForCompilers && vm.m_emptyCellButterfly != vm.m_emptyCellButterflyForCompilers);
            CHECK(vm.m_emptyCellButterfly->publicLength() == 0 && vm.m_emptyCellButterfly->structure() == vm.immutableButterflyStructures[2]);

            CHECK(vm.heapBigIntConstantZero && vm.heapBigIntConstantZero->isZero());
            CHECK(vm.heapBigIntConstantOne && vm.heapBigIntConstantOne->length() == 1 && vm.heapBigIntConstantOne->digit(0) == 1);
            exit(0);
        },
            testing::ExitedWithCode(0), "")
            << "allowDoubleShape " << allowDoubleShape;
    }
}

TEST_F(VMConstruction, LazyMembersAreMadeOnFirstUse)
{
    EXPECT_EXIT({
        VM& vm = constructVMWithOptions({ { "ZVN_shadowChickenLogSize", "10" } });
        CHECK(!vm.shadowChickenSlot().isCreated() && vm.shadowChickenSlot().creator() == &VM::s_lazySlotCreators[3]);
        char** log = static_cast<char**>(vm.shadowChicken());
        CHECK(vm.shadowChickenSlot().isCreated() && vm.shadowChicken() == log);
        CHECK(log[2] == log[0] && log[3] == log[0] + 10 * 56 && *reinterpret_cast<uint32_t*>(&log[1]) == 10);
        auto* split = static_cast<int64_t*>(vm.splitAndMatchCache());
        CHECK(split[1536 / 8 + 3] == -1 && split[1536 / 8 + 2] == 0 && split[1536 / 8 + 5 + 3] == -1);
        CHECK(*static_cast<VM**>(vm.inspectorHeapRecord()) == &vm);
        vm.deref();
        exit(0);
    },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT({
        VM& vm = constructVMWithOptions({ { "ZVN_alwaysUseShadowChicken", "true" } });
        CHECK(vm.shadowChickenSlot().isCreated());
        exit(0);
    },
        testing::ExitedWithCode(0), "");
}

TEST_F(VMConstruction, ProfilersTheOptionsAskFor)
{
    struct Case {
        const char* option;
        bool typeProfiler;
        bool controlFlowProfiler;
        bool samplingProfiler;
    } cases[] = {
        { "ZVN_useTypeProfiler", true, false, false },
        { "ZVN_useControlFlowProfiler", false, true, false },
        { "ZVN_useSamplingProfiler", false, false, true },
    };
    for (const Case& test : cases) {
        EXPECT_EXIT({
            VM& vm = constructVMWithOptions({ { test.option, "true" } });
            CHECK(!!vm.typeProfiler() == test.typeProfiler && !!vm.typeProfilerLog() == test.typeProfiler);
            CHECK(!!vm.controlFlowProfiler() == test.controlFlowProfiler);
            CHECK(!!vm.samplingProfiler() == test.samplingProfiler);
            CHECK(!!(vm.entryServiceFlags() & VM::SamplingProfilerService) == test.samplingProfiler);
            CHECK(vm.shouldBuildPCToCodeOriginMapping() == test.samplingProfiler);
            if (test.samplingProfiler) {
                // Started unpaused, measuring from construction.
                SamplingProfiler& profiler = *vm.samplingProfiler();
                Locker locker { profiler.lock() };
                CHECK(!profiler.isPaused() && profiler.startCount() == 1 && profiler.stopwatch().isStarted());
            }
            // Counted: the construction's enable is the first.
            if (test.typeProfiler)
                CHECK(!vm.enableTypeProfiler() && !vm.disableTypeProfiler() && vm.disableTypeProfiler() && !vm.typeProfiler());
            if (test.controlFlowProfiler)
                CHECK(!vm.enableControlFlowProfiler() && !vm.disableControlFlowProfiler() && vm.disableControlFlowProfiler());
            vm.deref();
            exit(0);
        },
            testing::ExitedWithCode(0), "")
            << test.option;
    }
}

TEST_F(VMConstruction, TheProfilerDatabaseIsNumberedAfterItsVMAndSavedUnderTheFirstName)
{
    struct Case {
        const char* path;
        const char* directory;
    } cases[] = { { nullptr, "/tmp/" }, { "/var/profiles", "/var/profiles/" } };
    for (const Case& test : cases) {
        EXPECT_EXIT({
            if (test.path)
                setenv("ZVN_PROFILER_PATH", test.path, 1);
            else
                unsetenv("ZVN_PROFILER_PATH");
            VM& vm = constructVMWithOptions({ { "ZVN_useProfiler", "true" }, { "ZVN_dumpProfilerDataAtExit", "true" } });
            CHECK(vm.identifier() == 1);
            CHECK(vm.profilerDatabase() && vm.profilerDatabase()->databaseID() == 2 && &vm.profilerDatabase()->vm() == &vm);
            std::string expected = std::string(test.directory) + "ZVNProfile-" + std::to_string(getpid()) + "-2.json";
            CHECK(VM::profilerDatabaseFileName().data() == expected);
            CHECK(vm.profilerDatabase()->atExitSaveFileName().data() == expected);
            // The counter goes on through both kinds; the second VM saves
            // under the first name.
            VM& second = *VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
            CHECK(second.identifier() == 3 && second.profilerDatabase()->databaseID() == 4);
            CHECK(second.profilerDatabase()->atExitSaveFileName().data() == expected);
            exit(0);
        },
            testing::ExitedWithCode(0), "")
            << test.directory;
    }
    EXPECT_EXIT({
        VM& vm = constructVMWithOptions({ { "ZVN_useProfiler", "true" } });
        CHECK(vm.profilerDatabase() && vm.profilerDatabase()->atExitSaveFileName().isNull());
        CHECK(!VM::profilerDatabaseFileName().isNull());
        exit(0);
    },
        testing::ExitedWithCode(0), "");
}

TEST_F(VMConstruction, TheHeapTypeIsHandedToTheHeap)
{
    for (HeapType heapType : { HeapType::Small, HeapType::Large }) {
        EXPECT_EXIT({
            setenv("ZVN_useGC", "false", 1);
            initialize();
            VM& vm = *VM::create(VMType::Default, heapType, nullptr, nullptr);
            CHECK(vm.heap.heapType() == static_cast<uint8_t>(heapType));
            vm.deref();
            exit(0);
        },
            testing::ExitedWithCode(0), "")
            << static_cast<unsigned>(heapType);
    }
}

TEST_F(VMConstruction, ADefaultVMKeepsTheAtomsItsThreadAlreadyHas)
{
    EXPECT_EXIT({
        setenv("ZVN_useGC", "false", 1);
        initialize();
        KTL::AtomStringTable* threadTable = KTL::Thread::current().atomStringTable();
        AtomString before("made before any VM"_s);
        CHECK(threadTable->keyCount() > 0);
        unsigned sizeBefore = threadTable->tableSize();
        VM& vm = *VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
        CHECK(vm.atomStringTable() == threadTable);
        // Not emptied and rebuilt at 4096 buckets: the earlier atom is still
        // the one the text finds, and the table only grew by what was added.
        CHECK(threadTable->contains(before.impl()));
        CHECK(AtomString("made before any VM"_s).impl() == before.impl());
        CHECK(threadTable->tableSize() >= sizeBefore);
        exit(0);
    },
        testing::ExitedWithCode(0), "");
}

// The allocations construction may find failing, with what each failure
// leaves behind.
TEST_F(VMConstruction, AllocationFailuresOfTheConstantCells)
{
    struct Case {
        const char* name;
        unsigned failing;
        bool withSuccessFlag;
        int exitCode;
        const char* report;
    } cases[] = {
        // A success flag takes a big-integer constant's failure.
        { "one, flagged", BigIntConstantOneAllocation, true, 0, "" },
        { "zero, flagged", BigIntConstantZeroAllocation, true, 0, "" },
        // Without one the exhaustion report names the condition "bigInt".
        { "one", BigIntConstantOneAllocation, false, KTL::resourceExhaustionExitStatus,
            "MemoryExhaustion: Crash intentionally because memory is exhausted\\.\nbigInt\nruntime/vm/VM\\([0-9]+\\) : ZVN::VM::VM\\(VMType, HeapType, KTL::RunLoop \\*, bool \\*\\)" },
        { "zero", BigIntConstantZeroAllocation, false, KTL::resourceExhaustionExitStatus, "bigInt\nruntime/vm/VM\\([0-9]+\\) : ZVN::VM::VM\\(VMType, HeapType, KTL::RunLoop \\*, bool \\*\\)" },
        // The first empty butterfly may be missing; the compilers' may not.
        { "empty butterfly", EmptyCellButterflyAllocation, false, 0, "" },
        { "compilers' empty butterfly", EmptyCellButterflyForCompilersAllocation, true, KTL::resourceExhaustionExitStatus,
            "MemoryExhaustion: Crash intentionally because memory is exhausted\\.\narray\nruntime/object/JSCellButterfly\\([0-9]+\\) : static JSCellButterfly \\*ZVN::JSCellButterfly::create\\(VM &, IndexingType, unsigned int\\)" },
    };
    for (const Case& test : cases) {
        EXPECT_EXIT({
            setenv("ZVN_useGC", "false", 1);
            setenv("ZVN_exitOnResourceExhaustion", "true", 1);
            initialize();
            failVMConstructionAllocationsForTesting(test.failing);
            bool success = true;
            VM& vm = *VM::create(VMType::Default, HeapType::Small, nullptr, test.withSuccessFlag ? &success : nullptr);
            CHECK(vm.isConstructionFinished());
            CHECK(success == !(test.failing & (BigIntConstantOneAllocation | BigIntConstantZeroAllocation)));
            CHECK(!vm.heapBigIntConstantOne == !!(test.failing & BigIntConstantOneAllocation));
            CHECK(!vm.heapBigIntConstantZero == !!(test.failing & BigIntConstantZeroAllocation));
            CHECK(!vm.m_emptyCellButterfly == !!(test.failing & EmptyCellButterflyAllocation));
            CHECK(vm.m_emptyCellButterflyForCompilers);
            vm.deref();
            exit(0);
        },
            testing::ExitedWithCode(test.exitCode), test.report)
            << test.name;
    }
}

TEST_F(VMConstruction, ALastStackTopOutsideTheThreadsStackAborts)
{
    struct Case {
        const char* name;
        ptrdiff_t fromEnd;
        ptrdiff_t fromOrigin;
    } cases[] = {
        { "at the stack end", 0, 0 },
        { "below the stack end", -64, 0 },
        { "above the origin", 0, 64 },
    };
    for (const Case& test : cases) {
        EXPECT_EXIT({
            setenv("ZVN_useGC", "false", 1);
            initialize();
            KTL::Thread& thread = KTL::Thread::current();
            char* top = test.fromOrigin ? static_cast<char*>(thread.stackOrigin()) + test.fromOrigin : static_cast<char*>(thread.stackEnd()) + test.fromEnd;
            thread.setSavedStackTop(top);
            VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
        },
            testing::KilledBySignal(SIGABRT), "")
            << test.name;
    }
}

// A creator that breaks the lazy-slot protocol by handing back an address
// with one of the slot's own bits set.
template<uintptr_t address>
struct MisalignedMember {
    static void* make(VM&) { return reinterpret_cast<void*>(address); }
    static void destroy(void*) { }
};

TEST_F(VMConstruction, ALazyMemberWhoseAddressKeepsASlotBitEndsTheProcess)
{
    static const VMLazySlotCreator pendingBitLeft { MisalignedMember<0x10001>::make, MisalignedMember<0x10001>::destroy };
    static const VMLazySlotCreator creatingBitLeft { MisalignedMember<0x10002>::make, MisalignedMember<0x10002>::destroy };
    struct Case {
        const VMLazySlotCreator* creator;
        const char* reason;
    } cases[] = {
        { &pendingBitLeft, "crash reason 123\n" },
        { &creatingBitLeft, "crash reason 124\n" },
    };
    for (const Case& test : cases) {
        EXPECT_EXIT({
            VM& vm = constructVMWithOptions({});
            setCrashReasonObserverForTesting([](int reason) { fprintf(stderr, "crash reason %d\n", reason); });
            VMLazySlot slot(*test.creator);
            slot.get(vm);
        },
            testing::KilledBySignal(SIGABRT), test.reason)
            << test.reason;
    }
}

TEST_F(VMConstruction, ForbiddenConstructionAborts)
{
    EXPECT_EXIT({
        setenv("ZVN_useGC", "false", 1);
        initialize();
        g_config.vmCreationForbidden = 1;
        VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
    },
        testing::KilledBySignal(SIGABRT), "");
}

} // namespace
} // namespace ZVN
