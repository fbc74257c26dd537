#include "runtime/function/JSCustomGetterFunction.h"

#include "interpreter/CallFrame.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/StringConcatenate.h"
#include "ktl/text/StringImpl.h"
#include "runtime/error/Error.h"
#include "runtime/function/CustomAccessorFunctionCache.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>
#include <type_traits>

namespace ZVN {

struct CustomFunctionLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(JSCustomGetterFunction, m_propertyName) == 32);
    static_assert(ZVN_FIELD_OFFSET(JSCustomGetterFunction, m_getter) == 40);
    static_assert(ZVN_FIELD_OFFSET(JSCustomGetterFunction, m_domAttribute) == 48);
    static_assert(ZVN_FIELD_OFFSET(JSCustomGetterFunction, m_hasDOMAttribute) == 64);
    static_assert(ZVN_FIELD_OFFSET(JSCustomSetterFunction, m_propertyName) == 32);
    static_assert(ZVN_FIELD_OFFSET(JSCustomSetterFunction, m_setter) == 40);
};

const ClassInfo JSCustomGetterFunction::s_info = ZVN_CLASS_INFO("Function", JSFunction::info(), nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSCustomGetterFunction);
const ClassInfo JSCustomSetterFunction::s_info = ZVN_CLASS_INFO("Function", JSFunction::info(), nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSCustomSetterFunction);

// The flags of script functions: the ordinary instanceof; the class answers
// its calls and its own-property lookups (the lazy "length"); listing the keys
// reifies them before a seal or freeze; the function's put runs, settling the
// lazy property first, even where the function is only on a prototype chain.
static constexpr uint8_t customFunctionInlineTypeFlags = ImplementsOrdinaryHasInstance | ClassProvidesCallData | HasCustomGetOwnProperty;
static constexpr uint16_t customFunctionOutOfLineTypeFlags = OverridesHasInstance | ReifiesOnOwnKeys | OverridesPutForPrototypeChain;
static_assert(customFunctionInlineTypeFlags == 0x0e && customFunctionOutOfLineTypeFlags == 0x0405);

static Structure* createCustomFunctionStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype, const ClassInfo* classInfo)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSFunctionType, customFunctionInlineTypeFlags, customFunctionOutOfLineTypeFlags), classInfo, NonArray, 0);
}

Structure* JSCustomGetterFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createCustomFunctionStructure(vm, globalObject, prototype, info());
}

Structure* JSCustomSetterFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createCustomFunctionStructure(vm, globalObject, prototype, info());
}

// The executable's name: the key's text, null for a symbol.
static String executableName(PropertyName name)
{
    if (!name.uid() || name.isSymbol())
        return String();
    return String(name.uid());
}

