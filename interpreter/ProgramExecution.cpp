// Program execution: the entry checks, the JSON-with-padding fast path and
// the way into the program's code.

#include "heap/HeapCrash.h"
#include "interpreter/Interpreter.h"
#include "interpreter/NativeEntry.h"
#include "ktl/text/StringConcatenate.h"
#include "parser/SourceCode.h"
#include "runtime/error/Error.h"
#include "runtime/global/GlobalObjectMethodTable.h"
#include "runtime/global/JSGlobalLexicalEnvironment.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/json/LiteralParser.h"
#include "runtime/object/ClassInfo.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

static constexpr int programWithoutApiLockCrashReason = 1126;
static constexpr int jsonpLeadingStepNotOnGlobalCrashReason = 1188;
static constexpr int jsonpInnerStepKindCrashReason = 1226;
static constexpr int jsonpSingleStepNotOnGlobalCrashReason = 1233;
static constexpr int jsonpLastStepKindCrashReason = 1273;

using StepKind = JSONPPathStep::Kind;

static bool isDeclaration(const JSONPEntry& entry)
{
    return entry.path.size() == 1 && entry.path[0].kind == StepKind::Declaration;
}

// A var of this name can be declared: the global object has the property
// already, or can take a new one.
static bool canDeclareGlobalVar(JSGlobalObject* globalObject, const Identifier& name, bool& hasOwnProperty)
{
    PropertySlot slot(JSValue(globalObject), PropertySlot::InternalMethodType::GetOwnProperty);
    hasOwnProperty = JSGlobalObject::getOwnProperty(globalObject, globalObject, name, slot);
    return hasOwnProperty || globalObject->methodTable()->isExtensible(globalObject, globalObject);
}

// A primitive base reads and writes through its wrapper object.
static JSObject* objectForAccess(JSGlobalObject* globalObject, JSValue base)
{
    return base.isObject() ? asObject(base) : base.toObject(globalObject);
}

// The first step's name: an ordinary read on the global scope, then on the
// global object; a missing name and an uninitialized binding give nothing.
static JSValue lookUpLeadingName(JSGlobalObject* globalObject, const Identifier& name)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSObject* holders[] = { reinterpret_cast<JSObject*>(globalObject->globalLexicalEnvironment()), globalObject };
    for (JSObject* holder : holders) {
        PropertySlot slot(JSValue(holder), PropertySlot::InternalMethodType::Get);
        bool found = holder->getPropertySlot(globalObject, name, slot);
        RETURN_IF_EXCEPTION(scope, JSValue());
        if (!found)
            continue;
        JSValue value = slot.getValue(globalObject, name);
        RETURN_IF_EXCEPTION(scope, JSValue());
        if (value)
            return value;
    }
    return JSValue();
}

