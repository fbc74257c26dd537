#include "runtime/regexp/RegExpPrototype.h"

#include "interpreter/CallFrame.h"
#include "ktl/text/StringBuilder.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

const ClassInfo RegExpPrototype::s_info = ZVN_CLASS_INFO("Object", &JSObject::s_info, nullptr, noCellTypeRange(), RegExpPrototype);

namespace {

constexpr char regExpPrototypeOwner[] = "RegExp.prototype.";
constexpr NativeFunction regExpPrototypeSkeleton = notImplementedNative<regExpPrototypeOwner>;

enum class Kind : uint8_t {
    Method,
    Getter,
    SymbolMethod,
};

struct Entry {
    Kind kind;
    const char* name;
    unsigned length;
    Intrinsic intrinsic;
    NativeFunction function;
    // The well-known symbol of a symbol-keyed method.
    const Identifier CommonIdentifiers::*symbol;
};

const Entry entries[] = {
    { Kind::Method, "compile", 2, NoIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::Method, "exec", 1, RegExpExecIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::Method, "toString", 0, NoIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::Getter, "global", 0, RegExpGlobalIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::Getter, "dotAll", 0, RegExpDotAllIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::Getter, "hasIndices", 0, RegExpHasIndicesIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::Getter, "ignoreCase", 0, RegExpIgnoreCaseIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::Getter, "multiline", 0, RegExpMultilineIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::Getter, "sticky", 0, RegExpStickyIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::Getter, "unicode", 0, RegExpUnicodeIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::Getter, "unicodeSets", 0, RegExpUnicodeSetsIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::Getter, "source", 0, NoIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::Getter, "flags", 0, NoIntrinsic, regExpPrototypeSkeleton, nullptr },
    { Kind::SymbolMethod, "[Symbol.match]", 1, RegExpMatchIntrinsic, regExpPrototypeSkeleton, &CommonIdentifiers::symbolMatch },
    { Kind::SymbolMethod, "[Symbol.matchAll]", 1, NoIntrinsic, regExpPrototypeSkeleton, &CommonIdentifiers::symbolMatchAll },
    { Kind::SymbolMethod, "[Symbol.replace]", 2, NoIntrinsic, regExpProtoFuncSymbolReplace, &CommonIdentifiers::symbolReplace },
    { Kind::SymbolMethod, "[Symbol.search]", 1, RegExpSearchIntrinsic, regExpPrototypeSkeleton, &CommonIdentifiers::symbolSearch },
    { Kind::SymbolMethod, "[Symbol.split]", 2, RegExpSplitIntrinsic, regExpProtoFuncSymbolSplit, &CommonIdentifiers::symbolSplit },
    { Kind::Method, "test", 1, RegExpTestIntrinsic, regExpPrototypeSkeleton, nullptr },
};

// The entries' receiver check, then the core that matching will provide.
EncodedJSValue symbolEntry(JSGlobalObject* globalObject, CallFrame* callFrame, ASCIILiteral notAnObjectMessage)
{
    if (!callFrame->thisValue().isObject()) {
        ThrowScope scope(globalObject->vm());
        return JSValue::encode(throwTypeError(globalObject, scope, notAnObjectMessage));
    }
    return regExpPrototypeSkeleton(globalObject, callFrame);
}

} // namespace

EncodedJSValue regExpProtoFuncSymbolReplace(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return symbolEntry(globalObject, callFrame, "RegExp.prototype.@@replace requires that |this| be an Object"_s);
}

EncodedJSValue regExpProtoFuncSymbolSplit(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return symbolEntry(globalObject, callFrame, "RegExp.prototype.@@split requires that |this| be an Object"_s);
}

RegExpPrototype* RegExpPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    auto* prototype = static_cast<RegExpPrototype*>(JSObject::create(vm, structure));
    prototype->finishCreation(vm, globalObject);
    return prototype;
}

Structure* RegExpPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType), info(), NonArray, 0);
}

void RegExpPrototype::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    for (const Entry& entry : entries) {
        switch (entry.kind) {
        case Kind::Method:
            putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, entry.name), entry.length, entry.function, entry.intrinsic, PropertyAttribute::DontEnum);
            break;
        case Kind::Getter: {
            Identifier key = Identifier::fromString(vm, entry.name);
            StringBuilder getterName;
            getterName.append("get "_s);
            getterName.append(String::fromUTF8(entry.name));
            JSFunction* getter = JSFunction::create(vm, globalObject, 0, getterName.toString(), entry.function, 0, entry.intrinsic);
            putDirectAccessorWithoutTransition(vm, key, GetterSetter::create(vm, globalObject, getter, nullptr), PropertyAttribute::DontEnum | PropertyAttribute::Accessor);
            break;
        }
        case Kind::SymbolMethod: {
            JSFunction* function = JSFunction::create(vm, globalObject, entry.length, String::fromUTF8(entry.name), entry.function, 0, entry.intrinsic);
            putDirectWithoutTransition(vm, vm.propertyNames.get()->*entry.symbol, JSValue(function), PropertyAttribute::DontEnum);
            break;
        }
        }
    }
}

} // namespace ZVN
