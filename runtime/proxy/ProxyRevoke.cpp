#include "runtime/proxy/ProxyRevoke.h"

#include "heap/SlotVisitor.h"
#include "interpreter/CallFrame.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyCellProperty.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Structure.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/proxy/ProxyRealmSlots.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo ProxyRevoke::s_info = ZVN_CLASS_INFO("ProxyRevoke", InternalFunction::info(), nullptr, noCellTypeRange(), ProxyRevoke);

struct ProxyRevokeLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(ProxyRevoke, m_proxy) == 48);
    static_assert(sizeof(ProxyRevoke) == 56);
};

ProxyRevoke::ProxyRevoke(VM& vm, Structure* structure, ProxyObject* proxy)
    : InternalFunction(vm, structure, proxyRevokeCall, notAConstructorHostFunction)
    , m_proxy(JSValue(proxy))
{
}

Structure* ProxyRevoke::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(InternalFunctionType, 0x06, 0x0001), info(), NonArray, 0);
}

ProxyRevoke* ProxyRevoke::create(VM& vm, Structure* structure, ProxyObject* proxy)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::ProxyRevoke, ProxyRevoke>();
    auto* revoke = new (memory) ProxyRevoke(vm, structure, proxy);
    revoke->finishCreation(vm, 0, String(), false);
    return revoke;
}

const LazyCellProperty::Constant proxyRevokeStructureConstant { [](const LazyCellProperty::Initializer& init) {
    auto* globalObject = static_cast<JSGlobalObject*>(init.owner);
    init.set(ProxyRevoke::createStructure(init.vm, globalObject, JSValue(globalObject->functionPrototype())));
} };

Structure* JSGlobalObject::proxyRevokeStructure() const
{
    auto& slot = const_cast<LazyCellProperty&>(m_proxyRevokeFunction);
    if (!slot.rawWord())
        slot.initLater(proxyRevokeStructureConstant);
    return reinterpret_cast<Structure*>(slot.get(this));
}

EncodedJSValue proxyRevokeCall(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    auto* revoke = static_cast<ProxyRevoke*>(callFrame->jsCallee());
    JSValue proxy = revoke->m_proxy;
    if (proxy.isNull())
        return JSValue::encode(jsUndefined());
    static_cast<ProxyObject*>(proxy.asCell())->revoke(globalObject->vm());
    revoke->m_proxy = jsNull();
    return JSValue::encode(jsUndefined());
}

template<typename Visitor>
static void markRevokeFields(ProxyRevoke* revoke, Visitor& visitor)
{
    if (revoke->proxy().isCell())
        visitor.appendIfUnmarked(revoke->proxy().asCell());
}

void ProxyRevoke::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    InternalFunction::markChildren(cell, visitor);
    markRevokeFields(static_cast<ProxyRevoke*>(cell), visitor);
}

void ProxyRevoke::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    InternalFunction::markChildrenAbstract(cell, visitor);
    markRevokeFields(static_cast<ProxyRevoke*>(cell), visitor);
}

} // namespace ZVN
