// [[DefineOwnProperty]] of ordinary objects: index names on the indexed
// storage (a fast path for plain elements, else an entry of the sparse map
// with its own validation), other names through descriptor validation; and
// the check an indexed store into a hole makes along the prototype chain.
// (Proxies and typed arrays on the chain take such stores over once their
// classes exist.)

#include "heap/DeferGC.h"
#include "runtime/buffers/JSArrayBufferView.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/Structure.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>

namespace ZVN {

using namespace PropertyAttribute;

bool JSObject::defineOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, const PropertyDescriptor& descriptor, bool shouldThrow)
{
    if (std::optional<uint32_t> index = parseIndex(name))
        return object->defineOwnIndexedProperty(globalObject, *index, descriptor, shouldThrow);
    return object->defineOwnNonIndexProperty(globalObject, name, descriptor, shouldThrow);
}

bool JSObject::defineOwnNonIndexProperty(JSGlobalObject* globalObject, PropertyName name, const PropertyDescriptor& descriptor, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    PropertyDescriptor current;
    bool isCurrentDefined;
    {
        PropertySlot slot(JSValue(this), PropertySlot::InternalMethodType::GetOwnProperty);
        isCurrentDefined = methodTable()->getOwnProperty(this, globalObject, name, slot);
        RETURN_IF_EXCEPTION(scope, false);
        if (isCurrentDefined)
            fillPropertyDescriptorFromSlot(current, globalObject, name, slot);
    }
    RETURN_IF_EXCEPTION(scope, false);
    bool extensible = methodTable()->isExtensible(this, globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    return validateAndApplyPropertyDescriptor(globalObject, this, name, extensible, descriptor, isCurrentDefined, current, shouldThrow);
}

static bool refuse(JSGlobalObject* globalObject, ThrowScope& scope, bool shouldThrow, ASCIILiteral message)
{
    if (shouldThrow)
        throwTypeError(globalObject, scope, message);
    return false;
}

// Whether the element is stored (below the vector length, not a hole).
static bool elementExists(const JSObject* object, uint32_t index)
{
    IndexingType shape = object->indexingMode() & IndexingShapeMask;
    const Butterfly* butterfly = object->butterfly();
    switch (shape) {
    case Int32Shape:
    case ContiguousShape:
        return index < butterfly->vectorLength() && butterfly->contiguous()[index];
    case DoubleShape:
        return index < butterfly->vectorLength() && !std::isnan(butterfly->contiguousDouble()[index]);
    case ArrayStorageShape:
    case SlowPutArrayStorageShape:
        return index < butterfly->vectorLength() && butterfly->arrayStorage()->vector()[index];
    default:
        return false;
    }
}

static bool takesFastIndexedDefinition(const JSObject* object)
{
    switch (object->type()) {
    case DirectArgumentsType:
    case ScopedArgumentsType:
    case ClonedArgumentsType:
    case FinalObjectType:
        return true;
    case ArrayType:
        return !(object->indexingMode() & CopyOnWrite);
    default:
        return false;
    }
}

// The current descriptor of a sparse entry.
static PropertyDescriptor descriptorOfSparseEntry(JSGlobalObject* globalObject, const SparseMapEntry& entry)
{
    PropertyDescriptor descriptor;
    JSValue value = entry.value;
    if (value.isCell() && value.asCell()->type() == GetterSetterType)
        descriptor.setAccessorDescriptor(globalObject, static_cast<GetterSetter*>(value.asCell()), entry.attributes & ~CustomValue);
    else
        descriptor.setDescriptor(value, entry.attributes & ~CustomValue);
    return descriptor;
}

bool JSObject::defineOwnIndexedProperty(JSGlobalObject* globalObject, uint32_t index, const PropertyDescriptor& descriptor, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);

    if (structure()->hasFlag(StructureFlag::MadePropertiesImmutable)) {
        Identifier name = Identifier::from(vm, index);
        return defineOwnNonIndexProperty(globalObject, name, descriptor, shouldThrow);
    }
    if (indexingMode() & CopyOnWrite)
        convertFromCopyOnWrite(vm);

    IndexingType mode = indexingMode();
    bool sparseModeStorage = hasAnyArrayStorage(mode) && butterfly()->arrayStorage()->sparseMap() && butterfly()->arrayStorage()->sparseMap()->sparseMode();
    if (!sparseModeStorage && descriptor.value() && takesFastIndexedDefinition(this)
        && (!descriptor.attributes() || (elementExists(this, index) && !(descriptor.attributes() & descriptor.restrictiveFieldMask())))) {
        IndexingType shape = mode & IndexingShapeMask;
        bool vectorShape = shape == Int32Shape || shape == DoubleShape || shape == ContiguousShape || shape == ArrayStorageShape || shape == SlowPutArrayStorageShape;
        if (vectorShape && index < butterfly()->vectorLength()) {
            setIndexQuickly(vm, index, descriptor.value());
            return true;
        }
        return putDirectIndex(globalObject, index, descriptor.value(), 0, shouldThrow ? PutDirectIndexShouldThrow : PutDirectIndexShouldNotThrow);
    }

    DeferGC deferGC(vm.heap);
    ArrayStorage* storage = ensureArrayStorageExistsAndEnterSparseMode(vm)->arrayStorage();
    if (descriptor.attributes() & (ReadOnly | Accessor))
        noteIndexedAccessors(vm);
    SparseArrayValueMap* map = storage->sparseMap();
    RELEASE_ASSERT(map);

    SparseArrayValueMap::AddResult result = map->add(this, index);
    SparseMapEntry* entry = result.entry;
    if (result.isNewEntry) {
        if (structure()->hasFlag(StructureFlag::ExtensionsPrevented)) {
            map->remove(entry);
            return refuse(globalObject, scope, shouldThrow, "Attempting to define property on object that is not extensible."_s);
        }
        PropertyDescriptor defaults(jsUndefined(), PropertyDescriptor::defaultAttributes);
        putIndexedDescriptor(globalObject, map, entry, descriptor, defaults);
        storage = butterfly()->arrayStorage();
        if (index >= storage->length())
            storage->setLength(index + 1);
        return true;
    }

    PropertyDescriptor current = descriptorOfSparseEntry(globalObject, *entry);
    if (descriptor.isEmpty())
        return !scope.exception();
    bool equal = descriptor.equals(globalObject, current);
    RETURN_IF_EXCEPTION(scope, false);
    if (equal)
        return true;

    PropertyChangeCheck check = checkPropertyChange(globalObject, current, descriptor);
    RETURN_IF_EXCEPTION(scope, false);
    if (!check.message.isNull())
        return refuse(globalObject, scope, shouldThrow, check.message);
    if (!check.apply)
        return true;
    putIndexedDescriptor(globalObject, map, entry, descriptor, current);
    return true;
}

