#pragma once

// WeakMap and WeakSet cells: a plain object followed by an open-addressing
// table whose keys are cells held weakly. A table that never held an entry
// points at one shared, read-only empty bucket (capacity 1); its first add
// moves it to four buckets inside the cell, growth moves it to a zero-filled
// array of a power of two (at least 8) buckets. Deleted buckets keep a marker
// until the next rebuild.
//
// The collector never marks a key through the table. A WeakMap's value is
// marked only once its key is marked by other means: the collector's output
// constraint asks every marked WeakMap again after each round of marking
// (markOutputs), so a value that reaches only its own key does not keep the
// entry alive. After each collection the VM's weak-collection pass
// (JSWeakMap.cpp) turns the buckets of dead keys into deleted ones and
// shrinks the table.

#include "ktl/containers/HashFunctions.h"
#include "runtime/object/JSFinalObject.h"

#include <cstdint>

namespace ZVN {

class MarkedArgumentBuffer;

// Objects and symbols that did not come from the global registry.
bool canBeHeldWeakly(JSValue);

// Puts a WeakMap, WeakSet or WeakRef cell under the VM's weak-collection
// pass, which clears what the collector found dead after every collection.
void noteWeakCollectionCell(VM&, JSCell*);
// The WeakRef epoch of the VM (JSWeakObjectRef uses these): targets kept
// until the epoch moves on are protected from collection.
uint64_t weakRefEpoch(VM&);
void keepUntilEpochEnds(VM&, JSCell* target);
void advanceWeakRefEpoch(VM&);

struct WeakMapBucket {
    uint64_t key;
    JSValue value;
};
struct WeakSetBucket {
    uint64_t key;
};

enum class ResizeMode : uint8_t { Update = 0,
    Sweep = 1 };

template<typename Bucket>
class WeakMapImpl : public JSNonFinalObject {
public:
    static constexpr bool isMap = sizeof(Bucket) == sizeof(WeakMapBucket);
    static constexpr uint64_t deletedKey = 0xfffffffffffffffdull;
    static constexpr unsigned inlineCapacity = 4;

    static unsigned hashKey(const JSCell* key) { return hashUint64(reinterpret_cast<uintptr_t>(key)); }

    // The bucket holding the key, or null.
    Bucket* lookupBucket(const JSCell* key) const { return lookupBucket(key, hashKey(key)); }
    Bucket* lookupBucket(const JSCell*, unsigned hash) const;
    // The caller has checked the key with canBeHeldWeakly. An existing key
    // keeps its bucket (a map takes the new value).
    void addEntry(VM&, JSCell* key, JSValue value = JSValue());
    bool removeEntry(const JSCell* key);
    void resizeTable(ResizeMode);
    // Appends the live entries in bucket order (a map's key then value), at
    // most limit of them unless limit is 0.
    void collectEntries(MarkedArgumentBuffer&, uint32_t limit) const;
    // Removes the entries whose key the collection that just ended did not
    // mark.
    void sweepDeadEntries(Heap&);

    uint32_t capacity() const { return m_capacity; }
    uint32_t keyCount() const { return m_keyCount; }
    uint32_t deleteCount() const { return m_deleteCount; }
    bool usesInlineBuffer() const { return m_buffer == m_inlineBuffer; }
    bool isNeverWritten() const;

    static void destroy(JSCell*);

    static constexpr ptrdiff_t offsetOfBuffer() { return 16; }
    static constexpr ptrdiff_t offsetOfCapacity() { return 24; }
    static constexpr ptrdiff_t offsetOfKeyCount() { return 28; }
    static constexpr ptrdiff_t offsetOfDeleteCount() { return 32; }

protected:
    WeakMapImpl(VM&, Structure*);
    ~WeakMapImpl();

    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    bool hasOutOfLineBuffer() const;
    void switchToInlineBuffer();

    Bucket* m_buffer;
    uint32_t m_capacity { 1 };
    uint32_t m_keyCount { 0 };
    uint32_t m_deleteCount { 0 };
    Bucket m_inlineBuffer[inlineCapacity];
};

class JSWeakMap final : public WeakMapImpl<WeakMapBucket> {
public:
    DECLARE_INFO;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSWeakMap* create(VM&, Structure*);

    JSValue get(const JSCell* key) const
    {
        WeakMapBucket* bucket = lookupBucket(key);
        return bucket ? bucket->value : JSValue();
    }

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    // Marks the value of every entry whose key is marked.
    static void markOutputs(JSCell*, SlotVisitor&);
    static void markOutputsAbstract(JSCell*, AbstractSlotVisitor&);

private:
    friend class WeakMapImpl<WeakMapBucket>;
    using WeakMapImpl::WeakMapImpl;
};
static_assert(sizeof(JSWeakMap) == 104);

class JSWeakSet final : public WeakMapImpl<WeakSetBucket> {
public:
    DECLARE_INFO;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSWeakSet* create(VM&, Structure*);

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

private:
    friend class WeakMapImpl<WeakSetBucket>;
    using WeakMapImpl::WeakMapImpl;
};
static_assert(sizeof(JSWeakSet) == 72);

extern template class WeakMapImpl<WeakMapBucket>;
extern template class WeakMapImpl<WeakSetBucket>;

} // namespace ZVN
