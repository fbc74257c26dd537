#include "ObjectModelTestSupport.h"
#include "jit/JITThunks.h"
#include "ktl/threading/Thread.h"
#include "runtime/function/ScopedArgumentsTable.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSSymbolTableObject.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/options/Options.h"
#include "runtime/profiler/TypeSet.h"

#include <string>
#include <vector>

namespace ZVN {

namespace {

class SymbolTableTest : public ObjectModelTest {
protected:
    static StringImpl* key(const char* text)
    {
        static std::vector<Identifier>* keep = new std::vector<Identifier>;
        keep->push_back(name(text));
        return keep->back().impl();
    }

    static SymbolTableEntry* entry(SymbolTable* table, const char* text)
    {
        Locker locker { table->lock() };
        return table->get(locker, key(text));
    }

    // A table with the scope variable "s" (offset 0), the stack variable "t"
    // and the direct argument "d".
    static SymbolTable* mixedTable(unsigned scopeAttributes = 0)
    {
        SymbolTable* table = SymbolTable::create(vm());
        table->add(key("s"), SymbolTableEntry(VarOffset::scope(0), scopeAttributes));
        table->add(key("t"), SymbolTableEntry(VarOffset::stack(-3)));
        table->add(key("d"), SymbolTableEntry(VarOffset::directArgument(1)));
        return table;
    }