void JSObject::putIndexedDescriptor(JSGlobalObject* globalObject, SparseArrayValueMap* map, SparseMapEntry* entry, const PropertyDescriptor& descriptor, const PropertyDescriptor& oldDescriptor)
{
    VM& vm = globalObject->vm();
    unsigned old = oldDescriptor.attributes();
    if (descriptor.isDataDescriptor()) {
        unsigned attributes = old;
        if (oldDescriptor.isAccessorDescriptor())
            attributes |= ReadOnly;
        unsigned mask = descriptor.restrictiveFieldMask() & (ReadOnly | DontEnum | DontDelete);
        attributes = ((attributes & ~mask) | (descriptor.attributes() & mask)) & ~(Accessor | CustomAccessor);
        if (descriptor.value())
            entry->forceSet(vm, map, descriptor.value(), attributes);
        else if (oldDescriptor.isAccessorDescriptor())
            entry->forceSet(vm, map, jsUndefined(), attributes);
        else
            entry->setAttributes(map, attributes);
        return;
    }
    if (descriptor.isAccessorDescriptor()) {
        auto pick = [&](JSValue given, JSValue old) -> JSObject* {
            JSValue chosen = given ? given : (oldDescriptor.isAccessorDescriptor() ? old : JSValue());
            return chosen.isObject() ? asObject(chosen) : nullptr;
        };
        GetterSetter* pair = GetterSetter::create(vm, globalObject, pick(descriptor.getter(), oldDescriptor.getter()), pick(descriptor.setter(), oldDescriptor.setter()));
        unsigned mask = descriptor.restrictiveFieldMask() & (DontEnum | DontDelete | Accessor);
        unsigned attributes = ((old & ~(ReadOnly | CustomAccessor)) & ~mask) | (descriptor.attributes() & mask);
        entry->forceSet(vm, map, JSValue(pair), attributes);
        return;
    }
    unsigned mask = descriptor.restrictiveFieldMask() & (DontEnum | DontDelete);
    entry->setAttributes(map, ((old & ~CustomAccessor) & ~mask) | (descriptor.attributes() & mask));
}

bool JSObject::interceptIndexedPutOnHole(JSObject* first, JSGlobalObject* globalObject, JSValue receiver, uint32_t index, JSValue value, bool shouldThrow, bool& putResult)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    for (JSObject* object = first;;) {
        IndexingType mode = object->indexingMode();
        if (hasAnyArrayStorage(mode) && !(mode & CopyOnWrite) && object->type() != WebAssemblyGCObjectType) {
            SparseArrayValueMap* map = object->butterfly()->arrayStorage()->sparseMap();
            if (map && map->size()) {
                if (SparseMapEntry* entry = map->find(index)) {
                    if (entry->attributes & Accessor) {
                        putResult = static_cast<GetterSetter*>(entry->value.asCell())->callSetter(globalObject, receiver, value, shouldThrow);
                        return true;
                    }
                    if (entry->attributes & ReadOnly) {
                        if (shouldThrow)
                            throwTypeError(globalObject, scope, "Attempted to assign to readonly property."_s);
                        putResult = false;
                        return true;
                    }
                }
            }
        }
        JSType type = object->type();
        // A proxy takes every store over through its own indexed put.
        if (type == ProxyObjectType) {
            putResult = static_cast<ProxyObject*>(object)->putIndexCommon(globalObject, receiver, index, value, shouldThrow);
            return true;
        }
        // A typed array swallows a store past its end (or into a detached or
        // out-of-bounds view): nothing is stored, and the put succeeds.
        if (isTypedArrayType(type)) {
            if (index >= static_cast<const JSArrayBufferView*>(object)->length()) {
                putResult = true;
                return true;
            }
            return false;
        }
        Structure* structure = object->structure();
        JSValue prototype = (structure->typeInfoInlineFlags() & HasCustomGetPrototype) ? object->getPrototype(globalObject) : structure->prototypeForObject(object);
        RETURN_IF_EXCEPTION(scope, false);
        if (!prototype.isObject())
            return false;
        object = asObject(prototype);
    }
}

} // namespace ZVN
