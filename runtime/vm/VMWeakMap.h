#pragma once

// Tables of the VM keyed by a pointer whose entries die with their value
// cells. The heap prunes every registered table after marking: an eden
// collection only clears the dead values (the keys stay, so the table keeps
// its shape), a full one removes the dead entries and shrinks a sparse table.

#include "heap/Heap.h"
#include "ktl/containers/HashMap.h"
#include "runtime/vm/VM.h"

namespace ZVN {

// Clears, or when removing deletes, the entries of a map of cell pointers
// whose values marking did not reach.
template<typename Map>
void pruneDeadValues(Map& map, Heap& heap, bool removing)
{
    if (!removing) {
        for (auto& entry : map) {
            if (entry.value && !heap.isMarked(entry.value))
                entry.value = nullptr;
        }
        return;
    }
    map.removeIf([&](auto& entry) { return !entry.value || !heap.isMarked(entry.value); });
}

// The heap's pruning hook for a map registered by address.
template<typename Map>
void pruneRegisteredWeakMap(void* table, VM& vm, bool fullCollection)
{
    pruneDeadValues(*static_cast<Map*>(table), vm.heap, fullCollection);
}

template<typename Key, typename Value>
class VMWeakMap {
    KTL_MAKE_FAST_ALLOCATED;

public:
    using Map = HashMap<Key, Value*>;

    explicit VMWeakMap(VM& vm)
        : m_vm(vm)
    {
        m_vm.heap.registerWeakMap(this, pruneHook);
    }
    ~VMWeakMap() { m_vm.heap.unregisterWeakMap(this); }
    VMWeakMap(const VMWeakMap&) = delete;
    VMWeakMap& operator=(const VMWeakMap&) = delete;

    // Null when absent or when the value died.
    Value* get(const Key& key) const { return m_map.get(key); }
    void set(const Key& key, Value* value) { m_map.set(key, value); }
    bool remove(const Key& key) { return m_map.remove(key); }
    bool contains(const Key& key) const { return m_map.contains(key); }
    unsigned size() const { return m_map.size(); }
    unsigned capacity() const { return m_map.capacity(); }

    // Removing is the full collection's mode.
    void prune(bool removing) { pruneDeadValues(m_map, m_vm.heap, removing); }

private:
    static void pruneHook(void* table, VM&, bool fullCollection) { static_cast<VMWeakMap*>(table)->prune(fullCollection); }

    Map m_map;
    VM& m_vm;
};

} // namespace ZVN