    struct OptionScope {
        explicit OptionScope(bool useJIT)
            : saved(Options::useJIT())
        {
            Options::useJIT() = useJIT;
        }
        ~OptionScope() { Options::useJIT() = saved; }
        bool saved;
    };
};

using SymbolTableDeathTest = SymbolTableTest;

// Hands out the entries it was made with, counting its decodes.
class TestDecoder final : public CachedSymbolTableDecoder {
public:
    struct Encoded {
        StringImpl* name;
        VarOffset offset;
    };
    explicit TestDecoder(std::vector<Encoded> entries)
        : m_entries(std::move(entries))
    {
    }
    void decode(SymbolTable& table, const AbstractLocker& locker, const void* encoded, bool scopePartOnly) override
    {
        ++decodes;
        EXPECT_EQ(encoded, m_entries.data());
        for (const Encoded& entry : m_entries) {
            if (scopePartOnly && !entry.offset.isScope())
                continue;
            table.add(locker, entry.name, SymbolTableEntry(entry.offset));
        }
    }
    const void* data() const { return m_entries.data(); }
    unsigned decodes { 0 };

private:
    std::vector<Encoded> m_entries;
};

} // namespace

TEST_F(SymbolTableTest, EntryWordPacksFlagsKindAndOffset)
{
    SymbolTableEntry empty;
    EXPECT_EQ(empty.word(), 1u);
    EXPECT_TRUE(empty.isNull());

    SymbolTableEntry entry(VarOffset::stack(-1), 0x02 | 0x04);
    // Slim, read-only, not enumerable, present, kind 2, offset all ones.
    EXPECT_EQ(entry.word(), 0x1 | 0x2 | 0x4 | 0x8 | (2u << 4) | (uint64_t(0xffffffff) << 6));
    EXPECT_EQ(entry.attributes(), 0x02u | 0x04u | 0x08u);

    uint64_t bits = entry.bits();
    InlineWatchpointSet& set = entry.inflate();
    EXPECT_TRUE(entry.isFat());
    EXPECT_EQ(entry.bits(), bits & ~uint64_t(1));
    EXPECT_EQ(set.word(), InlineWatchpointSet::clearWord);
    EXPECT_EQ(entry.varOffset(), VarOffset::stack(-1));
    EXPECT_EQ(&entry.inflate(), &set);

    SymbolTableEntry moved(std::move(entry));
    EXPECT_TRUE(moved.isFat());
    EXPECT_EQ(entry.word(), 1u);
}

TEST_F(SymbolTableTest, EmptyTableHasNoScopeOffsetAndAnEmptyView)
{
    SymbolTable* table = SymbolTable::create(vm());
    EXPECT_EQ(table->maxScopeOffset(), 0xffffffffu);
    EXPECT_EQ(table->scopeBits(), 0u);
    EXPECT_EQ(table->singleton().word(), InlineWatchpointSet::clearWord);
    EXPECT_FALSE(table->arguments());
    EXPECT_FALSE(table->cloneSource());
    EXPECT_FALSE(table->rareData());
    Locker locker { table->lock() };
    EXPECT_EQ(table->localToEntry(locker).size(), 0u);
}

TEST_F(SymbolTableTest, LocalToEntryViewIndexesScopeOffsets)
{
    SymbolTable* table = SymbolTable::create(vm());
    table->add(key("a"), SymbolTableEntry(VarOffset::scope(0)));
    table->add(key("b"), SymbolTableEntry(VarOffset::scope(3)));
    table->add(key("c"), SymbolTableEntry(VarOffset::stack(-1)));
    EXPECT_EQ(table->maxScopeOffset(), 3u);

    Locker locker { table->lock() };
    const SymbolTable::LocalToEntryVec& view = table->localToEntry(locker);
    ASSERT_EQ(view.size(), 4u);
    EXPECT_EQ(view[0], table->get(locker, key("a")));
    EXPECT_EQ(view[1], nullptr);
    EXPECT_EQ(view[2], nullptr);
    EXPECT_EQ(view[3], table->get(locker, key("b")));
    EXPECT_EQ(&table->localToEntry(locker), &view);
}

TEST_F(SymbolTableTest, MarkingDropsTheViewWhichIsRebuiltOnNextUse)
{
    SymbolTable* table = SymbolTable::create(vm());
    table->add(key("a"), SymbolTableEntry(VarOffset::scope(1)));
    {
        Locker locker { table->lock() };
        table->localToEntry(locker);
    }
    EXPECT_TRUE(table->hasLocalToEntryView());
    table->didMark();
    EXPECT_FALSE(table->hasLocalToEntryView());
    table->add(key("b"), SymbolTableEntry(VarOffset::scope(2)));
    Locker locker { table->lock() };
    EXPECT_EQ(table->localToEntry(locker).size(), 3u);
}

TEST_F(SymbolTableDeathTest, AddingWhileTheViewExistsEndsTheProcess)
{
    SymbolTable* table = SymbolTable::create(vm());
    {
        Locker locker { table->lock() };
        table->localToEntry(locker);
    }
    EXPECT_DEATH(table->add(key("late"), SymbolTableEntry(VarOffset::scope(0))), "");
}

TEST_F(SymbolTableTest, TypeProfilingIDs)
{
    SymbolTable* table = mixedTable();
    Locker locker { table->lock() };
    table->prepareForTypeProfiling(locker);
    SymbolTableRareData* rareData = table->rareData();
    ASSERT_TRUE(rareData);
    EXPECT_EQ(rareData->uniqueIDMap.size(), 3u);
    EXPECT_EQ(rareData->offsetToVariableMap.size(), 3u);
    auto variableAt = [&](SymbolTableRareData::OffsetKindForProfiling kind, uint32_t offset) {
        auto iterator = rareData->offsetToVariableMap.find((uint64_t(kind) << 32) | offset);
        return iterator == rareData->offsetToVariableMap.end() ? nullptr : iterator->value.get();
    };
    EXPECT_EQ(variableAt(SymbolTableRareData::OffsetKindForProfiling::Scope, 0), key("s"));
    EXPECT_EQ(variableAt(SymbolTableRareData::OffsetKindForProfiling::Stack, uint32_t(-3)), key("t"));
    EXPECT_EQ(variableAt(SymbolTableRareData::OffsetKindForProfiling::DirectArgument, 1), key("d"));

    EXPECT_EQ(table->uniqueIDForVariable(locker, key("unknown"), vm()), -2);
    int64_t first = table->uniqueIDForVariable(locker, key("s"), vm());
    EXPECT_GT(first, 0);
    EXPECT_EQ(table->uniqueIDForVariable(locker, key("s"), vm()), first);
    EXPECT_EQ(table->uniqueIDForVariable(locker, key("t"), vm()), first + 1);
    RefPtr<TypeSet> set = table->globalTypeSetForVariable(locker, key("s"), vm());
    EXPECT_TRUE(set);
    EXPECT_EQ(table->globalTypeSetForVariable(locker, key("s"), vm()), set);
    EXPECT_FALSE(table->globalTypeSetForVariable(locker, key("unknown"), vm()));
}

TEST_F(SymbolTableDeathTest, UniqueIDsNeedTypeProfilingPrepared)
{
    SymbolTable* table = mixedTable();
    EXPECT_DEATH(
        {
            Locker locker { table->lock() };
            table->uniqueIDForVariable(locker, key("s"), vm());
        },
        "");
}

TEST_F(SymbolTableTest, CodeOriginIsRecordedOnce)
{
    SymbolTable* table = SymbolTable::create(vm());
    table->recordCodeOrigin(String::fromUTF8("f"), 7, 1, 2);
    table->recordCodeOrigin(String::fromUTF8("g"), 8, 3, 4);
    EXPECT_EQ(table->rareData()->codeName, String::fromUTF8("f"));
    EXPECT_EQ(table->rareData()->sourceID, 7u);
    EXPECT_EQ(table->rareData()->startColumn, 2u);
}

TEST_F(SymbolTableTest, PendingEntriesAreDecodedOnFirstUse)
{
    auto* decoder = new TestDecoder({ { key("x"), VarOffset::scope(0) }, { key("y"), VarOffset::stack(-2) } });
    RefPtr<CachedSymbolTableDecoder> held = decoder;
    decoder->deref(); // the reference `new` made
    SymbolTable* table = SymbolTable::create(vm());
    table->setPendingCachedEntries(RefPtr<CachedSymbolTableDecoder>(decoder), decoder->data());
    EXPECT_TRUE(table->hasPendingCachedEntries());
    EXPECT_EQ(decoder->refCount(), 2u);

    // A clone shares the decoder and later decodes only the scope part.
    SymbolTable* clone = table->cloneScopePart(vm(), SymbolTable::PropagateCloneInvalidationToOriginal::No);
    EXPECT_TRUE(clone->decodesScopePartOnly());
    EXPECT_EQ(decoder->refCount(), 3u);
    EXPECT_EQ(decoder->decodes, 0u);

    EXPECT_TRUE(entry(table, "y"));
    EXPECT_EQ(decoder->decodes, 1u);
    EXPECT_FALSE(table->hasPendingCachedEntries());
    EXPECT_TRUE(entry(table, "x"));
    EXPECT_EQ(decoder->decodes, 1u);

    EXPECT_TRUE(entry(clone, "x"));
    EXPECT_FALSE(entry(clone, "y"));
    EXPECT_EQ(decoder->decodes, 2u);
    EXPECT_EQ(decoder->refCount(), 1u);

    // Entries handed over after a view was built replace the view.
    SymbolTable* late = SymbolTable::create(vm());
    {
        Locker locker { late->lock() };
        EXPECT_EQ(late->localToEntry(locker).size(), 0u);
    }
    late->setPendingCachedEntries(RefPtr<CachedSymbolTableDecoder>(decoder), decoder->data());
    Locker locker { late->lock() };
    EXPECT_EQ(late->localToEntry(locker).size(), 1u);
    EXPECT_FALSE(late->get(locker, nullptr));
}

TEST_F(SymbolTableTest, CompilerAndCollectorThreadsNeverDecode)
{
    auto* decoder = new TestDecoder({ { key("x"), VarOffset::scope(0) } });
    RefPtr<CachedSymbolTableDecoder> held = decoder;
    decoder->deref(); // the reference `new` made
    SymbolTable* table = SymbolTable::create(vm());
    table->setPendingCachedEntries(RefPtr<CachedSymbolTableDecoder>(decoder), decoder->data());
    // Made here: other threads have atom tables of their own.
    StringImpl* x = key("x");
    auto lookUp = [&] {
        Locker locker { table->lock() };
        return !!table->get(locker, x);
    };

    // Each thread marks itself as the engine's own threads do; they see only
    // what is decoded so far, and the table keeps its pending entries.
    const struct {
        const char* what;
        bool compiler;
        uint8_t collectorKind;
    } readers[] = { { "compiler thread", true, 0 }, { "collector thread", false, 1 }, { "collector helper thread", false, 2 } };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.what);
        bool found = true;
        Ref<KTL::Thread> thread = KTL::Thread::create("symbol table reader"_s, [&] {
            setCurrentThreadIsCompilingJITPlan(reader.compiler);
            KTL::Thread::current().setClientTwoBitField(reader.collectorKind);
            found = lookUp();
        });
        thread->waitForCompletion();
        EXPECT_FALSE(found);
        EXPECT_EQ(decoder->decodes, 0u);
        EXPECT_TRUE(table->hasPendingCachedEntries());
    }
    // A thread of neither kind decodes.
    bool found = false;
    Ref<KTL::Thread> plain = KTL::Thread::create("symbol table reader"_s, [&] { found = lookUp(); });
    plain->waitForCompletion();
    EXPECT_TRUE(found);
    EXPECT_EQ(decoder->decodes, 1u);
    EXPECT_FALSE(table->hasPendingCachedEntries());
}

