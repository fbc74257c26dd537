// Skeleton builtins: the shapes of classes whose behaviour is not built.

#include "runtime/global/JSGlobalObjectSkeletons.h"

#include "interpreter/CallFrame.h"
#include "ktl/text/StringConcatenate.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {
constexpr unsigned DontEnum = PropertyAttribute::DontEnum;
constexpr unsigned ReadOnlyDontEnumDontDelete = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;
constexpr unsigned AccessorDontEnum = PropertyAttribute::Accessor | PropertyAttribute::DontEnum;
constexpr uint8_t constructorInlineFlags = 0x06;
constexpr uint16_t constructorOutOfLineFlags = 0x0001;
} // namespace

JSFunction* createNativeFunction(VM& vm, JSGlobalObject* global, unsigned length, const String& name, NativeFunction function, Intrinsic intrinsic)
{
    return JSFunction::create(vm, global, length, name, function, 0, intrinsic, notAConstructorHostFunction);
}

JSObject* createPlainPrototype(VM& vm, JSGlobalObject* global, JSValue prototype, JSType type)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return JSObject::create(vm, Structure::create(vm, global, prototype, TypeInfo(type), JSObject::info()));
}

// The call and construct entries of a constructor whose class is still a
// skeleton: the TypeError "<name> is not implemented yet".
EncodedJSValue skeletonConstructorEntry(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    String name;
    if (auto* function = jsDynamicCast<InternalFunction>(callFrame->jsCallee()))
        name = function->name();
    return JSValue::encode(throwTypeError(globalObject, scope, makeString(name.isEmpty() ? String("This constructor"_s) : name, " is not implemented yet"_s)));
}

Structure* createConstructorStructure(VM& vm, JSGlobalObject* global, JSObject* prototype)
{
    prototype->markAsPrototype(vm);
    return Structure::create(vm, global, JSValue(prototype), TypeInfo(InternalFunctionType, constructorInlineFlags, constructorOutOfLineFlags), InternalFunction::info());
}

// A skeleton constructor: a built-in function named `name`, with "prototype"
// read-only, not enumerable and not deletable.
InternalFunction* createSkeletonConstructor(VM& vm, JSGlobalObject* global, const char* name, unsigned length, JSObject* prototype, JSObject* constructorPrototype)
{
    Structure* structure = createConstructorStructure(vm, global, constructorPrototype ? constructorPrototype : global->functionPrototype());
    InternalFunction* constructor = InternalFunction::create(vm, structure, skeletonConstructorEntry, skeletonConstructorEntry);
    constructor->finishCreation(vm, length, String::fromUTF8(name), true);
    if (prototype)
        constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype), ReadOnlyDontEnumDontDelete);
    return constructor;
}

// Stand-in methods, until the classes that own these prototypes install
// their own tables: each throws "<name> is not implemented yet". Only the
// methods the set-up itself reads back or watches are here.
void putSkeletonMethods(VM& vm, JSGlobalObject* global, JSObject* object, std::initializer_list<SkeletonMethod> methods)
{
    for (const SkeletonMethod& method : methods) {
        Identifier key = method.symbol ? vm.propertyNames.get()->*method.symbol : Identifier::fromString(vm, method.functionName);
        String name = String::fromUTF8(method.functionName);
        if (method.isGetter) {
            JSFunction* getter = createNativeFunction(vm, global, 0, makeString("get "_s, name), notImplementedYetHostFunction);
            object->putDirectAccessorWithoutTransition(vm, key, GetterSetter::create(vm, global, getter, nullptr), AccessorDontEnum);
            continue;
        }
        object->putDirectWithoutTransition(vm, key, JSValue(createNativeFunction(vm, global, method.length, name, notImplementedYetHostFunction)), DontEnum);
    }
}

} // namespace ZVN
