#include "runtime/object/SymbolConstructor.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

namespace {

EncodedJSValue symbolConstructorFor(JSGlobalObject*, CallFrame*);
EncodedJSValue symbolProtoGetterDescription(JSGlobalObject*, EncodedJSValue, PropertyName);
JSValue argumentOrEmpty(CallFrame*, unsigned index);

template<typename T>
uint64_t word(T function) { return reinterpret_cast<uint64_t>(function); }

constexpr unsigned hostFunction = PropertyAttribute::DontEnum | StaticPropertyEntry::HostFunctionKind;

const StaticPropertyEntry symbolConstructorEntries[] = {
    { "for", staticPropertyNameLengthPlusOne("for"), hostFunction, NoIntrinsic, word(symbolConstructorFor), 1 },
    { "keyFor", staticPropertyNameLengthPlusOne("keyFor"), hostFunction, NoIntrinsic, word(symbolConstructorKeyFor), 1 },
};
const StaticPropertyTableData symbolConstructorTable(symbolConstructorEntries);

const StaticPropertyEntry symbolPrototypeEntries[] = {
    { "description", staticPropertyNameLengthPlusOne("description"), PropertyAttribute::DontEnum | PropertyAttribute::ReadOnly | PropertyAttribute::CustomAccessor, NoIntrinsic, word(symbolProtoGetterDescription), 0 },
    { "toString", staticPropertyNameLengthPlusOne("toString"), hostFunction, SymbolPrototypeToStringIntrinsic, word(symbolPrototypeToString), 0 },
    { "valueOf", staticPropertyNameLengthPlusOne("valueOf"), hostFunction, NoIntrinsic, word(symbolPrototypeValueOf), 0 },
};
const StaticPropertyTableData symbolPrototypeTable(symbolPrototypeEntries);

constexpr unsigned permanentAttributes = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;

// An argument, or the empty value when the call has fewer.
JSValue argumentOrEmpty(CallFrame* callFrame, unsigned index)
{
    return index < callFrame->argumentCount() ? callFrame->argument(index) : JSValue();
}

EncodedJSValue symbolConstructorFor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(symbolFor(globalObject, argumentOrEmpty(callFrame, 0)));
}

EncodedJSValue symbolProtoGetterDescription(JSGlobalObject* globalObject, EncodedJSValue thisValue, PropertyName)
{
    return JSValue::encode(symbolProtoGetterDescription(globalObject, JSValue::decode(thisValue)));
}

} // namespace

const ClassInfo SymbolPrototype::s_info = ZVN_CLASS_INFO("Symbol", &JSObject::s_info, &symbolPrototypeTable.table, noCellTypeRange(), SymbolPrototype);
const ClassInfo SymbolConstructor::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, &symbolConstructorTable.table, cellTypeRange(InternalFunctionType, InternalFunctionType), SymbolConstructor);

EncodedJSValue symbolConstructorKeyFor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(symbolKeyFor(globalObject, argumentOrEmpty(callFrame, 0)));
}

EncodedJSValue symbolPrototypeToString(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(symbolProtoFuncToString(globalObject, callFrame->thisValue()));
}

EncodedJSValue symbolPrototypeValueOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(symbolProtoFuncValueOf(globalObject, callFrame->thisValue()));
}

SymbolPrototype* SymbolPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    auto* prototype = static_cast<SymbolPrototype*>(JSObject::create(vm, structure));
    prototype->finishCreation(vm, globalObject);
    return prototype;
}

Structure* SymbolPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType, inlineTypeFlags), info(), NonArray, 0);
}

void SymbolPrototype::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    constexpr unsigned attributes = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum;
    JSFunction* toPrimitive = JSFunction::create(vm, globalObject, 1, String("[Symbol.toPrimitive]"_s), symbolPrototypeValueOf);
    putDirectWithoutTransition(vm, vm.propertyNames->symbolToPrimitive, JSValue(toPrimitive), attributes);
    putDirectWithoutTransition(vm, vm.propertyNames->symbolToStringTag, JSValue(jsString(vm, String("Symbol"_s))), attributes);
    structure()->setFlag(StructureFlag::MayBePrototype, true);
}

EncodedJSValue SymbolConstructor::call(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(callSymbol(globalObject, argumentOrEmpty(callFrame, 0)));
}

EncodedJSValue SymbolConstructor::construct(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return notAConstructorHostFunction(globalObject, callFrame);
}

SymbolConstructor* SymbolConstructor::create(VM& vm, Structure* structure, JSObject* symbolPrototype)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::InternalFunction, SymbolConstructor>();
    auto* constructor = new (memory) SymbolConstructor(vm, structure, call, construct);
    constructor->finishCreation(vm, symbolPrototype);
    return constructor;
}

Structure* SymbolConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(InternalFunctionType, inlineTypeFlags, outOfLineTypeFlags), info(), NonArray, 0);
}

void SymbolConstructor::finishCreation(VM& vm, JSObject* symbolPrototype)
{
    Base::finishCreation(vm, 0, String("Symbol"_s), true);
    putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(symbolPrototype), permanentAttributes);
    const CommonIdentifiers& names = *vm.propertyNames;
    const Identifier* wellKnown[] = {
        &names.symbolHasInstance,
        &names.symbolIsConcatSpreadable,
        &names.symbolAsyncIterator,
        &names.symbolIterator,
        &names.symbolMatch,
        &names.symbolMatchAll,
        &names.symbolReplace,
        &names.symbolSearch,
        &names.symbolSpecies,
        &names.symbolSplit,
        &names.symbolToPrimitive,
        &names.symbolToStringTag,
        &names.symbolUnscopables,
        &names.symbolDispose,
        &names.symbolAsyncDispose,
    };
    const char* keys[] = {
        "hasInstance",
        "isConcatSpreadable",
        "asyncIterator",
        "iterator",
        "match",
        "matchAll",
        "replace",
        "search",
        "species",
        "split",
        "toPrimitive",
        "toStringTag",
        "unscopables",
        "dispose",
        "asyncDispose",
    };
    static_assert(std::size(wellKnown) == std::size(keys));
    for (size_t i = 0; i < std::size(keys); ++i) {
        Symbol* symbol = Symbol::create(vm, downcastToSymbol(*wellKnown[i]->impl()));
        putDirectWithoutTransition(vm, Identifier::fromString(vm, keys[i]), JSValue(symbol), permanentAttributes);
    }
}

} // namespace ZVN
