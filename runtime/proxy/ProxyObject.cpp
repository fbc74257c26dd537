#include "runtime/proxy/ProxyObject.h"
#include "runtime/proxy/ProxyRealmSlots.h"

#include "heap/SlotVisitor.h"
#include "interpreter/Interpreter.h"
#include "ktl/text/StringConcatenate.h"
#include "runtime/error/Error.h"
#include "runtime/function/Construct.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyCellProperty.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/proxy/ProxyTrapSupport.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>
#include <span>

namespace ZVN {

const ClassInfo ProxyObject::s_info = ZVN_CLASS_INFO("ProxyObject", &JSNonFinalObject::s_info, nullptr, cellTypeRange(ProxyObjectType, ProxyObjectType), ProxyObject);

struct ProxyObjectLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(ProxyObject, m_target) == ProxyObject::offsetOfTarget());
    static_assert(ZVN_FIELD_OFFSET(ProxyObject, m_handler) == ProxyObject::offsetOfHandler());
    static_assert(ZVN_FIELD_OFFSET(ProxyObject, m_flags) == ProxyObject::offsetOfFlags());
    static_assert(ZVN_FIELD_OFFSET(ProxyObject, m_trapOffsetCache) == ProxyObject::offsetOfTrapOffsetCache());
    static_assert(ZVN_FIELD_OFFSET(ProxyObject, m_cachedHandlerStructureID) == ProxyObject::offsetOfCachedHandlerStructureID());
    static_assert(ZVN_FIELD_OFFSET(ProxyObject, m_cachedHandlerPrototypeStructureID) == ProxyObject::offsetOfCachedHandlerPrototypeStructureID());
    static_assert(sizeof(ProxyObject) == 64);
};

ProxyObject::ProxyObject(VM& vm, Structure* structure)
    : JSNonFinalObject(vm, structure)
{
    for (int32_t& offset : m_trapOffsetCache)
        offset = trapNotLookedUp;
}

Structure* ProxyObject::createProxyStructure(VM& vm, JSGlobalObject* globalObject, bool callable)
{
    TypeInfo typeInfo = callable ? TypeInfo(ProxyObjectType, callableInlineTypeFlags, callableOutOfLineTypeFlags) : TypeInfo(ProxyObjectType, plainInlineTypeFlags, plainOutOfLineTypeFlags);
    Structure* structure = Structure::create(vm, globalObject, jsNull(), typeInfo, info(), MayHaveIndexedAccessors, 0);
    // The type flags make the structure look as if it held non-configurable
    // properties and had prevented extensions, so a proxy used as another
    // proxy's target never lets a trap skip an invariant check.
    RELEASE_ASSERT(structure->hasFlag(StructureFlag::HasNonDeletableProperties));
    RELEASE_ASSERT(structure->hasFlag(StructureFlag::HasNonDeletableReadOnlyOrAccessorProperties));
    RELEASE_ASSERT(structure->hasFlag(StructureFlag::ExtensionsPrevented));
    return structure;
}

// The realm keeps both proxy structures and the revoke function's structure
// in slots created on first use; the realm set-up registers them.
const LazyCellProperty::Constant plainProxyStructureConstant { [](const LazyCellProperty::Initializer& init) {
    init.set(ProxyObject::createProxyStructure(init.vm, static_cast<JSGlobalObject*>(init.owner), false));
} };
const LazyCellProperty::Constant callableProxyStructureConstant { [](const LazyCellProperty::Initializer& init) {
    init.set(ProxyObject::createProxyStructure(init.vm, static_cast<JSGlobalObject*>(init.owner), true));
} };

static Structure* lazyStructure(const JSGlobalObject* owner, const LazyCellProperty& property, const LazyCellProperty::Constant& constant)
{
    auto& slot = const_cast<LazyCellProperty&>(property);
    if (!slot.rawWord())
        slot.initLater(constant);
    return reinterpret_cast<Structure*>(slot.get(owner));
}

Structure* JSGlobalObject::plainProxyStructure() const
{
    return lazyStructure(this, m_proxyStructures[0], plainProxyStructureConstant);
}

Structure* JSGlobalObject::callableProxyStructure() const
{
    return lazyStructure(this, m_proxyStructures[1], callableProxyStructureConstant);
}

static bool isCallableTarget(JSObject* target)
{
    JSType type = target->type();
    if (type == JSFunctionType || type == InternalFunctionType)
        return true;
    return getCallData(JSValue(target)).type != CallData::Type::None;
}

