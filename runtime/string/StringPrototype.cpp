#include "runtime/string/StringPrototype.h"

#include "builtins/BuiltinNames.h"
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
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

namespace {

constexpr char stringPrototypeOwner[] = "String.prototype.";
constexpr NativeFunction stringPrototypeSkeleton = notImplementedNative<stringPrototypeOwner>;

#define ZVN_HTML_METHOD(name, length)                                                                                                                                                              \
    {                                                                                                                                                                                              \
        name, staticPropertyNameLengthPlusOne(name), PropertyAttribute::DontEnum | StaticPropertyEntry::HostFunctionKind, NoIntrinsic, reinterpret_cast<uint64_t>(stringPrototypeSkeleton), length \
    }
// The HTML methods, reified on first lookup.
const StaticPropertyEntry htmlMethodEntries[] = {
    ZVN_HTML_METHOD("anchor", 1),
    ZVN_HTML_METHOD("big", 0),
    ZVN_HTML_METHOD("bold", 0),
    ZVN_HTML_METHOD("blink", 0),
    ZVN_HTML_METHOD("fixed", 0),
    ZVN_HTML_METHOD("fontcolor", 1),
    ZVN_HTML_METHOD("fontsize", 1),
    ZVN_HTML_METHOD("italics", 0),
    ZVN_HTML_METHOD("link", 1),
    ZVN_HTML_METHOD("small", 0),
    ZVN_HTML_METHOD("strike", 0),
    ZVN_HTML_METHOD("sub", 0),
    ZVN_HTML_METHOD("sup", 0),
};
#undef ZVN_HTML_METHOD
const StaticPropertyTableData htmlMethodTable(htmlMethodEntries);

struct Method {
    const char* name;
    unsigned length;
    Intrinsic intrinsic;
};

// Installed in this order after toString and valueOf; "substring", the
// private names, the trim aliases and Symbol.iterator are placed between
// them by finishCreation.
constexpr Method methodsBeforeSubstring[] = {
    { "charAt", 1, CharAtIntrinsic },
    { "charCodeAt", 1, CharCodeAtIntrinsic },
    { "codePointAt", 1, StringPrototypeCodePointAtIntrinsic },
    { "concat", 1, StringPrototypeConcatIntrinsic },
    { "indexOf", 1, StringPrototypeIndexOfIntrinsic },
    { "lastIndexOf", 1, StringPrototypeLastIndexOfIntrinsic },
    { "replace", 2, StringPrototypeReplaceIntrinsic },
    { "replaceAll", 2, StringPrototypeReplaceAllIntrinsic },
    { "repeat", 1, NoIntrinsic },
    { "padStart", 1, NoIntrinsic },
    { "padEnd", 1, NoIntrinsic },
    { "slice", 2, StringPrototypeSliceIntrinsic },
    { "substr", 2, StringPrototypeSubstrIntrinsic },
    { "at", 1, StringPrototypeAtIntrinsic },
};

constexpr Method methodsAfterSubstring[] = {
    { "toLowerCase", 0, StringPrototypeToLowerCaseIntrinsic },
    { "toUpperCase", 0, StringPrototypeToUpperCaseIntrinsic },
    { "localeCompare", 1, StringPrototypeLocaleCompareIntrinsic },
    { "toLocaleLowerCase", 0, NoIntrinsic },
    { "toLocaleUpperCase", 0, NoIntrinsic },
    { "trim", 0, StringPrototypeTrimIntrinsic },
    { "startsWith", 1, StringPrototypeStartsWithIntrinsic },
    { "endsWith", 1, StringPrototypeEndsWithIntrinsic },
    { "includes", 1, StringPrototypeIncludesIntrinsic },
    { "match", 1, StringPrototypeMatchIntrinsic },
    { "search", 1, StringPrototypeSearchIntrinsic },
    { "matchAll", 1, NoIntrinsic },
    { "split", 2, StringPrototypeSplitIntrinsic },
    { "normalize", 0, NoIntrinsic },
};

constexpr Method methodsAtTheEnd[] = {
    { "isWellFormed", 0, NoIntrinsic },
    { "toWellFormed", 0, NoIntrinsic },
};

} // namespace

const ClassInfo StringPrototype::s_info = ZVN_CLASS_INFO("String", &StringObject::s_info, &htmlMethodTable.table, cellTypeRange(DerivedStringObjectType, DerivedStringObjectType), StringPrototype);

StringPrototype* StringPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    auto* prototype = new (allocateCell(vm)) StringPrototype(vm, structure);
    prototype->finishCreation(vm, globalObject);
    return prototype;
}

Structure* StringPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(DerivedStringObjectType, inlineTypeFlags, outOfLineTypeFlags), info(), NonArray, 0);
}