// "get x" / "set x", or the prefix alone for a symbol, as the function's
// own read-only, non-enumerable "name". The name is reified now so the lazy
// host name never replaces it.
static void defineAccessorFunctionName(VM& vm, JSFunction* function, ASCIILiteral prefix, PropertyName name)
{
    String text = String(prefix);
    if (name.uid() && !name.isSymbol()) {
        RELEASE_ASSERT(name.uid()->length() <= KTL::StringImpl::maxLength16Bit - prefix.length());
        text = makeString(prefix, String(name.uid()));
    }
    function->ensureRareData(vm)->setFlag(FunctionRareData::hasReifiedName);
    function->putDirect(vm, vm.propertyNames->name, JSValue(jsString(vm, text)), PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
}

// The cells own a counted reference: their spaces' sweeps run destroy.
template<typename Function>
static void* allocateCustomFunction(VM& vm)
{
    constexpr ClassSpace space = std::is_same_v<Function, JSCustomGetterFunction> ? ClassSpace::JSCustomGetterFunction : ClassSpace::JSCustomSetterFunction;
    return vm.heapClient.allocateCell<space, Function>();
}

JSCustomGetterFunction::JSCustomGetterFunction(VM& vm, Structure* structure, JSGlobalObject* globalObject, JSCell* executable, PropertyName name, GetValueFunc getter, const DOMAttribute* domAttribute)
    : JSFunction(vm, structure, globalObject, executable)
    , m_propertyName(name.uid())
    , m_getter(getter)
    , m_domAttribute(domAttribute ? *domAttribute : DOMAttribute { nullptr, nullptr })
    , m_hasDOMAttribute(domAttribute ? 1 : 0)
{
}

JSCustomGetterFunction* JSCustomGetterFunction::create(VM& vm, JSGlobalObject* globalObject, PropertyName name, GetValueFunc getter, const DOMAttribute* domAttribute)
{
    NativeExecutable* executable = vm.getHostFunction(callCustomGetterFunction, 0, 0, notAConstructorHostFunction, nullptr, 0, executableName(name));
    Structure* structure = globalObject->customGetterFunctionStructure();
    void* memory = allocateCustomFunction<JSCustomGetterFunction>(vm);
    auto* function = new (memory) JSCustomGetterFunction(vm, structure, globalObject, executable, name, getter, domAttribute);
    defineAccessorFunctionName(vm, function, "get "_s, name);
    return function;
}

void JSCustomGetterFunction::destroy(JSCell* cell)
{
    static_cast<JSCustomGetterFunction*>(cell)->~JSCustomGetterFunction();
}

JSCustomSetterFunction::JSCustomSetterFunction(VM& vm, Structure* structure, JSGlobalObject* globalObject, JSCell* executable, PropertyName name, PutValueFunc setter)
    : JSFunction(vm, structure, globalObject, executable)
    , m_propertyName(name.uid())
    , m_setter(setter)
{
}

JSCustomSetterFunction* JSCustomSetterFunction::create(VM& vm, JSGlobalObject* globalObject, PropertyName name, PutValueFunc setter)
{
    NativeExecutable* executable = vm.getHostFunction(callCustomSetterFunction, 0, 0, notAConstructorHostFunction, nullptr, 1, executableName(name));
    Structure* structure = globalObject->customSetterFunctionStructure();
    void* memory = allocateCustomFunction<JSCustomSetterFunction>(vm);
    auto* function = new (memory) JSCustomSetterFunction(vm, structure, globalObject, executable, name, setter);
    defineAccessorFunctionName(vm, function, "set "_s, name);
    return function;
}

void JSCustomSetterFunction::destroy(JSCell* cell)
{
    static_cast<JSCustomSetterFunction*>(cell)->~JSCustomSetterFunction();
}

EncodedJSValue callCustomGetterFunction(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    auto* function = static_cast<JSCustomGetterFunction*>(callFrame->jsCallee());
    JSValue thisValue = callFrame->thisValue();
    PropertyName name(const_cast<KTL::StringImpl*>(function->propertyName()));
    if (function->hasDOMAttribute() && !(thisValue.isCell() && thisValue.asCell()->inherits(function->expectedClass()))) {
        ThrowScope scope(vm);
        JSValue result;
        throwGetterTypeError(result, globalObject, scope, function->expectedClass(), name);
        return JSValue::encode(result);
    }
    return function->getter()(globalObject, JSValue::encode(thisValue), name);
}

EncodedJSValue callCustomSetterFunction(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    auto* function = static_cast<JSCustomSetterFunction*>(callFrame->jsCallee());
    JSValue value = callFrame->argumentCountIncludingThis() > 1 ? callFrame->argument(0) : jsUndefined();
    PropertyName name(const_cast<KTL::StringImpl*>(function->propertyName()));
    function->setter()(globalObject, JSValue::encode(callFrame->thisValue()), JSValue::encode(value), name);
    return JSValue::encode(jsUndefined());
}

// The realm's side.

JSObject* JSGlobalObject::customGetterFunction(PropertyName name, GetValueFunc getter, const ClassInfo* domClass, const void* domJIT)
{
    CustomAccessorFunctionKey key { name.uid(), reinterpret_cast<const void*>(getter), domClass };
    if (JSObject* function = m_customAccessorFunctions.getterFunction(key))
        return function;
    JSCustomGetterFunction::DOMAttribute attribute { domClass, domJIT };
    JSObject* function = JSCustomGetterFunction::create(*m_vm, this, name, getter, domClass ? &attribute : nullptr);
    m_customAccessorFunctions.addGetterFunction(key, function);
    m_vm->writeBarrier(this, JSValue(function));
    return function;
}

JSObject* JSGlobalObject::customSetterFunction(PropertyName name, PutValueFunc setter)
{
    CustomAccessorFunctionKey key { name.uid(), reinterpret_cast<const void*>(setter), nullptr };
    if (JSObject* function = m_customAccessorFunctions.setterFunction(key))
        return function;
    JSObject* function = JSCustomSetterFunction::create(*m_vm, this, name, setter);
    m_customAccessorFunctions.addSetterFunction(key, function);
    m_vm->writeBarrier(this, JSValue(function));
    return function;
}

} // namespace ZVN
