#include "runtime/collections/JSSet.h"

#include "runtime/collections/OrderedHashTable.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSSet::s_info = ZVN_CLASS_INFO("Set", JSObject::info(), nullptr, cellTypeRange(JSSetType, JSSetType), JSSet);

JSSet::JSSet(VM& vm, Structure* structure)
    : JSOrderedHashTableObject(vm, structure)
{
}

Structure* JSSet::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSSetType), info());
}

JSSet* JSSet::create(VM& vm, Structure* structure)
{
    RELEASE_ASSERT(!structure->inlineCapacity());
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSSet, JSSet>();
    return new (memory) JSSet(vm, structure);
}

JSSet* JSSet::createCopy(JSGlobalObject* globalObject, VM& vm, Structure* structure, JSSet* source)
{
    JSSet* set = create(vm, structure);
    set->copyStorageFrom(globalObject, vm, source);
    if (vm.exception())
        return nullptr;
    return set;
}

void JSSet::copyStorageFrom(JSGlobalObject* globalObject, VM& vm, JSSet* source)
{
    copyStorageOf(globalObject, vm, source, OrderedHashTable::setEntrySize);
}

} // namespace ZVN
