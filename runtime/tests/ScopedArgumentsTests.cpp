#include "ArgumentsTestSupport.h"
#include "RecordingSlotVisitor.h"
#include "RecordingWatchpoint.h"

#include "runtime/array/JSArray.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSLexicalEnvironment.h"
#include "runtime/function/ScopedArguments.h"
#include "runtime/function/ScopedArgumentsTable.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/options/Options.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZVN {
namespace {

// A sloppy function f(a, b) whose parameters an inner closure captures: they
// live in its scope, a at scope offset 1 and b at offset 0, so that a table
// read the wrong way round shows.
class ScopedArgumentsTest : public ArgumentsTest {
protected:
    static constexpr uint32_t offsetOfA = 1;
    static constexpr uint32_t offsetOfB = 0;

    // The function's shared table, locked as the symbol table hands it out.
    ScopedArgumentsTable* sharedTable()
    {
        if (!m_table) {
            m_table = ScopedArgumentsTable::tryCreate(vm(), 2);
            m_table->set(0, offsetOfA);
            m_table->set(1, offsetOfB);
            m_table->lock();
        }
        return m_table;
    }

    // A new activation of f: the call stores the named arguments into it.
    JSLexicalEnvironment* newScope()
    {
        SymbolTable* symbols = SymbolTable::create(vm());
        symbols->add(key("a"), SymbolTableEntry(VarOffset::scope(offsetOfA)));
        symbols->add(key("b"), SymbolTableEntry(VarOffset::scope(offsetOfB)));
        return JSLexicalEnvironment::create(vm(), JSLexicalEnvironment::createStructure(vm(), globalObject()), nullptr, symbols);
    }

    ScopedArguments* call(std::vector<JSValue> values)
    {
        JSLexicalEnvironment* scope = newScope();
        ScopedArgumentsTable* table = sharedTable();
        for (uint32_t i = 0; i < std::min<size_t>(table->length(), values.size()); ++i)
            scope->setVariableAt(vm(), table->get(i), values[i]);
        return ScopedArguments::createFromFrameCopy(globalObject(), frame(2, values), table, scope, structure());
    }

    static Structure* structure()
    {
        return ScopedArguments::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype()));
    }

    static JSValue variableA(ScopedArguments* arguments) { return arguments->scope()->variableAt(offsetOfA); }
    static JSValue variableB(ScopedArguments* arguments) { return arguments->scope()->variableAt(offsetOfB); }

    StringImpl* key(const char* text)
    {
        m_keys.push_back(name(text));
        return m_keys.back().impl();
    }

    ScopedArgumentsTable* m_table { nullptr };
    std::deque<Identifier> m_keys;
};

