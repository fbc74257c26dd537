// The heap object: the spaces it is built with, its marking visitors, the
// sizing figures it fixes at construction, its statistics dump and its last
// step before its VM destroys it.

#include "heap/BlockDirectory.h"
#include "heap/CellSweeper.h"
#include "heap/HeapClient.h"
#include "heap/HeapCollector.h"
#include "heap/HeapSizing.h"
#include "heap/PerClassSubspace.h"
#include "heap/PreciseSubspace.h"
#include "heap/PrimitiveDizizuviAllocator.h"
#include "heap/SlotVisitor.h"
#include "heap/StructureHeap.h"
#include "heap/tests/HeapTestSupport.h"
#include "heap/tests/MarkingTestSupport.h"
#include "ktl/threading/Thread.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

namespace ZVN {
namespace {

class HeapObjectTest : public MarkingTest {
protected:
    void SetUp() override
    {
        MarkingTest::SetUp();
        m_savedLogGC = Options::logGC();
        m_savedUseGC = Options::useGC();
    }
    void TearDown() override
    {
        Options::logGC() = m_savedLogGC;
        Options::useGC() = m_savedUseGC;
        MarkingTest::TearDown();
    }

    std::string shutdownLog(Heap& heap)
    {
        Options::logGC() = GCLogLevel::Basic;
        ::testing::internal::CaptureStderr();
        heap.shutdown();
        std::string log = ::testing::internal::GetCapturedStderr();
        Options::logGC() = GCLogLevel::None;
        return log;
    }

