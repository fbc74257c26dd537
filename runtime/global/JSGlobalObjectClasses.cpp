// The realm's Boolean and Date classes, made on first use.

#include "runtime/date/DateConstructor.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/BooleanConstructor.h"
#include "runtime/object/JSType.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {

void initializeBooleanClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    // The prototype is itself a Boolean object, holding false.
    Structure* prototypeStructure = LazyClassSlot::createClassStructure(vm, global, JSValue(global->objectPrototype()), TypeInfo(BooleanObjectType), BooleanObject::info());
    JSObject* prototype = BooleanObject::create(vm, prototypeStructure, jsBoolean(false));
    finishBooleanPrototype(prototype, vm, global);
    init.setPrototype(prototype);
    init.setStructure(LazyClassSlot::createClassStructure(vm, global, JSValue(prototype), TypeInfo(BooleanObjectType), BooleanObject::info()));
    init.setConstructor(createBooleanConstructor(vm, global, prototype));
}

void initializeDateClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    Structure* prototypeStructure = LazyClassSlot::createClassStructure(vm, global, JSValue(global->objectPrototype()), TypeInfo(ObjectType), DatePrototype::info());
    JSObject* prototype = JSObject::create(vm, prototypeStructure);
    DatePrototype::finishCreation(prototype, vm, global);
    init.setPrototype(prototype);
    init.setStructure(LazyClassSlot::createClassStructure(vm, global, JSValue(prototype), TypeInfo(JSDateType), DateInstance::info()));
    Structure* constructorStructure = LazyClassSlot::createClassStructure(vm, global, JSValue(global->functionPrototype()),
        TypeInfo(InternalFunctionType, 0x26, 0x0001), DateConstructor::info());
    init.setConstructor(DateConstructor::create(vm, global, constructorStructure, prototype));
}

constexpr LazyClassSlot::Constant booleanClassConstant = LazyClassSlot::makeConstant(initializeBooleanClass);
constexpr LazyClassSlot::Constant dateClassConstant = LazyClassSlot::makeConstant(initializeDateClass);

} // namespace

void JSGlobalObject::registerBooleanClass()
{
    m_standardClasses[BooleanClass].initLater(booleanClassConstant);
}

void JSGlobalObject::registerDateClass()
{
    m_standardClasses[DateClass].initLater(dateClassConstant);
}

} // namespace ZVN
