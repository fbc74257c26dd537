#include "heap/HeapCrash.h"
#include "jit/JITThunks.h"
#include "jit/JITWorklist.h"
#include "jit/SharedJITTables.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/text/AtomStringTable.h"
#include "ktl/threading/Thread.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/Structure.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/options/Options.h"
#include "runtime/tests/VMTestSupport.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/CellClassStandIns.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace ZVN {
namespace {

// Each construction runs in a fresh process (re-executed, so that no earlier
// VM or initialisation of this process shows), with the given options in the
// environment. A failed check prints its text and exits 1.
#define CHECK(condition)                                       \
    do {                                                       \
        if (!(condition)) {                                    \
            fprintf(stderr, "check failed: %s\n", #condition); \
            exit(1);                                           \
        }                                                      \
    } while (0)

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

TEST_F(VMConstruction, RandomGeneratorsAndTheIntegrityAuditMask)
{
    EXPECT_EXIT({
        VM& vm = constructVMWithOptions({ { "ZVN_seedOfVMRandomForFuzzer", "1234" }, { "ZVN_randomIntegrityAuditRate", "0" } });
        CHECK(vm.integrityAuditMask() == 0);
        CHECK(vm.random().seed() == 1234 && vm.heapRandom().seed() == 1234);
        // Both start in the state of that seed; the heap's has drawn the
        // secrets of its first free lists since.
        WeakRandom reference(1234);
        CHECK(vm.random().lowStateForTesting() == 1234);
        CHECK(vm.random().highStateForTesting() == reference.highStateForTesting());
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
            if (allowDoubleShape)
                CHECK(int32 != doubles && doubles != contiguous && int32 != contiguous);
            else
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