bool StringPrototype::getOwnIndex(JSObject* object, JSGlobalObject* globalObject, uint32_t index, PropertySlot& slot)
{
    return JSObject::getOwnIndex(object, globalObject, index, slot);
}

void StringPrototype::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    setInternalValue(vm, JSValue(jsEmptyString(vm)));
    constexpr unsigned attributes = PropertyAttribute::DontEnum;
    auto put = [&](const Method& method) {
        putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, method.name), method.length, stringPrototypeSkeleton, method.intrinsic, attributes);
    };
    // A second function object on a method's native, under a private name
    // only the builtins written in script reach.
    auto putPrivate = [&](BuiltinName name, unsigned length, NativeFunction function, Intrinsic intrinsic) {
        JSFunction* copy = JSFunction::create(vm, globalObject, length, String("anonymous"_s), function, 0, intrinsic);
        putDirectWithoutTransition(vm, Identifier::fromUid(BuiltinNames::privateName(name)), JSValue(copy), attributes);
    };

    // Two function objects on one native function.
    putDirectNativeFunction(vm, globalObject, vm.propertyNames->toString, 0, stringPrototypeValueOf, StringPrototypeValueOfIntrinsic, attributes);
    putDirectNativeFunction(vm, globalObject, vm.propertyNames->valueOf, 0, stringPrototypeValueOf, StringPrototypeValueOfIntrinsic, attributes);
    for (const Method& method : methodsBeforeSubstring)
        put(method);

    // The realm keeps its own "substring" function; this is the same object.
    JSCell* substring = globalObject->linkTimeConstant(LinkTimeConstant::substring);
    if (!substring)
        substring = JSFunction::create(vm, globalObject, 2, String("substring"_s), stringPrototypeSkeleton, 0, StringPrototypeSubstringIntrinsic);
    putDirectWithoutTransition(vm, Identifier::fromString(vm, "substring"), JSValue(substring), attributes);

    for (const Method& method : methodsAfterSubstring)
        put(method);

    putPrivate(BuiltinName::charCodeAt, 1, stringPrototypeSkeleton, CharCodeAtIntrinsic);
    // trimLeft and trimRight are the very function objects of trimStart and
    // trimEnd, names included.
    JSFunction* trimStart = JSFunction::create(vm, globalObject, 0, String("trimStart"_s), stringPrototypeSkeleton, 0, StringPrototypeTrimStartIntrinsic);
    JSFunction* trimEnd = JSFunction::create(vm, globalObject, 0, String("trimEnd"_s), stringPrototypeSkeleton, 0, StringPrototypeTrimEndIntrinsic);
    putDirectWithoutTransition(vm, Identifier::fromString(vm, "trimStart"), JSValue(trimStart), attributes);
    putDirectWithoutTransition(vm, Identifier::fromString(vm, "trimLeft"), JSValue(trimStart), attributes);
    putDirectWithoutTransition(vm, Identifier::fromString(vm, "trimEnd"), JSValue(trimEnd), attributes);
    putDirectWithoutTransition(vm, Identifier::fromString(vm, "trimRight"), JSValue(trimEnd), attributes);

    // The realm's own [Symbol.iterator] function, shared with its builtins.
    JSObject* iterator = globalObject->stringPrototypeIteratorFunction();
    if (!iterator)
        iterator = JSFunction::create(vm, globalObject, 0, String("[Symbol.iterator]"_s), stringPrototypeSkeleton, 0, JSStringIteratorIntrinsic);
    putDirectWithoutTransition(vm, vm.propertyNames->symbolIterator, JSValue(iterator), attributes);

    putPrivate(BuiltinName::substr, 2, stringPrototypeSkeleton, StringPrototypeSubstrIntrinsic);
    putPrivate(BuiltinName::endsWith, 2, stringPrototypeSkeleton, StringPrototypeEndsWithIntrinsic);
    for (const Method& method : methodsAtTheEnd)
        put(method);

    structure()->setFlag(StructureFlag::MayBePrototype, true);
}

JSString* thisStringValue(JSGlobalObject* globalObject, JSValue thisValue)
{
    if (thisValue.isString())
        return asString(thisValue);
    if (thisValue.isCell()) {
        JSType type = thisValue.asCell()->type();
        if (type == StringObjectType || type == DerivedStringObjectType)
            return static_cast<StringObject*>(thisValue.asCell())->internalString();
    }
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, "Type error"_s);
    return nullptr;
}

EncodedJSValue stringPrototypeValueOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSString* string = thisStringValue(globalObject, callFrame->thisValue());
    return JSValue::encode(string ? JSValue(string) : JSValue());
}

} // namespace ZVN