TEST_F(SymbolTableTest, CloneKeepsTheScopePartOnly)
{
    SymbolTable* source = mixedTable(0x02);
    source->setScopeBits(0x15);
    entry(source, "s")->inflate();

    SymbolTable* clone = source->cloneScopePart(vm(), SymbolTable::PropagateCloneInvalidationToOriginal::No);
    EXPECT_EQ(clone->scopeBits(), 0x15u);
    EXPECT_EQ(clone->maxScopeOffset(), 0u);
    EXPECT_EQ(clone->cloneSource(), source);
    EXPECT_FALSE(clone->propagatesCloneInvalidation());
    Locker locker { clone->lock() };
    EXPECT_EQ(clone->size(locker), 1u);
    SymbolTableEntry* scope = clone->get(locker, key("s"));
    ASSERT_TRUE(scope);
    EXPECT_TRUE(scope->isReadOnly());
    EXPECT_FALSE(scope->isFat());
    EXPECT_EQ(scope->varOffset(), VarOffset::scope(0));
    EXPECT_FALSE(clone->get(locker, key("t")));
    EXPECT_FALSE(clone->get(locker, key("d")));
}

TEST_F(SymbolTableTest, WatchedArgumentsGetFreshSetsOnlyWithTheJIT)
{
    for (bool useJIT : { true, false }) {
        SCOPED_TRACE(useJIT);
        OptionScope option(useJIT);
        SymbolTable* source = SymbolTable::create(vm());
        source->add(key("p"), SymbolTableEntry(VarOffset::scope(4)));
        source->add(key("q"), SymbolTableEntry(VarOffset::scope(5)));
        ScopedArgumentsTable* arguments = ScopedArgumentsTable::tryCreate(vm(), 2);
        arguments->set(0, 4);
        arguments->set(1, 5);
        WatchpointSet* sourceSet = WatchpointSet::create(IsWatched);
        arguments->trySetWatchpointSet(0, sourceSet);
        source->setArguments(vm(), arguments);

        SymbolTable* clone = source->cloneScopePart(vm(), SymbolTable::PropagateCloneInvalidationToOriginal::No);
        EXPECT_TRUE(arguments->isLocked());
        ScopedArgumentsTable* cloned = clone->arguments();
        ASSERT_TRUE(cloned);
        ASSERT_NE(cloned, arguments);
        EXPECT_EQ(cloned->length(), 2u);
        EXPECT_EQ(cloned->get(0), 4u);
        EXPECT_EQ(cloned->get(1), 5u);
        EXPECT_FALSE(cloned->getWatchpointSet(1));

        SymbolTableEntry* watched = entry(clone, "p");
        ASSERT_TRUE(watched);
        EXPECT_EQ(watched->isFat(), useJIT);
        if (useJIT) {
            ASSERT_TRUE(watched->watchpointSet()->isFat());
            EXPECT_EQ(cloned->getWatchpointSet(0), watched->watchpointSet()->fat());
            EXPECT_EQ(watched->watchpointSet()->state(), ClearWatchpoint);
        } else
            EXPECT_FALSE(cloned->getWatchpointSet(0));
        EXPECT_FALSE(entry(clone, "q")->isFat());
        sourceSet->deref();
    }
}

