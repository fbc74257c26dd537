#include "runtime/function/JSGeneratorFunction.h"

#include "heap/SlotVisitor.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/JSScope.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSGeneratorFunction::s_info = ZVN_CLASS_INFO("GeneratorFunction", JSFunction::info(), nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSGeneratorFunction);
const ClassInfo JSAsyncFunction::s_info = ZVN_CLASS_INFO("AsyncFunction", JSFunction::info(), nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSAsyncFunction);
const ClassInfo JSAsyncGeneratorFunction::s_info = ZVN_CLASS_INFO("JSAsyncGeneratorFunction", JSFunction::info(), nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSAsyncGeneratorFunction);
const ClassInfo JSFunctionWithFields::s_info = ZVN_CLASS_INFO("Function", JSFunction::info(), nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSFunctionWithFields);

static_assert(sizeof(JSGeneratorFunction) == sizeof(JSFunction) && sizeof(JSAsyncFunction) == sizeof(JSFunction) && sizeof(JSAsyncGeneratorFunction) == sizeof(JSFunction));
static_assert(sizeof(JSFunctionWithFields) == 48);

// The type-info flags every function structure of the realm has.
static constexpr uint8_t functionStructureFlags = HasCustomGetOwnProperty | ImplementsOrdinaryHasInstance;

static Structure* createFunctionKindStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype, const ClassInfo* classInfo)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSFunctionType, functionStructureFlags), classInfo, NonArray, 0);
}

template<typename Kind>
static Kind* allocateFunctionKind(VM& vm, FunctionExecutable* executable, JSScope* scope, Structure* structure)
{
    RELEASE_ASSERT(structure);
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSFunction, Kind>();
    return new (memory) Kind(vm, structure, scope, executable);
}

// The executable's singleton record learns of each new function until it is
// invalidated; once it is, the unlinked executable remembers that it made
// more than one.
static void recordCreation(VM& vm, FunctionExecutable* executable, JSFunction* function, const char* detail)
{
    if (executable->singletonIsInvalidated())
        return;
    executable->notifyCreation(vm, function, detail);
    if (executable->singletonIsInvalidated())
        executable->unlinkedExecutable()->setHadMultipleFunctions();
}

template<typename Kind>
static Kind* createRecorded(VM& vm, FunctionExecutable* executable, JSScope* scope, Structure* structure, const char* detail)
{
    Kind* function = allocateFunctionKind<Kind>(vm, executable, scope, structure);
    recordCreation(vm, executable, function, detail);
    return function;
}

JSGeneratorFunction* JSGeneratorFunction::create(VM& vm, FunctionExecutable* executable, JSScope* scope, Structure* structure)
{
    return createRecorded<JSGeneratorFunction>(vm, executable, scope, structure, "Allocating a generator function");
}

JSGeneratorFunction* JSGeneratorFunction::createWithRealmStructure(VM& vm, JSGlobalObject* globalObject, FunctionExecutable* executable, JSScope* scope)
{
    return allocateFunctionKind<JSGeneratorFunction>(vm, executable, scope, globalObject->generatorFunctionStructure());
}

JSGeneratorFunction* JSGeneratorFunction::createUnrecorded(VM& vm, FunctionExecutable* executable, JSScope* scope, Structure* structure)
{
    return allocateFunctionKind<JSGeneratorFunction>(vm, executable, scope, structure);
}

Structure* JSGeneratorFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createFunctionKindStructure(vm, globalObject, prototype, info());
}

JSAsyncFunction* JSAsyncFunction::create(VM& vm, FunctionExecutable* executable, JSScope* scope, Structure* structure)
{
    return createRecorded<JSAsyncFunction>(vm, executable, scope, structure, "Allocating an async function");
}

Structure* JSAsyncFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createFunctionKindStructure(vm, globalObject, prototype, info());
}

JSAsyncGeneratorFunction* JSAsyncGeneratorFunction::create(VM& vm, FunctionExecutable* executable, JSScope* scope, Structure* structure)
{
    return createRecorded<JSAsyncGeneratorFunction>(vm, executable, scope, structure, "Allocating an async generator");
}

Structure* JSAsyncGeneratorFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createFunctionKindStructure(vm, globalObject, prototype, info());
}

ScriptFunctionKind scriptFunctionKindForParseMode(uint8_t parseMode)
{
    switch (parseMode) {
    case SourceParseMode::GeneratorBodyMode:
    case SourceParseMode::GeneratorWrapperFunctionMode:
        return ScriptFunctionKind::Generator;
    case SourceParseMode::AsyncGeneratorBodyMode:
    case SourceParseMode::AsyncGeneratorWrapperFunctionMode:
        return ScriptFunctionKind::AsyncGenerator;
    case 9:
    case 10:
    case 11:
        return ScriptFunctionKind::Async;
    default:
        return ScriptFunctionKind::Plain;
    }
}

JSFunctionWithFields::JSFunctionWithFields(VM& vm, Structure* structure, JSObject* scope, JSCell* executable)
    : JSFunction(vm, structure, scope, executable)
{
}

JSFunctionWithFields* JSFunctionWithFields::create(VM& vm, JSGlobalObject* globalObject, NativeExecutable* executable)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSFunctionWithFields, JSFunctionWithFields>();
    return new (memory) JSFunctionWithFields(vm, globalObject->functionWithFieldsStructure(), globalObject, executable);
}

Structure* JSFunctionWithFields::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createFunctionKindStructure(vm, globalObject, prototype, info());
}

void JSFunctionWithFields::setField(VM& vm, Field which, JSValue value)
{
    m_fields[which] = value;
    vm.writeBarrier(this, value);
}

template<typename Visitor>
static void visitFunctionWithFields(JSFunctionWithFields* function, Visitor& visitor)
{
    for (JSFunctionWithFields::Field which : { JSFunctionWithFields::First, JSFunctionWithFields::Second }) {
        JSValue value = function->field(which);
        if (value.isCell())
            visitor.appendIfUnmarked(value.asCell());
    }
}

void JSFunctionWithFields::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSFunction::markChildren(cell, visitor);
    visitFunctionWithFields(static_cast<JSFunctionWithFields*>(cell), visitor);
}

void JSFunctionWithFields::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSFunction::markChildrenAbstract(cell, visitor);
    visitFunctionWithFields(static_cast<JSFunctionWithFields*>(cell), visitor);
}

Structure* JSGlobalObject::functionWithFieldsStructure()
{
    if (!m_functionWithFieldsStructure) {
        m_functionWithFieldsStructure = JSFunctionWithFields::createStructure(*m_vm, this, JSValue(m_functionPrototype));
        m_vm->writeBarrier(this);
    }
    return m_functionWithFieldsStructure;
}

} // namespace ZVN
