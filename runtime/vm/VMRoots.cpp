// The cells reachable only from the VM itself, visited as roots by every
// collection, and the VM's caches that a collection must drop.

#include "builtins/BuiltinExecutables.h"
#include "heap/AbstractAppender.h"
#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "runtime/object/StructureID.h"
#include "runtime/promise/MicrotaskRunQueue.h"
#include "runtime/regexp/RegExpCache.h"
#include "runtime/vm/VM.h"

namespace ZVN {

template<typename Visitor>
static void markRoots(VM& vm, Visitor& visitor)
{
    if (vm.microtaskQueue)
        vm.microtaskQueue->markTasks(visitor);
    if (vm.m_valueCaches->keepsEntries)
        vm.m_valueCaches->forEachStructureID([&](uint32_t id) { visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(StructureID(id).decode())); });
    if (BuiltinExecutables* builtins = vm.builtinExecutablesIfMade())
        builtins->visit(visitor);
    vm.m_regExpCache->visitRoots(visitor);
    if (!vm.heap.skipsStringKeyedCacheMarking()) {
        for (unsigned i = 0; i < StringKeyedCache::entryCount; ++i) {
            for (JSCell* cell : vm.m_stringKeyedCache.entry(i).cells)
                visitor.appendUnbarriered(cell);
        }
    }
    // Registries waiting for their clean-up callbacks at the next drain.
    for (JSCell* registry : vm.finalizationRegistriesToClean())
        visitor.appendUnbarriered(registry);

    const NumericStringCache& numbers = vm.numericStrings;
    for (unsigned i = 0; i < NumericStringCache::smallIntCacheSize; ++i)
        visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(numbers.smallIntCacheEntry(i).cell));
    for (unsigned i = 0; i < NumericStringCache::intCacheSize; ++i)
        visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(numbers.intCacheEntry(i).cell));
    if (const NumericStringCache::Entry<double>* doubles = numbers.doubleCache()) {
        for (unsigned i = 0; i < NumericStringCache::doubleCacheSize; ++i)
            visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(doubles[i].cell));
    }

    // The small strings, without touching their needs-visiting flag, which
    // another constraint may be clearing on another marking thread.
    const VMSmallStrings& small = vm.smallStrings;
    visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(small.emptyString()));
    for (unsigned i = 0; i < VMSmallStrings::singleCharacterStringCount; ++i)
        visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(small.singleCharacterString(static_cast<uint8_t>(i))));
    for (unsigned i = 0; i < VMSmallStrings::namedStringCount; ++i)
        visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(small.namedString(i)));

    // The cell block: the structure of structures first, then the other
    // structures and cells in their order of declaration.
    JSCell* const* slots = vm.cellBlockSlots();
    for (unsigned i = 0; i < VM::cellBlockSlotCount; ++i)
        visitor.appendUnbarriered(slots[i]);
    for (unsigned i = 0; i < VM::sentinelCount; ++i)
        visitor.appendUnbarriered(vm.sentinel(i));
    visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(vm.heapBigIntConstantOne));
    visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(vm.heapBigIntConstantZero));
}

void VM::markVMRoots(SlotVisitor& visitor)
{
    markRoots(*this, visitor);
}

void VM::markVMRoots(AbstractSlotVisitor& visitor)
{
    AbstractAppender appender(visitor);
    markRoots(*this, appender);
}

void VM::sweepVMCaches(bool)
{
    for (JSString*& entry : shortAtomStringCache)
        entry = nullptr;
    for (unsigned i = 0; i < VMSmallStrings::twoCharacterStringCacheSize; ++i)
        smallStrings.twoCharacterStringCacheEntry(i) = nullptr;
    // The numeric-string caches keep their texts but not their cells.
    numericStrings.clearStringCells();
    pruneSourceProviderCaches();
    // A cell made while the collection ran is not marked but lives.
    auto isLive = [&](JSCell* cell) { return heap.isMarkedOrNewlyAllocated(cell); };
    m_cachedCallEntries->clearDead(isLive);
    // Only a collection that skipped the string-keyed cache can leave it a
    // dead cell, but the flag may have changed since marking read it.
    m_stringKeyedCache.clearDead(isLive);
    if (!m_valueCaches->keepsEntries)
        m_valueCaches->clearTransient();
}

} // namespace ZVN