    GCLogLevel m_savedLogGC { GCLogLevel::None };
    bool m_savedUseGC { false };
};

TEST_F(HeapObjectTest, ANewHeapAndClientHoldTheirSpacesInConstructionOrder)
{
    Heap heap;
    HeapClient client(heap);

    // The five spaces of any cell size, then the 37 eager class spaces, each
    // registered with the marked space as it was made.
    const char* const expectedNames[] = {
        "Primitive Dizizuvi Auxiliary",
        "Auxiliary",
        "ImmutableButterfly JSCellWithIndexingHeader",
        "JSCell",
        "JSDestructibleObject",
        "JSArray",
        "JSCallee",
        "ClonedArguments",
        "CustomGetterSetter",
        "DateInstance",
        "DOMAttributeGetterSetter",
        "Exception",
        "JSFunction",
        "GetterSetter",
        "JSGlobalLexicalEnvironment",
        "InternalFunction",
        "JSGlobalProxy",
        "NativeExecutable",
        "NumberObject",
        "JSNonFinalObject",
        "JSPromise",
        "JSIterator",
        "JSPropertyNameEnumerator",
        "PropertyTable",
        "RegExp",
        "RegExpObject",
        "JSRopeString",
        "ScopedArguments",
        "SparseArrayValueMap",
        "JSString",
        "StringObject",
        "StructureChain",
        "StructureRareData",
        "SymbolTable",
        "InternalFieldTuple",
        "structureSpace",
        "brandedStructureSpace",
        "webAssemblyGCStructureSpace",
        "CodeBlock",
        "FunctionExecutable",
        "ProgramExecutable",
        "UnlinkedFunctionExecutable",
    };
    const Vector<Subspace*>& subspaces = heap.objectSpace().subspaces();
    ASSERT_EQ(subspaces.size(), std::size(expectedNames));
    for (size_t index = 0; index < subspaces.size(); ++index)
        EXPECT_STREQ(subspaces[index]->name(), expectedNames[index]) << index;
    const CompleteSubspace* complete[] = { &heap.primitiveDizizuviAuxiliarySpace, &heap.auxiliarySpace, &heap.immutableButterflySpace, &heap.cellSpace, &heap.destructibleObjectSpace };
    for (size_t index = 0; index < std::size(complete); ++index)
        EXPECT_EQ(subspaces[index], complete[index]) << index;
    for (size_t index = 0; index < numberOfEagerClassSpaces; ++index)
        EXPECT_EQ(subspaces[std::size(complete) + index], heap.classSpace(static_cast<ClassSpace>(index))) << index;

    // What each complete space's cells are, and where its blocks come from.
    struct CompleteCase {
        const CompleteSubspace* space;
        CellAttributes attributes;
        BlockMemoryAllocator* memory;
        CellSweeperID sweeper;
    };
    const CompleteCase completeCases[] = {
        { &heap.primitiveDizizuviAuxiliarySpace, { DestructionMode::DoesNotNeedDestruction, HeapCellKind::Auxiliary }, &heap.primitiveDizizuviAllocator(), CellSweeperID::Auxiliary },
        { &heap.auxiliarySpace, { DestructionMode::DoesNotNeedDestruction, HeapCellKind::Auxiliary }, &heap.defaultBlockAllocator(), CellSweeperID::Auxiliary },
        { &heap.immutableButterflySpace, { DestructionMode::DoesNotNeedDestruction, HeapCellKind::JSCellWithIndexingHeader }, &heap.defaultBlockAllocator(), CellSweeperID::CellWithIndexingHeader },
        { &heap.cellSpace, { DestructionMode::DoesNotNeedDestruction, HeapCellKind::JSCell }, &heap.defaultBlockAllocator(), CellSweeperID::Cell },
        { &heap.destructibleObjectSpace, { DestructionMode::NeedsDestruction, HeapCellKind::JSCell }, &heap.defaultBlockAllocator(), CellSweeperID::DestructibleObject },
    };
    for (const CompleteCase& c : completeCases) {
        SCOPED_TRACE(c.space->name());
        EXPECT_EQ(c.space->attributes(), c.attributes);
        EXPECT_EQ(&c.space->blockMemoryAllocator(), c.memory);
        EXPECT_EQ(c.space->firstDirectory(), nullptr);
        EXPECT_EQ(c.space->cellSweeper(), &heap.cellSweeper(c.sweeper));
    }
    EXPECT_NE(dynamic_cast<DestructibleObjectCellSweeper*>(heap.destructibleObjectSpace.cellSweeper()), nullptr);

    // The string rows release bodies through the string sweepers (a rope only
    // once a block is marked destructible), the structure rows take their
    // blocks from the structure region.
    EXPECT_EQ(heap.classSpace(ClassSpace::JSString)->cellSweeper(), &heap.cellSweeper(CellSweeperID::String));
    EXPECT_NE(dynamic_cast<StringCellSweeper*>(heap.classSpace(ClassSpace::JSString)->cellSweeper()), nullptr);
    EXPECT_EQ(heap.classSpace(ClassSpace::JSString)->attributes().destruction, DestructionMode::NeedsDestruction);
    EXPECT_EQ(heap.classSpace(ClassSpace::JSRopeString)->cellSweeper(), &heap.cellSweeper(CellSweeperID::RopeString));
    EXPECT_NE(dynamic_cast<RopeStringCellSweeper*>(heap.classSpace(ClassSpace::JSRopeString)->cellSweeper()), nullptr);
    EXPECT_EQ(heap.classSpace(ClassSpace::JSRopeString)->attributes().destruction, DestructionMode::MayNeedDestruction);
    for (ClassSpace space : { ClassSpace::Structure, ClassSpace::BrandedStructure, ClassSpace::WebAssemblyGCStructure }) {
        SCOPED_TRACE(classSpaceRow(space).name);
        EXPECT_EQ(&heap.classSpace(space)->blockMemoryAllocator(), &heap.structureBlockAllocator());
        EXPECT_EQ(heap.classSpace(space)->attributes().destruction, DestructionMode::NeedsDestruction);
    }
    EXPECT_EQ(heap.classSpace(ClassSpace::JSPropertyNameEnumerator)->cellSize(), 48u);

    // One allocator per eager directory, appended at the tail of its list:
    // a second client's comes after the first's.
    HeapClient second(heap);
    for (size_t index = 0; index < numberOfEagerClassSpaces; ++index) {
        auto space = static_cast<ClassSpace>(index);
        SCOPED_TRACE(classSpaceRow(space).name);
        std::vector<LocalAllocator*> listed;
        heap.classSpace(space)->directory().forEachLocalAllocator([&](LocalAllocator& allocator) { listed.push_back(&allocator); });
        std::vector<LocalAllocator*> expected { client.allocatorFor(space), second.allocatorFor(space) };
        EXPECT_EQ(listed, expected);
        EXPECT_NE(expected[0], nullptr);
    }
    // The lazy rows, the five unused slots among them, are all empty in both
    // the heap and the client; so is the WebAssembly instance space.
    for (size_t index = numberOfEagerClassSpaces; index < numberOfClassSpaces; ++index) {
        auto space = static_cast<ClassSpace>(index);
        EXPECT_EQ(heap.classSpace(space), nullptr) << index;
        EXPECT_EQ(client.allocatorFor(space), nullptr) << index;
    }
    EXPECT_EQ(numberOfClassSpaces - numberOfEagerClassSpaces, 115u);
    EXPECT_EQ(heap.webAssemblyInstanceSpace(), nullptr);
}

TEST_F(HeapObjectTest, VisitorsAreNamedForTheMutatorTheCollectorAndEachHelper)
{
    for (unsigned markers : { 1u, 2u, 4u }) {
        SCOPED_TRACE(markers);
        Options::numberOfGCMarkers() = markers;
        Heap& heap = this->heap();
        std::vector<std::string> names;
        auto nameOf = [](const SlotVisitor& visitor) {
            CString text = visitor.codeName().utf8();
            return std::string(text.data(), text.length());
        };
        names.push_back(nameOf(heap.mutatorVisitor()));
        names.push_back(nameOf(heap.collector().collectorVisitor()));
        for (auto& visitor : heap.collector().parallelVisitors())
            names.push_back(nameOf(*visitor));
        std::vector<std::string> expected { "M", "C" };
        for (unsigned i = 1; i < markers; ++i)
            expected.push_back("P" + std::to_string(i));
        EXPECT_EQ(names, expected);
        resetHeap();
    }
}

TEST_F(HeapObjectTest, LogsOneLineThatSaysWhetherTheHeapLeftItsCollector)
{
    struct Case {
        const char* name;
        bool allowCollections;
        const char* pattern;
    };
    const Case cases[] = {
        { "collections never allowed", false, R"(^\[GC<0x[0-9a-fA-F]+>: shutdown: disabled collection, [0-9]+\.[0-9]+ms\]\n$)" },
        { "collections allowed", true, R"(^\[GC<0x[0-9a-fA-F]+>: shutdown: disabled collection, left the collector, [0-9]+\.[0-9]+ms\]\n$)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options::useGC() = true;
        Heap& heap = this->heap();
        if (c.allowCollections)
            heap.allowCollections();
        HeapCollector& collector = heap.collector();
        std::string log = shutdownLog(heap);
        EXPECT_TRUE(std::regex_search(log, std::regex(c.pattern))) << log;
        EXPECT_TRUE(heap.isShuttingDown());
        EXPECT_FALSE(heap.collectionsAllowed());
        if (c.allowCollections) {
            EXPECT_FALSE(collector.heaps().contains(&heap));
        }
        // Nothing is collected any more.
        uint64_t collections = collector.collectionCount();
        heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        EXPECT_EQ(collector.collectionCount(), collections);
        resetHeap();
    }
}

TEST_F(HeapObjectTest, ShuttingDownWhileAllocatingEndsTheProcess)
{
    auto shutDownWhileAllocating = [this] {
        heap().setMutatorState(MutatorState::Allocating);
        heap().shutdown();
    };
    EXPECT_CRASH_REASON(shutDownWhileAllocating(), 459);
}

// Capture what the heap prints while running the statement.
template<typename Func>
std::string printedBy(const Func& func)
{
    ::testing::internal::CaptureStderr();
    func();
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(HeapObjectTest, StatisticsListEveryLiveBlockAndThePlainCellsInIt)
{
    Heap& heap = this->heap();
    // An empty heap has no live block to list.
    EXPECT_EQ(printedBy([&] { heap.dumpHeapStatistics(); }), "");

    for (unsigned i = 0; i < 100; ++i)
        auxiliary(32);
    GraphNode* nodes[] = { node(), node(), node() };
    // Listed in address order.
    std::sort(std::begin(nodes), std::end(nodes));
    uint64_t capacity = space().capacity();

    std::string dump = printedBy([&] { heap.dumpHeapStatistics(); });
    char expected[512];
    int length = snprintf(expected, sizeof(expected),
        "[0] 32, 100 / 502 19.920319%% {DoesNotNeedDestruction, Auxiliary} test auxiliary\n"
        "[1] 48, 3 / 335 0.895522%% {DoesNotNeedDestruction, JSCell} JSCell\n"
        "    <%016" PRIXPTR ", GraphNode>\n"
        "    <%016" PRIXPTR ", GraphNode>\n"
        "    <%016" PRIXPTR ", GraphNode>\n",
        reinterpret_cast<uintptr_t>(nodes[0]), reinterpret_cast<uintptr_t>(nodes[1]), reinterpret_cast<uintptr_t>(nodes[2]));
    ASSERT_LT(length, int(sizeof(expected)));
    EXPECT_EQ(dump, expected);

    // Allocation goes on in the same blocks, and the new cells are listed.
    EXPECT_FALSE(space().isAllocationStopped());
    auxiliary(32);
    EXPECT_EQ(space().capacity(), capacity);
    dump = printedBy([&] { heap.dumpHeapStatistics(); });
    EXPECT_NE(dump.find("[0] 32, 101 / 502 "), std::string::npos) << dump;
}

TEST_F(HeapObjectTest, ShutdownDumpsStatisticsWhenAsked)
{
    struct Case {
        bool dump;
        bool listed;
    };
    bool saved = Options::dumpHeapStatisticsAtVMDestruction();
    for (Case c : { Case { true, true }, Case { false, false } }) {
        SCOPED_TRACE(c.dump);
        Options::dumpHeapStatisticsAtVMDestruction() = c.dump;
        node();
        std::string log = printedBy([&] { heap().shutdown(); });
        EXPECT_EQ(log.find("[0] 48, 1 / 335 ") != std::string::npos, c.listed) << log;
        resetHeap();
    }
    Options::dumpHeapStatisticsAtVMDestruction() = saved;
}

// The heap's sweepers in member order: kind, attributes and, for the
// per-class kind, the class named. Per-class sweepers start unbound.
TEST_F(HeapObjectTest, TheHeapOwnsItsFortyEightSweepersInOrder)
{
    using Kind = CellSweeperKind;
    constexpr auto none = DestructionMode::DoesNotNeedDestruction;
    constexpr auto needs = DestructionMode::NeedsDestruction;
    constexpr auto may = DestructionMode::MayNeedDestruction;
    constexpr auto cell = HeapCellKind::JSCell;
    struct Expected {
        Kind kind;
        DestructionMode mode;
        HeapCellKind cellKind;
        const char* className;
    };
    const Expected expected[] = {
        { Kind::Base, none, HeapCellKind::Auxiliary, nullptr },
        { Kind::Base, none, HeapCellKind::JSCellWithIndexingHeader, nullptr },
        { Kind::Base, none, cell, nullptr },
        { Kind::Base, needs, cell, nullptr },
        { Kind::PerClass, needs, cell, "JSGlobalObject" },
        { Kind::PerClass, needs, cell, "CallbackConstructor" },
        { Kind::PerClass, needs, cell, "JSCallbackObject<JSGlobalObject>" },
        { Kind::PerClass, needs, cell, "JSCallbackObject<JSNonFinalObject>" },
        { Kind::PerClass, needs, cell, "JSCustomGetterFunction" },
        { Kind::PerClass, needs, cell, "JSCustomSetterFunction" },
        { Kind::PerClass, needs, cell, "ErrorInstance" },
        { Kind::PerClass, needs, cell, "JSFinalizationRegistry" },
        { Kind::PerClass, needs, cell, "JSGlobalLexicalEnvironment" },
        { Kind::PerClass, needs, cell, "JSGlobalObject" },
        { Kind::PerClass, needs, cell, "Inspector::JSInjectedScriptHost" },
        { Kind::PerClass, needs, cell, "Inspector::JSJavaScriptCallFrame" },
        { Kind::PerClass, needs, cell, "JSModuleRecord" },
        { Kind::PerClass, needs, cell, "SyntheticModuleRecord" },
        { Kind::PerClass, needs, cell, "JSModuleNamespaceObject" },
        { Kind::PerClass, needs, cell, "JSNativeStdFunction" },
        { Kind::String, needs, cell, nullptr },
        { Kind::RopeString, may, cell, nullptr },
        { Kind::PerClass, needs, cell, "JSWeakMap" },
        { Kind::PerClass, needs, cell, "JSWeakSet" },
        { Kind::DestructibleObject, needs, cell, nullptr },
        { Kind::PerClass, needs, cell, "IntlCollator" },
        { Kind::PerClass, needs, cell, "IntlDateTimeFormat" },
        { Kind::PerClass, needs, cell, "IntlDisplayNames" },
        { Kind::PerClass, needs, cell, "IntlDurationFormat" },
        { Kind::PerClass, needs, cell, "IntlListFormat" },
        { Kind::PerClass, needs, cell, "IntlLocale" },
        { Kind::PerClass, needs, cell, "IntlNumberFormat" },
        { Kind::PerClass, needs, cell, "IntlPluralRules" },
        { Kind::PerClass, needs, cell, "IntlRelativeTimeFormat" },
        { Kind::PerClass, needs, cell, "IntlSegmentIterator" },
        { Kind::PerClass, needs, cell, "IntlSegmenter" },
        { Kind::PerClass, needs, cell, "IntlSegments" },
        { Kind::PerClass, needs, cell, "JSFFIFunction" },
        { Kind::PerClass, needs, cell, "JSFFICallback" },
        { Kind::PerClass, needs, cell, "JSWebAssemblyException" },
        { Kind::PerClass, needs, cell, "WebAssemblyFunction" },
        { Kind::PerClass, needs, cell, "JSWebAssemblyGlobal" },
        { Kind::PerClass, needs, cell, "JSWebAssemblyInstance" },
        { Kind::PerClass, needs, cell, "JSWebAssemblyMemory" },
        { Kind::PerClass, needs, cell, "JSWebAssemblyModule" },
        { Kind::PerClass, needs, cell, "WebAssemblyModuleRecord" },
        { Kind::PerClass, needs, cell, "JSWebAssemblyTable" },
        { Kind::PerClass, needs, cell, "JSWebAssemblyTag" },
    };
    ASSERT_EQ(numberOfCellSweepers, std::size(expected));

    Heap heap;
    const CellSweepers& sweepers = heap.cellSweepers();
    for (size_t index = 0; index < numberOfCellSweepers; ++index) {
        SCOPED_TRACE(index + 1);
        const Expected& e = expected[index];
        const CellSweeperRow& row = cellSweeperRows[index];
        CellSweeper& sweeper = sweepers.at(index);
        EXPECT_EQ(row.kind, e.kind);
        EXPECT_EQ(sweeper.attributes(), (CellAttributes { e.mode, e.cellKind }));
        if (e.className)
            EXPECT_STREQ(row.className, e.className);
        else
            EXPECT_EQ(row.className, nullptr);
        // Each one its own object, of the kind the row names.
        for (size_t earlier = 0; earlier < index; ++earlier)
            EXPECT_NE(&sweepers.at(earlier), &sweeper) << earlier;
        switch (e.kind) {
        case Kind::Base:
            EXPECT_EQ(typeid(sweeper), typeid(CellSweeper));
            break;
        case Kind::PerClass: {
            auto* perClass = dynamic_cast<PerClassCellSweeper*>(&sweeper);
            ASSERT_NE(perClass, nullptr);
            // Only the eager row's class is known before any request.
            EXPECT_EQ(perClass->isBound(), index + 1 == 13) << row.className;
            break;
        }
        case Kind::String:
            EXPECT_EQ(typeid(sweeper), typeid(StringCellSweeper));
            break;
        case Kind::RopeString:
            EXPECT_EQ(typeid(sweeper), typeid(RopeStringCellSweeper));
            break;
        case Kind::DestructibleObject:
            EXPECT_EQ(typeid(sweeper), typeid(DestructibleObjectCellSweeper));
            break;
        }
    }
    // The table's named members are the rows of the same position.
    EXPECT_EQ(&heap.cellSweeper(CellSweeperID::Auxiliary), &sweepers.at(0));
    EXPECT_EQ(&heap.cellSweeper(CellSweeperID::JSGlobalObject), &sweepers.at(13));
    EXPECT_EQ(&heap.cellSweeper(CellSweeperID::String), &sweepers.at(20));
    EXPECT_EQ(&heap.cellSweeper(CellSweeperID::DestructibleObject), &sweepers.at(24));
    EXPECT_EQ(&heap.cellSweeper(CellSweeperID::JSWebAssemblyTag), &sweepers.at(47));
}

// A per-class sweeper of a class space destroys through the function its
// class bound; every own row reaches the per-class sweeper of its name.
TEST_F(HeapObjectTest, OwnClassSpacesUseTheirNamedSweeper)
{
    Heap heap;
    HeapClient client(heap);
    for (size_t index = 0; index < numberOfClassSpaces; ++index) {
        auto space = static_cast<ClassSpace>(index);
        const ClassSpaceRow& row = classSpaceRow(space);
        if (row.sweep != ClassSpaceSweep::Own)
            continue;
        SCOPED_TRACE(row.name);
        size_t sweeper = ownCellSweeperIndexOf(space);
        ASSERT_LT(sweeper, numberOfCellSweepers);
        EXPECT_STREQ(cellSweeperRows[sweeper].className, row.name);
    }
    // The second global-object sweeper and the instance sweeper serve no row.
    EXPECT_EQ(ownCellSweeperIndexOf(ClassSpace::JSGlobalObject), cellSweeperIndex(CellSweeperID::JSGlobalObject));
    EXPECT_EQ(ownCellSweeperIndexOf(ClassSpace::JSSentinel), numberOfCellSweepers);

    auto destroyRegistry = [](JSCell*) {};
    PerClassSubspace& registries = heap.ensureClassSpace(ClassSpace::JSFinalizationRegistry, destroyRegistry);
    EXPECT_EQ(registries.cellSweeper(), &heap.cellSweeper(CellSweeperID::JSFinalizationRegistry));
    EXPECT_EQ(heap.cellSweepers().perClass(CellSweeperID::JSFinalizationRegistry).destroyFunction(), static_cast<CellDestroyFunction>(destroyRegistry));
    auto destroyWeakMap = [](JSCell*) {};
    PerClassSubspace& weakMaps = heap.ensureClassSpace(ClassSpace::JSWeakMap, destroyWeakMap);
    EXPECT_EQ(weakMaps.cellSweeper(), &heap.cellSweeper(CellSweeperID::JSWeakMap));
    EXPECT_FALSE(heap.cellSweepers().perClass(CellSweeperID::JSWeakSet).isBound());
}

TEST_F(HeapObjectTest, PerClassSweepersBindOnceAndEndTheProcessWhenUnbound)
{
    auto first = [](JSCell*) {};
    auto second = [](JSCell*) {};
    {
        Heap heap;
        PerClassCellSweeper& sweeper = heap.bindCellSweeper(CellSweeperID::CallbackConstructor, first);
        EXPECT_EQ(&sweeper, &heap.cellSweeper(CellSweeperID::CallbackConstructor));
        // Binding the same function again is harmless.
        heap.bindCellSweeper(CellSweeperID::CallbackConstructor, first);
        EXPECT_EQ(sweeper.destroyFunction(), static_cast<CellDestroyFunction>(first));
    }
    EXPECT_DEATH({
        Heap heap;
        heap.bindCellSweeper(CellSweeperID::CallbackConstructor, first);
        heap.bindCellSweeper(CellSweeperID::CallbackConstructor, second);
    },
        "");
    // Only per-class rows can be bound.
    EXPECT_DEATH({
        Heap heap;
        heap.bindCellSweeper(CellSweeperID::String, first);
    },
        "");
    EXPECT_DEATH({
        Heap heap;
        char cell[32] = {};
        heap.cellSweeper(CellSweeperID::IntlLocale).destroy(nullptr, reinterpret_cast<JSCell*>(cell));
    },
        "before its class bound its destroy function");
}

int s_instanceDestroys;

TEST_F(HeapObjectTest, TheWebAssemblyInstanceSpaceIsMadeOnceAndDestroysItsCells)
{
    s_instanceDestroys = 0;
    {
        Heap heap;
        HeapClient client(heap);
        size_t subspaces = heap.objectSpace().subspaces().size();
        BlockDirectory* firstDirectory = heap.objectSpace().firstDirectory();
        auto destroy = [](JSCell*) { ++s_instanceDestroys; };
        PreciseSubspace& space = heap.createWebAssemblyInstanceSpace(destroy);
        EXPECT_EQ(heap.webAssemblyInstanceSpace(), &space);
        EXPECT_STREQ(space.name(), "PreciseSubspace webAssemblyInstanceSpace");
        EXPECT_EQ(space.attributes(), (CellAttributes { DestructionMode::NeedsDestruction, HeapCellKind::JSCell }));
        auto* sweeper = dynamic_cast<PerClassCellSweeper*>(space.cellSweeper());
        ASSERT_NE(sweeper, nullptr);
        EXPECT_EQ(sweeper, &heap.cellSweeper(CellSweeperID::JSWebAssemblyInstance));
        EXPECT_EQ(sweeper->destroyFunction(), static_cast<CellDestroyFunction>(destroy));
        // Registered, with no directory and no client allocator.
        ASSERT_EQ(heap.objectSpace().subspaces().size(), subspaces + 1);
        EXPECT_EQ(heap.objectSpace().subspaces().last(), &space);
        EXPECT_EQ(heap.objectSpace().firstDirectory(), firstDirectory);

        for (unsigned i = 0; i < 2; ++i) {
            void* memory = space.tryAllocate(sizeof(GraphNode));
            ASSERT_NE(memory, nullptr);
            new (memory) GraphNode(vm(), nodeStructure());
        }
        // Its creators make it only while the slot is empty.
        EXPECT_DEATH(heap.createWebAssemblyInstanceSpace(destroy), "");
    }
    // The heap's teardown destroyed each instance once.
    EXPECT_EQ(s_instanceDestroys, 2);
}

TEST_F(HeapObjectTest, SizingFiguresFixedAtConstruction)
{
    // 0.2 x 1,000,000 is 199,999.99999999994 in double precision.
    EXPECT_EQ(criticalEdenBudgetFor(1000000), 49999u);
    EXPECT_EQ(criticalEdenBudgetFor(0), 0u);
    EXPECT_EQ(criticalEdenBudgetFor(uint64_t(64) << 30), (uint64_t(64) << 30) / 5 / 4);
    EXPECT_EQ(heap().criticalEdenBudget(), criticalEdenBudgetFor(heapRAMSize()));
    EXPECT_EQ(heap().ramSize(), heapRAMSize());

    EXPECT_CRASH_REASON(heap().setHeapType(3), 168);
}

} // namespace
} // namespace ZVN
