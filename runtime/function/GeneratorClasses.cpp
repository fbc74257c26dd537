#include "runtime/function/GeneratorClasses.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/BuiltinFunctionObjects.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/options/Options.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

static constexpr char asyncGeneratorPrototypeOwner[] = "AsyncGenerator.prototype.";

template<size_t size>
static constexpr StaticPropertyEntry builtinEntry(const char (&name)[size], FunctionExecutable* (*generator)(VM&))
{
    return { name, size, PropertyAttribute::DontEnum | StaticPropertyEntry::BuiltinKind, 0, reinterpret_cast<uint64_t>(generator), 0 };
}

template<size_t size>
static constexpr StaticPropertyEntry nativeEntry(const char (&name)[size], NativeFunction function, unsigned length)
{
    return { name, size, PropertyAttribute::DontEnum | StaticPropertyEntry::HostFunctionKind, 0, reinterpret_cast<uint64_t>(function), length };
}

static const StaticPropertyEntry generatorPrototypeEntries[] = {
    builtinEntry("next", builtinExecutableGenerator<BuiltinFunction::GeneratorPrototypeNext>),
    builtinEntry("return", builtinExecutableGenerator<BuiltinFunction::GeneratorPrototypeReturn>),
    builtinEntry("throw", builtinExecutableGenerator<BuiltinFunction::GeneratorPrototypeThrow>),
};
static const StaticPropertyTableData<3> generatorPrototypeTable { generatorPrototypeEntries };

static const StaticPropertyEntry asyncGeneratorPrototypeEntries[] = {
    nativeEntry("return", notImplementedNative<asyncGeneratorPrototypeOwner>, 1),
    nativeEntry("throw", notImplementedNative<asyncGeneratorPrototypeOwner>, 1),
};
static const StaticPropertyTableData<2> asyncGeneratorPrototypeTable { asyncGeneratorPrototypeEntries };

const ClassInfo GeneratorFunctionPrototype::s_info = ZVN_CLASS_INFO("GeneratorFunction", &JSObject::s_info, nullptr, noCellTypeRange(), GeneratorFunctionPrototype);
const ClassInfo GeneratorPrototype::s_info = ZVN_CLASS_INFO("Generator", &JSObject::s_info, &generatorPrototypeTable.table, noCellTypeRange(), GeneratorPrototype);
const ClassInfo AsyncFunctionPrototype::s_info = ZVN_CLASS_INFO("AsyncFunction", &JSObject::s_info, nullptr, noCellTypeRange(), AsyncFunctionPrototype);
const ClassInfo AsyncGeneratorFunctionPrototype::s_info = ZVN_CLASS_INFO("AsyncGeneratorFunction", &JSObject::s_info, nullptr, noCellTypeRange(), AsyncGeneratorFunctionPrototype);
const ClassInfo AsyncGeneratorPrototype::s_info = ZVN_CLASS_INFO("AsyncGenerator", &JSObject::s_info, &asyncGeneratorPrototypeTable.table, noCellTypeRange(), AsyncGeneratorPrototype);
const ClassInfo AsyncIteratorPrototype::s_info = ZVN_CLASS_INFO("AsyncIterator", &JSObject::s_info, nullptr, noCellTypeRange(), AsyncIteratorPrototype);
const ClassInfo GeneratorFunctionConstructor::s_info = ZVN_CLASS_INFO("GeneratorFunction", &InternalFunction::s_info, nullptr, cellTypeRange(InternalFunctionType, InternalFunctionType), GeneratorFunctionConstructor);
const ClassInfo AsyncFunctionConstructor::s_info = ZVN_CLASS_INFO("AsyncFunction", &InternalFunction::s_info, nullptr, cellTypeRange(InternalFunctionType, InternalFunctionType), AsyncFunctionConstructor);
const ClassInfo AsyncGeneratorFunctionConstructor::s_info = ZVN_CLASS_INFO("AsyncGeneratorFunction", &InternalFunction::s_info, nullptr, cellTypeRange(InternalFunctionType, InternalFunctionType), AsyncGeneratorFunctionConstructor);

#define ZVN_DEFINE_GENERATOR_FAMILY_PROTOTYPE(ClassName, inlineFlags)                                                       \
    Structure* ClassName::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)                          \
    {                                                                                                                       \
        return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType, inlineFlags), info()); \
    }                                                                                                                       \
    ClassName* ClassName::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)                                \
    {                                                                                                                       \
        auto* prototype = new (allocateNamespaceCell<ClassName>(vm)) ClassName(vm, structure);                              \
        prototype->finishCreation(vm, globalObject);                                                                        \
        return prototype;                                                                                                   \
    }

