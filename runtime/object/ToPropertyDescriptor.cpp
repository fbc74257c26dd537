#include "runtime/object/ToPropertyDescriptor.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/CallData.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/ObjectPrototype.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

using namespace KTL::StringLiterals;

// The realm's set that stays valid while Object.prototype's chain has none of
// the six field names.

namespace {
// The fields in the order they are applied.
enum Field : unsigned { Enumerable,
    Configurable,
    Value,
    Writable,
    Get,
    Set,
    FieldCount };
} // namespace

static bool isCallableValue(JSValue value)
{
    return getCallData(value).type != CallData::Type::None;
}

// Applies the fields found (the empty value for an absent one) in order.
static bool applyFields(JSGlobalObject* globalObject, ThrowScope& scope, const JSValue (&fields)[FieldCount], PropertyDescriptor& out)
{
    if (fields[Enumerable])
        out.setEnumerable(fields[Enumerable].toBoolean(globalObject));
    if (fields[Configurable])
        out.setConfigurable(fields[Configurable].toBoolean(globalObject));
    if (fields[Value])
        out.setValue(fields[Value]);
    if (fields[Writable])
        out.setWritable(fields[Writable].toBoolean(globalObject));
    if (JSValue getter = fields[Get]) {
        if (!getter.isUndefined() && !isCallableValue(getter)) {
            throwTypeError(globalObject, scope, "Getter must be a function."_s);
            return false;
        }
        out.setGetter(getter);
    }
    if (JSValue setter = fields[Set]) {
        if (!setter.isUndefined() && !isCallableValue(setter)) {
            throwTypeError(globalObject, scope, "Setter must be a function."_s);
            return false;
        }
        out.setSetter(setter);
    }
    return true;
}

// The fast path's conditions on the descriptor object and its realm.
static bool canReadFieldsFromStorage(JSGlobalObject* globalObject, JSObject* object)
{
    InlineWatchpointSet& namesSet = globalObject->propertyDescriptorWatchpointSet();
    // The set stays clear until the first conversion, which arms it.
    if (namesSet.state() == ClearWatchpoint)
        globalObject->setUpPropertyDescriptorWatchpointSet();
    if (namesSet.state() != IsWatched)
        return false;
    Structure* structure = object->structure();
    if (structure->typeInfoType() != FinalObjectType)
        return false;
    if (object->getPrototypeDirect() != JSValue(globalObject->objectPrototype()))
        return false;
    if ((structure->typeInfoInlineFlags() & UsesStaticPropertyTable) && !structure->hasFlag(StructureFlag::StaticPropertiesReified))
        return false;
    if (structure->typeInfoInlineFlags() & HasCustomGetOwnProperty)
        return false;
    if (structure->outOfLineTypeFlags() & (0x0002 | ReifiesOnOwnKeys))
        return false;
    if (structure->hasFlag(StructureFlag::HasAccessorProperties) || structure->hasFlag(StructureFlag::HasProtoProperty)
        || structure->dictionaryKind() == DictionaryKind::UncacheableDictionary)
        return false;
    return !(structure->indexingModeIncludingHistory() & IndexingShapeMask);
}

bool toPropertyDescriptor(JSGlobalObject* globalObject, JSValue descriptorObject, PropertyDescriptor& out, bool& usedFastPath)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (!descriptorObject.isObject()) {
        throwTypeError(globalObject, scope, "Property description must be an object."_s);
        return false;
    }
    JSObject* object = asObject(descriptorObject);
    const Identifier* names[FieldCount] = { &vm.propertyNames->enumerable, &vm.propertyNames->configurable, &vm.propertyNames->value,
        &vm.propertyNames->writable, &vm.propertyNames->get, &vm.propertyNames->set };
    JSValue fields[FieldCount];

    if (canReadFieldsFromStorage(globalObject, object)) {
        // No accessor can run: the structure has none, and the realm's set
        // says no field is inherited.
        if (PropertyTable* table = object->structure()->ensurePropertyTableIfNotEmpty(vm)) {
            table->forEachProperty([&](const PropertyMapEntry& entry) {
                for (unsigned field = 0; field < FieldCount; ++field) {
                    if (entry.key == names[field]->impl()) {
                        fields[field] = object->getDirect(entry.offset);
                        break;
                    }
                }
                return true;
            });
        }
        usedFastPath = true;
    } else {
        for (unsigned field = 0; field < FieldCount; ++field) {
            fields[field] = object->getIfPresent(globalObject, PropertyName(*names[field]));
            RETURN_IF_EXCEPTION(scope, false);
        }
    }

    if (!applyFields(globalObject, scope, fields, out))
        return false;
    if (!out.getter() && !out.setter())
        return true;
    if (out.value()) {
        throwTypeError(globalObject, scope, "Invalid property.  'value' present on property with getter or setter."_s);
        return false;
    }
    if (out.writablePresent()) {
        throwTypeError(globalObject, scope, "Invalid property.  'writable' present on property with getter or setter."_s);
        return false;
    }
    return true;
}

EncodedJSValue objectConstructorDefineProperty(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue target = callFrame->argument(0);
    if (!callFrame->argumentCount() || !target.isObject())
        return JSValue::encode(throwTypeError(globalObject, scope, "Properties can only be defined on Objects."_s));
    Identifier key = toPropertyKey(globalObject, callFrame->argument(1));
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    PropertyDescriptor descriptor;
    bool usedFastPath = false;
    if (!toPropertyDescriptor(globalObject, callFrame->argument(2), descriptor, usedFastPath))
        return JSValue::encode(JSValue());
    JSObject* object = asObject(target);
    object->methodTable()->defineOwnProperty(object, globalObject, key, descriptor, true);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(target);
}

} // namespace ZVN
