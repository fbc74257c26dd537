#pragma once

// Watchpoint sets: one assumption each (no transition left a structure, a
// variable was written once, ...). Code that relies on the assumption adds a
// watchpoint; breaking it invalidates the set for good and fires every
// watchpoint, the most recently added first.
//
// `WatchpointSet` is reference counted with a circular list whose sentinel is
// the set's own first/last pair; `InlineWatchpointSet` is one word holding
// the state (1 clear, 3 watched, 5 invalidated) until a watchpoint must be
// added, and then the address of an inflated set it holds a reference to.

#include "ktl/core/Allocation.h"
#include "ktl/core/Compiler.h"
#include "runtime/bytecode/WatchpointClients.h"
#include "runtime/object/Identifier.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace ZVN {

class JSCell;
class JSObject;
class Structure;
class StructureRareData;
class VM;

enum WatchpointState : uint8_t {
    ClearWatchpoint = 0,
    IsWatched = 1,
    IsInvalidated = 2,
};

// The reason for a firing.
class FireDetail {
public:
    virtual ~FireDetail() = default;
    virtual void dump(PrintStream&) const = 0;
};

class TextFireDetail final : public FireDetail {
public:
    explicit TextFireDetail(const char* text)
        : m_text(text)
    {
    }
    void dump(PrintStream&) const override;

private:
    const char* m_text;
};

class WriteFireDetail final : public FireDetail {
public:
    WriteFireDetail(const JSObject* object, const Identifier* name)
        : m_object(object)
        , m_name(name)
    {
    }
    void dump(PrintStream&) const override;

private:
    const JSObject* m_object;
    const Identifier* m_name;
};

class TransitionFireDetail final : public FireDetail {
public:
    explicit TransitionFireDetail(const Structure* structure)
        : m_structure(structure)
    {
    }
    void dump(PrintStream&) const override;

private:
    const Structure* m_structure;
};

struct WatchpointListNode {
    WatchpointListNode* next { nullptr };
    WatchpointListNode* previous { nullptr };
};

enum class WatchpointKind : uint8_t {
    PropertyValueStructure = 0,
    PropertyValueReplacement = 1,
    Jettison = 2,
    MetadataCondition = 3,
    AllocationProfileClearing = 4,
    SpecialPropertyCondition = 5,
    EnumeratorChain = 6,
    ObjectPropertyCondition = 7,
    ChainedSet = 8,
    HandlerCondition = 9,
    AccessCacheReset = 10,
    OptimizedCodeCondition = 11,
};

// One registration; owned by whoever made it, never by the set.
class Watchpoint : public WatchpointListNode {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit Watchpoint(WatchpointKind kind)
        : m_kind(kind)
    {
    }
    // Leaves the list it is in, if any.
    ~Watchpoint() { remove(); }
    Watchpoint(const Watchpoint&) = delete;
    Watchpoint& operator=(const Watchpoint&) = delete;

    WatchpointKind kind() const { return m_kind; }
    bool isOnList() const { return next; }
    void remove();
    // Runs the kind's behaviour; the watchpoint has been unlinked already.
    void fire(VM&, const FireDetail&);

private:
    WatchpointKind m_kind;
};

// Deletes a watchpoint through its kind (a handler-condition watchpoint drops
// its set reference first).
void deleteWatchpoint(Watchpoint*);

class WatchpointSet {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static WatchpointSet* create(WatchpointState state) { return new WatchpointSet(state); }

    void ref() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last reference unlinks the remaining watchpoints without firing them.
    void deref();
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    WatchpointState state() const { return static_cast<WatchpointState>(m_state); }
    bool hadWatchpoints() const { return m_hadWatchpoints; }
    bool isStillValid() const { return m_state != IsInvalidated; }
    bool isBeingWatched() const { return m_state == IsWatched && m_hadWatchpoints; }

    void add(Watchpoint*);
    ALWAYS_INLINE void fireAll(VM& vm, const FireDetail& detail)
    {
        if (LIKELY(m_state != IsWatched))
            return;
        fireAllWatchpoints(vm, detail);
    }
    // For callers that have seen the set watched.
    NEVER_INLINE void fireAll(VM&, const char* reason);
    NEVER_INLINE void fireAllWatchpoints(VM&, const FireDetail&);
    // For a set the caller has invalidated already; any other state crashes.
    void fireInvalidatedSet(VM&, const FireDetail&);
    void invalidateWithoutFiring() { m_state = IsInvalidated; }
    void startWatching() { m_state = IsWatched; }
    // Appends the whole list to `other` and hands it this set's state; this
    // set is left empty and invalidated.
    void moveWatchpointsInto(WatchpointSet& other);

