#include "ObjectModelTestSupport.h"
#include "runtime/object/JSSegmentedVariableObject.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/object/Watchpoint.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

// A watchpoint of a kind without behaviour that records the fire details.
class RecordingWatchpoint final : public AdaptivePropertyValueWatchpoint {
public:
    explicit RecordingWatchpoint(std::vector<std::string>& log)
        : AdaptivePropertyValueWatchpoint(ObjectPropertyCondition {})
        , m_log(log)
    {
    }
    void handleFire(VM&, const FireDetail& detail) override
    {
        StringPrintStream text;
        detail.dump(text);
        CString printed = text.toCString();
        m_log.emplace_back(printed.data(), printed.length());
    }
    Watchpoint* watchpoint() { return &structureWatchpoint(); }

private:
    std::vector<std::string>& m_log;
};

class SegmentedVariables : public ObjectModelTest {
protected:
    JSSegmentedVariableObject* makeObject()
    {
        Structure* structure = JSSegmentedVariableObject::createStructure(vm(), globalObject(), jsNull());
        return JSSegmentedVariableObject::create(vm(), structure, nullptr);
    }
};

TEST_F(SegmentedVariables, SlotsGrowBySixteenAndNeverMove)
{
    JSSegmentedVariableObject* object = makeObject();
    EXPECT_EQ(object->variableCount(), 0u);
    EXPECT_EQ(object->segmentCount(), 0u);
    EXPECT_EQ(object->addVariables(17, jsNumber(1)), 0u);
    EXPECT_EQ(object->variableCount(), 17u);
    EXPECT_EQ(object->segmentCount(), 2u);
    JSValue* slot0 = &object->variableAt(0);
    EXPECT_EQ(&object->variableAt(15), slot0 + 15);
    for (uint64_t i = 0; i < 17; ++i)
        EXPECT_EQ(object->variableAt(i), jsNumber(1)) << i;

    // 15 slots fill the second segment; one more opens a third.
    EXPECT_EQ(object->addVariables(15, jsUndefined()), 17u);
    EXPECT_EQ(object->segmentCount(), 2u);
    EXPECT_EQ(object->addVariables(1, jsNumber(2)), 32u);
    EXPECT_EQ(object->segmentCount(), 3u);
    EXPECT_EQ(object->variableAt(32), jsNumber(2));
    EXPECT_EQ(object->variableAt(31), jsUndefined());

    object->variableAt(0) = jsNumber(9);
    for (unsigned i = 0; i < 20; ++i)
        object->addVariables(7, jsNull());
    EXPECT_EQ(&object->variableAt(0), slot0);
    EXPECT_EQ(*slot0, jsNumber(9));
    EXPECT_EQ(object->segmentCount(), (33u + 140u + 15u) / 16u);
    EXPECT_FALSE(object->cellLock().isLocked());
}

TEST_F(SegmentedVariables, OneSegmentWhenFifteenExist)
{
    JSSegmentedVariableObject* object = makeObject();
    object->addVariables(15, jsNull());
    EXPECT_EQ(object->addVariables(1, jsNull()), 15u);
    EXPECT_EQ(object->segmentCount(), 1u);
}

TEST_F(SegmentedVariables, CreationWatchesItsOwnTable)
{
    JSSegmentedVariableObject* object = makeObject();
    SymbolTable* table = object->symbolTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->singleton().state(), IsWatched);
    EXPECT_EQ(table->singletonScope(), object);
    EXPECT_EQ(table->singleton().word(), reinterpret_cast<uintptr_t>(object) | InlineWatchpointSet::watchedWord);
}

TEST_F(SegmentedVariables, SingletonWatchpointInlineAndInflated)
{
    JSSegmentedVariableObject* first = makeObject();
    JSSegmentedVariableObject* second = makeObject();
    JSSegmentedVariableObject* third = makeObject();

    // Inline: nothing can be fired, the word just becomes invalidated.
    SymbolTable* inlineTable = SymbolTable::create(vm());
    inlineTable->notifyCreation(vm(), first, "Allocated a scope");
    inlineTable->notifyCreation(vm(), first, "Allocated a scope");
    EXPECT_EQ(inlineTable->singletonScope(), first);
    inlineTable->notifyCreation(vm(), second, "Allocated a scope");
    EXPECT_EQ(inlineTable->singleton().word(), InlineWatchpointSet::invalidatedWord);
    EXPECT_EQ(inlineTable->singletonScope(), nullptr);

    // Inflated: the second scope fires the watchpoints once, the third does
    // nothing.
    std::vector<std::string> log;
    RecordingWatchpoint watcher(log);
    SymbolTable* table = SymbolTable::create(vm());
    table->notifyCreation(vm(), first, "Allocated a scope");
    table->singleton().add(watcher.watchpoint());
    EXPECT_EQ(table->singleton().state(), IsWatched);
    table->notifyCreation(vm(), first, "Allocated a scope");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(table->singletonScope(), first);
    table->notifyCreation(vm(), second, "Allocated a scope");
    EXPECT_EQ(log, std::vector<std::string> { "Allocated a scope" });
    EXPECT_TRUE(table->singleton().hasBeenInvalidated());
    EXPECT_EQ(table->singletonScope(), nullptr);
    table->notifyCreation(vm(), third, "Allocated a scope");
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(table->singleton().hasBeenInvalidated());
}

TEST_F(SegmentedVariables, InvalidationOfAPropagatingCloneReachesItsSource)
{
    JSSegmentedVariableObject* first = makeObject();
    JSSegmentedVariableObject* second = makeObject();
    for (auto propagate : { SymbolTable::PropagateCloneInvalidationToOriginal::Yes, SymbolTable::PropagateCloneInvalidationToOriginal::No }) {
        std::vector<std::string> log;
        RecordingWatchpoint watcher(log);
        SymbolTable* source = SymbolTable::create(vm());
        source->notifyCreation(vm(), first, "Allocated a scope");
        source->singleton().add(watcher.watchpoint());
        SymbolTable* clone = source->cloneScopePart(vm(), propagate);
        clone->notifyCreation(vm(), first, "Allocated a scope");
        clone->notifyCreation(vm(), second, "Allocated a scope");
        EXPECT_TRUE(clone->singleton().hasBeenInvalidated());
        bool propagates = propagate == SymbolTable::PropagateCloneInvalidationToOriginal::Yes;
        EXPECT_EQ(source->singleton().hasBeenInvalidated(), propagates);
        if (propagates)
            EXPECT_EQ(log, std::vector<std::string> { "Singleton invalidated in clone" });
        else
            EXPECT_TRUE(log.empty());
    }
}

} // namespace
} // namespace ZVN
