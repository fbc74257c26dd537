#include "runtime/collections/JSWeakMap.h"

#include "heap/ClassSpaces.h"
#include "heap/Heap.h"
#include "ktl/containers/HashSet.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "runtime/collections/JSWeakObjectRef.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/vm/PerOwnerDataRegistry.h"
#include "runtime/vm/VM.h"

#include <cstring>
#include <new>

namespace ZVN {

bool canBeHeldWeakly(JSValue value)
{
    if (!value.isCell())
        return false;
    JSCell* cell = value.asCell();
    if (cell->isObject())
        return true;
    return cell->type() == SymbolType && !static_cast<Symbol*>(cell)->uid().isRegistered();
}

namespace {

// The process-wide bucket of every table that never held an entry: all zero,
// never written.
alignas(16) const uint64_t emptyWeakMapBuffer[2] = { 0, 0 };

// The WeakMap, WeakSet and WeakRef cells of one VM. After every collection
// the cells the collector did not mark leave the set and the others lose
// what it found dead.
class WeakCollectionState final : public PerOwnerData {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit WeakCollectionState(VM& vm)
        : m_vm(vm)
    {
        vm.heap.registerWeakMap(this, sweepCollections);
    }
    ~WeakCollectionState() final { m_vm.heap.unregisterWeakMap(this); }

    void add(JSCell* cell) { m_cells.add(cell); }

    uint64_t epoch() const { return m_epoch; }
    void keep(JSCell* target)
    {
        m_vm.heap.protect(target);
        m_kept.append(target);
    }
    void advanceEpoch()
    {
        ++m_epoch;
        for (JSCell* target : m_kept)
            m_vm.heap.unprotect(target);
        m_kept.clear();
    }

    static WeakCollectionState* ifExists(VM& vm)
    {
        if (!vm.hasPerOwnerData)
            return nullptr;
        return static_cast<WeakCollectionState*>(PerOwnerDataRegistry::singleton().get(&vm, &s_key));
    }

    static WeakCollectionState& of(VM& vm)
    {
        if (auto* state = ifExists(vm))
            return *state;
        auto state = std::make_unique<WeakCollectionState>(vm);
        WeakCollectionState* result = state.get();
        PerOwnerDataRegistry::singleton().set(&vm, &s_key, std::move(state));
        vm.hasPerOwnerData = true;
        return *result;
    }

private:
    static void sweepCollections(void* table, VM& vm, bool)
    {
        auto& state = *static_cast<WeakCollectionState*>(table);
        Heap& heap = vm.heap;
        state.m_cells.removeIf([&](JSCell* cell) { return !heap.isMarked(cell); });
        for (JSCell* cell : state.m_cells) {
            if (cell->type() == JSWeakMapType)
                static_cast<JSWeakMap*>(cell)->sweepDeadEntries(heap);
            else if (cell->type() == JSWeakSetType)
                static_cast<JSWeakSet*>(cell)->sweepDeadEntries(heap);
            else
                static_cast<JSWeakObjectRef*>(cell)->clearDeadTarget(heap);
        }
    }

    static const char s_key;

    VM& m_vm;
    HashSet<JSCell*> m_cells;
    uint64_t m_epoch { 0 };
    Vector<JSCell*> m_kept;
};

const char WeakCollectionState::s_key = 0;

} // namespace

void noteWeakCollectionCell(VM& vm, JSCell* cell)
{
    WeakCollectionState::of(vm).add(cell);
}

uint64_t weakRefEpoch(VM& vm)
{
    WeakCollectionState* state = WeakCollectionState::ifExists(vm);
    return state ? state->epoch() : 0;
}

void keepUntilEpochEnds(VM& vm, JSCell* target)
{
    WeakCollectionState::of(vm).keep(target);
}

void advanceWeakRefEpoch(VM& vm)
{
    if (WeakCollectionState* state = WeakCollectionState::ifExists(vm))
        state->advanceEpoch();
}

template<typename Bucket>
WeakMapImpl<Bucket>::WeakMapImpl(VM& vm, Structure* structure)
    : JSNonFinalObject(vm, structure)
    , m_buffer(reinterpret_cast<Bucket*>(const_cast<uint64_t*>(emptyWeakMapBuffer)))
{
}

template<typename Bucket>
WeakMapImpl<Bucket>::~WeakMapImpl()
{
    if (hasOutOfLineBuffer())
        freeMemory(m_buffer);
}

template<typename Bucket>
void WeakMapImpl<Bucket>::destroy(JSCell* cell)
{
    static_cast<WeakMapImpl*>(cell)->~WeakMapImpl();
}

template<typename Bucket>
bool WeakMapImpl<Bucket>::isNeverWritten() const
{
    return reinterpret_cast<const void*>(m_buffer) == emptyWeakMapBuffer;
}

template<typename Bucket>
bool WeakMapImpl<Bucket>::hasOutOfLineBuffer() const
{
    return !isNeverWritten() && m_buffer != m_inlineBuffer;
}

template<typename Bucket>
void WeakMapImpl<Bucket>::switchToInlineBuffer()
{
    memset(static_cast<void*>(m_inlineBuffer), 0, sizeof(m_inlineBuffer));
    m_buffer = m_inlineBuffer;
    m_capacity = inlineCapacity;
}

template<typename Bucket>
Bucket* WeakMapImpl<Bucket>::lookupBucket(const JSCell* key, unsigned hash) const
{
    uint32_t mask = m_capacity - 1;
    uint64_t wanted = reinterpret_cast<uintptr_t>(key);
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        uint64_t found = m_buffer[i].key;
        if (!found)
            return nullptr;
        if (found == wanted)
            return &m_buffer[i];
    }
}

