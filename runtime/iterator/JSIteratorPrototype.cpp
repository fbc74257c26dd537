#include "runtime/iterator/JSIteratorPrototype.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/BuiltinFunctionObjects.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/object/CustomGetterSetter.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/options/Options.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

static constexpr char iteratorPrototypeOwner[] = "Iterator.prototype.";

template<size_t size>
static constexpr StaticPropertyEntry builtinEntry(const char (&name)[size], FunctionExecutable* (*generator)(VM&))
{
    return { name, size, PropertyAttribute::DontEnum | StaticPropertyEntry::BuiltinKind, 0, reinterpret_cast<uint64_t>(generator), 0 };
}

static const StaticPropertyEntry iteratorHelperPrototypeEntries[] = {
    builtinEntry("next", builtinExecutableGenerator<BuiltinFunction::IteratorHelperPrototypeNext>),
    builtinEntry("return", builtinExecutableGenerator<BuiltinFunction::IteratorHelperPrototypeReturn>),
};
static const StaticPropertyTableData<2> iteratorHelperPrototypeTable { iteratorHelperPrototypeEntries };

const ClassInfo JSIterator::s_info = ZVN_CLASS_INFO("Iterator", &JSObject::s_info, nullptr, cellTypeRange(JSIteratorType, JSIteratorType), JSIterator);
const ClassInfo JSIteratorPrototype::s_info = ZVN_CLASS_INFO("Iterator", &JSObject::s_info, nullptr, noCellTypeRange(), JSIteratorPrototype);
const ClassInfo JSIteratorHelperPrototype::s_info = ZVN_CLASS_INFO("Iterator Helper", &JSObject::s_info, &iteratorHelperPrototypeTable.table, noCellTypeRange(), JSIteratorHelperPrototype);
const ClassInfo IteratorConstructor::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, cellTypeRange(InternalFunctionType, InternalFunctionType), IteratorConstructor);

// JSIterator.

Structure* JSIterator::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(JSIteratorType), info());
}

JSIterator* JSIterator::create(VM& vm, Structure* structure)
{
    return new (vm.heapClient.allocateCell<ClassSpace::JSIterator, JSIterator>()) JSIterator(vm, structure);
}

// %Iterator.prototype%.

EncodedJSValue iteratorProtoFuncIterator(JSGlobalObject*, CallFrame* callFrame)
{
    return JSValue::encode(strictThisValue(callFrame->thisValue()));
}

// The setter of "constructor" and Symbol.toStringTag: the value becomes an
// own data property of the receiver, never of the prototype itself.
static bool iteratorPrototypeSetter(JSGlobalObject* globalObject, EncodedJSValue encodedThis, EncodedJSValue encodedValue, PropertyName name)
{
    return setterThatIgnoresPrototypeProperties(globalObject, JSValue::decode(encodedThis), globalObject->iteratorPrototype(), name,
        JSValue::decode(encodedValue), true);
}

static EncodedJSValue iteratorConstructorGetter(JSGlobalObject* globalObject, EncodedJSValue, PropertyName)
{
    return JSValue::encode(JSValue(globalObject->linkTimeConstant(LinkTimeConstant::Iterator)));
}

static EncodedJSValue iteratorToStringTagGetter(JSGlobalObject* globalObject, EncodedJSValue, PropertyName)
{
    return JSValue::encode(JSValue(jsString(globalObject->vm(), String("Iterator"_s))));
}

Structure* JSIteratorPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType), info());
}

JSIteratorPrototype* JSIteratorPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    auto* prototype = new (allocateNamespaceCell<JSIteratorPrototype>(vm)) JSIteratorPrototype(vm, structure);
    prototype->finishCreation(vm, globalObject);
    return prototype;
}