    template<typename Functor>
    void forEachWatchpoint(const Functor& functor) const
    {
        for (WatchpointListNode* node = m_sentinel.next; node != &m_sentinel; node = node->next)
            functor(static_cast<Watchpoint*>(node));
    }

    static constexpr ptrdiff_t offsetOfState() { return 4; } // "WatchpointSet_state"

private:
    friend struct WatchpointSetLayoutChecks;
    explicit WatchpointSet(WatchpointState state)
        : m_state(state)
    {
        m_sentinel.next = &m_sentinel;
        m_sentinel.previous = &m_sentinel;
    }
    ~WatchpointSet();
    bool isEmpty() const { return m_sentinel.next == &m_sentinel; }
    void fireWatchpoints(VM&, const FireDetail&);

    std::atomic<uint32_t> m_refCount { 1 };
    uint8_t m_state;
    uint8_t m_hadWatchpoints { 0 };
    WatchpointListNode m_sentinel;
};

class InlineWatchpointSet {
public:
    static constexpr uint64_t clearWord = 1;
    static constexpr uint64_t watchedWord = 3;
    static constexpr uint64_t invalidatedWord = 5;

    explicit InlineWatchpointSet(WatchpointState state)
        : m_data(encodeState(state))
    {
    }
    ~InlineWatchpointSet() { destroy(); }
    InlineWatchpointSet(const InlineWatchpointSet&) = delete;
    InlineWatchpointSet& operator=(const InlineWatchpointSet&) = delete;

    // Views a word an owner keeps in its own layout.
    static InlineWatchpointSet& fromWord(uint64_t& word) { return *reinterpret_cast<InlineWatchpointSet*>(&word); }

    uint64_t word() const { return m_data; }
    bool isFat() const { return !(m_data & 1); }
    WatchpointSet* fat() const { return reinterpret_cast<WatchpointSet*>(m_data); }
    WatchpointState state() const { return isFat() ? fat()->state() : static_cast<WatchpointState>((m_data >> 1) & 3); }
    bool isStillValid() const { return state() != IsInvalidated; }
    bool hasBeenInvalidated() const { return state() == IsInvalidated; }
    bool isBeingWatched() const { return isFat() && fat()->isBeingWatched(); }

    WatchpointSet* inflate() { return isFat() ? fat() : inflateSlow(); }
    NEVER_INLINE WatchpointSet* inflateSlow();
    void add(Watchpoint* watchpoint) { inflate()->add(watchpoint); }

    void fireAll(VM&, const char* reason);
    void fireAll(VM&, const FireDetail&);
    // Invalidates without firing anything; only for sets with no watchpoints.
    void invalidateWithoutFiring();
    void noteWrite(VM&, JSObject*, const Identifier& name);
    // A clear set becomes watched; a watched one is invalidated and fires
    // with the reason; an invalidated one stays as it is.
    void touch(VM&, const char* reason);
    // Invalidates the set; an inflated set that was watched fires with the
    // reason.
    void invalidate(VM&, const char* reason);
    // Drops an inflated set's reference; the word becomes invalidated.
    void destroy();

private:
    static constexpr uint64_t encodeState(WatchpointState state) { return (static_cast<uint64_t>(state) << 1) | 1; }

    uint64_t m_data;
};
static_assert(sizeof(InlineWatchpointSet) == 8);

// A 48-bit owner address kept as a 32-bit low part and a 16-bit high part.
struct PackedOwner {
    uint32_t low { 0 };
    uint16_t high { 0 };

    PackedOwner() = default;
    explicit PackedOwner(const void* pointer)
    {
        uint64_t bits = reinterpret_cast<uintptr_t>(pointer);
        ASSERT(!(bits >> 48));
        low = static_cast<uint32_t>(bits);
        high = static_cast<uint16_t>(bits >> 32);
    }
    template<typename T>
    T* get() const { return reinterpret_cast<T*>((static_cast<uintptr_t>(high) << 32) | low); }
};

// Jettisons its code block.
class JettisonWatchpoint final : public Watchpoint {
public:
    explicit JettisonWatchpoint(CodeBlock* owner)
        : Watchpoint(WatchpointKind::Jettison)
        , m_owner(owner)
    {
    }
    void fireInternal(VM&, const FireDetail&);
    CodeBlock* owner() const { return m_owner.get<CodeBlock>(); }

private:
    PackedOwner m_owner;
};

// Watches a property condition for a metadata entry of an instruction.
class MetadataConditionWatchpoint final : public Watchpoint {
public:
    MetadataConditionWatchpoint(CodeBlock* owner, const void* instruction, const ObjectPropertyCondition& condition)
        : Watchpoint(WatchpointKind::MetadataCondition)
        , m_owner(owner)
        , m_instruction(instruction)
        , m_condition(condition)
    {
    }
    void fireInternal(VM&, const FireDetail&);

private:
    PackedOwner m_owner;
    const void* m_instruction;
    ObjectPropertyCondition m_condition;
};

