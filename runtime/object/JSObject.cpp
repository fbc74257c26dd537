#include "runtime/object/JSObject.h"

#include "ktl/core/Assertions.h"
#include "runtime/buffers/JSArrayBufferView.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/Structure.h"
#include "runtime/typedarray/TypedArrayIndexNames.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>
#include <new>

namespace ZVN {

struct JSObjectLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(JSObject, m_butterfly) == JSObject::offsetOfButterfly()); // "JSObject_butterfly"
};

const ClassInfo JSObject::s_info = ZVN_CLASS_INFO("Object", nullptr, nullptr, cellTypeRange(ObjectType, MaxJSType), JSObject);

JSObject::JSObject(VM& vm, Structure* structure, Butterfly* butterfly)
    : JSCell(vm, structure)
    , m_butterfly(butterfly)
{
}

JSObject* JSObject::create(VM& vm, Structure* structure)
{
    void* memory = vm.heap.cellSpace.allocate(allocationSize(structure->inlineCapacity()), AllocationFailureMode::Assert);
    return new (memory) JSObject(vm, structure);
}

Structure* JSObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype, unsigned inlineCapacity)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType), info(), NonArray, inlineCapacity);
}

JSValue* JSObject::locationForOffset(PropertyOffset offset)
{
    if (isInlineOffset(offset))
        return inlineStorage() + offset;
    RELEASE_ASSERT(isOutOfLineOffset(offset) && m_butterfly);
    return reinterpret_cast<JSValue*>(reinterpret_cast<char*>(m_butterfly) + outOfLineSlotByteOffset(offset));
}

void JSObject::putDirectOffset(VM& vm, PropertyOffset offset, JSValue value)
{
    *locationForOffset(offset) = value;
    vm.writeBarrier(this, value);
}

JSValue JSObject::getPrototypeDirect() const
{
    return structure()->prototypeForObject(this);
}

JSValue JSObject::getPrototype(JSGlobalObject* globalObject)
{
    Structure* structure = this->structure();
    if (UNLIKELY(structure->typeInfoInlineFlags() & HasCustomGetPrototype))
        return structure->classInfoForCells()->methodTable.getPrototypeOf(this, globalObject);
    return structure->prototypeForObject(this);
}

JSValue JSObject::getPrototypeOf(JSObject* object, JSGlobalObject*)
{
    return object->getPrototypeDirect();
}

bool JSObject::getOwnNonIndexPropertyFromStructure(VM& vm, Structure* structure, PropertyName name, PropertySlot& slot)
{
    if (StringImpl* key = name.uid()) {
        unsigned attributes;
        PropertyOffset offset = structure->get(vm, key, attributes);
        if (isValidOffset(offset)) {
            slot.setFromStoredValue(this, attributes, getDirect(offset), offset);
            return true;
        }
    }
    if (UNLIKELY(structure->typeInfoInlineFlags() & UsesStaticPropertyTable))
        return getOwnStaticPropertySlot(vm, name, slot);
    return false;
}

bool JSObject::getOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    if (object->getOwnNonIndexPropertyFromStructure(globalObject->vm(), object->structure(), name, slot))
        return true;
    if (name.isNull() || name.isSymbol())
        return false;
    if (std::optional<uint32_t> index = parseIndex(name))
        return JSObject::getOwnIndex(object, globalObject, *index, slot);
    return false;
}