TEST_F(ScopedArgumentsTest, LayoutAndStructureAreWhatGeneratedCodeReads)
{
    EXPECT_EQ(ScopedArguments::offsetOfModifiedArgumentsDescriptor(), 16);
    EXPECT_EQ(ScopedArguments::offsetOfOverrodeThings(), 24);
    EXPECT_EQ(ScopedArguments::offsetOfAnyIndexUnmapped(), 25);
    EXPECT_EQ(ScopedArguments::offsetOfTotalLength(), 28);
    EXPECT_EQ(ScopedArguments::offsetOfCallee(), 32);
    EXPECT_EQ(ScopedArguments::offsetOfTable(), 40);
    EXPECT_EQ(ScopedArguments::offsetOfScope(), 48);
    EXPECT_EQ(ScopedArguments::offsetOfStorage(), 56);
    EXPECT_STREQ(ScopedArguments::info()->className, "Arguments");

    JSObject* prototype = plainObject(jsNull());
    Structure* made = ScopedArguments::createStructure(vm(), globalObject(), JSValue(prototype));
    EXPECT_EQ(made->typeInfoType(), ScopedArgumentsType);
    EXPECT_EQ(made->typeInfoInlineFlags(), 0x08);
    EXPECT_EQ(made->outOfLineTypeFlags(), 0x0502);
    EXPECT_EQ(made->inlineCapacity(), 0u);
    EXPECT_EQ(made->indexingModeIncludingHistory(), NonArray);
    EXPECT_TRUE(prototype->structure()->hasFlag(StructureFlag::MayBePrototype));

    // Fields read straight from the cell, as generated code reads them.
    ScopedArguments* arguments = call({ jsNumber(1), jsNumber(2), jsNumber(3) });
    auto* bytes = reinterpret_cast<const char*>(arguments);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(bytes + ScopedArguments::offsetOfTotalLength()), 3u);
    EXPECT_EQ(*reinterpret_cast<JSObject* const*>(bytes + ScopedArguments::offsetOfCallee()), m_callee);
    EXPECT_EQ(*reinterpret_cast<ScopedArgumentsTable* const*>(bytes + ScopedArguments::offsetOfTable()), sharedTable());
    EXPECT_EQ(*reinterpret_cast<JSLexicalEnvironment* const*>(bytes + ScopedArguments::offsetOfScope()), arguments->scope());
    EXPECT_EQ(*reinterpret_cast<JSValue* const*>(bytes + ScopedArguments::offsetOfStorage()), arguments->overflowStorage());
    EXPECT_EQ(bytes[ScopedArguments::offsetOfOverrodeThings()], 0);
    EXPECT_EQ(bytes[ScopedArguments::offsetOfAnyIndexUnmapped()], 0);
    EXPECT_EQ(arguments->modifiedArgumentsDescriptor(), nullptr);

    // No overflow, no storage.
    EXPECT_EQ(call({ jsNumber(1) })->overflowStorage(), nullptr);
    EXPECT_EQ(call({ jsNumber(1), jsNumber(2) })->overflowStorage(), nullptr);
}

TEST_F(ScopedArgumentsTest, NamedIndicesAreScopeVariablesAndTheRestOverflow)
{
    ScopedArguments* arguments = call({ jsNumber(1), jsNumber(2), jsNumber(3) });
    EXPECT_EQ(arguments->overflowLength(), 1u);
    EXPECT_EQ(arguments->overflowStorage()[0], jsNumber(3)) << "index 2 lives in overflow slot 0";
    EXPECT_EQ(getNamed(arguments, "length"), jsNumber(3));
    EXPECT_EQ(get(arguments, 0), jsNumber(1));
    EXPECT_EQ(get(arguments, 1), jsNumber(2));
    EXPECT_EQ(get(arguments, 2), jsNumber(3));
    EXPECT_EQ(getNamed(arguments, "callee"), JSValue(m_callee));

    // Writing index 0 writes a; writing a shows through index 0.
    EXPECT_TRUE(putIndex(arguments, 0, jsNumber(10)));
    EXPECT_EQ(variableA(arguments), jsNumber(10));
    EXPECT_EQ(variableB(arguments), jsNumber(2));
    arguments->scope()->setVariableAt(vm(), offsetOfB, jsNumber(20));
    EXPECT_EQ(get(arguments, 1), jsNumber(20));
    EXPECT_TRUE(put(arguments, index(2), jsNumber(30)));
    EXPECT_EQ(arguments->overflowStorage()[0], jsNumber(30));
    EXPECT_FALSE(arguments->isOverridden());
    EXPECT_TRUE(arguments->allowsFastIteration());

    JSValue copied[4];
    arguments->copyRangeToArgumentList(globalObject(), copied, 0, 4);
    EXPECT_EQ(copied[0], jsNumber(10));
    EXPECT_EQ(copied[1], jsNumber(20));
    EXPECT_EQ(copied[2], jsNumber(30));
    EXPECT_TRUE(copied[3].isUndefined()) << "past the length is an ordinary get";

    // Fewer arguments than parameters: the missing one is no index, and
    // its variable is not reached through the object.
    ScopedArguments* fewer = call({ jsNumber(1) });
    EXPECT_TRUE(fewer->isMappedIndex(0));
    EXPECT_FALSE(fewer->isMappedIndex(1));
    EXPECT_TRUE(get(fewer, 1).isUndefined());
    EXPECT_TRUE(putIndex(fewer, 1, jsNumber(5)));
    EXPECT_EQ(get(fewer, 1), jsNumber(5));
    EXPECT_TRUE(variableB(fewer).isUndefined());
}

