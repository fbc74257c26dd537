// The VM's registry of cells decoded from the bytecode cache: made once and
// put in the heap's client set, its entries kept while their cells live and
// dropped by the collection that finds them dead, and its teardown with the
// VM.

#include "heap/tests/DeadStack.h"
#include "ktl/text/String.h"
#include "runtime/object/JSString.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/DecodedCodeRegistry.h"
#include "runtime/vm/VM.h"

#include "runtime/tests/VMTestSupport.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>

namespace ZVN {
namespace {

// A collecting VM for the suite, kept to the end of the process; its
// registry is made by the first test that asks.
class DecodedCodeRegistryTest : public SharedCollectingVMTest<DecodedCodeRegistryTest> {
protected:
    DecodedCodeRegistry& registry() { return vm().ensureDecodedCodeRegistry(); }
    void collect()
    {
        clearDeadStack();
        vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    }
};

// In frames of their own, so that the test's frame never holds the cells.
NEVER_INLINE void addUnreachableStrings(VM& vm, DecodedCodeRegistry& registry, uint64_t firstKey, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        registry.add(firstKey + i, JSString::create(vm, String::number(static_cast<unsigned>(500000 + firstKey + i))));
}

NEVER_INLINE void addProtectedStrings(VM& vm, DecodedCodeRegistry& registry, uint64_t firstKey, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        JSString* string = JSString::create(vm, String::number(static_cast<unsigned>(600000 + firstKey + i)));
        vm.heap.protect(string);
        registry.add(firstKey + i, string);
    }
}

NEVER_INLINE void unprotectEntries(VM& vm, DecodedCodeRegistry& registry, uint64_t firstKey, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        vm.heap.unprotect(registry.find(firstKey + i));
}

unsigned countFound(DecodedCodeRegistry& registry, uint64_t firstKey, unsigned count)
{
    unsigned found = 0;
    for (unsigned i = 0; i < count; ++i)
        found += registry.find(firstKey + i) != nullptr;
    return found;
}

TEST_F(DecodedCodeRegistryTest, IsMadeOnceWithItsVMAndJoinsTheClientSetOnce)
{
    static_assert(sizeof(DecodedCodeRegistry) == 168);
    unsigned clientsBefore = vm().heap.clientCount();
    bool wasMade = vm().decodedCodeRegistryIfMade();
    DecodedCodeRegistry& first = vm().ensureDecodedCodeRegistry();
    DecodedCodeRegistry& second = vm().ensureDecodedCodeRegistry();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(vm().decodedCodeRegistryIfMade(), &first);
    EXPECT_EQ(&first.vm(), &vm());
    EXPECT_TRUE(vm().heap.hasClient(&first));
    EXPECT_EQ(vm().heap.clientCount(), clientsBefore + (wasMade ? 0 : 1));

    // Each collection consults it once.
    uint64_t collections = first.collectionCount();
    collect();
    collect();
    EXPECT_EQ(first.collectionCount(), collections + 2);
}

TEST_F(DecodedCodeRegistryTest, AddFindAndRemove)
{
    DecodedCodeRegistry& table = registry();
    JSString* one = JSString::create(vm(), String::fromUTF8("one"));
    JSString* two = JSString::create(vm(), String::fromUTF8("two"));
    unsigned before = table.size();
    // Offset 0 is a key like any other.
    table.add(0, one);
    table.add(1000, two);
    EXPECT_EQ(table.find(0), one);
    EXPECT_EQ(table.find(1000), two);
    EXPECT_EQ(table.find(1), nullptr);
    EXPECT_EQ(table.size(), before + 2);
    // A key added again names the new cell.
    table.add(0, two);
    EXPECT_EQ(table.find(0), two);
    EXPECT_EQ(table.size(), before + 2);
    table.remove(0);
    table.remove(0);
    table.remove(12345);
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_EQ(table.find(1000), two);
    table.remove(1000);
    EXPECT_EQ(table.size(), before);
}

TEST_F(DecodedCodeRegistryTest, EntriesLiveAsLongAsTheirCells)
{
    DecodedCodeRegistry& table = registry();
    constexpr uint64_t keptKeys = 1 << 20;
    constexpr uint64_t deadKeys = 2 << 20;
    constexpr unsigned count = 16;
    addProtectedStrings(vm(), table, keptKeys, count);
    addUnreachableStrings(vm(), table, deadKeys, count);
    uint64_t dropped = table.droppedEntryCount();
    collect();
    EXPECT_EQ(countFound(table, keptKeys, count), count);
    // A stale copy on the stack may keep the odd string alive.
    unsigned deadFound = countFound(table, deadKeys, count);
    EXPECT_LE(deadFound, count / 4);
    EXPECT_EQ(table.droppedEntryCount(), dropped + count - deadFound);
    for (unsigned i = 0; i < count; ++i) {
        if (JSCell* cell = table.find(deadKeys + i)) {
            EXPECT_TRUE(vm().heap.isMarkedOrNewlyAllocated(cell));
        }
    }

    // Once nothing keeps them, the next collection drops the kept ones too.
    unprotectEntries(vm(), table, keptKeys, count);
    collect();
    EXPECT_LE(countFound(table, keptKeys, count), count / 4);
    for (unsigned i = 0; i < count; ++i) {
        table.remove(keptKeys + i);
        table.remove(deadKeys + i);
    }
}

using DecodedCodeRegistryDeathTest = DecodedCodeRegistryTest;

TEST_F(DecodedCodeRegistryDeathTest, TheTableMarkersAndNullAreNoEntries)
{
    JSString* cell = JSString::create(vm(), String::fromUTF8("cell"));
    for (uint64_t key : { std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max() - 1 })
        EXPECT_DEATH(registry().add(key, cell), "") << key;
    EXPECT_DEATH(registry().add(7, nullptr), "");
}

TEST(DecodedCodeRegistryTeardown, TheDeleterLeavesTheClientSetBeforeFreeing)
{
    VM* vm = VM::create().release();
    {
        ApiLockHolder holder(*vm);
        unsigned clientsBefore = vm->heap.clientCount();
        std::unique_ptr<DecodedCodeRegistry, VM::DecodedCodeRegistryDeleter> owned(new DecodedCodeRegistry(*vm));
        DecodedCodeRegistry* raw = owned.get();
        vm->heap.addClient(raw);
        owned = nullptr;
        EXPECT_FALSE(vm->heap.hasClient(raw));
        EXPECT_EQ(vm->heap.clientCount(), clientsBefore);
    }
    vm->deref();
}

TEST(DecodedCodeRegistryTeardown, AVMIsDestroyedWithEntriesOfLiveAndDeadCells)
{
    for (bool collects : { false, true }) {
        SCOPED_TRACE(collects);
        VM* vm = collects ? createCollectingVM() : VM::create().release();
        {
            ApiLockHolder holder(*vm);
            DecodedCodeRegistry& registry = vm->ensureDecodedCodeRegistry();
            addProtectedStrings(*vm, registry, 0, 4);
            addUnreachableStrings(*vm, registry, 100, 4);
            if (collects) {
                clearDeadStack();
                vm->heap.collect(true, { CollectionScope::Full, nullptr, 0 });
                EXPECT_EQ(countFound(registry, 0, 4), 4u);
            }
            EXPECT_TRUE(vm->heap.hasClient(&registry));
        }
        // The entries go before the cells are finalised and the registry
        // leaves the heap's set before the heap goes.
        vm->deref();
    }
}

} // namespace
} // namespace ZVN
