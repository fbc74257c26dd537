#pragma once

// The outgoing transitions of a structure, in its one transition word: 1 for
// none, a target's address with bit 0 set for exactly one (no allocation),
// else a transition map. Keys pack a 48-bit address (the property key, the
// new prototype or the brand key), the attribute byte and the kind into one
// 64-bit integer, so lookups compare one word.

#include "ktl/containers/HashMap.h"
#include "runtime/object/TransitionKind.h"

#include <cstdint>

namespace ZVN {

class Structure;
class VM;

constexpr uint64_t transitionKeyAddressMask = (uint64_t(1) << 48) - 1;

uint64_t makeTransitionKey(const void* address, unsigned attributes, TransitionKind);
// The key under which a target is recorded, rebuilt from the target itself.
uint64_t transitionKeyOf(const Structure* target);

// A non-cell object of 40 bytes: its operations, the link of the weak-map
// list, the map and its VM. Targets are weak: the collector's weak-map pass
// clears or removes entries whose targets died.
//
// Stand-in for the weak-map list: the heap keeps a registry of tables, so
// the two link words stay null.
class StructureTransitionMap {
    KTL_MAKE_FAST_ALLOCATED;

public:
    struct Operations {
        void (*destroy)(StructureTransitionMap*);
        void (*prune)(StructureTransitionMap*, bool removing, bool (*isLive)(const Structure*));
    };

    using Storage = KTL::HashMap<uint64_t, Structure*, KTL::IntHash<uint64_t>, KTL::IntegerHashTraits<uint64_t, 0, 2>>;

    explicit StructureTransitionMap(VM&);
    ~StructureTransitionMap();

    Structure* get(uint64_t key) const;
    void set(uint64_t key, Structure*);
    unsigned size() const { return m_map.size(); }
    unsigned capacity() const { return m_map.capacity(); }
    // Clears (or, removing, deletes) entries whose targets are not live; a
    // sparse map shrinks afterwards.
    void prune(bool removing, bool (*isLive)(const Structure*));

    template<typename Functor>
    void forEachTarget(const Functor& functor) const
    {
        for (auto& entry : m_map) {
            if (entry.value)
                functor(entry.key, entry.value);
        }
    }

private:
    const Operations* m_operations;
    StructureTransitionMap* m_previousWeakMap { nullptr };
    StructureTransitionMap* m_nextWeakMap { nullptr };
    Storage m_map;
    VM& m_vm;
};

namespace StructureTransitionTable {
// Null when the word holds no transition under the key.
Structure* get(uint64_t word, uint64_t key);
// Records target in source's word; the caller holds the source's lock.
void add(VM&, Structure* source, Structure* target);
// Frees a map, if the word holds one.
void destroy(uint64_t word);
inline bool isSingle(uint64_t word) { return word != 1 && (word & 1); }
inline bool isMap(uint64_t word) { return !(word & 1); }
inline StructureTransitionMap* map(uint64_t word) { return reinterpret_cast<StructureTransitionMap*>(word); }
inline Structure* single(uint64_t word) { return reinterpret_cast<Structure*>(word & ~uint64_t(1)); }
} // namespace StructureTransitionTable

} // namespace ZVN
