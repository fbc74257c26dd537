#include "interpreter/CachedCall.h"

#include "heap/HeapCrash.h"
#include "interpreter/Interpreter.h"
#include "runtime/error/Error.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

CachedCall::CachedCall(JSGlobalObject* globalObject, JSFunction* function, int argumentCount)
    : m_vm(globalObject->vm())
{
    VM& vm = m_vm;
    JSGlobalObject* functionRealm = realmOfCell(function->scope());
    if (!vm.entryScope())
        m_entryScope.emplace(vm, functionRealm);
    vm.lastException = nullptr;

    m_functionExecutable = function->jsExecutable();
    m_scope = function->scope();
    m_function = function;
    m_argumentCount = argumentCount < 0 ? 0 : static_cast<uint32_t>(argumentCount);

    if (machineStackIsBelowSoftLimit(vm)) {
        throwStackOverflowForEntry(vm, functionRealm);
        return;
    }
    if (UNLIKELY(vm.disallowVMEntryCount)) {
        refuseDisallowedEntry(vm, functionRealm);
        return;
    }

    if (argumentCount < 0)
        m_arguments.setOverflowed(true);
    else
        m_arguments.ensureCapacity(static_cast<uint32_t>(argumentCount));
    if (m_arguments.hasOverflowed()) {
        vm.throwException(functionRealm, createOutOfMemoryError(functionRealm));
        return;
    }

    CodeBlock* codeBlock = Interpreter::prepareCachedCall(*this, function);
    if (vm.exception())
        return;

    m_frame.arguments = reinterpret_cast<const EncodedJSValue*>(m_arguments.data());
    m_frame.context = 0;
    m_frame.codeBlock = codeBlock;
    m_frame.callee = function;
    m_frame.globalObject = realmOfCell(function);
    m_frame.argumentCountIncludingThis = m_argumentCount + 1;
    m_frame.paddedArgumentCount = paddedArgumentCountFor(m_argumentCount + 1, m_numParameters);
    m_frame.callSiteIndex = 0;
    m_frame.thisValue = JSValue::encode(jsUndefined());
}

CachedCall::~CachedCall()
{
    m_entryAddress = nullptr;
    // The argument buffer and then the entry scope go with the members.
    if (m_previous)
        m_previous->m_next = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    m_next = nullptr;
    m_previous = nullptr;
}

CodeBlock* Interpreter::prepareCachedCall(CachedCall& cachedCall, JSFunction* function)
{
    VM& vm = cachedCall.m_vm;
    CodeBlock* codeBlock = prepareScriptCodeBlock(vm, realmOfCell(function->scope()), CodeSpecializationKind::CodeForCall);
    if (vm.exceptionAfterServicingTraps())
        return nullptr;
    // Reached once code blocks hand out entry addresses and incoming-call
    // lists.
    RELEASE_ASSERT_NOT_REACHED();
    return codeBlock;
}

CodeBlock* CachedCall::relink()
{
    CodeBlock* codeBlock = Interpreter::prepareCachedCall(*this, m_function);
    if (m_vm.exceptionAfterServicingTraps())
        return nullptr;
    m_frame.codeBlock = codeBlock;
    return codeBlock;
}

JSValue CachedCall::call()
{
    VM& vm = m_vm;
    uint32_t count = m_argumentCount;
    if (count <= 5 && m_numParameters <= count + 1 && m_entryAddress) {
        auto argument = [&](uint32_t i) { return JSValue::encode(m_arguments.at(i)); };
        CodeBlock* codeBlock = m_frame.codeBlock;
        JSCell* callee = m_frame.callee;
        EncodedJSValue thisValue = m_frame.thisValue;
        EncodedJSValue result = 0;
        switch (count) {
        case 0:
            result = vmEntryToJavaScriptWith0Arguments(m_entryAddress, &vm, codeBlock, callee, thisValue, 0);
            break;
        case 1:
            result = vmEntryToJavaScriptWith1Argument(m_entryAddress, &vm, codeBlock, callee, thisValue, 0, argument(0));
            break;
        case 2:
            result = vmEntryToJavaScriptWith2Arguments(m_entryAddress, &vm, codeBlock, callee, thisValue, 0, argument(0), argument(1));
            break;
        case 3:
            result = vmEntryToJavaScriptWith3Arguments(m_entryAddress, &vm, codeBlock, callee, thisValue, 0, argument(0), argument(1), argument(2));
            break;
        case 4:
            result = vmEntryToJavaScriptWith4Arguments(m_entryAddress, &vm, codeBlock, callee, thisValue, 0, argument(0), argument(1), argument(2), argument(3));
            break;
        default:
            result = vmEntryToJavaScriptWith5Arguments(m_entryAddress, &vm, codeBlock, callee, thisValue, 0, argument(0), argument(1), argument(2), argument(3), argument(4));
            break;
        }
        vm.enteredFlag = 1;
        if (vm.exceptionAfterServicingTraps())
            return JSValue();
        if (JSValue value = JSValue::decode(result))
            return value;
    }

    if (m_arguments.hasOverflowed()) {
        ThrowScope scope(vm);
        throwOutOfMemoryError(realmOfCell(m_function), scope);
        return JSValue();
    }
    if (!m_entryAddress) {
        {
            TrapDeferralScope deferral(vm);
            relink();
        }
        if (vm.exception())
            return JSValue();
    }
    m_frame.arguments = reinterpret_cast<const EncodedJSValue*>(m_arguments.data());
    JSValue result = JSValue::decode(vmEntryToJavaScript(m_entryAddress, &vm, &m_frame));
    vm.enteredFlag = 1;
    return result;
}

} // namespace ZVN
