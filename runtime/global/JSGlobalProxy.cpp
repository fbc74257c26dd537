#include "runtime/global/JSGlobalProxy.h"

#include "heap/SlotVisitor.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSGlobalProxy::s_info = ZVN_CLASS_INFO("JSGlobalProxy", &JSObject::s_info, nullptr, cellTypeRange(GlobalProxyType, GlobalProxyType), JSGlobalProxy);

struct JSGlobalProxyLayoutChecks {
    static_assert(sizeof(JSGlobalProxy) == 24);
    static_assert(ZVN_FIELD_OFFSET(JSGlobalProxy, m_target) == JSGlobalProxy::offsetOfTarget());
};

JSGlobalProxy::JSGlobalProxy(VM& vm, Structure* structure, JSGlobalObject* target)
    : JSObject(vm, structure)
    , m_target(target)
{
}

Structure* JSGlobalProxy::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(GlobalProxyType, inlineTypeFlags, outOfLineTypeFlags), info(), NonArray, 0);
}

JSGlobalProxy* JSGlobalProxy::create(VM& vm, Structure* structure, JSGlobalObject* target)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSGlobalProxy, JSGlobalProxy>();
    return new (memory) JSGlobalProxy(vm, structure, target);
}

static JSObject* targetOf(const JSCell* cell)
{
    return static_cast<const JSGlobalProxy*>(cell)->target();
}

bool JSGlobalProxy::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    JSObject* target = targetOf(cell);
    return target->methodTable()->put(target, globalObject, name, value, slot);
}

bool JSGlobalProxy::putIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index, JSValue value, bool shouldThrow)
{
    JSObject* target = targetOf(cell);
    return target->methodTable()->putIndex(target, globalObject, index, value, shouldThrow);
}

bool JSGlobalProxy::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    JSObject* target = targetOf(cell);
    return target->methodTable()->deleteProperty(target, globalObject, name, slot);
}

bool JSGlobalProxy::deleteIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index)
{
    JSObject* target = targetOf(cell);
    return target->methodTable()->deleteIndex(target, globalObject, index);
}

bool JSGlobalProxy::getOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    JSObject* target = targetOf(object);
    return target->methodTable()->getOwnProperty(target, globalObject, name, slot);
}

bool JSGlobalProxy::getOwnIndex(JSObject* object, JSGlobalObject* globalObject, uint32_t index, PropertySlot& slot)
{
    JSObject* target = targetOf(object);
    return target->methodTable()->getOwnIndex(target, globalObject, index, slot);
}

void JSGlobalProxy::ownKeys(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    JSObject* target = targetOf(object);
    target->methodTable()->ownKeys(target, globalObject, names, mode);
}

bool JSGlobalProxy::defineOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, const PropertyDescriptor& descriptor, bool shouldThrow)
{
    JSObject* target = targetOf(object);
    return target->methodTable()->defineOwnProperty(target, globalObject, name, descriptor, shouldThrow);
}

bool JSGlobalProxy::preventExtensions(JSObject* object, JSGlobalObject* globalObject)
{
    JSObject* target = targetOf(object);
    return target->methodTable()->preventExtensions(target, globalObject);
}

bool JSGlobalProxy::isExtensible(JSObject* object, JSGlobalObject* globalObject)
{
    JSObject* target = targetOf(object);
    return target->methodTable()->isExtensible(target, globalObject);
}

bool JSGlobalProxy::setPrototypeOf(JSObject* object, JSGlobalObject* globalObject, JSValue prototype, bool shouldThrow)
{
    JSObject* target = targetOf(object);
    return target->methodTable()->setPrototypeOf(target, globalObject, prototype, shouldThrow);
}

JSValue JSGlobalProxy::getPrototypeOf(JSObject* object, JSGlobalObject* globalObject)
{
    JSObject* target = targetOf(object);
    return target->methodTable()->getPrototypeOf(target, globalObject);
}

void JSGlobalProxy::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    if (JSObject* target = targetOf(cell))
        visitor.appendIfUnmarked(target);
}

void JSGlobalProxy::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
    if (JSObject* target = targetOf(cell))
        visitor.appendIfUnmarked(target);
}

} // namespace ZVN