TEST_F(ScopedArgumentsTest, SpreadingReadsNamedArgumentsThroughTheScopeThenTheOverflow)
{
    ScopedArguments* arguments = call({ jsNumber(1), jsNumber(2), jsNumber(3) });
    arguments->scope()->setVariableAt(vm(), offsetOfB, jsNumber(20));
    JSCellButterfly* cell = JSCellButterfly::createFromScopedArguments(globalObject(), arguments);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->publicLength(), 3u);
    EXPECT_EQ(cell->get(0), jsNumber(1));
    EXPECT_EQ(cell->get(1), jsNumber(20)) << "the variable, not the value passed";
    EXPECT_EQ(cell->get(2), jsNumber(3));

    // Fewer arguments than parameters: only the passed ones.
    JSCellButterfly* fewer = JSCellButterfly::createFromScopedArguments(globalObject(), call({ jsNumber(7) }));
    ASSERT_EQ(fewer->publicLength(), 1u);
    EXPECT_EQ(fewer->get(0), jsNumber(7));
}

TEST_F(ScopedArgumentsTest, WritesTouchTheVariablesWatchpointSet)
{
    RecordingWatchpoint watchpoint;
    WatchpointSet* set = WatchpointSet::create(ClearWatchpoint);
    ScopedArgumentsTable* table = sharedTable();
    table->trySetWatchpointSet(0, set);
    ScopedArguments* arguments = call({ jsNumber(1), jsNumber(2), jsNumber(3) });

    EXPECT_TRUE(putIndex(arguments, 0, jsNumber(4)));
    EXPECT_EQ(set->state(), IsWatched);
    set->add(&watchpoint.structureWatchpoint());
    EXPECT_TRUE(put(arguments, index(0), jsNumber(5)));
    EXPECT_EQ(set->state(), IsInvalidated);
    EXPECT_EQ(watchpoint.details, std::vector<std::string> { "Write to ScopedArgument." });
    EXPECT_TRUE(putIndex(arguments, 0, jsNumber(6)));
    EXPECT_EQ(set->state(), IsInvalidated);
    EXPECT_EQ(watchpoint.details.size(), 1u);
    EXPECT_EQ(variableA(arguments), jsNumber(6));

    // b has no set; its writes touch nothing.
    EXPECT_TRUE(putIndex(arguments, 1, jsNumber(7)));
    EXPECT_EQ(variableB(arguments), jsNumber(7));
    EXPECT_EQ(watchpoint.details.size(), 1u);
    set->deref();
}

TEST_F(ScopedArgumentsTest, UnmappingCopiesTheSharedTableOnce)
{
    WatchpointSet* set = WatchpointSet::create(ClearWatchpoint);
    sharedTable()->trySetWatchpointSet(0, set);
    ScopedArguments* first = call({ jsNumber(1), jsNumber(2), jsNumber(3) });
    ScopedArguments* second = call({ jsNumber(4), jsNumber(5), jsNumber(6) });
    EXPECT_EQ(first->table(), second->table());

    EXPECT_TRUE(remove(first, index(0)));
    EXPECT_FALSE(first->isMappedIndex(0));
    EXPECT_TRUE(first->anyIndexUnmapped());
    EXPECT_FALSE(first->isOverridden()) << "unmapping leaves the specials virtual";
    EXPECT_FALSE(first->allowsFastIteration());
    ScopedArgumentsTable* copy = first->table();
    EXPECT_NE(copy, sharedTable());
    EXPECT_FALSE(copy->isLocked());
    EXPECT_EQ(copy->get(0), ScopedArgumentsTable::invalidOffset);
    EXPECT_EQ(copy->get(1), offsetOfB);
    EXPECT_EQ(copy->getWatchpointSet(0), nullptr);
    EXPECT_EQ(sharedTable()->get(0), offsetOfA);
    EXPECT_EQ(sharedTable()->getWatchpointSet(0), set);

    // The other call keeps its mapping; the first one's index 0 is gone.
    EXPECT_TRUE(second->isMappedIndex(0));
    EXPECT_TRUE(putIndex(second, 0, jsNumber(40)));
    EXPECT_EQ(variableA(second), jsNumber(40));
    EXPECT_TRUE(get(first, 0).isUndefined());
    EXPECT_FALSE(first->hasPropertyAtIndex(globalObject(), 0));
    first->scope()->setVariableAt(vm(), offsetOfA, jsNumber(11));
    EXPECT_TRUE(get(first, 0).isUndefined());
    EXPECT_EQ(set->state(), IsWatched) << "only the mapped write touched a's set";

    // A later unmapping changes the private copy in place.
    EXPECT_TRUE(remove(first, index(1)));
    EXPECT_EQ(first->table(), copy);
    EXPECT_EQ(copy->get(1), ScopedArgumentsTable::invalidOffset);
    EXPECT_EQ(sharedTable()->get(1), offsetOfB);

    // An overflow index unmaps by emptying its slot.
    EXPECT_TRUE(remove(second, index(2)));
    EXPECT_TRUE(second->overflowStorage()[0].isEmpty());
    EXPECT_TRUE(get(second, 2).isUndefined());
    EXPECT_FALSE(second->hasModifiedDescriptor(2)) << "overflow indices carry no flag";
    EXPECT_EQ(second->table(), sharedTable());
    set->deref();
}