ProxyObject* ProxyObject::create(JSGlobalObject* globalObject, JSValue target, JSValue handler)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    bool callable = target.isObject() && isCallableTarget(asObject(target));
    Structure* structure = callable ? globalObject->callableProxyStructure() : globalObject->plainProxyStructure();
    void* memory = vm.heapClient.allocateCell<ClassSpace::ProxyObject, ProxyObject>();
    auto* proxy = new (memory) ProxyObject(vm, structure);
    if (!target.isObject()) {
        throwTypeError(globalObject, scope, "A Proxy's 'target' should be an Object"_s);
        return proxy;
    }
    if (!handler.isObject()) {
        throwTypeError(globalObject, scope, "A Proxy's 'handler' should be an Object"_s);
        return proxy;
    }
    if (callable) {
        RELEASE_ASSERT((structure->typeInfoInlineFlags() & ImplementsOrdinaryHasInstance) && (structure->outOfLineTypeFlags() & OverridesHasInstance));
        proxy->m_flags |= callableBit;
    }
    if (getConstructData(target).type != CallData::Type::None)
        proxy->m_flags |= constructibleBit;
    proxy->m_target = target;
    vm.writeBarrier(proxy, target);
    proxy->m_handler = handler;
    vm.writeBarrier(proxy, handler);
    return proxy;
}

void ProxyObject::revoke(VM& vm)
{
    RELEASE_ASSERT(m_handler.isObject());
    m_handler = jsNull();
    vm.writeBarrier(this);
}

void ProxyObject::callTargetFor(JSCell* cell, CallData& callData)
{
    if (!static_cast<ProxyObject*>(cell)->isCallable()) {
        callData.type = CallData::Type::None;
        return;
    }
    callData.type = CallData::Type::Native;
    callData.native.function = proxyCallEntry;
    callData.native.isBoundFunction = false;
    callData.native.isWasm = false;
}

void ProxyObject::constructTargetFor(JSCell* cell, CallData& callData)
{
    if (!static_cast<ProxyObject*>(cell)->isConstructible()) {
        callData.type = CallData::Type::None;
        return;
    }
    callData.type = CallData::Type::Native;
    callData.native.function = proxyConstructEntry;
    callData.native.isBoundFunction = false;
    callData.native.isWasm = false;
}

bool ProxyObject::mayRunKeyedTrap(JSGlobalObject* globalObject, PropertyName name)
{
    ThrowScope scope(globalObject->vm());
    if (proxyStackExhausted(globalObject, scope))
        return false;
    if (name.isPrivateName())
        return false;
    if (isRevoked()) {
        throwProxyRevoked(globalObject, scope);
        return false;
    }
    return true;
}

// Trap lookup.

static StructureID prototypeStructureIDOf(JSObject* handler)
{
    JSValue prototype = handler->getPrototypeDirect();
    return prototype.isCell() ? prototype.asCell()->structureID() : StructureID();
}

JSObject* ProxyObject::lookUpHandlerTrap(JSGlobalObject* globalObject, JSObject* handler, CallData& callData, PropertyName name, HandlerTrapKind kind)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    unsigned index = static_cast<unsigned>(kind);
    Structure* handlerStructure = handler->structure();
    StructureID prototypeID = prototypeStructureIDOf(handler);
    bool cacheValid = m_cachedHandlerStructureID.bits() && handlerStructure->id() == m_cachedHandlerStructureID && prototypeID == m_cachedHandlerPrototypeStructureID;

    JSValue value;
    if (cacheValid && m_trapOffsetCache[index] != trapNotLookedUp) {
        int32_t offset = m_trapOffsetCache[index];
        if (offset == trapAbsent)
            return nullptr;
        value = handler->getDirect(offset);
    } else {
        if (!cacheValid && m_cachedHandlerStructureID.bits()) {
            for (int32_t& entry : m_trapOffsetCache)
                entry = trapNotLookedUp;
        }
        PropertySlot slot(handler, PropertySlot::InternalMethodType::Get);
        bool found = handler->getPropertySlot(globalObject, name, slot);
        RETURN_IF_EXCEPTION(scope, nullptr);
        value = found ? slot.getValue(globalObject, name) : jsUndefined();
        RETURN_IF_EXCEPTION(scope, nullptr);

        JSValue prototype = handler->getPrototypeDirect();
        bool plainOwnData = found && slot.isValue() && slot.isCacheable() && slot.slotBase() == handler && slot.cachedOffset() != invalidOffset;
        bool cacheable = (!found || plainOwnData) && !handlerStructure->hasPolyProto() && handler->type() == FinalObjectType && prototype.isCell()
            && handlerStructure->dictionaryKind() == DictionaryKind::None && prototype.asCell()->structure()->dictionaryKind() == DictionaryKind::None
            && prototype.asCell()->classInfo() == globalObject->objectPrototype()->classInfo();
        // The prototype's own prototype is not checked: Object.prototype's
        // is null and cannot change.
        if (cacheable) {
            m_trapOffsetCache[index] = found ? static_cast<int32_t>(slot.cachedOffset()) : trapAbsent;
            m_cachedHandlerStructureID = handlerStructure->id();
            vm.writeBarrier(this);
            m_cachedHandlerPrototypeStructureID = prototype.asCell()->structureID();
            vm.writeBarrier(this);
        }
    }

    if (value.isUndefinedOrNull())
        return nullptr;
    callData = getCallData(value);
    if (callData.type == CallData::Type::None) {
        throwTypeError(globalObject, scope, trapNotCallableMessage(name));
        return nullptr;
    }
    return asObject(value);
}

// Marking.

