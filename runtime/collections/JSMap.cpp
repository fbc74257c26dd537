#include "runtime/collections/JSMap.h"

#include "runtime/collections/OrderedHashTable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSMap::s_info = ZVN_CLASS_INFO("Map", JSObject::info(), nullptr, cellTypeRange(JSMapType, JSMapType), JSMap);

JSMap::JSMap(VM& vm, Structure* structure)
    : JSOrderedHashTableObject(vm, structure)
{
}

Structure* JSMap::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSMapType), info(), NonArray, 0);
}

JSMap* JSMap::create(VM& vm, JSGlobalObject* globalObject, Structure* structure, JSMap* source)
{
    RELEASE_ASSERT(!structure->inlineCapacity());
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSMap, JSMap>();
    JSMap* map = new (memory) JSMap(vm, structure);
    if (source)
        map->copyStorageFrom(globalObject, vm, source);
    return map;
}

void JSMap::copyStorageFrom(JSGlobalObject* globalObject, VM& vm, JSMap* source)
{
    copyStorageOf(globalObject, vm, source, OrderedHashTable::mapEntrySize);
}

} // namespace ZVN
