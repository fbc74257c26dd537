#include "runtime/function/InternalFunction.h"

#include "heap/SlotVisitor.h"
#include "runtime/error/Error.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/JSBoundFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/JSRemoteFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureCache.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo InternalFunction::s_info = ZVN_CLASS_INFO("Function", &JSObject::s_info, nullptr, cellTypeRange(InternalFunctionType, NullSetterFunctionType), InternalFunction);

struct InternalFunctionLayoutChecks {
    static_assert(sizeof(InternalFunction) == 48);
    static_assert(ZVN_FIELD_OFFSET(InternalFunction, m_callEntry) == 16);
    static_assert(ZVN_FIELD_OFFSET(InternalFunction, m_constructEntry) == 24);
    static_assert(ZVN_FIELD_OFFSET(InternalFunction, m_nameString) == 32);
    static_assert(ZVN_FIELD_OFFSET(InternalFunction, m_globalObject) == 40);
    static_assert(InternalFunction::offsetOfCallEntry() == ZVN_FIELD_OFFSET(InternalFunction, m_callEntry));
    static_assert(InternalFunction::offsetOfConstructEntry() == ZVN_FIELD_OFFSET(InternalFunction, m_constructEntry));
    static_assert(InternalFunction::offsetOfGlobalObject() == ZVN_FIELD_OFFSET(InternalFunction, m_globalObject));
};

InternalFunction::InternalFunction(VM& vm, Structure* structure, NativeFunction call, NativeFunction construct)
    : JSObject(vm, structure)
    , m_callEntry(call)
    , m_constructEntry(construct ? construct : notAConstructorHostFunction)
    , m_globalObject(structure->realm())
{
}

InternalFunction* InternalFunction::create(VM& vm, Structure* structure, NativeFunction call, NativeFunction construct)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::InternalFunction, InternalFunction>();
    return new (memory) InternalFunction(vm, structure, call, construct);
}

void InternalFunction::finishCreation(VM& vm, unsigned length, const String& name, bool addWithoutTransitions)
{
    // jsString gives the VM's empty and single-character strings where they
    // apply.
    m_nameString = name.isNull() ? vm.smallStrings.emptyString() : jsString(vm, name);
    vm.writeBarrier(this);
    JSValue lengthValue = length < 0x80000000u ? jsNumber(static_cast<int32_t>(length)) : jsNumber(static_cast<double>(length));
    unsigned attributes = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum;
    if (addWithoutTransitions) {
        putDirectWithoutTransition(vm, vm.propertyNames->length, lengthValue, attributes);
        putDirectWithoutTransition(vm, vm.propertyNames->name, JSValue(m_nameString), attributes);
        return;
    }
    putDirect(vm, vm.propertyNames->length, lengthValue, attributes);
    putDirect(vm, vm.propertyNames->name, JSValue(m_nameString), attributes);
}

String InternalFunction::name() const
{
    if (!m_nameString)
        return String();
    return m_nameString->value(m_globalObject);
}

String InternalFunction::calculatedDisplayName(VM& vm)
{
    String display = ownDataPropertyString(vm, this, vm.propertyNames->displayName);
    if (!display.isNull())
        return display;
    return name();
}

String InternalFunction::displayName(VM& vm)
{
    JSValue displayName = getDirect(vm, vm.propertyNames->displayName);
    if (displayName.isString()) {
        String text = asString(displayName)->value(m_globalObject);
        if (!text.isEmpty())
            return text;
    }
    return name();
}

void InternalFunction::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSObject::markChildren(cell, visitor);
    if (JSString* name = static_cast<InternalFunction*>(cell)->m_nameString)
        visitor.appendIfUnmarked(reinterpret_cast<JSCell*>(name));
    if (JSGlobalObject* realm = static_cast<InternalFunction*>(cell)->m_globalObject)
        visitor.appendIfUnmarked(reinterpret_cast<JSCell*>(realm));
}

void InternalFunction::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSObject::markChildrenAbstract(cell, visitor);
    if (JSString* name = static_cast<InternalFunction*>(cell)->m_nameString)
        visitor.appendIfUnmarked(reinterpret_cast<JSCell*>(name));
    if (JSGlobalObject* realm = static_cast<InternalFunction*>(cell)->m_globalObject)
        visitor.appendIfUnmarked(reinterpret_cast<JSCell*>(realm));
}

// Whether a script function as new.target keeps the derived structure in its
// allocation profile: it must have a "prototype" property by its kind, and a
// builtin's own "prototype" must be a plain data property.
static bool canUseAllocationProfiles(VM& vm, JSFunction* function)
{
    if (function->isHostFunction())
        return false;
    if (!function->isHostOrBuiltinFunction()) {
        unsigned attributes;
        return function->hasLazyPrototype() || isValidOffset(function->structure()->get(vm, vm.propertyNames->prototype.impl(), attributes));
    }
    unsigned attributes;
    PropertyOffset offset = function->structure()->get(vm, vm.propertyNames->prototype.impl(), attributes);
    return isValidOffset(offset) && !(attributes & (PropertyAttribute::Accessor | PropertyAttribute::CustomAccessor | PropertyAttribute::CustomValue));
}

