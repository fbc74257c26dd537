#include "runtime/string/StringConstructor.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/StringObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/string/StringPrototype.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

namespace {

constexpr char stringConstructorOwner[] = "String.";
constexpr NativeFunction stringConstructorSkeleton = notImplementedNative<stringConstructorOwner>;

#define ZVN_STRING_STATIC(name, intrinsic)                                                                                                                                                    \
    {                                                                                                                                                                                         \
        name, staticPropertyNameLengthPlusOne(name), PropertyAttribute::DontEnum | StaticPropertyEntry::HostFunctionKind, intrinsic, reinterpret_cast<uint64_t>(stringConstructorSkeleton), 1 \
    }
const StaticPropertyEntry stringConstructorEntries[] = {
    ZVN_STRING_STATIC("fromCharCode", FromCharCodeIntrinsic),
    ZVN_STRING_STATIC("fromCodePoint", FromCodePointIntrinsic),
    ZVN_STRING_STATIC("raw", NoIntrinsic),
};
#undef ZVN_STRING_STATIC
const StaticPropertyTableData stringConstructorTable(stringConstructorEntries);

} // namespace

const ClassInfo StringConstructor::s_info = ZVN_CLASS_INFO("Function", &JSFunction::s_info, &stringConstructorTable.table, cellTypeRange(JSFunctionType, JSFunctionType), StringConstructor);

StringConstructor* StringConstructor::create(VM& vm, Structure* structure, StringPrototype* prototype)
{
    NativeExecutable* executable = vm.getHostFunction(callString, 0, StringConstructorIntrinsic, constructString, nullptr, 1, String("String"_s));
    JSGlobalObject* globalObject = structure->realm();
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSFunction, StringConstructor>();
    auto* constructor = new (memory) StringConstructor(vm, structure, globalObject, reinterpret_cast<JSCell*>(executable));
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    return constructor;
}

Structure* StringConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSFunctionType, inlineTypeFlags, outOfLineTypeFlags), info(), NonArray, 0);
}

EncodedJSValue callString(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    if (!callFrame->argumentCount())
        return JSValue::encode(jsEmptyString(vm));
    JSValue argument = callFrame->argument(0);
    if (argument.isString())
        return JSValue::encode(argument);
    if (argument.isSymbol()) {
        JSString* descriptive = asSymbol(argument)->descriptiveString(globalObject);
        return JSValue::encode(descriptive ? JSValue(descriptive) : JSValue());
    }
    JSString* string = argument.toStringSlowCase(globalObject, false);
    return JSValue::encode(string ? JSValue(string) : JSValue());
}

EncodedJSValue constructString(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    // The structure is settled before the value is converted.
    JSValue newTarget = callFrame->thisValue();
    Structure* structure = globalObject->stringObjectStructure();
    if (newTarget.isObject() && newTarget != callFrame->calleeValue()) {
        JSObject* target = asObject(newTarget);
        JSGlobalObject* realm = getFunctionRealm(globalObject, target);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        if (!realm)
            realm = globalObject;
        structure = InternalFunction::createSubclassStructure(globalObject, target, realm->stringObjectStructure());
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    }
    JSString* string;
    if (!callFrame->argumentCount())
        string = jsEmptyString(vm);
    else if (JSValue argument = callFrame->argument(0); argument.isString())
        string = asString(argument);
    else {
        string = argument.toString(globalObject);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    }
    return JSValue::encode(JSValue(StringObject::create(vm, structure, string)));
}

JSString* stringFromCodePoint(JSGlobalObject* globalObject, uint32_t codePoint)
{
    VM& vm = globalObject->vm();
    if (codePoint >= 0x110000) {
        ThrowScope scope(vm);
        throwException(globalObject, scope, createRangeError(globalObject, String("Arguments contain a value that is out of range of code points"_s)));
        return nullptr;
    }
    if (codePoint <= 0xffff)
        return jsSingleCharacterString(vm, static_cast<char16_t>(codePoint));
    const UChar pair[2] = { static_cast<UChar>(0xd7c0 + (codePoint >> 10)), static_cast<UChar>(0xdc00 | (codePoint & 0x3ff)) };
    return JSString::create(vm, String(std::span<const UChar>(pair, 2)));
}

} // namespace ZVN