TEST_F(SymbolTableTest, CloneCopiesRareDataAndFollowsAnInvalidatedSingletonWhenAsked)
{
    SymbolTable* source = mixedTable();
    {
        Locker locker { source->lock() };
        source->prepareForTypeProfiling(locker);
    }
    source->ensureRareData().privateNameMap.set(RefPtr<StringImpl>(key("#p")), uint16_t(3));
    source->invalidateSingleton(vm(), "test");

    SymbolTable* plain = source->cloneScopePart(vm(), SymbolTable::PropagateCloneInvalidationToOriginal::No);
    EXPECT_EQ(plain->singleton().state(), ClearWatchpoint);
    ASSERT_TRUE(plain->rareData());
    EXPECT_EQ(plain->rareData()->uniqueIDMap.size(), 3u);
    EXPECT_EQ(plain->rareData()->privateNameMap.size(), 1u);

    SymbolTable* propagating = source->cloneScopePart(vm(), SymbolTable::PropagateCloneInvalidationToOriginal::Yes);
    EXPECT_TRUE(propagating->propagatesCloneInvalidation());
    EXPECT_EQ(propagating->singleton().word(), InlineWatchpointSet::invalidatedWord);
}

TEST_F(SymbolTableTest, MatchesSource)
{
    SymbolTable* source = mixedTable();
    SymbolTable* clone = source->cloneScopePart(vm(), SymbolTable::PropagateCloneInvalidationToOriginal::No);
    EXPECT_TRUE(clone->matchesSource(source));

    struct Case {
        const char* what;
        void (*change)(SymbolTable*);
    };
    const Case cases[] = {
        { "one more scope variable", [](SymbolTable* t) { t->add(key("s"), SymbolTableEntry(VarOffset::scope(0))), t->add(key("extra"), SymbolTableEntry(VarOffset::scope(0))); } },
        { "a differing not-enumerable bit", [](SymbolTable* t) { t->add(key("s"), SymbolTableEntry(VarOffset::scope(0), 0x04)); } },
        { "a differing offset", [](SymbolTable* t) { t->add(key("s"), SymbolTableEntry(VarOffset::scope(1))); } },
        { "differing scope bits", [](SymbolTable* t) { t->add(key("s"), SymbolTableEntry(VarOffset::scope(0))), t->setScopeBits(1); } },
        { "a private name", [](SymbolTable* t) { t->add(key("s"), SymbolTableEntry(VarOffset::scope(0))), t->ensureRareData().privateNameMap.set(RefPtr<StringImpl>(key("#q")), uint16_t(1)); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SymbolTable* candidate = SymbolTable::create(vm());
        c.change(candidate);
        EXPECT_FALSE(clone->matchesSource(candidate));
    }

    // Stack and argument variables do not take part.
    SymbolTable* sameScope = SymbolTable::create(vm());
    sameScope->add(key("s"), SymbolTableEntry(VarOffset::scope(0)));
    sameScope->add(key("other"), SymbolTableEntry(VarOffset::stack(-9)));
    EXPECT_TRUE(clone->matchesSource(sameScope));
}

TEST_F(SymbolTableTest, RelinkBringsSingletonSetsInStep)
{
    auto make = [] {
        SymbolTable* source = mixedTable();
        return std::pair { source, source->cloneScopePart(vm(), SymbolTable::PropagateCloneInvalidationToOriginal::Yes) };
    };
    {
        auto [source, clone] = make();
        SymbolTable* other = mixedTable();
        clone->invalidateSingleton(vm(), "test");
        clone->relinkToSource(vm(), other);
        EXPECT_EQ(clone->cloneSource(), other);
        EXPECT_TRUE(other->singleton().hasBeenInvalidated());
        EXPECT_FALSE(source->singleton().hasBeenInvalidated());
    }
    {
        auto [source, clone] = make();
        SymbolTable* other = mixedTable();
        other->invalidateSingleton(vm(), "test");
        clone->relinkToSource(vm(), other);
        EXPECT_TRUE(clone->singleton().hasBeenInvalidated());
    }
    {
        SymbolTable* source = mixedTable();
        SymbolTable* clone = source->cloneScopePart(vm(), SymbolTable::PropagateCloneInvalidationToOriginal::No);
        SymbolTable* other = mixedTable();
        other->invalidateSingleton(vm(), "test");
        clone->relinkToSource(vm(), other);
        EXPECT_FALSE(clone->singleton().hasBeenInvalidated());
    }
}

TEST_F(SymbolTableTest, InvalidateForRegeneration)
{
    OptionScope option(true);
    SymbolTable* table = mixedTable();
    // A watched singleton set fires its watchpoints.
    WatchpointSet* singleton = table->singleton().inflate();
    singleton->startWatching();
    InlineWatchpointSet chained { IsWatched };
    ChainedSetWatchpoint watchpoint(table, &chained);
    singleton->add(&watchpoint);

    table->invalidateForRegeneration(vm());
    EXPECT_FALSE(watchpoint.isOnList());
    EXPECT_TRUE(chained.hasBeenInvalidated());
    EXPECT_TRUE(table->singleton().hasBeenInvalidated());
    SymbolTableEntry* scope = entry(table, "s");
    ASSERT_TRUE(scope->isFat());
    EXPECT_TRUE(scope->watchpointSet()->hasBeenInvalidated());
    EXPECT_FALSE(entry(table, "t")->isFat());

    uint64_t word = scope->word();
    table->invalidateForRegeneration(vm());
    EXPECT_EQ(entry(table, "s")->word(), word);
    EXPECT_TRUE(entry(table, "s")->watchpointSet()->hasBeenInvalidated());
}

TEST_F(SymbolTableTest, ScopeObjectsKeepDeclaredVariables)
{
    SymbolTable* table = SymbolTable::create(vm());
    table->add(key("declared"), SymbolTableEntry(VarOffset::scope(0)));
    table->add(key("hidden"), SymbolTableEntry(VarOffset::scope(1), 0x04));
    Structure* structure = JSSymbolTableObject::createStructure(vm(), globalObject(), jsNull());
    JSSymbolTableObject* scope = JSSymbolTableObject::create(vm(), structure, nullptr, table);
    EXPECT_EQ(scope->symbolTable(), table);
    EXPECT_EQ(*reinterpret_cast<SymbolTable**>(reinterpret_cast<char*>(scope) + JSSymbolTableObject::offsetOfSymbolTable()), table);

    scope->putDirect(vm(), PropertyName(key("plain")), jsNumber(1), 0);
    DeletePropertySlot slot;
    EXPECT_FALSE(scope->methodTable()->deleteProperty(scope, globalObject(), PropertyName(key("declared")), slot));
    EXPECT_TRUE(scope->methodTable()->deleteProperty(scope, globalObject(), PropertyName(key("plain")), slot));
    unsigned attributes = 0;
    EXPECT_FALSE(isValidOffset(scope->structure()->get(vm(), key("plain"), attributes)));

    auto collect = [&](DontEnumPropertiesMode mode) {
        PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
        scope->methodTable()->ownSpecialKeys(scope, globalObject(), names, mode);
        std::vector<StringImpl*> result;
        for (size_t i = 0; i < names.size(); ++i)
            result.push_back(names[i]);
        return result;
    };
    EXPECT_EQ(collect(DontEnumPropertiesMode::Exclude), std::vector<StringImpl*> { key("declared") });
    EXPECT_EQ(collect(DontEnumPropertiesMode::Include).size(), 2u);

    // Names of the private-name map are left out when private names are.
    table->ensureRareData().privateNameMap.set(RefPtr<StringImpl>(key("declared")), uint16_t(1));
    EXPECT_TRUE(collect(DontEnumPropertiesMode::Exclude).empty());
}

} // namespace ZVN

namespace ZVN {
namespace {

TEST_F(SymbolTableTest, ContainsDecodesPendingEntriesFirst)
{
    auto* decoder = new TestDecoder({ { key("x"), VarOffset::scope(0) }, { key("y"), VarOffset::stack(-2) } });
    RefPtr<CachedSymbolTableDecoder> held = decoder;
    decoder->deref(); // the reference `new` made
    SymbolTable* table = SymbolTable::create(vm());
    table->setPendingCachedEntries(RefPtr<CachedSymbolTableDecoder>(decoder), decoder->data());
    EXPECT_TRUE(table->contains(key("y")));
    EXPECT_EQ(decoder->decodes, 1u);
    EXPECT_TRUE(table->contains(key("x")));
    EXPECT_FALSE(table->contains(key("z")));
    EXPECT_EQ(decoder->decodes, 1u);

    // Many names, so that lookups probe past collisions.
    SymbolTable* big = SymbolTable::create(vm());
    for (unsigned i = 0; i < 100; i += 2)
        big->add(key(("v" + std::to_string(i)).c_str()), SymbolTableEntry(VarOffset::scope(i)));
    for (unsigned i = 0; i < 100; ++i)
        EXPECT_EQ(big->contains(key(("v" + std::to_string(i)).c_str())), !(i % 2)) << i;
}

} // namespace
} // namespace ZVN