ZVN_DEFINE_GENERATOR_FAMILY_PROTOTYPE(GeneratorFunctionPrototype, 0)
ZVN_DEFINE_GENERATOR_FAMILY_PROTOTYPE(GeneratorPrototype, UsesStaticPropertyTable)
ZVN_DEFINE_GENERATOR_FAMILY_PROTOTYPE(AsyncFunctionPrototype, 0)
ZVN_DEFINE_GENERATOR_FAMILY_PROTOTYPE(AsyncGeneratorFunctionPrototype, 0)
ZVN_DEFINE_GENERATOR_FAMILY_PROTOTYPE(AsyncGeneratorPrototype, UsesStaticPropertyTable)
ZVN_DEFINE_GENERATOR_FAMILY_PROTOTYPE(AsyncIteratorPrototype, 0)

#undef ZVN_DEFINE_GENERATOR_FAMILY_PROTOTYPE

void GeneratorFunctionPrototype::finishCreation(VM& vm, JSGlobalObject*)
{
    putToStringTag(vm, this, "GeneratorFunction");
}

void GeneratorPrototype::finishCreation(VM& vm, JSGlobalObject*)
{
    putToStringTag(vm, this, "Generator");
}

void AsyncFunctionPrototype::finishCreation(VM& vm, JSGlobalObject*)
{
    putToStringTag(vm, this, "AsyncFunction");
}

void AsyncGeneratorFunctionPrototype::finishCreation(VM& vm, JSGlobalObject*)
{
    putToStringTag(vm, this, "AsyncGeneratorFunction");
}

EncodedJSValue asyncGeneratorProtoFuncNext(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return throwNotImplementedForCallee(globalObject, callFrame, asyncGeneratorPrototypeOwner);
}

void AsyncGeneratorPrototype::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    putDirectNativeFunction(vm, globalObject, vm.propertyNames->next, 1, asyncGeneratorProtoFuncNext, 0, PropertyAttribute::DontEnum);
    putToStringTag(vm, this, "AsyncGenerator");
}

EncodedJSValue asyncIteratorProtoFuncAsyncIterator(JSGlobalObject*, CallFrame* callFrame)
{
    return JSValue::encode(strictThisValue(callFrame->thisValue()));
}

void AsyncIteratorPrototype::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    JSFunction* asyncIterator = JSFunction::create(vm, globalObject, 0, String("[Symbol.asyncIterator]"_s), asyncIteratorProtoFuncAsyncIterator, 0, AsyncIteratorIntrinsic);
    putDirectWithoutTransition(vm, vm.propertyNames->symbolAsyncIterator, JSValue(asyncIterator), PropertyAttribute::DontEnum);
    if (Options::useExplicitResourceManagement()) {
        putDirectWithoutTransition(vm, vm.propertyNames->symbolAsyncDispose,
            JSValue(createBuiltinFunction(vm, globalObject, BuiltinFunction::AsyncIteratorPrototypeSymbolAsyncDispose)), PropertyAttribute::DontEnum);
    }
}

// The constructors. Making a function from source text comes with the
// parser's function constructor; until then both entries say so.
#define ZVN_DEFINE_GENERATOR_FAMILY_CONSTRUCTOR(ClassName, name)                                                                                        \
    Structure* ClassName::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)                                                      \
    {                                                                                                                                                   \
        return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(InternalFunctionType, ImplementsOrdinaryHasInstance), info()); \
    }                                                                                                                                                   \
    ClassName* ClassName::create(VM& vm, Structure* structure, JSObject* prototype)                                                                     \
    {                                                                                                                                                   \
        auto* constructor = static_cast<ClassName*>(InternalFunction::create(vm, structure, call, construct));                                          \
        constructor->finishCreation(vm, prototype);                                                                                                     \
        return constructor;                                                                                                                             \
    }                                                                                                                                                   \
    void ClassName::finishCreation(VM& vm, JSObject* prototype)                                                                                         \
    {                                                                                                                                                   \
        InternalFunction::finishCreation(vm, 1, String(name ""_s), true);                                                                               \
        putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype),                                                                 \
            PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);                                                 \
    }                                                                                                                                                   \
    EncodedJSValue ClassName::call(JSGlobalObject* globalObject, CallFrame*)                                                                            \
    {                                                                                                                                                   \
        ThrowScope scope(globalObject->vm());                                                                                                           \
        throwNotImplementedYet(globalObject, scope, name ""_s);                                                                                         \
        return JSValue::encode(JSValue());                                                                                                              \
    }                                                                                                                                                   \
    EncodedJSValue ClassName::construct(JSGlobalObject* globalObject, CallFrame* callFrame)                                                             \
    {                                                                                                                                                   \
        return call(globalObject, callFrame);                                                                                                           \
    }

ZVN_DEFINE_GENERATOR_FAMILY_CONSTRUCTOR(GeneratorFunctionConstructor, "GeneratorFunction")
ZVN_DEFINE_GENERATOR_FAMILY_CONSTRUCTOR(AsyncFunctionConstructor, "AsyncFunction")
ZVN_DEFINE_GENERATOR_FAMILY_CONSTRUCTOR(AsyncGeneratorFunctionConstructor, "AsyncGeneratorFunction")

#undef ZVN_DEFINE_GENERATOR_FAMILY_CONSTRUCTOR

} // namespace ZVN