TEST_F(ScopedArgumentsTest, OverridingKeepsTheTotalLength)
{
    struct Case {
        const char* label;
        bool (*touch)(ScopedArguments*);
    };
    const Case cases[] = {
        { "put callee", [](ScopedArguments* arguments) { return put(arguments, vm().propertyNames->callee, jsNumber(5)); } },
        { "define iterator", [](ScopedArguments* arguments) {
             PropertyDescriptor descriptor;
             descriptor.setValue(jsNumber(4));
             return define(arguments, vm().propertyNames->symbolIterator, descriptor);
         } },
    };
    for (const Case& c : cases) {
        ScopedArguments* arguments = call({ jsNumber(1), jsNumber(2), jsNumber(3) });
        EXPECT_TRUE(c.touch(arguments)) << c.label;
        EXPECT_TRUE(arguments->isOverridden()) << c.label;
        EXPECT_FALSE(arguments->allowsFastIteration()) << c.label;
        unsigned attributes = 0;
        EXPECT_EQ(arguments->getDirect(vm(), vm().propertyNames->length, attributes), jsNumber(3)) << c.label << ": the total, not the named count";
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum) << c.label;
        EXPECT_EQ(arguments->length(globalObject()), 3u) << c.label;
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(arguments->isMappedIndex(i)) << c.label;
        EXPECT_FALSE(arguments->anyIndexUnmapped()) << c.label;
    }

    ScopedArguments* arguments = call({ jsNumber(1) });
    EXPECT_TRUE(put(arguments, vm().propertyNames->length, jsNumber(40)));
    EXPECT_EQ(arguments->length(globalObject()), 40u);
    EXPECT_EQ(arguments->totalLength(), 1u);
}

