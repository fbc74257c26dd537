#pragma once

// A realm's cache of empty structures: objects made with the same prototype,
// class and inline capacity share one structure, so their caches agree. The
// cache is consulted only for prototypes already marked as prototypes; a
// poly-proto structure is keyed by its executable instead and keeps each
// object's prototype in inline slot 0.

#include "ktl/containers/HashMap.h"
#include "ktl/threading/Lock.h"
#include "runtime/object/IndexingType.h"
#include "runtime/object/JSValue.h"
#include "runtime/object/TypeInfo.h"

#include <cstdint>

namespace ZVN {

class JSGlobalObject;
class Structure;
class VM;
struct ClassInfo;

struct StructureCacheKey {
    uint64_t prototype { 0 };
    const void* executable { nullptr };
    uint32_t inlineCapacity { 0 };
    const ClassInfo* classInfo { nullptr };

    bool operator==(const StructureCacheKey&) const = default;
};

struct StructureCacheKeyHash {
    static unsigned hash(const StructureCacheKey&);
    static bool equal(const StructureCacheKey& a, const StructureCacheKey& b) { return a == b; }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

// All zero is empty; {0, null, 1, null} is deleted.
struct StructureCacheKeyTraits : KTL::GenericHashTraits<StructureCacheKey> {
    static constexpr bool emptyValueIsZero = true;
    static StructureCacheKey emptyValue() { return {}; }
    static bool isEmptyValue(const StructureCacheKey& key) { return key == StructureCacheKey {}; }
    static void constructDeletedValue(StructureCacheKey& key) { key = { 0, nullptr, 1, nullptr }; }
    static bool isDeletedValue(const StructureCacheKey& key) { return key == StructureCacheKey { 0, nullptr, 1, nullptr }; }
};

class StructureCache {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit StructureCache(VM&);
    ~StructureCache();

    Structure* createEmptyStructure(JSGlobalObject*, JSObject* prototype, const TypeInfo&, const ClassInfo*, IndexingType,
        unsigned inlineCapacity, bool makePolyProtoStructure, const void* executable, bool store = true);
    Structure* emptyStructureForPrototypeFromBaseStructure(JSGlobalObject*, JSObject* prototype, Structure* base, bool store = true);
    // For compiler threads: the cached plain-object structure or null.
    Structure* emptyObjectStructureConcurrently(JSObject* prototype, unsigned inlineCapacity);
    void clear();
    // Under the lock: empties the cache when the test answers true for one of
    // its structures; whether it did.
    bool clearIfAny(bool (*test)(Structure*, void* context), void* context);

    unsigned size() const { return m_structures.size(); }

private:
    using Map = KTL::HashMap<StructureCacheKey, Structure*, StructureCacheKeyHash, StructureCacheKeyTraits>;

    VM& m_vm;
    Map m_structures;
    KTL::Lock m_lock;
};

} // namespace ZVN
