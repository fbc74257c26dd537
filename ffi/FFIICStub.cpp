#include "ffi/FFIICStub.h"

#include "assembler/LinkBuffer.h"
#include "ffi/FFIInvokeThunk.h"
#include "ffi/FFISignature.h"
#include "ffi/FFIValueConversions.h"
#include "ffi/JSFFIFunction.h"
#include "jit/AssemblyHelpers.h"
#include "jit/JITCode.h"
#include "jit/JITOperations.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/text/StringConcatenate.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/buffers/JSArrayBufferView.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

namespace ZVN::FFI {

CompileCounts g_ffiCompileCounts;

namespace {

using namespace X86Registers;
using Address = MacroAssembler::Address;
using Jump = MacroAssembler::Jump;
using JumpList = MacroAssembler::JumpList;
using TrustedImm32 = MacroAssembler::TrustedImm32;
using TrustedImm64 = MacroAssembler::TrustedImm64;

// The engine's call frame, from the stub's frame pointer.
constexpr int32_t frameCodeBlockOffset = 16;
constexpr int32_t frameArgumentCountOffset = 32;
constexpr int32_t frameFirstArgumentOffset = 48;
constexpr int32_t savedTagOffset = -8;
constexpr int32_t savedMaskOffset = -16;
// Typed arrays and data views.
constexpr JSTypeRange viewTypes { Int8ArrayType, DataViewType };

class StubGenerator {
public:
    StubGenerator(VM& vm, JSGlobalObject* globalObject, Signature& signature, void* target, void* invokeEntry)
        : m_vm(vm)
        , m_globalObject(globalObject)
        , m_signature(signature)
        , m_target(target)
        , m_invokeEntry(invokeEntry)
        , m_argumentCount(signature.argumentCount())
        , m_frameSize(roundUpToMultipleOf16(16 + 8 * (m_argumentCount + 1)))
    {
    }

    void generate();
    AssemblyHelpers& jit() { return m_jit; }

private:
    static int32_t roundUpToMultipleOf16(uint32_t value) { return static_cast<int32_t>((value + 15) & ~15u); }
    Address slot(unsigned index) const { return Address(rbp, -m_frameSize + static_cast<int32_t>(8 * index)); }
    void comment(const KTL::String& text)
    {
        if (Options::needDisassemblySupport())
            m_jit.addComment(KTL::String(text));
    }
    void emitArgument(unsigned index, Type);
    void emitBoxResult(Type);
    void emitReturn();

    // rax: an int32 value when it is at least the number tag.
    Jump branchIfNotInt32() { return m_jit.branch64(MacroAssembler::Below, rax, AssemblyHelpers::numberTagRegister); }
    Jump branchIfInt32() { return m_jit.branch64(MacroAssembler::AboveOrEqual, rax, AssemblyHelpers::numberTagRegister); }