JSValue Interpreter::executeJSONP(JSGlobalObject* globalObject, std::span<const JSONPEntry> entries, bool& abandoned)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    abandoned = false;
    auto* globalScope = reinterpret_cast<JSObject*>(globalObject->globalLexicalEnvironment());

    // Every declaration is checked before any entry takes effect: falling
    // back once some had run would run them again in the compiled program.
    for (const JSONPEntry& entry : entries) {
        if (!isDeclaration(entry))
            continue;
        bool hasOwnProperty;
        bool canDeclare = canDeclareGlobalVar(globalObject, entry.path[0].name, hasOwnProperty);
        RETURN_IF_EXCEPTION(scope, JSValue());
        if (!canDeclare) {
            abandoned = true;
            return JSValue();
        }
    }

    JSValue result = jsUndefined();
    for (size_t entryIndex = 0; entryIndex < entries.size(); ++entryIndex) {
        const JSONPEntry& entry = entries[entryIndex];
        const Vector<JSONPPathStep>& path = entry.path;
        size_t stepCount = path.size();
        RELEASE_ASSERT(stepCount);

        if (isDeclaration(entry)) {
            const Identifier& name = path[0].name;
            bool hasOwnProperty;
            bool canDeclare = canDeclareGlobalVar(globalObject, name, hasOwnProperty);
            RETURN_IF_EXCEPTION(scope, JSValue());
            if (!canDeclare) {
                // An earlier entry made the global object non-extensible.
                return throwTypeError(globalObject, scope, makeString("Can't declare global variable '"_s, String(name.impl()), "': the global object is not extensible"_s));
            }
            if (!hasOwnProperty)
                globalObject->addGlobalVar(name);
            PutPropertySlot slot(JSValue(globalObject), false);
            globalObject->methodTable()->put(globalObject, globalObject, name, entry.value, slot);
            RETURN_IF_EXCEPTION(scope, JSValue());
            result = jsUndefined();
            continue;
        }

        JSValue base = globalObject;
        for (size_t i = 0; i + 1 < stepCount; ++i) {
            const JSONPPathStep& step = path[i];
            if (!i) {
                if (base != JSValue(globalObject))
                    crashWithReason(jsonpLeadingStepNotOnGlobalCrashReason);
                JSValue found = lookUpLeadingName(globalObject, step.name);
                RETURN_IF_EXCEPTION(scope, JSValue());
                if (!found) {
                    if (!entryIndex) {
                        abandoned = true;
                        return JSValue();
                    }
                    return throwException(globalObject, scope, createError(globalObject, ErrorType::ReferenceError, makeString(String(step.name.impl()), " is not defined"_s)));
                }
                base = found;
                continue;
            }
            switch (step.kind) {
            case StepKind::Property:
                base = base.get(globalObject, step.name);
                break;
            case StepKind::Index: {
                JSObject* object = objectForAccess(globalObject, base);
                RETURN_IF_EXCEPTION(scope, JSValue());
                base = object->get(globalObject, static_cast<uint64_t>(step.index));
                break;
            }
            default:
                crashWithReason(jsonpInnerStepKindCrashReason);
            }
            RETURN_IF_EXCEPTION(scope, JSValue());
        }

        const JSONPPathStep& last = path[stepCount - 1];
        if (stepCount == 1 && last.kind != StepKind::Index) {
            if (base != JSValue(globalObject))
                crashWithReason(jsonpSingleStepNotOnGlobalCrashReason);
            bool inGlobalScope = globalScope->hasProperty(globalObject, last.name);
            RETURN_IF_EXCEPTION(scope, JSValue());
            if (inGlobalScope) {
                PropertySlot slot(JSValue(globalScope), PropertySlot::InternalMethodType::Get);
                if (JSSegmentedVariableObject::symbolTableGet(reinterpret_cast<JSSegmentedVariableObject*>(globalScope), last.name, slot)) {
                    JSValue binding = slot.getValue(globalObject, last.name);
                    RETURN_IF_EXCEPTION(scope, JSValue());
                    if (!binding)
                        return throwException(globalObject, scope, createError(globalObject, ErrorType::ReferenceError, makeString("Cannot access '"_s, String(last.name.impl()), "' before initialization."_s)));
                    base = globalScope;
                }
            }
        }

        switch (last.kind) {
        case StepKind::Call: {
            JSValue function = base.get(globalObject, last.name);
            RETURN_IF_EXCEPTION(scope, JSValue());
            CallData callData = getCallData(function);
            if (callData.type == CallData::Type::None)
                return throwException(globalObject, scope, createNotAFunctionError(globalObject, function));
            JSValue thisValue = stepCount == 1 ? jsUndefined() : base;
            result = executeCall(asObject(function), callData, thisValue, 0, std::span<const JSValue>(&entry.value, 1));
            break;
        }
        case StepKind::Property: {
            JSObject* object = objectForAccess(globalObject, base);
            RETURN_IF_EXCEPTION(scope, JSValue());
            PutPropertySlot slot(base.isObject() ? base : JSValue(object), false);
            object->methodTable()->put(object, globalObject, last.name, entry.value, slot);
            result = entry.value;
            break;
        }
        case StepKind::Index: {
            JSObject* object = objectForAccess(globalObject, base);
            RETURN_IF_EXCEPTION(scope, JSValue());
            object->methodTable()->putIndex(object, globalObject, last.index, entry.value, false);
            result = entry.value;
            break;
        }
        default:
            crashWithReason(jsonpLastStepKindCrashReason);
        }
        RETURN_IF_EXCEPTION(scope, JSValue());
    }
    return result;
}

// The global object of a program's this object. The global object's own
// structure records no realm until the realm set-up gives it one; the global
// object then stands for itself.
static JSGlobalObject* globalObjectOfThisObject(JSObject* thisObject)
{
    if (JSGlobalObject* realm = thisObject->structure()->realm())
        return realm;
    RELEASE_ASSERT(thisObject->inherits(JSGlobalObject::info()));
    return static_cast<JSGlobalObject*>(thisObject);
}

JSValue Interpreter::executeProgram(const SourceCode& source, JSGlobalObject*, JSObject* thisObject, UnlinkedProgramCodeBlock*)
{
    JSGlobalObject* thisRealm = globalObjectOfThisObject(thisObject);
    JSGlobalObject* globalObject = realmOfCell(thisRealm->globalLexicalEnvironment());
    VM& vm = globalObject->vm();
    NativeEntryScope entry(vm, globalObject);
    ThrowScope scope(vm);

    if (!vm.currentThreadIsHoldingApiLock())
        crashWithReason(programWithoutApiLockCrashReason);
    if (machineStackIsBelowSoftLimit(vm))
        return throwStackOverflowForEntry(vm, globalObject);
    if (UNLIKELY(vm.disallowVMEntryCount)) {
        refuseDisallowedEntry(vm, globalObject);
        return JSValue();
    }
    SourceProvider* provider = source.provider();
    if (Options::disallowNonStaticCode() && (!provider || provider->provenance() != SourceProvenance::Static))
        return throwException(globalObject, scope, createError(globalObject, ErrorType::EvalError, String("Code generation from strings disallowed for this context"_s)));

    if (provider && !provider->isTainted()) {
        Vector<JSONPEntry> entries;
        auto supportsRichSourceInfo = globalObject->globalObjectMethodTable()->supportsRichSourceInfo;
        bool needsFullSourceInfo = !supportsRichSourceInfo || supportsRichSourceInfo(globalObject);
        bool parsed = tryParseJSONP(vm, source.view(), needsFullSourceInfo, entries);
        RETURN_IF_EXCEPTION(scope, JSValue());
        if (parsed) {
            bool abandoned;
            JSValue result = executeJSONP(globalObject, std::span<const JSONPEntry>(entries.data(), entries.size()), abandoned);
            if (!abandoned)
                return result;
        }
    }

    // Global declaration instantiation, the program's code block and its
    // run-once release come with code blocks.
    prepareScriptCodeBlock(vm, globalObject, CodeSpecializationKind::CodeForCall);
    return JSValue(vm.exception());
}

} // namespace ZVN
