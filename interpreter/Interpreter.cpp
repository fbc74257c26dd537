#include "interpreter/Interpreter.h"

#include "heap/HeapCrash.h"
#include "interpreter/NativeEntry.h"
#include "llint/LLIntEntry.h"
#include "runtime/error/Error.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ClassInfo.h"
#include "runtime/object/IndexingType.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

static const ClassInfo* s_boundFunctionClass;
static Interpreter::BoundFunctionReader s_boundFunctionReader;

void Interpreter::setBoundFunctionClass(const ClassInfo* classInfo, BoundFunctionReader reader)
{
    s_boundFunctionClass = classInfo;
    s_boundFunctionReader = reader;
}

NativeEntryScope::NativeEntryScope(VM& vm, JSGlobalObject* globalObject)
    : m_vm(vm)
{
    if (!vm.entryScope())
        m_scope.emplace(vm, globalObject);
    vm.lastException = nullptr;
}

NativeEntryScope::~NativeEntryScope()
{
    m_scope.reset();
    m_vm.enteredFlag = 1;
}

JSGlobalObject* realmOfCell(const JSCell* cell)
{
    JSGlobalObject* realm = cell->structure()->realm();
    RELEASE_ASSERT(realm);
    return realm;
}

bool machineStackIsBelowSoftLimit(VM& vm)
{
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < reinterpret_cast<uintptr_t>(vm.softStackLimit());
}

JSValue throwStackOverflowForEntry(VM& vm, JSGlobalObject* realm)
{
    ThrowScope scope(vm);
    return throwStackOverflowError(realm, scope);
}

// A refused entry throws rather than answering a value: a caller that tests
// only the pending exception must not take an unexecuted callee for one that
// ran and returned.
void refuseDisallowedEntry(VM& vm, JSGlobalObject* realm)
{
    if (Options::crashOnDisallowedVMEntry())
        crashWithReason(disallowedVMEntryCrashReason);
    throwStackOverflowForEntry(vm, realm);
}

CodeBlock* prepareScriptCodeBlock(VM& vm, JSGlobalObject* realm, CodeSpecializationKind)
{
    ThrowScope scope(vm);
    throwException(realm, scope, createError(realm, ErrorType::Error, String("Script code cannot be prepared for execution yet"_s)));
    return nullptr;
}

CallData Interpreter::callDataForFunctionObject(JSObject* object)
{
    CallData callData;
    if (!object->inherits(JSFunction::info())) {
        object->methodTable()->callTargetFor(object, callData);
        return callData;
    }
    auto* function = static_cast<JSFunction*>(object);
    if (!function->isHostFunction()) {
        callData.type = CallData::Type::JS;
        callData.js.functionExecutable = function->jsExecutable();
        callData.js.scope = function->scope();
        return callData;
    }
    callData.type = CallData::Type::Native;
    callData.native.function = function->nativeExecutable()->function();
    callData.native.isBoundFunction = s_boundFunctionClass && function->classInfo() == s_boundFunctionClass;
    callData.native.isWasm = false;
    return callData;
}

// A host function whose call code was generated for it alone (an FFI
// function's inline-cache stub) is entered at that code: it runs in the frame
// the entry builds, as its host function would, and ignores the two register
// arguments.
static HostFunction nativeCallEntry(JSObject* callee, HostFunction function, CodeSpecializationKind kind)
{
    if (kind != CodeSpecializationKind::CodeForCall || !callee->inherits(JSFunction::info()))
        return function;
    auto* calleeFunction = static_cast<JSFunction*>(callee);
    if (!calleeFunction->isHostFunction())
        return function;
    NativeExecutable* executable = calleeFunction->nativeExecutable();
    JITCode* code = executable->callJITCode();
    if (!code || !code->isGeneratedHostCode() || executable->function() != function)
        return function;
    return reinterpret_cast<HostFunction>(code->entry());
}

// Entry of a callee whose call or construct target is known; no bound
// merging. Construction reports the result as it is; the caller converts.
static JSValue enterCallee(JSObject* callee, const CallData& target, JSValue thisValue, uint64_t context, std::span<const JSValue> arguments, CodeSpecializationKind kind)
{
    RELEASE_ASSERT(target.type != CallData::Type::None);
    JSGlobalObject* realm = target.type == CallData::Type::JS ? realmOfCell(target.js.scope) : realmOfCell(callee);
    VM& vm = realm->vm();
    NativeEntryScope entry(vm, realm);

    if (machineStackIsBelowSoftLimit(vm) || arguments.size() > maximumArgumentCountForNativeEntry)
        return throwStackOverflowForEntry(vm, realm);
    if (UNLIKELY(vm.disallowVMEntryCount)) {
        refuseDisallowedEntry(vm, realm);
        return JSValue();
    }

    PreparedCallFrame frame;
    {
        TrapDeferralScope deferral(vm);
        CodeBlock* codeBlock = nullptr;
        if (target.type == CallData::Type::JS) {
            codeBlock = prepareScriptCodeBlock(vm, realm, kind);
            if (Exception* exception = vm.exception())
                return JSValue(exception);
        }
        uint32_t argumentCountIncludingThis = static_cast<uint32_t>(arguments.size()) + 1;
        frame.codeBlock = codeBlock;
        frame.callee = callee;
        frame.argumentCountIncludingThis = argumentCountIncludingThis;
        frame.callSiteIndex = 0;
        frame.thisValue = JSValue::encode(thisValue);
        frame.context = context;
        frame.paddedArgumentCount = paddedArgumentCountFor(argumentCountIncludingThis, 0);
        frame.arguments = reinterpret_cast<const EncodedJSValue*>(arguments.data());
        frame.globalObject = realm;
    }

    RELEASE_ASSERT_WITH_MESSAGE(!target.native.isWasm, "Interpreter: no JS-to-WebAssembly entry yet");
    return JSValue::decode(vmEntryToNative(nativeCallEntry(callee, target.native.function, kind), &vm, &frame));
}

