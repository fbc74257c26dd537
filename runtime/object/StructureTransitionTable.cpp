#include "runtime/object/StructureTransitionTable.h"

#include "ktl/core/Assertions.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

namespace ZVN {

uint64_t makeTransitionKey(const void* address, unsigned attributes, TransitionKind kind)
{
    uint64_t bits = reinterpret_cast<uintptr_t>(address);
    RELEASE_ASSERT(!(bits & ~transitionKeyAddressMask));
    return bits | (uint64_t(attributes & 0xff) << 48) | (uint64_t(kind) << 56);
}

uint64_t transitionKeyOf(const Structure* target)
{
    auto kind = static_cast<TransitionKind>(target->transitionKind());
    switch (kind) {
    case TransitionKind::PropertyAddition:
    case TransitionKind::PropertyDeletion:
    case TransitionKind::PropertyAttributeChange:
        return makeTransitionKey(target->transitionPropertyName(), target->transitionPropertyAttributes(), kind);
    case TransitionKind::SetBrand:
        return makeTransitionKey(target->transitionPropertyName(), 0, kind);
    case TransitionKind::ChangePrototype: {
        JSValue prototype = target->storedPrototype();
        return makeTransitionKey(prototype.isCell() ? prototype.asCell() : nullptr, 0, kind);
    }
    default:
        return makeTransitionKey(nullptr, 0, kind);
    }
}

static void destroyTransitionMap(StructureTransitionMap* map)
{
    delete map;
}

static void pruneTransitionMap(StructureTransitionMap* map, bool removing, bool (*isLive)(const Structure*))
{
    map->prune(removing, isLive);
}

static constexpr StructureTransitionMap::Operations transitionMapOperations { destroyTransitionMap, pruneTransitionMap };

StructureTransitionMap::StructureTransitionMap(VM& vm)
    : m_operations(&transitionMapOperations)
    , m_vm(vm)
{
    m_vm.heap.registerWeakMap(this, [](void* table, VM&, bool fullCollection) {
        static_cast<StructureTransitionMap*>(table)->prune(fullCollection, [](const Structure* structure) { return structure->vm().heap.isMarked(structure); });
    });
}

StructureTransitionMap::~StructureTransitionMap()
{
    m_vm.heap.unregisterWeakMap(this);
}

Structure* StructureTransitionMap::get(uint64_t key) const
{
    return m_map.get(key);
}

void StructureTransitionMap::set(uint64_t key, Structure* target)
{
    m_map.set(key, target);
}

void StructureTransitionMap::prune(bool removing, bool (*isLive)(const Structure*))
{
    if (!removing) {
        for (auto& entry : m_map) {
            if (entry.value && !isLive(entry.value))
                entry.value = nullptr;
        }
        return;
    }
    // Removal shrinks a sparse table by the foundation's rules.
    m_map.removeIf([&](auto& entry) { return !entry.value || !isLive(entry.value); });
}

namespace StructureTransitionTable {

Structure* get(uint64_t word, uint64_t key)
{
    if (word == 1)
        return nullptr;
    if (word & 1) {
        Structure* target = single(word);
        return transitionKeyOf(target) == key ? target : nullptr;
    }
    return map(word)->get(key);
}

void add(VM& vm, Structure* source, Structure* target)
{
    uint64_t word = source->transitionTableWord();
    if (word == 1) {
        source->setTransitionTableWord(reinterpret_cast<uintptr_t>(target) | 1);
        vm.writeBarrier(source, target);
        return;
    }
    StructureTransitionMap* transitions;
    if (word & 1) {
        transitions = new StructureTransitionMap(vm);
        Structure* existing = single(word);
        transitions->set(transitionKeyOf(existing), existing);
        source->setTransitionTableWord(reinterpret_cast<uintptr_t>(transitions));
    } else
        transitions = map(word);
    transitions->set(transitionKeyOf(target), target);
}

void destroy(uint64_t word)
{
    if (isMap(word))
        delete map(word);
}

} // namespace StructureTransitionTable

} // namespace ZVN
