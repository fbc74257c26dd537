#include "runtime/array/ArrayPrototype.h"

#include "builtins/BuiltinNames.h"
#include "runtime/error/Error.h"
#include "runtime/function/BuiltinFunctionObjects.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

const ClassInfo ArrayPrototypeObject::s_info = ZVN_CLASS_INFO("Array", &JSArray::s_info, nullptr, cellTypeRange(DerivedArrayType, DerivedArrayType), ArrayPrototypeObject);
const ClassInfo ArrayIteratorPrototypeObject::s_info = ZVN_CLASS_INFO("Array Iterator", &JSNonFinalObject::s_info, nullptr, cellTypeRange(ObjectType, ObjectType), ArrayIteratorPrototypeObject);

// The methods that later array work builds throw the not-implemented
// TypeError naming the called method until they land.
static constexpr char arrayPrototypeOwner[] = "Array.prototype.";

EncodedJSValue arrayProtoFuncToString(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return notImplementedNative<arrayPrototypeOwner>(globalObject, callFrame);
}

Structure* ArrayPrototypeObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(DerivedArrayType, structureFlags), info(), IsArray, 0);
}

ArrayPrototypeObject* ArrayPrototypeObject::create(VM& vm, Structure* structure)
{
    return static_cast<ArrayPrototypeObject*>(allocateCell(vm, structure, nullptr));
}

namespace {

enum class RowKind : uint8_t { Host,
    Builtin };

struct ArrayPrototypeRow {
    const char* key;
    RowKind kind;
    unsigned length;
    Intrinsic intrinsic;
    BuiltinFunction builtin;
};

constexpr BuiltinFunction noBuiltin = static_cast<BuiltinFunction>(0);

// Rows 4 to 40 of the table: the methods after toString, values and
// Symbol.iterator, in definition order. The private shift copy follows
// "shift".
constexpr ArrayPrototypeRow arrayPrototypeRows[] = {
    { "toLocaleString", RowKind::Host, 0, NoIntrinsic, noBuiltin },
    { "concat", RowKind::Host, 1, ArrayConcatIntrinsic, noBuiltin },
    { "fill", RowKind::Host, 1, NoIntrinsic, noBuiltin },
    { "join", RowKind::Host, 1, ArrayJoinIntrinsic, noBuiltin },
    { "pop", RowKind::Host, 0, ArrayPopIntrinsic, noBuiltin },
    { "push", RowKind::Host, 1, ArrayPushIntrinsic, noBuiltin },
    { "reverse", RowKind::Host, 0, NoIntrinsic, noBuiltin },
    { "shift", RowKind::Host, 0, ArrayShiftIntrinsic, noBuiltin },
    { "slice", RowKind::Host, 2, ArraySliceIntrinsic, noBuiltin },
    { "sort", RowKind::Host, 1, ArraySortIntrinsic, noBuiltin },
    { "splice", RowKind::Host, 2, ArraySpliceIntrinsic, noBuiltin },
    { "unshift", RowKind::Host, 1, ArrayUnshiftIntrinsic, noBuiltin },
    { "every", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeEvery },
    { "forEach", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeForEach },
    { "some", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeSome },
    { "indexOf", RowKind::Host, 1, ArrayIndexOfIntrinsic, noBuiltin },
    { "lastIndexOf", RowKind::Host, 1, NoIntrinsic, noBuiltin },
    { "filter", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeFilter },
    { "flat", RowKind::Host, 0, NoIntrinsic, noBuiltin },
    { "flatMap", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeFlatMap },
    { "reduce", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeReduce },
    { "reduceRight", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeReduceRight },
    { "map", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeMap },
    { "keys", RowKind::Host, 0, ArrayKeysIntrinsic, noBuiltin },
    { "entries", RowKind::Host, 0, ArrayEntriesIntrinsic, noBuiltin },
    { "find", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeFind },
    { "findLast", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeFindLast },
    { "findIndex", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeFindIndex },
    { "findLastIndex", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeFindLastIndex },
    { "includes", RowKind::Host, 1, ArrayIncludesIntrinsic, noBuiltin },
    { "copyWithin", RowKind::Host, 2, NoIntrinsic, noBuiltin },
    { "at", RowKind::Builtin, 1, NoIntrinsic, BuiltinFunction::ArrayPrototypeAt },
    { "toReversed", RowKind::Host, 0, NoIntrinsic, noBuiltin },
    { "toSorted", RowKind::Host, 1, NoIntrinsic, noBuiltin },
    { "toSpliced", RowKind::Host, 2, NoIntrinsic, noBuiltin },
    { "with", RowKind::Host, 2, NoIntrinsic, noBuiltin },
};

// Rows 41 to 47: the private names that take the function just defined
// under the same public name.
constexpr BuiltinName privateCopies[] = { BuiltinName::entries, BuiltinName::forEach, BuiltinName::includes, BuiltinName::indexOf,
    BuiltinName::keys, BuiltinName::map, BuiltinName::pop };

} // namespace