// Fires a further set while its owner lives; the owner is checked by the
// `isOwnerLive` hook (every cell lives until the collector can tell).
class ChainedSetWatchpoint final : public Watchpoint {
public:
    ChainedSetWatchpoint(JSCell* owner, InlineWatchpointSet* set)
        : Watchpoint(WatchpointKind::ChainedSet)
        , m_owner(owner)
        , m_set(set)
    {
    }
    void fireInternal(VM&, const FireDetail&);

private:
    PackedOwner m_owner;
    InlineWatchpointSet* m_set;
};

// One structure of a prototype chain whose cached property-name enumerator
// its owner keeps; a transition forgets the enumerator (kind 6). Owned, with
// the rest of the chain's watchpoints, by the rare data's group.
class EnumeratorChainWatchpoint final : public Watchpoint {
public:
    explicit EnumeratorChainWatchpoint(StructureRareData* owner)
        : Watchpoint(WatchpointKind::EnumeratorChain)
        , m_owner(owner)
    {
    }
    void fireInternal(VM&, const FireDetail&);
    StructureRareData* owner() const { return m_owner.get<StructureRareData>(); }

private:
    PackedOwner m_owner;
};

class ObjectPropertyConditionWatchpoint final : public Watchpoint {
public:
    ObjectPropertyConditionWatchpoint(JSCell* owner, const ObjectPropertyCondition& condition, InlineWatchpointSet* set)
        : Watchpoint(WatchpointKind::ObjectPropertyCondition)
        , m_owner(owner)
        , m_condition(condition)
        , m_set(set)
    {
    }
    void fireInternal(VM&, const FireDetail&);

private:
    PackedOwner m_owner;
    ObjectPropertyCondition m_condition;
    InlineWatchpointSet* m_set;
};

// Holds a reference to the set it fires when its handler's condition breaks.
class HandlerConditionWatchpoint final : public Watchpoint {
public:
    HandlerConditionWatchpoint(InlineCacheHandler* owner, WatchpointSet* set, const ObjectPropertyCondition& condition)
        : Watchpoint(WatchpointKind::HandlerCondition)
        , m_owner(owner)
        , m_set(set)
        , m_condition(condition)
    {
        m_set->ref();
    }
    ~HandlerConditionWatchpoint() { m_set->deref(); }
    void fireInternal(VM&, const FireDetail&);

private:
    InlineCacheHandler* m_owner;
    WatchpointSet* m_set;
    ObjectPropertyCondition m_condition;
};

class AccessCacheResetWatchpoint final : public Watchpoint {
public:
    AccessCacheResetWatchpoint(CodeBlock* owner, AccessCacheRecord* record)
        : Watchpoint(WatchpointKind::AccessCacheReset)
        , m_owner(owner)
        , m_record(record)
    {
    }
    void fireInternal(VM&, const FireDetail&);

private:
    PackedOwner m_owner;
    AccessCacheRecord* m_record;
};

class OptimizedCodeConditionWatchpoint final : public Watchpoint {
public:
    OptimizedCodeConditionWatchpoint(CodeBlock* owner, const ObjectPropertyCondition& condition)
        : Watchpoint(WatchpointKind::OptimizedCodeCondition)
        , m_owner(owner)
        , m_condition(condition)
    {
    }
    void fireInternal(VM&, const FireDetail&);

private:
    PackedOwner m_owner;
    ObjectPropertyCondition m_condition;
};

// The owner of a structure half (kind 0) and a replacement half (kind 1)
// that guard one property's value.
class AdaptivePropertyValueWatchpoint {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit AdaptivePropertyValueWatchpoint(const ObjectPropertyCondition& key)
        : m_key(key)
    {
    }
    virtual ~AdaptivePropertyValueWatchpoint() = default;
    virtual bool isValid() const { return true; }
    virtual void handleFire(VM&, const FireDetail&) { }

    const ObjectPropertyCondition& key() const { return m_key; }
    Watchpoint& structureWatchpoint() { return m_structureWatchpoint; }
    Watchpoint& replacementWatchpoint() { return m_replacementWatchpoint; }
    void fire(VM&, const FireDetail&);
    // The structure half joins the transition set of the object's current
    // structure, the replacement half the replacement set of the property's
    // offset there (made when missing).
    void install(VM&);
    // The owner of a half.
    static AdaptivePropertyValueWatchpoint* ownerOf(Watchpoint* half);

private:
    ObjectPropertyCondition m_key;
    Watchpoint m_structureWatchpoint { WatchpointKind::PropertyValueStructure };
    Watchpoint m_replacementWatchpoint { WatchpointKind::PropertyValueReplacement };
};

} // namespace ZVN