TEST_F(ScopedArgumentsTest, DefinitionsOnNamedAndOverflowIndices)
{
    ScopedArguments* arguments = call({ jsNumber(1), jsNumber(2), jsNumber(3), jsNumber(4) });

    // A getter on a named index unmaps it through a private table.
    PropertyDescriptor accessor;
    accessor.setGetter(JSValue(JSFunction::create(vm(), globalObject(), 0, String("g"_s), returnsSeven)));
    EXPECT_TRUE(define(arguments, index(0), accessor));
    EXPECT_FALSE(arguments->isMappedIndex(0));
    EXPECT_NE(arguments->table(), sharedTable());
    EXPECT_EQ(get(arguments, 0), jsNumber(7));

    // Enumerable false on a named index: still mapped, flagged, and
    // reported with the definition's attributes.
    PropertyDescriptor hidden;
    hidden.setEnumerable(false);
    EXPECT_TRUE(define(arguments, index(1), hidden));
    EXPECT_TRUE(arguments->isMappedIndex(1));
    EXPECT_TRUE(arguments->hasModifiedDescriptor(1));
    arguments->scope()->setVariableAt(vm(), offsetOfB, jsNumber(22));
    EXPECT_EQ(get(arguments, 1), jsNumber(22));
    EXPECT_EQ(ownAttributes(arguments, 1), PropertyAttribute::DontEnum);

    // The same on an overflow index records no flag, so the lookup keeps
    // answering from the slot as enumerable.
    EXPECT_TRUE(define(arguments, index(2), hidden));
    EXPECT_TRUE(arguments->isMappedIndex(2));
    EXPECT_FALSE(arguments->hasModifiedDescriptor(2));
    EXPECT_EQ(ownAttributes(arguments, 2), 0u);

    // Writable false with no value freezes the current value and unmaps.
    PropertyDescriptor readOnly;
    readOnly.setWritable(false);
    EXPECT_TRUE(define(arguments, index(3), readOnly));
    EXPECT_FALSE(arguments->isMappedIndex(3));
    EXPECT_TRUE(arguments->overflowStorage()[1].isEmpty());
    EXPECT_EQ(get(arguments, 3), jsNumber(4));
    EXPECT_FALSE(putIndex(arguments, 3, jsNumber(5)));
    EXPECT_EQ(get(arguments, 3), jsNumber(4));
}

TEST_F(ScopedArgumentsTest, OwnKeysWalkTheTotalLength)
{
    ScopedArguments* arguments = call({ jsNumber(1), jsNumber(2), jsNumber(3) });
    using Names = std::vector<std::string>;
    EXPECT_EQ(keys(arguments, PropertyNameMode::StringsAndSymbols, DontEnumPropertiesMode::Include), (Names { "0", "1", "2", "length", "callee", "@symbol" }));
    EXPECT_EQ(keys(arguments, PropertyNameMode::Strings, DontEnumPropertiesMode::Exclude), (Names { "0", "1", "2" }));
    EXPECT_TRUE(remove(arguments, index(1)));
    EXPECT_TRUE(remove(arguments, index(2)));
    EXPECT_EQ(keys(arguments, PropertyNameMode::Strings, DontEnumPropertiesMode::Include), (Names { "0", "length", "callee" }));
}

TEST_F(ScopedArgumentsTest, MarkingReachesCalleeTableScopeAndOverflow)
{
    JSObject* extra = plainObject(jsNull());
    ScopedArguments* arguments = call({ jsNumber(1), jsNumber(2), JSValue(extra) });
    RecordingSlotVisitor visitor;
    ScopedArguments::markChildrenAbstract(arguments, visitor);
    EXPECT_TRUE(visitor.visited(m_callee));
    EXPECT_TRUE(visitor.visited(sharedTable()));
    EXPECT_TRUE(visitor.visited(arguments->scope()));
    EXPECT_TRUE(visitor.visited(extra));
    EXPECT_EQ(visitor.auxiliary, std::vector<const void*> { arguments->overflowStorage() });

    PropertyDescriptor hidden;
    hidden.setEnumerable(false);
    EXPECT_TRUE(define(arguments, index(0), hidden));
    RecordingSlotVisitor after;
    ScopedArguments::markChildrenAbstract(arguments, after);
    // The butterfly that now holds the definition comes first.
    ASSERT_EQ(after.auxiliary.size(), 3u);
    EXPECT_EQ(std::vector<const void*>(after.auxiliary.begin() + 1, after.auxiliary.end()), (std::vector<const void*> { arguments->modifiedArgumentsDescriptor(), arguments->overflowStorage() }));
}

class ScopedArgumentsArrays : public ScopedArgumentsTest {
protected:
    ScopedArguments* callWith(uint32_t count, JSValue (*valueAt)(uint32_t))
    {
        std::vector<JSValue> values;
        values.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            values.push_back(valueAt(i));
        return call(std::move(values));
    }
};