// The keys whose Array.prototype[Symbol.unscopables] entry is true.
static constexpr const char* unscopableKeys[] = { "at", "copyWithin", "entries", "fill", "find", "findIndex", "findLast", "findLastIndex",
    "flat", "flatMap", "includes", "keys", "toReversed", "toSorted", "toSpliced", "values" };

void ArrayPrototypeObject::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    constexpr unsigned method = PropertyAttribute::DontEnum;
    CommonIdentifiers& names = *vm.propertyNames;

    putDirectWithoutTransition(vm, names.toString, JSValue(globalObject->arrayToStringFunction()), method);
    JSValue values = JSValue(globalObject->arrayProtoValuesFunction());
    putDirectWithoutTransition(vm, Identifier::fromString(vm, "values"), values, method);
    putDirectWithoutTransition(vm, names.symbolIterator, values, method);

    for (const ArrayPrototypeRow& row : arrayPrototypeRows) {
        Identifier key = Identifier::fromString(vm, row.key);
        if (row.kind == RowKind::Builtin) {
            putDirectBuiltinFunction(vm, globalObject, this, key, row.builtin, method);
            continue;
        }
        putDirectNativeFunction(vm, globalObject, key, row.length, notImplementedNative<arrayPrototypeOwner>, row.intrinsic, method);
        if (row.intrinsic == ArrayShiftIntrinsic) {
            JSFunction* shift = JSFunction::create(vm, globalObject, 0, String(key.impl()), notImplementedNative<arrayPrototypeOwner>, 0, ArrayShiftIntrinsic);
            putDirectWithoutTransition(vm, Identifier::fromUid(BuiltinNames::privateName(BuiltinName::shift)), JSValue(shift),
                PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
        }
    }

    const BuiltinNames& builtinNames = *names.builtinNames;
    for (BuiltinName name : privateCopies) {
        JSValue function = getDirect(vm, builtinNames.publicName(name));
        RELEASE_ASSERT(function.isObject());
        putDirectWithoutTransition(vm, Identifier::fromUid(BuiltinNames::privateName(name)), function, PropertyAttribute::ReadOnly);
    }
    putDirectWithoutTransition(vm, Identifier::fromUid(BuiltinNames::privateName(BuiltinName::values)), values, PropertyAttribute::ReadOnly);

    JSObject* unscopables = JSObject::create(vm, globalObject->nullPrototypeObjectStructure());
    unscopables->convertToCacheableDictionary(vm);
    for (const char* key : unscopableKeys)
        unscopables->putDirectWithoutTransition(vm, Identifier::fromString(vm, key), jsBoolean(true), PropertyAttribute::None);
    putDirectWithoutTransition(vm, names.symbolUnscopables, JSValue(unscopables), PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
}

Structure* ArrayIteratorPrototypeObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType), info(), NonArray, 0);
}

ArrayIteratorPrototypeObject* ArrayIteratorPrototypeObject::create(VM& vm, Structure* structure)
{
    return static_cast<ArrayIteratorPrototypeObject*>(JSObject::create(vm, structure));
}

void ArrayIteratorPrototypeObject::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    putDirectBuiltinFunction(vm, globalObject, this, vm.propertyNames->next, BuiltinFunction::ArrayIteratorPrototypeNext, PropertyAttribute::DontEnum);
    putDirectWithoutTransition(vm, vm.propertyNames->symbolToStringTag, JSValue(JSString::create(vm, String("Array Iterator"_s))),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
}

} // namespace ZVN
