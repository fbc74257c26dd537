#include "runtime/object/HasOwnPropertyCache.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cstring>

namespace ZVN {

HasOwnPropertyCache::HasOwnPropertyCache()
{
    memset(static_cast<void*>(m_entries), 0, sizeof(m_entries));
}

HasOwnPropertyCache::~HasOwnPropertyCache()
{
    clearAll();
}

void HasOwnPropertyCache::insert(uint32_t structureID, StringImpl* key, bool result)
{
    Entry& entry = m_entries[entryIndex(structureID, key)];
    key->ref();
    StringImpl* old = entry.key;
    entry.key = key;
    entry.structureID = structureID;
    entry.result = result;
    if (old)
        old->deref();
}

void HasOwnPropertyCache::clearAll()
{
    for (Entry& entry : m_entries) {
        if (entry.key)
            entry.key->deref();
    }
    memset(static_cast<void*>(m_entries), 0, sizeof(m_entries));
}

HasOwnPropertyCache& ensureHasOwnPropertyCache(VM& vm)
{
    if (!vm.hasOwnPropertyCache) {
        vm.hasOwnPropertyCache = std::make_unique<HasOwnPropertyCache>();
        vm.heap.addFinalizerCallback([](VM* owner, void*) {
            if (owner && owner->hasOwnPropertyCache)
                owner->hasOwnPropertyCache->clearAll();
        },
            nullptr);
    }
    return *vm.hasOwnPropertyCache;
}

// Classes whose own properties can appear or go without a structure change
// are never cached: those that answer own lookups themselves, and those the
// structure's caching restrictions name.
static bool mayCache(JSObject* object, const PropertySlot& slot, bool found)
{
    if (found && !slot.isCacheable())
        return false;
    if (object->type() == GlobalProxyType)
        return false;
    Structure* structure = object->structure();
    if (structure->typeInfoInlineFlags() & HasCustomGetOwnProperty)
        return false;
    uint16_t flags = structure->outOfLineTypeFlags();
    if ((flags & 0x0008) || ((flags & 0x0010) && !(flags & 0x0020)))
        return false;
    if (structure->dictionaryKind() != DictionaryKind::None)
        return false;
    if (!found && (flags & 0x0080))
        return false;
    return true;
}

bool hasOwnPropertyThroughCache(JSGlobalObject* globalObject, JSObject* object, PropertyName name)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    HasOwnPropertyCache& cache = ensureHasOwnPropertyCache(vm);
    uint32_t id = object->structureID().bits() & ~1u;
    StringImpl* key = name.uid();
    int cached = cache.lookup(id, key);
    if (cached >= 0)
        return cached;

    PropertySlot slot(object, PropertySlot::InternalMethodType::GetOwnProperty);
    bool found = object->methodTable()->getOwnProperty(object, globalObject, name, slot);
    RETURN_IF_EXCEPTION(scope, false);
    if (parseIndex(name))
        return found;
    if (mayCache(object, slot, found))
        cache.insert(id, key, found);
    return found;
}

} // namespace ZVN