TEST_F(ScopedArgumentsArrays, AFastArrayTakesTheMostGeneralShapeNeeded)
{
    struct Case {
        const char* label;
        std::vector<JSValue> values;
        IndexingType shape;
    };
    const Case cases[] = {
        { "int32 only", { jsNumber(1), jsNumber(2), jsNumber(3) }, Int32Shape },
        { "int32 and finite doubles", { jsNumber(1), jsNumber(2.5), jsNumber(3) }, DoubleShape },
        { "a NaN among int32", { jsNumber(1), jsNumber(std::numeric_limits<double>::quiet_NaN()), jsNumber(3) }, ContiguousShape },
        { "a non-number", { jsNumber(1), jsNumber(2.5), jsNull() }, ContiguousShape },
    };
    for (const Case& c : cases) {
        ScopedArguments* arguments = call(c.values);
        JSArray* array = ScopedArguments::tryMakeArrayFromRange(globalObject(), arguments, 0, 3);
        ASSERT_NE(array, nullptr) << c.label;
        EXPECT_EQ(array->indexingMode() & IndexingShapeMask, c.shape) << c.label;
        EXPECT_EQ(array->length(), 3u) << c.label;
        Butterfly* butterfly = array->butterfly();
        ASSERT_GE(butterfly->vectorLength(), 3u) << c.label;
        for (uint32_t i = 0; i < 3; ++i) {
            JSValue read = get(array, i);
            JSValue expected = c.values[i];
            if (!expected.isNumber())
                EXPECT_EQ(read, expected) << c.label << " " << i;
            else if (std::isnan(expected.asNumber()))
                EXPECT_TRUE(read.isNumber() && std::isnan(read.asNumber())) << c.label;
            else
                EXPECT_EQ(read.asNumber(), expected.asNumber()) << c.label << " " << i;
        }
        // Room past the count holds holes.
        for (uint32_t i = 3; i < butterfly->vectorLength(); ++i) {
            if (c.shape == DoubleShape)
                EXPECT_TRUE(std::isnan(butterfly->contiguousDouble()[i])) << c.label;
            else
                EXPECT_TRUE(butterfly->contiguous()[i].isEmpty()) << c.label;
        }
    }

    // A sub-range, and the empty range.
    ScopedArguments* arguments = call({ jsNumber(1), jsNumber(2), jsNumber(3) });
    JSArray* tail = ScopedArguments::tryMakeArrayFromRange(globalObject(), arguments, 1, 2);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->length(), 2u);
    EXPECT_EQ(get(tail, 0), jsNumber(2));
    JSArray* empty = ScopedArguments::tryMakeArrayFromRange(globalObject(), arguments, 3, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length(), 0u);
}

TEST_F(ScopedArgumentsArrays, TheFastArrayRefusesWhatItCannotCopy)
{
    auto int32At = [](uint32_t i) { return jsNumber(static_cast<int32_t>(i)); };
    ScopedArguments* large = callWith(100000, int32At);
    EXPECT_EQ(ScopedArguments::tryMakeArrayFromRange(globalObject(), large, 0, 100000), nullptr);
    JSArray* most = ScopedArguments::tryMakeArrayFromRange(globalObject(), large, 1, 99999);
    ASSERT_NE(most, nullptr);
    EXPECT_EQ(most->length(), 99999u);
    EXPECT_EQ(get(most, 99998), jsNumber(99999));

    ScopedArguments* arguments = call({ jsNumber(1), jsNumber(2), jsNumber(3) });
    EXPECT_EQ(ScopedArguments::tryMakeArrayFromRange(globalObject(), arguments, 2, 2), nullptr) << "past the length";
    EXPECT_EQ(ScopedArguments::tryMakeArrayFromRange(globalObject(), arguments, 0xffffffffu, 2), nullptr) << "a range that wraps";
    EXPECT_TRUE(remove(arguments, index(2)));
    EXPECT_EQ(ScopedArguments::tryMakeArrayFromRange(globalObject(), arguments, 0, 2), nullptr) << "an index was unmapped";
    ScopedArguments* overridden = call({ jsNumber(1) });
    EXPECT_TRUE(put(overridden, vm().propertyNames->callee, jsNumber(1)));
    EXPECT_EQ(ScopedArguments::tryMakeArrayFromRange(globalObject(), overridden, 0, 1), nullptr);
}

} // namespace
} // namespace ZVN