JSValue JSObject::tryGetIndexQuickly(uint32_t index) const
{
    const Butterfly* butterfly = m_butterfly;
    switch (indexingMode() & IndexingShapeMask) {
    case NoIndexingShape:
    case UndecidedShape:
        return JSValue();
    case Int32Shape:
    case ContiguousShape:
        if (index < butterfly->publicLength())
            return butterfly->contiguous()[index];
        return JSValue();
    case DoubleShape: {
        if (index >= butterfly->publicLength())
            return JSValue();
        double value = butterfly->contiguousDouble()[index];
        return std::isnan(value) ? JSValue() : jsDoubleNumber(value);
    }
    case ArrayStorageShape:
    case SlowPutArrayStorageShape: {
        const ArrayStorage* storage = butterfly->arrayStorage();
        if (index < storage->vectorLength())
            return storage->vector()[index];
        return JSValue();
    }
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
}

bool JSObject::getOwnIndex(JSObject* object, JSGlobalObject*, uint32_t index, PropertySlot& slot)
{
    if (JSValue value = object->tryGetIndexQuickly(index)) {
        slot.setValue(object, PropertyAttribute::None, value, invalidOffset);
        return true;
    }
    if (!hasAnyArrayStorage(object->indexingMode()))
        return false;
    ArrayStorage* storage = object->butterfly()->arrayStorage();
    if (index < storage->vectorLength() || !storage->sparseMap())
        return false;
    SparseMapEntry* entry = storage->sparseMap()->find(index);
    if (!entry)
        return false;
    if (entry->attributes & PropertyAttribute::Accessor) {
        RELEASE_ASSERT(entry->value.isCell() && entry->value.asCell()->type() == GetterSetterType);
        slot.setGetterSlot(object, entry->attributes, static_cast<GetterSetter*>(entry->value.asCell()), invalidOffset);
        return true;
    }
    slot.setValue(object, entry->attributes, entry->value, invalidOffset);
    return true;
}

// A name that a typed array treats as a numeric index even when it is not an
// array index ("-0", "1.5", "NaN", "Infinity", "4294967295").
static bool isCanonicalNumericString(PropertyName name)
{
    return canonicalNumericIndexString(name).kind != TypedArrayNameKind::Ordinary;
}

// The next object of a slow walk: through the class's hook when the
// structure asks for one, except in inquiries that must run no script. Null
// at the end of the chain and when the hook threw.
ALWAYS_INLINE static JSObject* nextInSlowWalk(JSGlobalObject* globalObject, ThrowScope& scope, JSObject* object, Structure* structure, const PropertySlot& slot)
{
    JSValue prototype;
    if ((structure->typeInfoInlineFlags() & HasCustomGetPrototype) && !slot.isVMInquiry())
        prototype = object->getPrototype(globalObject);
    else
        prototype = structure->prototypeForObject(object);
    RETURN_IF_EXCEPTION(scope, nullptr);
    return prototype.isObject() ? asObject(prototype) : nullptr;
}

// Whether a slow walk ends, with the property absent, at an object that had
// no own answer: after an opaque object, at a proxy asked whether it has the
// property, and at a typed array for a key it takes as numeric (its
// prototypes never answer for one).
template<typename IsNumericKey>
ALWAYS_INLINE static bool slowWalkEndsAt(JSObject* object, const PropertySlot& slot, const IsNumericKey& isNumericKey)
{
    if (slot.isTaintedByOpaqueObject())
        return true;
    JSType type = object->type();
    if (type == ProxyObjectType)
        return slot.internalMethodType() == PropertySlot::InternalMethodType::HasProperty;
    return isTypedArrayType(type) && isNumericKey();
}

bool JSObject::getPropertySlot(JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    VM& vm = globalObject->vm();
    JSObject* object = this;
    for (;;) {
        if (UNLIKELY(object->inlineTypeFlags() & HasCustomGetOwnProperty))
            return getPropertySlotSlowWalk(globalObject, this, object, name, slot);
        Structure* structure = object->structure();
        if (object->getOwnNonIndexPropertyFromStructure(vm, structure, name, slot))
            return true;
        JSValue prototype = structure->prototypeForObject(object);
        if (!prototype.isObject())
            break;
        object = asObject(prototype);
    }
    if (std::optional<uint32_t> index = parseIndex(name))
        return getPropertySlot(globalObject, *index, slot);
    return false;
}

bool JSObject::getPropertySlotSlowWalk(JSGlobalObject* globalObject, JSObject* first, JSObject* current, PropertyName name, PropertySlot& slot)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (std::optional<uint32_t> index = parseIndex(name))
        return first->getPropertySlot(globalObject, *index, slot);

    JSObject* object = current;
    for (;;) {
        Structure* structure = object->structure();
        bool customGetOwnProperty = object->inlineTypeFlags() & HasCustomGetOwnProperty;
        if (customGetOwnProperty) {
            bool found = structure->classInfoForCells()->methodTable.getOwnProperty(object, globalObject, name, slot);
            RETURN_IF_EXCEPTION(scope, false);
            if (found)
                return true;
        }
        if (slowWalkEndsAt(object, slot, [&] { return isCanonicalNumericString(name); }))
            return false;
        if (!customGetOwnProperty && object->getOwnNonIndexPropertyFromStructure(vm, structure, name, slot))
            return true;

        object = nextInSlowWalk(globalObject, scope, object, structure, slot);
        if (!object)
            return false;
    }
}

bool JSObject::getPropertySlot(JSGlobalObject* globalObject, uint32_t index, PropertySlot& slot)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSObject* object = this;
    for (;;) {
        Structure* structure = object->structure();
        bool found = structure->classInfoForCells()->methodTable.getOwnIndex(object, globalObject, index, slot);
        RETURN_IF_EXCEPTION(scope, false);
        if (found)
            return true;
        // Every index is numeric: a typed array ends the walk at indices at
        // or beyond its length (0 when detached or out of bounds).
        if (slowWalkEndsAt(object, slot, [&] { return index >= static_cast<const JSArrayBufferView*>(object)->length(); }))
            return false;

        object = nextInSlowWalk(globalObject, scope, object, structure, slot);
        if (!object)
            return false;
    }
}

JSValue JSObject::get(JSGlobalObject* globalObject, PropertyName name)
{
    ThrowScope scope(globalObject->vm());
    PropertySlot slot(this, PropertySlot::InternalMethodType::Get);
    bool found = getPropertySlot(globalObject, name, slot);
    RETURN_IF_EXCEPTION(scope, jsUndefined());
    if (!found)
        return jsUndefined();
    return slot.getValue(globalObject, name);
}

JSValue JSObject::get(JSGlobalObject* globalObject, uint64_t index)
{
    VM& vm = globalObject->vm();
    if (index <= maxArrayIndex) {
        uint32_t index32 = static_cast<uint32_t>(index);
        if (JSValue value = tryGetIndexQuickly(index32))
            return value;
        ThrowScope scope(vm);
        PropertySlot slot(this, PropertySlot::InternalMethodType::Get);
        bool found = getPropertySlot(globalObject, index32, slot);
        RETURN_IF_EXCEPTION(scope, jsUndefined());
        if (!found)
            return jsUndefined();
        return slot.getValue(globalObject, index32);
    }
    // Above the largest index the key is the number's text; beyond 2^53 the
    // double rounds, as the language's ToString of the number does.
    Identifier name = index == 0xffffffffull ? Identifier::from(vm, static_cast<unsigned>(index)) : Identifier::from(vm, static_cast<double>(index));
    return get(globalObject, name);
}

JSValue JSObject::getDirectIndex(JSGlobalObject* globalObject, uint32_t index)
{
    if (JSValue value = tryGetIndexQuickly(index))
        return value;
    ThrowScope scope(globalObject->vm());
    PropertySlot slot(this, PropertySlot::InternalMethodType::Get);
    bool found = methodTable()->getOwnIndex(this, globalObject, index, slot);
    RETURN_IF_EXCEPTION(scope, JSValue());
    if (!found)
        return JSValue();
    return slot.getValue(globalObject, index);
}

} // namespace ZVN
