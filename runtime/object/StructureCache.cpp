#include "runtime/object/StructureCache.h"

#include "ktl/containers/HashFunctions.h"
#include "ktl/core/Assertions.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMWeakMap.h"

namespace ZVN {

unsigned StructureCacheKeyHash::hash(const StructureCacheKey& key)
{
    uint64_t mixed = key.prototype ^ reinterpret_cast<uintptr_t>(key.executable) ^ reinterpret_cast<uintptr_t>(key.classInfo);
    return KTL::IntHash<uint64_t>::hash(mixed) + key.inlineCapacity;
}

StructureCache::StructureCache(VM& vm)
    : m_vm(vm)
{
}

StructureCache::~StructureCache()
{
    m_vm.heap.unregisterWeakMap(this);
}

StructureCache& JSGlobalObject::structureCache()
{
    if (!m_structureCache)
        m_structureCache = new StructureCache(*m_vm);
    return *m_structureCache;
}

Structure* StructureCache::createEmptyStructure(JSGlobalObject* globalObject, JSObject* prototype, const TypeInfo& typeInfo,
    const ClassInfo* classInfo, IndexingType indexingType, unsigned inlineCapacity, bool makePolyProtoStructure, const void* executable, bool store)
{
    RELEASE_ASSERT(prototype || !makePolyProtoStructure);
    StructureCacheKey key;
    Structure* structure = nullptr;
    if (!prototype) {
        // Objects without a prototype: nothing to mark, and the key (the
        // null value) is always cacheable.
        key = { JSValue::encode(jsNull()), nullptr, inlineCapacity, classInfo };
        if (Structure* cached = m_structures.get(key))
            return cached;
        structure = Structure::create(m_vm, globalObject, jsNull(), typeInfo, classInfo, indexingType, inlineCapacity);
    } else if (makePolyProtoStructure) {
        key = { 0, executable, inlineCapacity, classInfo };
        prototype->markAsPrototype(m_vm);
        if (Structure* cached = m_structures.get(key)) {
            RELEASE_ASSERT(cached->hasPolyProto());
            return cached;
        }
        structure = Structure::create(m_vm, globalObject, JSValue(prototype), typeInfo, classInfo, indexingType, inlineCapacity);
        // Each object keeps its prototype in inline slot 0, under a private,
        // non-enumerable name.
        unsigned capacityBefore = structure->outOfLineCapacity();
        structure->materializePropertyTable(m_vm, true);
        structure->setFlag(StructureFlag::PropertyTablePinned, true);
        PropertyOffset offset = structure->add(m_vm, PropertyName(m_vm.polyProtoName.get()), PropertyAttribute::DontEnum);
        RELEASE_ASSERT(!offset && structure->outOfLineCapacity() == capacityBefore);
        structure->setPolyProto();
    } else {
        key = { JSValue::encode(JSValue(prototype)), nullptr, inlineCapacity, classInfo };
        if (prototype->structure()->hasFlag(StructureFlag::MayBePrototype)) {
            if (Structure* cached = m_structures.get(key)) {
                RELEASE_ASSERT(!cached->hasPolyProto());
                return cached;
            }
        }
        prototype->markAsPrototype(m_vm);
        structure = Structure::create(m_vm, globalObject, JSValue(prototype), typeInfo, classInfo, indexingType, inlineCapacity);
    }

    if (store) {
        Locker locker { m_lock };
        m_structures.set(key, structure);
        if (!m_vm.heap.isWeakMapRegistered(this))
            m_vm.heap.registerWeakMap(this, [](void* table, VM& vm, bool fullCollection) {
                auto& cache = *static_cast<StructureCache*>(table);
                Locker locker { cache.m_lock };
                pruneDeadValues(cache.m_structures, vm.heap, fullCollection);
            });
    }
    return structure;
}

static bool realmIsHavingABadTime(const Structure* structure)
{
    return structure->realm() && structure->realm()->isHavingABadTime();
}

Structure* StructureCache::emptyStructureForPrototypeFromBaseStructure(JSGlobalObject* globalObject, JSObject* prototype, Structure* base, bool store)
{
    bool interceptsIndexedAccesses = false;
    for (JSValue next = JSValue(prototype); next.isObject();) {
        JSObject* object = asObject(next);
        Structure* structure = object->structure();
        if ((structure->indexingModeIncludingHistory() & MayHaveIndexedAccessors) || realmIsHavingABadTime(structure)) {
            interceptsIndexedAccesses = true;
            break;
        }
        next = object->getPrototypeDirect();
    }
    IndexingType baseMode = base->indexingModeIncludingHistory();
    IndexingType indexingType;
    if (interceptsIndexedAccesses && (baseMode & IndexingShapeMask))
        indexingType = (baseMode & IsArray) ? ArrayWithSlowPutArrayStorage : NonArrayWithSlowPutArrayStorage;
    else
        indexingType = baseMode & 0x0f;
    return createEmptyStructure(globalObject, prototype, base->typeInfo(), base->classInfoForCells(), indexingType, base->inlineCapacity(),
        false, nullptr, store);
}

bool Structure::anyObjectInChainMayInterceptIndexedAccesses(JSObject* object) const
{
    if ((m_indexingModeIncludingHistory & MayHaveIndexedAccessors) || realmIsHavingABadTime(this))
        return true;
    for (JSValue next = prototypeForObject(object); next.isObject();) {
        JSObject* prototype = asObject(next);
        Structure* structure = prototype->structure();
        if ((prototype->indexingMode() & IndexingShapeMask) || (structure->indexingModeIncludingHistory() & MayHaveIndexedAccessors)
            || realmIsHavingABadTime(structure))
            return true;
        next = structure->prototypeForObject(prototype);
    }
    return false;
}

Structure* StructureCache::emptyObjectStructureConcurrently(JSObject* prototype, unsigned inlineCapacity)
{
    RELEASE_ASSERT(prototype);
    Locker locker { m_lock };
    return m_structures.get({ JSValue::encode(JSValue(prototype)), nullptr, inlineCapacity, JSObject::info() });
}

void StructureCache::clear()
{
    Locker locker { m_lock };
    m_structures.clear();
}

bool StructureCache::clearIfAny(bool (*test)(Structure*, void* context), void* context)
{
    Locker locker { m_lock };
    for (auto& entry : m_structures) {
        if (entry.value && test(entry.value, context)) {
            m_structures.clear();
            return true;
        }
    }
    return false;
}

} // namespace ZVN
