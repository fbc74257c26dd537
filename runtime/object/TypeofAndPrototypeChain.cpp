#include "runtime/object/TypeofAndPrototypeChain.h"

#include "runtime/function/CallData.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/VM.h"

namespace ZVN {

JSString* jsTypeStringForValue(VM& vm, JSGlobalObject* globalObject, JSValue value, bool cannotRunClassCode)
{
    const SmallStrings& strings = vm.smallStrings;
    if (value.isUndefined())
        return strings.namedString(SmallStrings::Undefined);
    if (value.isBoolean())
        return strings.namedString(SmallStrings::Boolean);
    if (value.isNumber())
        return strings.namedString(SmallStrings::Number);
    if (!value.isCell())
        return strings.namedString(SmallStrings::Object);
    JSCell* cell = value.asCell();
    if (cell->isString())
        return strings.namedString(SmallStrings::StringWord);
    if (cell->type() == HeapBigIntType)
        return strings.namedString(SmallStrings::Bigint);
    if (cell->isSymbol())
        return strings.namedString(SmallStrings::Symbol);
    if (!cell->isObject())
        return strings.namedString(SmallStrings::Object);
    Structure* structure = cell->structure();
    if ((structure->typeInfoInlineFlags() & FalsyInOwnRealm) && structure->realm() == globalObject)
        return strings.namedString(SmallStrings::Undefined);
    if (cell->type() == JSFunctionType || cell->type() == InternalFunctionType)
        return strings.namedString(SmallStrings::Function);
    if (structure->typeInfoInlineFlags() & CallabilityFromClass) {
        if (cannotRunClassCode)
            return nullptr;
        CallData callData;
        structure->classInfoForCells()->methodTable.callTargetFor(cell, callData);
        return strings.namedString(callData.type == CallData::Type::None ? SmallStrings::Object : SmallStrings::Function);
    }
    return strings.namedString(SmallStrings::Object);
}

static JSValue prototypeForWalk(JSGlobalObject* globalObject, JSCell* cell)
{
    if (!cell->isObject()) {
        if (cell->isString())
            return JSValue(globalObject->stringPrototype());
        if (cell->type() == HeapBigIntType)
            return JSValue(globalObject->bigIntPrototype());
        return JSValue(globalObject->symbolPrototype());
    }
    return static_cast<JSObject*>(cell)->getPrototypeDirect();
}

int normalizePrototypeChain(JSGlobalObject* globalObject, JSCell* base, bool& sawPolyProto)
{
    VM& vm = globalObject->vm();
    sawPolyProto = false;
    int count = 0;
    JSCell* current = base;
    while (true) {
        Structure* structure = current->structure();
        if (structure->typeInfoType() == GlobalProxyType || structure->typeInfoType() == ProxyObjectType)
            return -1;
        if (structure->storedPrototype().isEmpty())
            sawPolyProto = true;
        JSValue prototype = prototypeForWalk(globalObject, current);
        if (prototype.isNull())
            return count;
        JSObject* prototypeObject = asObject(prototype);
        Structure* prototypeStructure = prototypeObject->structure();
        if (prototypeStructure->dictionaryKind() != DictionaryKind::None) {
            if (prototypeStructure->hasFlag(StructureFlag::FlattenedBefore))
                return -1;
            prototypeStructure->flattenDictionaryStructure(vm, prototypeObject);
        }
        current = prototypeObject;
        ++count;
    }
}

} // namespace ZVN