void JSIteratorPrototype::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    constexpr unsigned dontEnum = PropertyAttribute::DontEnum;
    constexpr unsigned customAccessor = PropertyAttribute::DontEnum | PropertyAttribute::CustomAccessor;
    JSCell* iterator = globalObject->iteratorPrototypeIteratorFunction();
    if (!iterator)
        iterator = JSFunction::create(vm, globalObject, 0, String("[Symbol.iterator]"_s), iteratorProtoFuncIterator, 0, IteratorIntrinsic);
    putDirectWithoutTransition(vm, vm.propertyNames->symbolIterator, JSValue(iterator), dontEnum);
    putDirectCustomAccessorWithoutTransition(vm, vm.propertyNames->constructor,
        CustomGetterSetter::create(vm, iteratorConstructorGetter, iteratorPrototypeSetter), customAccessor);
    putDirectCustomAccessorWithoutTransition(vm, vm.propertyNames->symbolToStringTag,
        CustomGetterSetter::create(vm, iteratorToStringTagGetter, iteratorPrototypeSetter), customAccessor);
    putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "toArray"), 0, notImplementedNative<iteratorPrototypeOwner>, 0, dontEnum);
    putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "forEach"), 1, notImplementedNative<iteratorPrototypeOwner>, 0, dontEnum);

    struct Builtin {
        const char* name;
        BuiltinFunction builtin;
    };
    static constexpr Builtin builtins[] = {
        { "some", BuiltinFunction::IteratorPrototypeSome },
        { "every", BuiltinFunction::IteratorPrototypeEvery },
        { "find", BuiltinFunction::IteratorPrototypeFind },
        { "reduce", BuiltinFunction::IteratorPrototypeReduce },
        { "map", BuiltinFunction::IteratorPrototypeMap },
        { "filter", BuiltinFunction::IteratorPrototypeFilter },
        { "take", BuiltinFunction::IteratorPrototypeTake },
        { "drop", BuiltinFunction::IteratorPrototypeDrop },
        { "flatMap", BuiltinFunction::IteratorPrototypeFlatMap },
    };
    auto putBuiltin = [&](PropertyName name, BuiltinFunction builtin) {
        putDirectWithoutTransition(vm, name, JSValue(createBuiltinFunction(vm, globalObject, builtin)), dontEnum);
    };
    for (const Builtin& entry : builtins)
        putBuiltin(Identifier::fromString(vm, entry.name), entry.builtin);
    if (Options::useIteratorChunking()) {
        putBuiltin(Identifier::fromString(vm, "chunks"), BuiltinFunction::IteratorPrototypeChunks);
        putBuiltin(Identifier::fromString(vm, "windows"), BuiltinFunction::IteratorPrototypeWindows);
    }
    if (Options::useIteratorIncludes())
        putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "includes"), 1, notImplementedNative<iteratorPrototypeOwner>, 0, dontEnum);
    if (Options::useIteratorJoin())
        putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "join"), 1, notImplementedNative<iteratorPrototypeOwner>, 0, dontEnum);
    if (Options::useExplicitResourceManagement())
        putBuiltin(vm.propertyNames->symbolDispose, BuiltinFunction::IteratorPrototypeSymbolDispose);
}

// The Iterator Helper prototype.

Structure* JSIteratorHelperPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType, UsesStaticPropertyTable), info());
}

JSIteratorHelperPrototype* JSIteratorHelperPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    auto* prototype = new (allocateNamespaceCell<JSIteratorHelperPrototype>(vm)) JSIteratorHelperPrototype(vm, structure);
    prototype->finishCreation(vm, globalObject);
    return prototype;
}

void JSIteratorHelperPrototype::finishCreation(VM& vm, JSGlobalObject*)
{
    putToStringTag(vm, this, "Iterator Helper");
}

// The Iterator constructor.

Structure* IteratorConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(InternalFunctionType, ImplementsOrdinaryHasInstance), info());
}

IteratorConstructor* IteratorConstructor::create(VM& vm, Structure* structure, JSIteratorPrototype* prototype)
{
    JSGlobalObject* globalObject = structure->realm();
    auto* constructor = static_cast<IteratorConstructor*>(InternalFunction::create(vm, structure, call, construct));
    constructor->finishCreation(vm, 0, String("Iterator"_s), true);
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    auto putBuiltin = [&](const char* name, BuiltinFunction builtin) {
        constructor->putDirectWithoutTransition(vm, Identifier::fromString(vm, name), JSValue(createBuiltinFunction(vm, globalObject, builtin)), PropertyAttribute::DontEnum);
    };
    putBuiltin("from", BuiltinFunction::IteratorFrom);
    if (Options::useIteratorSequencing())
        putBuiltin("concat", BuiltinFunction::IteratorConcat);
    if (Options::useJointIteration()) {
        putBuiltin("zip", BuiltinFunction::IteratorZip);
        putBuiltin("zipKeyed", BuiltinFunction::IteratorZipKeyed);
    }
    return constructor;
}

EncodedJSValue IteratorConstructor::call(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwConstructorCannotBeCalledAsFunctionTypeError(globalObject, scope, "Iterator"_s);
    return JSValue::encode(JSValue());
}

EncodedJSValue IteratorConstructor::construct(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue newTarget = callFrame->thisValue();
    if (!newTarget.isObject() || asObject(newTarget) == callFrame->jsCallee()) {
        throwTypeError(globalObject, scope, "Iterator cannot be constructed directly"_s);
        return JSValue::encode(JSValue());
    }
    JSGlobalObject* realm = getFunctionRealm(asObject(newTarget));
    if (!realm)
        realm = globalObject;
    Structure* base = realm->iteratorStructure();
    if (!base) {
        // A realm whose set-up has not made its Iterator classes yet.
        JSObject* prototype = realm->iteratorPrototype() ? realm->iteratorPrototype() : realm->objectPrototype();
        base = JSIterator::createStructure(vm, realm, JSValue(prototype));
    }
    Structure* structure = InternalFunction::createSubclassStructure(globalObject, asObject(newTarget), base);
    if (!structure)
        return JSValue::encode(JSValue());
    return JSValue::encode(JSValue(JSIterator::create(vm, structure)));
}

} // namespace ZVN