template<typename Visitor>
static void markProxyFields(ProxyObject* proxy, Visitor& visitor)
{
    if (proxy->target().isCell())
        visitor.appendIfUnmarked(proxy->target().asCell());
    if (proxy->handler().isCell())
        visitor.appendIfUnmarked(proxy->handler().asCell());
    if (Structure* structure = proxy->cachedHandlerStructureID().decode())
        visitor.appendIfUnmarked(structure);
    if (Structure* structure = proxy->cachedHandlerPrototypeStructureID().decode())
        visitor.appendIfUnmarked(structure);
}

void ProxyObject::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    markProxyFields(static_cast<ProxyObject*>(cell), visitor);
}

void ProxyObject::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
    markProxyFields(static_cast<ProxyObject*>(cell), visitor);
}

// Shared trap support.

bool proxyStackExhausted(JSGlobalObject* globalObject, ThrowScope& scope)
{
    int stackMarker;
    if (static_cast<void*>(&stackMarker) >= globalObject->vm().softStackLimit())
        return false;
    throwStackOverflowError(globalObject, scope);
    return true;
}

void throwProxyRevoked(JSGlobalObject* globalObject, ThrowScope& scope)
{
    throwTypeError(globalObject, scope, proxyRevokedMessage);
}

String trapNotCallableMessage(PropertyName trapName)
{
    return makeString("'"_s, String(trapName.uid()), "' property of a Proxy's handler should be callable"_s);
}

JSObject* getCallableMethod(JSGlobalObject* globalObject, JSObject* handler, CallData& callData, PropertyName name, ASCIILiteral errorMessage)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue value = handler->get(globalObject, name);
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (value.isUndefinedOrNull())
        return nullptr;
    callData = getCallData(value);
    if (callData.type == CallData::Type::None) {
        throwTypeError(globalObject, scope, errorMessage);
        return nullptr;
    }
    return asObject(value);
}

JSValue proxyKeyToValue(VM& vm, PropertyName name)
{
    StringImpl* uid = name.uid();
    if (uid->isSymbol())
        return Symbol::create(vm, downcastToSymbol(*uid));
    if (!uid->length())
        return jsEmptyString(vm);
    if (uid->length() == 1 && (*uid)[0] < 256)
        return jsSingleCharacterString(vm, (*uid)[0]);
    return jsString(vm, String(uid));
}

JSValue proxyReceiverToValue(JSValue receiver)
{
    if (receiver.isCell()) {
        JSType type = receiver.asCell()->type();
        if (type >= GlobalObjectType && type <= WithScopeType)
            return jsUndefined();
    }
    return receiver;
}

JSValue callProxyTrap(JSGlobalObject*, JSObject* trap, const CallData& callData, JSObject* handler, std::initializer_list<JSValue> arguments)
{
    return Interpreter::executeCall(trap, callData, JSValue(handler), 0, std::span<const JSValue>(arguments.begin(), arguments.size()));
}

bool callProxyTrapForBoolean(JSGlobalObject* globalObject, JSObject* trap, const CallData& callData, JSObject* handler, std::initializer_list<JSValue> arguments, bool& answer)
{
    ThrowScope scope(globalObject->vm());
    JSValue result = Interpreter::executeCall(trap, callData, JSValue(handler), 0, std::span<const JSValue>(arguments.begin(), arguments.size()));
    RETURN_IF_EXCEPTION(scope, false);
    answer = result.toBoolean(globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

bool getOwnPropertyDescriptorOf(JSGlobalObject* globalObject, JSObject* object, PropertyName name, PropertyDescriptor& descriptor, bool& exists)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    PropertySlot slot(object, PropertySlot::InternalMethodType::GetOwnProperty);
    exists = object->methodTable()->getOwnProperty(object, globalObject, name, slot);
    RETURN_IF_EXCEPTION(scope, false);
    if (exists) {
        fillPropertyDescriptorFromSlot(descriptor, globalObject, name, slot);
        RETURN_IF_EXCEPTION(scope, false);
    }
    return true;
}

String proxyKeyText(PropertyName name)
{
    return String(name.uid());
}

bool targetMayHaveNonConfigurableOrPreventedExtensions(JSObject* target)
{
    Structure* structure = target->structure();
    return structure->hasFlag(StructureFlag::HasNonDeletableProperties) || structure->hasFlag(StructureFlag::ExtensionsPrevented);
}

bool targetMayHaveNonConfigurableReadOnlyOrAccessor(JSObject* target)
{
    return target->structure()->hasFlag(StructureFlag::HasNonDeletableReadOnlyOrAccessorProperties);
}

// IsArray through proxies.

bool isArraySlow(JSGlobalObject* globalObject, ProxyObject* proxy, ASCIILiteral operationName)
{
    ThrowScope scope(globalObject->vm());
    JSObject* object = proxy;
    while (object->type() == ProxyObjectType) {
        auto* current = static_cast<ProxyObject*>(object);
        if (current->isRevoked()) {
            throwTypeError(globalObject, scope, makeString(operationName, " cannot be called on a Proxy that has been revoked"_s));
            return false;
        }
        object = asObject(current->target());
    }
    return object->type() == ArrayType || object->type() == DerivedArrayType;
}

} // namespace ZVN