template<typename Bucket>
void WeakMapImpl<Bucket>::addEntry(VM& vm, JSCell* key, JSValue value)
{
    if (isNeverWritten())
        switchToInlineBuffer();
    uint32_t mask = m_capacity - 1;
    uint64_t wanted = reinterpret_cast<uintptr_t>(key);
    uint32_t i = hashKey(key) & mask;
    while (m_buffer[i].key && m_buffer[i].key != wanted)
        i = (i + 1) & mask;
    Bucket& bucket = m_buffer[i];
    if (!bucket.key) {
        bucket.key = wanted;
        vm.writeBarrier(this);
        ++m_keyCount;
    }
    if constexpr (isMap) {
        bucket.value = value;
        vm.writeBarrier(this, value);
    }
    if (2 * (static_cast<uint64_t>(m_keyCount) + m_deleteCount) >= m_capacity)
        resizeTable(ResizeMode::Update);
}

template<typename Bucket>
bool WeakMapImpl<Bucket>::removeEntry(const JSCell* key)
{
    Bucket* bucket = lookupBucket(key);
    if (!bucket)
        return false;
    RELEASE_ASSERT(m_keyCount);
    bucket->key = deletedKey;
    if constexpr (isMap)
        bucket->value = JSValue();
    ++m_deleteCount;
    --m_keyCount;
    if (8 * static_cast<uint64_t>(m_keyCount) <= m_capacity && m_capacity >= 5)
        resizeTable(ResizeMode::Update);
    return true;
}

template<typename Bucket>
void WeakMapImpl<Bucket>::resizeTable(ResizeMode mode)
{
    uint64_t oldCapacity = m_capacity;
    uint64_t keys = m_keyCount;
    uint64_t newCapacity;
    if (mode == ResizeMode::Sweep) {
        newCapacity = oldCapacity;
        while (8 * keys <= newCapacity && newCapacity > inlineCapacity)
            newCapacity /= 2;
    } else if (!oldCapacity)
        newCapacity = inlineCapacity;
    else if (8 * keys <= oldCapacity && oldCapacity >= 5)
        newCapacity = oldCapacity / 2;
    else if (oldCapacity >= 65 && 3 * keys <= oldCapacity)
        newCapacity = oldCapacity;
    else {
        RELEASE_ASSERT(oldCapacity < (uint64_t(1) << 31));
        newCapacity = oldCapacity * 2;
    }

    Bucket* oldBuffer = m_buffer;
    bool oldWasInline = oldBuffer == m_inlineBuffer;
    // Shrinking back into the cell needs the old inline entries out of the
    // way first; the inline buffer is never both old and new storage.
    RELEASE_ASSERT(!(oldWasInline && newCapacity == inlineCapacity));
    if (newCapacity == inlineCapacity)
        switchToInlineBuffer();
    else {
        m_buffer = static_cast<Bucket*>(zeroedMallocOrCrash(newCapacity * sizeof(Bucket)));
        m_capacity = static_cast<uint32_t>(newCapacity);
    }

    uint32_t mask = m_capacity - 1;
    for (uint64_t i = 0; i < oldCapacity; ++i) {
        const Bucket& old = oldBuffer[i];
        if (!old.key || old.key == deletedKey)
            continue;
        uint32_t j = hashKey(reinterpret_cast<const JSCell*>(old.key)) & mask;
        while (m_buffer[j].key)
            j = (j + 1) & mask;
        m_buffer[j] = old;
    }
    m_deleteCount = 0;
    if (!oldWasInline)
        freeMemory(oldBuffer);
}