// A bound function runs its target directly with the bound this value and
// the bound arguments in front of the given ones.
static JSValue callBoundFunction(JSObject* boundFunction, uint64_t context, std::span<const JSValue> arguments)
{
    RELEASE_ASSERT(s_boundFunctionReader);
    BoundFunctionParts parts;
    s_boundFunctionReader(boundFunction, parts);
    VM& vm = boundFunction->vm();
    if (parts.isTainted)
        vm.untrustedSourceMayBeRunning = 1;

    JSObject* target = parts.targetFunction;
    CallData targetCallData = Interpreter::callDataForFunctionObject(target);
    if (!parts.boundArgumentCount)
        return enterCallee(target, targetCallData, parts.boundThis, context, arguments, CodeSpecializationKind::CodeForCall);

    MarkedArgumentBuffer merged;
    uint64_t total = static_cast<uint64_t>(parts.boundArgumentCount) + arguments.size();
    bool overflowed = false;
    if (total > MarkedArgumentBuffer::inlineCapacity) {
        if (total > 0x7fffffffu)
            overflowed = true;
        else
            merged.ensureCapacity(static_cast<uint32_t>(total));
    }
    if (!overflowed) {
        if (parts.boundArgumentCount <= 3) {
            for (uint32_t i = 0; i < parts.boundArgumentCount; ++i)
                merged.append(parts.inlineArguments[i]);
        } else {
            JSCellButterfly* storage = parts.argumentStorage;
            bool rawDoubles = (storage->indexingMode() & IndexingShapeMask) == DoubleShape;
            for (uint32_t i = 0; i < parts.boundArgumentCount; ++i) {
                JSValue value = storage->get(i);
                if (rawDoubles)
                    value = JSValue::decode(JSValue::encode(value) + JSValue::DoubleEncodeOffset);
                merged.append(value);
            }
        }
        for (JSValue argument : arguments)
            merged.append(argument);
    }
    if (overflowed || merged.hasOverflowed())
        return throwStackOverflowForEntry(vm, realmOfCell(target));
    return enterCallee(target, targetCallData, parts.boundThis, context, std::span<const JSValue>(merged.data(), merged.size()), CodeSpecializationKind::CodeForCall);
}

JSValue Interpreter::executeCall(JSObject* function, const CallData& callData, JSValue thisValue, uint64_t context, std::span<const JSValue> arguments)
{
    if (callData.type == CallData::Type::Native && callData.native.isBoundFunction)
        return callBoundFunction(function, context, arguments);
    return enterCallee(function, callData, thisValue, context, arguments, CodeSpecializationKind::CodeForCall);
}

JSValue Interpreter::executeCall(JSGlobalObject*, JSObject* function, const CallData& callData, JSValue thisValue, const MarkedArgumentBuffer& arguments)
{
    return executeCall(function, callData, thisValue, 0, std::span<const JSValue>(arguments.data(), arguments.size()));
}

JSObject* Interpreter::executeConstruct(JSObject* constructor, const CallData& constructData, std::span<const JSValue> arguments, JSValue newTarget)
{
    VM& vm = constructor->vm();
    JSValue result = enterCallee(constructor, constructData, newTarget, 0, arguments, CodeSpecializationKind::CodeForConstruct);
    if (vm.exceptionAfterServicingTraps())
        return nullptr;
    // Construct targets answer objects; anything else is a broken target.
    RELEASE_ASSERT(result.isObject());
    return asObject(result);
}

JSObject* Interpreter::executeConstruct(JSObject* constructor, const CallData& constructData, const MarkedArgumentBuffer& arguments, JSValue newTarget)
{
    return executeConstruct(constructor, constructData, std::span<const JSValue>(arguments.data(), arguments.size()), newTarget);
}

JSValue call(JSGlobalObject* globalObject, JSValue function, JSValue thisValue, const MarkedArgumentBuffer& arguments, ASCIILiteral errorMessage)
{
    VM& vm = globalObject->vm();
    if (!function.isObject()) {
        ThrowScope scope(vm);
        return throwTypeError(globalObject, scope, errorMessage);
    }
    JSObject* object = asObject(function);
    CallData callData = Interpreter::callDataForFunctionObject(object);
    if (callData.type == CallData::Type::None) {
        ThrowScope scope(vm);
        return throwTypeError(globalObject, scope, errorMessage);
    }
    return Interpreter::executeCall(object, callData, thisValue, 0, std::span<const JSValue>(arguments.data(), arguments.size()));
}

} // namespace ZVN
