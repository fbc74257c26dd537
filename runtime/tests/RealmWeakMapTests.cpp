// The realm's weak containers, on a VM that collects: dead values are
// cleared by a prune that keeps keys and removed, with the table shrunk, by
// one that removes.

#include "heap/HeapCollector.h"
#include "heap/tests/DeadStack.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/RealmWeakMap.h"
#include "runtime/object/Symbol.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/VM.h"

#include "runtime/tests/VMTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace ZVN {
namespace {

class RealmWeakMaps : public FreshCollectingVMTest {
protected:
    void SetUp() override
    {
        FreshCollectingVMTest::SetUp();
        m_realm = JSGlobalObject::create(*m_vm);
        m_vm->heap.protect(m_realm);
    }
    void TearDown() override
    {
        m_vm->heap.unprotect(m_realm);
        FreshCollectingVMTest::TearDown();
    }

    JSGlobalObject* m_realm { nullptr };
};

// Entries whose values nothing else reaches once this returns.
template<typename Map, typename MakeKey>
NEVER_INLINE void fill(VM& vm, Map& map, unsigned count, const MakeKey& makeKey)
{
    for (unsigned i = 1; i <= count; ++i)
        map.set(makeKey(i), Symbol::create(vm));
}

template<typename Map, typename MakeKey>
void expectPruneClearsThenRemoves(RealmWeakMaps& test, VM& vm, RealmWeakMap& record, const MakeKey& makeKey)
{
    Map map(record);
    fill(vm, map, 40, makeKey);
    EXPECT_EQ(map.capacity(), 64u);
    clearDeadStack();
    // The heap would prune with removal at a full collection; the two kinds
    // of prune are driven by hand here.
    vm.heap.unregisterWeakMap(&record);
    vm.heap.collect(true, { CollectionScope::Full, nullptr, 0 });

    record.operations->prune(record, false);
    EXPECT_EQ(map.size(), 40u);
    EXPECT_EQ(map.capacity(), 64u);
    unsigned cleared = 0;
    for (unsigned i = 1; i <= 40; ++i) {
        EXPECT_TRUE(map.contains(makeKey(i)));
        cleared += !map.get(makeKey(i));
    }
    // A stale copy on the stack may keep the odd one alive.
    EXPECT_GE(cleared, 36u);

    record.operations->prune(record, true);
    EXPECT_EQ(map.size(), 40u - cleared);
    EXPECT_EQ(map.capacity(), 8u);
}

TEST_F(RealmWeakMaps, DeadValuesAreClearedAndThenRemovedWithTheTableShrunk)
{
    {
        SCOPED_TRACE("64-bit keys");
        expectPruneClearsThenRemoves<RealmWordWeakMap>(*this, vm(), m_realm->wordWeakMap(), [](unsigned i) { return uint64_t(i); });
    }
    {
        SCOPED_TRACE("pointer and word keys");
        expectPruneClearsThenRemoves<RealmPointerWordWeakMap>(*this, vm(), m_realm->pointerWordWeakMap(),
            [](unsigned i) { return RealmPointerWordKey { uintptr_t(i) * 16, i }; });
    }
    {
        SCOPED_TRACE("two-word keys");
        expectPruneClearsThenRemoves<RealmTwoWordWeakMap>(*this, vm(), m_realm->twoWordWeakMap(),
            [](unsigned i) { return RealmTwoWordKey { i, uint64_t(i) << 32 }; });
    }
}

TEST_F(RealmWeakMaps, ATableOfEightBucketsNeverShrinks)
{
    RealmWeakMap* records[] = { &m_realm->wordWeakMap(), &m_realm->pointerWordWeakMap(), &m_realm->twoWordWeakMap(),
        &m_realm->customGetterFunctionSet(), &m_realm->customSetterFunctionSet() };
    for (RealmWeakMap* record : records)
        EXPECT_TRUE(heap().isWeakMapRegistered(record));
    RealmWordWeakMap map(m_realm->wordWeakMap());
    fill(vm(), map, 5, [](unsigned i) { return uint64_t(i); });
    ASSERT_EQ(map.capacity(), 8u);
    clearDeadStack();
    heap().collect(true, { CollectionScope::Full, nullptr, 0 });
    EXPECT_LE(map.size(), 1u);
    EXPECT_EQ(map.capacity(), 8u);
}

NEVER_INLINE void fillSet(VM& vm, RealmWeakCellSet& set, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        set.add(Symbol::create(vm));
}

TEST_F(RealmWeakMaps, CellSetsLoseDeadMembersAtEveryPrune)
{
    RealmWeakCellSet set(m_realm->customGetterFunctionSet());
    Symbol* kept = Symbol::create(vm());
    heap().protect(kept);
    set.add(kept);
    fillSet(vm(), set, 30);
    EXPECT_EQ(set.size(), 31u);
    clearDeadStack();
    heap().collect(true, { CollectionScope::Full, nullptr, 0 });
    EXPECT_TRUE(set.contains(kept));
    EXPECT_LE(set.size(), 4u);
    EXPECT_LE(set.capacity(), 16u);
    heap().unprotect(kept);
}

} // namespace
} // namespace ZVN
