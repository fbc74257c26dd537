#include "runtime/collections/JSMapIterator.h"

#include "runtime/collections/JSMap.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSMapIterator::s_info = ZVN_CLASS_INFO("Map Iterator", &JSObject::s_info, nullptr, cellTypeRange(JSMapIteratorType, JSMapIteratorType), JSMapIterator);

Structure* JSMapIterator::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSMapIteratorType), info(), NonArray, 0);
}

JSMapIterator* JSMapIterator::createWithInitialValues(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSMapIterator, JSMapIterator>();
    return new (memory) JSMapIterator(vm, structure, { jsNumber(0), jsNull(), JSValue(), jsNumber(0) });
}

void JSMapIterator::finishCreation(VM& vm, JSMap* map, uint32_t kind)
{
    setInternalField(vm, Entry, jsNumber(0));
    setInternalField(vm, IteratedObject, JSValue(map));
    JSCellButterfly* storage = map->storage();
    setInternalField(vm, Storage, storage ? JSValue(storage) : JSValue());
    setInternalField(vm, Kind, jsNumber(static_cast<double>(kind)));
}

} // namespace ZVN
