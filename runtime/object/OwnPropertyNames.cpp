#include "runtime/object/OwnPropertyNames.h"

#include "ktl/core/Assertions.h"
#include "ktl/text/SymbolImpl.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace ZVN {

// The collector.

void PropertyNameArrayData::deref()
{
    if (m_refCount > 1) {
        --m_refCount;
        return;
    }
    m_propertyNameVector.clear();
    m_propertyNameVector.shrinkToFit();
    RELEASE_ASSERT(m_refCount == 1);
    delete this;
}

PropertyNameArray::PropertyNameArray(VM& vm, PropertyNameMode propertyNameMode, PrivateSymbolMode privateSymbolMode)
    : m_data(PropertyNameArrayData::create())
    , m_vm(vm)
    , m_propertyNameMode(propertyNameMode)
    , m_privateSymbolMode(privateSymbolMode)
{
}

PropertyNameArray::~PropertyNameArray()
{
    m_data->deref();
}

bool PropertyNameArray::isUniqueAndRemember(StringImpl* name)
{
    auto& vector = m_data->propertyNameVector();
    if (vector.size() < PropertyNameArrayData::inlineCapacity) {
        for (auto& collected : vector) {
            if (collected.get() == name)
                return false;
        }
        return true;
    }
    if (m_set.isEmpty()) {
        for (auto& collected : vector)
            m_set.add(collected.get());
    }
    return m_set.add(name).isNewEntry;
}

void PropertyNameArray::add(StringImpl* name, DuplicateCheck check)
{
    ASSERT(name);
    if (name->isSymbol()) {
        if (!includeSymbolProperties())
            return;
        if (m_privateSymbolMode == PrivateSymbolMode::Exclude && downcastToSymbol(*name).isPrivate())
            return;
    } else if (!includeStringProperties())
        return;
    if (check == DuplicateCheck::Yes) {
        if (!isUniqueAndRemember(name))
            return;
    } else if (!m_set.isEmpty())
        m_set.add(name);
    m_data->propertyNameVector().append(name);
}

void PropertyNameArray::add(const Identifier& name)
{
    add(name.impl());
}

void PropertyNameArray::addIndex(uint32_t index)
{
    Identifier name = Identifier::from(m_vm, index);
    add(name);
}

// Indexed storage.

void collectIndexedPropertyNames(const IndexedStorageView& storage, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    if (!names.includeStringProperties())
        return;
    switch (storage.shape) {
    case 0:
    case 1:
    case 3:
        return;
    case 4:
    case 5:
    case 8:
    case 9:
        for (uint32_t i = 0; i < storage.publicLength; ++i) {
            if (storage.words[i])
                names.addIndex(i);
        }
        return;
    case 6:
    case 7:
        for (uint32_t i = 0; i < storage.publicLength; ++i) {
            if (!std::isnan(std::bit_cast<double>(storage.words[i])))
                names.addIndex(i);
        }
        return;
    case 10:
    case 11:
    case 12:
    case 13: {
        uint32_t usedLength = std::min(storage.publicLength, storage.vectorLength);
        for (uint32_t i = 0; i < usedLength; ++i) {
            if (storage.words[i])
                names.addIndex(i);
        }
        if (storage.sparseEntries.empty())
            return;
        Vector<uint32_t> sparseIndices;
        for (const auto& entry : storage.sparseEntries) {
            if (mode == DontEnumPropertiesMode::Exclude && (entry.attributes & PropertyAttribute::DontEnum))
                continue;
            sparseIndices.append(entry.index);
        }
        std::sort(sparseIndices.begin(), sparseIndices.end());
        for (uint32_t index : sparseIndices)
            names.addIndex(index);
        return;
    }
    default:
        // Shapes 2, 14 and 15 never describe an object.
        RELEASE_ASSERT_NOT_REACHED();
    }
}

void JSObject::ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode)
{
}

void JSObject::getOwnIndexedPropertyNames(JSObject* object, JSGlobalObject*, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    IndexedStorageView storage;
    storage.shape = object->indexingMode() & 0x0f;
    Butterfly* butterfly = object->butterfly();
    if (!(storage.shape & IndexingShapeMask) || !butterfly) {
        collectIndexedPropertyNames(storage, names, mode);
        return;
    }
    storage.publicLength = butterfly->publicLength();
    storage.vectorLength = butterfly->vectorLength();
    Vector<IndexedStorageView::SparseEntry> sparseEntries;
    if (hasAnyArrayStorage(storage.shape)) {
        ArrayStorage* arrayStorage = butterfly->arrayStorage();
        storage.words = reinterpret_cast<const uint64_t*>(arrayStorage->vector());
        if (SparseArrayValueMap* map = arrayStorage->sparseMap()) {
            for (const SparseMapEntry& entry : map->entriesInIndexOrder())
                sparseEntries.append({ entry.index, entry.attributes });
            storage.sparseEntries = std::span<const IndexedStorageView::SparseEntry>(sparseEntries.data(), sparseEntries.size());
        }
    } else
        storage.words = reinterpret_cast<const uint64_t*>(butterfly->contiguous());
    collectIndexedPropertyNames(storage, names, mode);
}

// Special names, then the structure's. Static-table entries that no lookup
// has reified yet are reified first, so the list is the same before and
// after any lookup and every listed name is a real property (an entry whose
// value turns out to be nothing is not listed).
void JSObject::getOwnNonIndexPropertyNames(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    object->methodTable()->ownSpecialKeys(object, globalObject, names, mode);
    RETURN_IF_EXCEPTION(scope, void());
    if ((object->inlineTypeFlags() & UsesStaticPropertyTable) && !object->structure()->hasFlag(StructureFlag::StaticPropertiesReified)) {
        object->reifyStaticEntries(vm);
        RETURN_IF_EXCEPTION(scope, void());
    }
    object->structure()->collectPropertyNames(vm, names, mode);
}

void JSObject::ownKeys(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    ThrowScope scope(globalObject->vm());
    getOwnIndexedPropertyNames(object, globalObject, names, mode);
    RETURN_IF_EXCEPTION(scope, void());
    getOwnNonIndexPropertyNames(object, globalObject, names, mode);
}

void JSObject::getPropertyNamesAlongChain(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    static constexpr unsigned maximumChainLength = 40001;
    ThrowScope scope(globalObject->vm());
    for (unsigned visited = 0;; ++visited) {
        if (visited == maximumChainLength) {
            throwStackOverflowError(globalObject, scope);
            return;
        }
        object->methodTable()->ownKeys(object, globalObject, names, mode);
        RETURN_IF_EXCEPTION(scope, void());
        JSValue prototype = object->getPrototype(globalObject);
        RETURN_IF_EXCEPTION(scope, void());
        if (!prototype.isObject())
            return;
        object = asObject(prototype);
    }
}

} // namespace ZVN