template<typename Bucket>
void WeakMapImpl<Bucket>::collectEntries(MarkedArgumentBuffer& list, uint32_t limit) const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_capacity; ++i) {
        const Bucket& bucket = m_buffer[i];
        if (!bucket.key || bucket.key == deletedKey)
            continue;
        list.append(JSValue(reinterpret_cast<JSCell*>(bucket.key)));
        if constexpr (isMap)
            list.append(bucket.value);
        if (limit && ++count == limit)
            return;
    }
}

template<typename Bucket>
void WeakMapImpl<Bucket>::sweepDeadEntries(Heap& heap)
{
    if (isNeverWritten())
        return;
    for (uint32_t i = 0; i < m_capacity; ++i) {
        Bucket& bucket = m_buffer[i];
        if (!bucket.key || bucket.key == deletedKey)
            continue;
        if (heap.isMarked(reinterpret_cast<const void*>(bucket.key)))
            continue;
        RELEASE_ASSERT(m_keyCount);
        bucket.key = deletedKey;
        if constexpr (isMap)
            bucket.value = JSValue();
        ++m_deleteCount;
        --m_keyCount;
    }
    if (8 * static_cast<uint64_t>(m_keyCount) <= m_capacity && m_capacity >= 5)
        resizeTable(ResizeMode::Sweep);
}

template<typename Bucket>
template<typename Visitor>
void WeakMapImpl<Bucket>::visitChildren(JSCell* cell, Visitor& appender)
{
    // Neither keys nor values: values are marked by markOutputs.
    auto* table = static_cast<WeakMapImpl*>(cell);
    if (table->hasOutOfLineBuffer())
        appender.visitor().countExtraMemory(static_cast<size_t>(table->m_capacity) * sizeof(Bucket));
}

// Runs only while the collector solves its constraints, with the script
// thread stopped, so the buffer cannot be resized or freed under it.
template<typename IsMarked, typename Append>
static void markValuesOfMarkedKeys(const WeakMapBucket* buffer, uint32_t capacity, const IsMarked& isMarked, const Append& append)
{
    for (uint32_t i = 0; i < capacity; ++i) {
        const WeakMapBucket& bucket = buffer[i];
        if (!bucket.key || bucket.key == JSWeakMap::deletedKey || !bucket.value.isCell())
            continue;
        if (isMarked(reinterpret_cast<const JSCell*>(bucket.key)))
            append(bucket.value.asCell());
    }
}

void JSWeakMap::markOutputs(JSCell* cell, SlotVisitor& visitor)
{
    auto* map = static_cast<JSWeakMap*>(cell);
    markValuesOfMarkedKeys(
        map->m_buffer, map->m_capacity,
        [&](const JSCell* key) { return visitor.isMarkedInline(key); },
        [&](JSCell* value) { visitor.append(value); });
}

void JSWeakMap::markOutputsAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    auto* map = static_cast<JSWeakMap*>(cell);
    markValuesOfMarkedKeys(
        map->m_buffer, map->m_capacity,
        [&](const JSCell* key) { return visitor.isMarked(key); },
        [&](JSCell* value) { visitor.appendIfUnmarked(value); });
}

template class WeakMapImpl<WeakMapBucket>;
template class WeakMapImpl<WeakSetBucket>;

const ClassInfo JSWeakMap::s_info = ZVN_CLASS_INFO("WeakMap", &JSNonFinalObject::s_info, nullptr, cellTypeRange(JSWeakMapType, JSWeakMapType), JSWeakMap);
const ClassInfo JSWeakSet::s_info = ZVN_CLASS_INFO("WeakSet", &JSNonFinalObject::s_info, nullptr, cellTypeRange(JSWeakSetType, JSWeakSetType), JSWeakSet);

ZVN_DEFINE_MARK_CHILDREN(JSWeakMap, JSNonFinalObject)
ZVN_DEFINE_MARK_CHILDREN(JSWeakSet, JSNonFinalObject)

Structure* JSWeakMap::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSWeakMapType), info());
}

Structure* JSWeakSet::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSWeakSetType), info());
}

JSWeakMap* JSWeakMap::create(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSWeakMap, JSWeakMap>();
    auto* map = new (memory) JSWeakMap(vm, structure);
    noteWeakCollectionCell(vm, map);
    return map;
}

JSWeakSet* JSWeakSet::create(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSWeakSet, JSWeakSet>();
    auto* set = new (memory) JSWeakSet(vm, structure);
    noteWeakCollectionCell(vm, set);
    return set;
}

} // namespace ZVN