    AssemblyHelpers m_jit;
    VM& m_vm;
    JSGlobalObject* m_globalObject;
    Signature& m_signature;
    void* m_target;
    void* m_invokeEntry;
    unsigned m_argumentCount;
    int32_t m_frameSize;
    JumpList m_slowCases;
    JumpList m_exceptionChecks;
};

void StubGenerator::emitArgument(unsigned index, Type type)
{
    Address destination = slot(index);
    m_jit.load64(Address(rbp, frameFirstArgumentOffset + static_cast<int32_t>(8 * index)), rax);
    switch (type) {
    case Type::Char:
    case Type::Int8:
    case Type::Uint8:
    case Type::Int16:
    case Type::Uint16:
    case Type::Int32:
    case Type::Uint32:
        m_slowCases.append(branchIfNotInt32());
        emitSlotFormOfInteger(m_jit, type, rax);
        m_jit.store64(rax, destination);
        return;
    case Type::Int64:
    case Type::Uint64:
    case Type::Int64Fast:
    case Type::Uint64Fast: {
        Jump notInt32 = branchIfNotInt32();
        m_jit.signExtend32To64(rax, rax);
        m_jit.store64(rax, destination);
        Jump done = m_jit.jump();
        notInt32.link(&m_jit);
        m_slowCases.append(m_jit.branchTest64(MacroAssembler::NonZero, rax, AssemblyHelpers::notCellMaskRegister));
        m_slowCases.append(m_jit.branchIfNotHeapBigInt(rax));
        m_slowCases.append(m_jit.branch32(MacroAssembler::Above, Address(rax, static_cast<int32_t>(JSBigInt::offsetOfLength())), TrustedImm32(1)));
        m_jit.loadHeapBigIntAsInt64(rax, rcx);
        m_jit.store64(rcx, destination);
        done.link(&m_jit);
        return;
    }
    case Type::Double:
    case Type::Float: {
        Jump notInt32 = branchIfNotInt32();
        m_jit.convertInt32ToDouble(rax, xmm0);
        Jump converted = m_jit.jump();
        notInt32.link(&m_jit);
        m_slowCases.append(m_jit.branchTest64(MacroAssembler::Zero, rax, AssemblyHelpers::numberTagRegister));
        m_jit.add64(AssemblyHelpers::numberTagRegister, rax);
        m_jit.move64ToDouble(rax, xmm0);
        converted.link(&m_jit);
        if (type == Type::Double)
            m_jit.storeDouble(xmm0, destination);
        else {
            m_jit.convertDoubleToFloat(xmm0, xmm0);
            m_jit.storeFloat(xmm0, destination);
            m_jit.store32(TrustedImm32(0), destination.withOffset(4));
        }
        return;
    }
    case Type::Bool: {
        Jump notInt32 = branchIfNotInt32();
        m_jit.test32(rax);
        m_jit.set32(X86Assembler::ConditionNE, rax);
        Jump done = m_jit.jump();
        notInt32.link(&m_jit);
        m_slowCases.append(m_jit.branchIfNotBoolean(rax, rcx));
        m_jit.and32(TrustedImm32(1), rax, rax);
        done.link(&m_jit);
        m_jit.store64(rax, destination);
        return;
    }
    case Type::Pointer:
    case Type::CString:
    case Type::Function:
    case Type::Buffer: {
        JumpList done;
        if (type != Type::Buffer) {
            Jump notInt32 = branchIfNotInt32();
            m_jit.signExtend32To64(rax, rax);
            done.append(m_jit.jump());
            notInt32.link(&m_jit);
            Jump notNumber = m_jit.branchTest64(MacroAssembler::Zero, rax, AssemblyHelpers::numberTagRegister);
            m_jit.add64(AssemblyHelpers::numberTagRegister, rax);
            m_jit.move64ToDouble(rax, xmm0);
            m_jit.truncateDoubleToInt64(xmm0, rax);
            done.append(m_jit.jump());
            notNumber.link(&m_jit);
        }
        m_slowCases.append(m_jit.branchTest64(MacroAssembler::NonZero, rax, AssemblyHelpers::notCellMaskRegister));
        m_slowCases.append(m_jit.branchIfNotType(rax, viewTypes));
        m_jit.load64(Address(rax, static_cast<int32_t>(JSArrayBufferView::offsetOfVector())), rax);
        m_slowCases.append(m_jit.branchTest64(MacroAssembler::Zero, rax, rax));
        done.link(&m_jit);
        m_jit.store64(rax, destination);
        return;
    }
    case Type::JSValue:
        m_jit.store64(rax, destination);
        return;
    case Type::Void:
    case Type::RESERVED_WasNapiEnv:
    case Type::BufferLength:
        break;
    }
    RELEASE_ASSERT_WITH_MESSAGE(false, "FFI IC stub: invalid argument type");
}

void StubGenerator::emitBoxResult(Type type)
{
    Address result = slot(m_argumentCount);
    switch (type) {
    case Type::Char:
    case Type::Int8:
    case Type::Uint8:
    case Type::Int16:
    case Type::Uint16:
    case Type::Int32:
        m_jit.load32(result, rax);
        m_jit.or64(AssemblyHelpers::numberTagRegister, rax);
        return;
    case Type::Uint32: {
        m_jit.load32(result, rax);
        Jump large = m_jit.branchTest32(MacroAssembler::Signed, rax);
        m_jit.or64(AssemblyHelpers::numberTagRegister, rax);
        Jump done = m_jit.jump();
        large.link(&m_jit);
        m_jit.convertInt64ToDouble(rax, xmm0);
        m_jit.moveDoubleTo64(xmm0, rax);
        m_jit.sub64(AssemblyHelpers::numberTagRegister, rax);
        done.link(&m_jit);
        return;
    }
    case Type::Int64:
    case Type::Uint64:
    case Type::Pointer:
    case Type::CString:
    case Type::Int64Fast:
    case Type::Uint64Fast:
    case Type::Function:
        m_jit.move(TrustedImm64(reinterpret_cast<intptr_t>(m_globalObject)), rdi);
        m_jit.move(TrustedImm32(static_cast<int32_t>(type)), rsi);
        m_jit.load64(result, rdx);
        m_jit.move(TrustedImm32(0), rcx);
        m_jit.callOperation(reinterpret_cast<const void*>(operationFFISlotToJS));
        m_exceptionChecks.append(m_jit.emitExceptionCheck(m_vm));
        return;
    case Type::Double:
    case Type::Float:
        if (type == Type::Double)
            m_jit.loadDouble(result, xmm0);
        else {
            m_jit.loadFloat(result, xmm0);
            m_jit.convertFloatToDouble(xmm0, xmm0);
        }
        m_jit.purifyNaN(xmm0, xmm0);
        m_jit.moveDoubleTo64(xmm0, rax);
        m_jit.sub64(AssemblyHelpers::numberTagRegister, rax);
        return;
    case Type::Bool:
        m_jit.load32(result, rax);
        m_jit.or32(TrustedImm32(6), rax);
        return;
    case Type::Void:
        m_jit.move(TrustedImm32(static_cast<int32_t>(JSValue::encode(jsUndefined()))), rax);
        return;
    case Type::JSValue:
        m_jit.load64(result, rax);
        return;
    case Type::RESERVED_WasNapiEnv:
    case Type::Buffer:
    case Type::BufferLength:
        break;
    }
    RELEASE_ASSERT_WITH_MESSAGE(false, "FFI IC stub: invalid return type");
}

void StubGenerator::emitReturn()
{
    m_jit.load64(Address(rbp, savedTagOffset), r14);
    m_jit.load64(Address(rbp, savedMaskOffset), r15);
    m_jit.move(rbp, rsp);
    m_jit.pop(rbp);
    m_jit.ret();
}

void StubGenerator::generate()
{
    KTL::String signatureText = m_signature.toString();
    comment(makeString("FFI IC stub for "_s, signatureText));

    m_jit.push(rbp);
    m_jit.move(rsp, rbp);
    m_jit.sub64(TrustedImm64(m_frameSize), rsp);
    m_jit.store64(r14, Address(rbp, savedTagOffset));
    m_jit.store64(r15, Address(rbp, savedMaskOffset));
    m_jit.emitMaterializeTagCheckRegisters();
    m_jit.store64(TrustedImm64(0), Address(rbp, frameCodeBlockOffset));
    m_jit.storeFramePointerAsTopCallFrame(m_vm);

    if (m_argumentCount) {
        comment("arity check"_s);
        m_slowCases.append(m_jit.branch32(MacroAssembler::Below, Address(rbp, frameArgumentCountOffset), TrustedImm32(static_cast<int32_t>(m_argumentCount + 1))));
    }
    for (unsigned i = 0; i < m_argumentCount; ++i) {
        Type type = m_signature.argumentType(i);
        comment(makeString("argument "_s, String::number(i), " : "_s, name(type)));
        emitArgument(i, type);
    }

    comment("call invoke thunk"_s);
    m_jit.lea64(slot(0), rsi);
    m_jit.move(TrustedImm64(reinterpret_cast<intptr_t>(m_target)), rdi);
    m_jit.move(TrustedImm64(reinterpret_cast<intptr_t>(m_invokeEntry)), r10);
    m_jit.call(r10);
    // The native function may have called back into script, which threw.
    m_exceptionChecks.append(m_jit.emitExceptionCheck(m_vm));

    comment(makeString("box return value : "_s, name(m_signature.returnType())));
    emitBoxResult(m_signature.returnType());
    emitReturn();

    m_slowCases.link(&m_jit);
    comment("slow path"_s);
    m_jit.move(rbp, rsi);
    m_jit.move(TrustedImm64(reinterpret_cast<intptr_t>(m_globalObject)), rdi);
    m_jit.callOperation(reinterpret_cast<const void*>(callJSFFIFunctionFromStub));
    m_exceptionChecks.append(m_jit.emitExceptionCheck(m_vm));
    emitReturn();

    m_exceptionChecks.link(&m_jit);
    comment("exception handler"_s);
    m_jit.load64(Address(rbp, savedTagOffset), r14);
    m_jit.load64(Address(rbp, savedMaskOffset), r15);
    m_jit.copyCalleeSavesToVMEntryFrameCalleeSavesBuffer(m_vm, rdx);
    m_jit.storeFramePointerAsTopCallFrame(m_vm);
    m_jit.move(TrustedImm64(reinterpret_cast<intptr_t>(&m_vm)), rdi);
    m_jit.callOperation(reinterpret_cast<const void*>(operationUnwindForCallTrampoline));
    m_jit.move(TrustedImm64(reinterpret_cast<intptr_t>(&m_vm) + VM::offsetOfTargetMachinePCForThrow()), rax);
    m_jit.load64(Address(rax), rax);
    m_jit.farJump(rax);
}

} // namespace

RefPtr<JITCode> compileICStub(VM& vm, JSGlobalObject* globalObject, Signature& signature, void* target)
{
    if (!Options::useFFIICStub() || !Options::useJIT() || Options::forceICFailure())
        return nullptr;
    void* invokeEntry = signature.ensureInvokeThunk();
    if (!invokeEntry)
        return nullptr;
    for (Type type : signature.arguments()) {
        if (type == Type::BufferLength)
            return nullptr;
    }

    StubGenerator generator(vm, globalObject, signature, target, invokeEntry);
    generator.generate();

    LinkBuffer linkBuffer(generator.jit(), nullptr, LinkBuffer::CodeKind::Thunk, JITCompilationMayFail);
    if (linkBuffer.didFailToAllocate())
        return nullptr;
    CodeRef code = finalizeFFICode(linkBuffer, signature, "FFI ic", sizeof("FFI ic"), "FFI ic %s");
    if (!code)
        return nullptr;

    g_ffiCompileCounts.icStub.fetch_add(1);
    void* entry = code.code().untaggedPtr();
    if (Options::verboseFFI()) {
        char targetDigits[KTL::pointerTextBufferSize];
        char codeDigits[KTL::pointerTextBufferSize];
        KTL::formatPointerDigits(targetDigits, target);
        KTL::formatPointerDigits(codeDigits, entry);
        dataLogLn("FFI: generated IC stub ", signature.toString(), " target 0x", targetDigits, " code 0x", codeDigits);
    }
    return adoptRef(*new JITCode(std::move(code), entry, JITType::Host));
}

} // namespace ZVN::FFI