// A clear inline set becomes watched; a watched or invalidated one stays.
static void startWatching(InlineWatchpointSet& set)
{
    if (!set.isFat() && set.state() == ClearWatchpoint)
        *reinterpret_cast<uint64_t*>(&set) = InlineWatchpointSet::watchedWord;
}

Structure* InternalFunction::createSubclassStructure(JSGlobalObject* globalObject, JSObject* newTarget, Structure* baseClass)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    RELEASE_ASSERT(newTarget);
    JSGlobalObject* baseGlobalObject = baseClass->realm();

    if (newTarget->type() == JSFunctionType && newTarget->classInfo()->isSubClassOf(JSFunction::info())) {
        auto* function = static_cast<JSFunction*>(newTarget);
        if (canUseAllocationProfiles(vm, function)) {
            FunctionRareData* rareData = function->ensureRareData(vm);
            StructureID previousID = rareData->internalFunctionAllocationStructureID();
            Structure* previous = previousID ? previousID.decode() : nullptr;
            if (previous && previous->classInfoForCells() == baseClass->classInfoForCells() && previous->realm() == baseGlobalObject)
                return previous;

            JSValue prototype = newTarget->get(globalObject, vm.propertyNames->prototype);
            if (vm.exception())
                return nullptr;
            if (!prototype.isObject())
                return baseClass;

            InlineWatchpointSet& set = rareData->allocationProfileWatchpointSet();
            startWatching(set);
            Structure* structure = baseClass;
            if (baseClass->storedPrototype() != prototype)
                structure = baseGlobalObject->structureCache().emptyStructureForPrototypeFromBaseStructure(baseGlobalObject, asObject(prototype), baseClass, !!previous);
            if (previous && previous != structure)
                set.fireAll(vm, "InternalFunctionAllocationProfile rotated to a new structure");
            if (!structure) {
                rareData->setInternalFunctionAllocationStructureID(StructureID());
                return nullptr;
            }
            rareData->setInternalFunctionAllocationStructureID(structure->id());
            vm.writeBarrier(rareData);
            return structure;
        }
    }

    JSValue prototype = newTarget->get(globalObject, vm.propertyNames->prototype);
    if (vm.exception())
        return nullptr;
    if (baseGlobalObject->isHavingABadTime() && baseGlobalObject->isOriginalArrayStructure(baseClass))
        baseClass = baseGlobalObject->arrayStructureForIndexingType((baseClass->indexingModeIncludingHistory() & IndexingShapeMask) | IsArray);
    if (prototype.isObject())
        return baseGlobalObject->structureCache().emptyStructureForPrototypeFromBaseStructure(baseGlobalObject, asObject(prototype), baseClass);
    getFunctionRealm(globalObject, newTarget);
    if (vm.exception())
        return nullptr;
    return baseClass;
}

// The function-realm walk: bound functions, realm-crossing wrappers and
// proxies answer for their targets. A revoked proxy ends it: the realm is
// null, and revoked tells so.
static JSGlobalObject* walkToFunctionRealm(JSObject* object, bool& revoked)
{
    revoked = false;
    for (;;) {
        if (isRemoteFunction(JSValue(object)))
            object = static_cast<JSRemoteFunction*>(object)->targetFunction();
        else if (object->classInfo() == JSBoundFunction::info())
            object = static_cast<JSBoundFunction*>(object)->targetFunction();
        else if (object->type() == ProxyObjectType) {
            auto* proxy = static_cast<ProxyObject*>(object);
            if (proxy->isRevoked()) {
                revoked = true;
                return nullptr;
            }
            object = asObject(proxy->target());
        } else
            break;
    }
    JSGlobalObject* realm = object->structure()->realm();
    RELEASE_ASSERT(realm);
    return realm;
}

JSGlobalObject* getFunctionRealm(JSObject* object)
{
    bool revoked;
    return walkToFunctionRealm(object, revoked);
}

JSGlobalObject* getFunctionRealm(JSGlobalObject* globalObject, JSObject* object)
{
    bool revoked;
    JSGlobalObject* realm = walkToFunctionRealm(object, revoked);
    if (revoked) {
        ThrowScope scope(globalObject->vm());
        throwTypeError(globalObject, scope, "Cannot get function realm from revoked Proxy"_s);
    }
    return realm;
}

void InternalFunction::callTargetFor(JSCell* cell, CallData& callData)
{
    callData.type = CallData::Type::Native;
    callData.native.function = static_cast<InternalFunction*>(cell)->m_callEntry;
    callData.native.isBoundFunction = false;
    callData.native.isWasm = false;
}

void InternalFunction::constructTargetFor(JSCell* cell, CallData& callData)
{
    NativeFunction construct = static_cast<InternalFunction*>(cell)->m_constructEntry;
    if (construct == notAConstructorHostFunction) {
        callData.type = CallData::Type::None;
        return;
    }
    callData.type = CallData::Type::Native;
    callData.native.function = construct;
    callData.native.isBoundFunction = false;
    callData.native.isWasm = false;
}

} // namespace ZVN
