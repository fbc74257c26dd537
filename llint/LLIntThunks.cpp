#include "llint/LLIntThunks.h"

#include "assembler/LinkBuffer.h"
#include "assembler/MacroAssembler.h"
#include "heap/HeapCrash.h"
#include "heap/MarkedBlock.h"
#include "jit/ThunkGenerators.h"
#include "llint/LLIntData.h"
#include "llint/LLIntOffsets.h"
#include "runtime/object/JSValue.h"
#include "runtime/options/Options.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace ZVN::LLInt {

using Address = MacroAssembler::Address;
using BaseIndex = MacroAssembler::BaseIndex;
using Jump = MacroAssembler::Jump;
using TrustedImm32 = MacroAssembler::TrustedImm32;
using TrustedImm64 = MacroAssembler::TrustedImm64;

static_assert(jumpThunkScratchRegister == X86Registers::r11);

// Links the code as an interpreter thunk; with dumpDisassembly or logJIT it
// is dumped under the format with the name in place of "%s".
static CodeRef finalizeThunk(MacroAssembler& jit, LinkBuffer::CodeKind kind, const char* name, const char* format)
{
    LinkBuffer linkBuffer(jit, nullptr, kind);
    if (Options::dumpDisassembly() || Options::logJIT())
        return linkBuffer.finalizeWithDump(Options::dumpDisassembly(), name, strlen(name) + 1, format, name);
    return linkBuffer.finalize(name, strlen(name) + 1);
}

CodeRef generateThunk(ThunkGenerator generator, const char* name)
{
    MacroAssembler jit;
    generator(jit);
    return finalizeThunk(jit, LinkBuffer::CodeKind::Thunk, name, "%s thunk");
}

static void emitJumpTo(MacroAssembler& jit, const void* target)
{
    // r11 is free at every label these thunks lead to.
    jit.setAllowScratchRegister(false);
    jit.move(TrustedImm64(reinterpret_cast<int64_t>(target)), X86Registers::r11);
    jit.farJump(X86Registers::r11);
}

static CodeRef generateJumpThunkWithFormat(const void* target, const char* name, const char* format)
{
    MacroAssembler jit;
    emitJumpTo(jit, target);
    return finalizeThunk(jit, LinkBuffer::CodeKind::LLIntThunk, name, format);
}

CodeRef generateJumpThunk(const void* target, const char* name) { return generateJumpThunkWithFormat(target, name, "LLInt %s thunk"); }
CodeRef generateLabelJumpThunk(OpcodeID id, const char* name) { return generateJumpThunk(getCodePtr(id), name); }
CodeRef generateJumpToPrologueThunk(OpcodeID id, const char* name) { return generateJumpThunkWithFormat(getCodePtr(id), name, "LLInt %s jump to prologue thunk"); }

CodeRef generateReturnPointThunk(const void* target, const char* name)
{
    MacroAssembler jit;
    emitJumpTo(jit, target);
    return finalizeThunk(jit, LinkBuffer::CodeKind::LLIntThunk, name, "LLInt %s return point thunk");
}

namespace {

// One process-wide thunk: made by the first request, then copied.
class CachedThunk {
public:
    template<typename Generator>
    CodeRef get(const Generator& generator)
    {
        std::call_once(m_once, [&] { m_codeRef = generator(); });
        return m_codeRef;
    }

private:
    std::once_flag m_once;
    CodeRef m_codeRef;
};

unsigned widthIndex(unsigned width)
{
    switch (width) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    }
    return 3;
}

OpcodeSize sizeForWidthIndex(unsigned index) { return index == 0 ? OpcodeSize::Narrow : index == 1 ? OpcodeSize::Wide16
                                                                                                   : OpcodeSize::Wide32; }

} // namespace

CodeRef defaultCallThunk()
{
    static CachedThunk thunk;
    return thunk.get([] { return generateThunk(defaultCallGenerator, "DefaultCall"); });
}

CodeRef unlinkedCallThunk()
{
    static CachedThunk thunk;
    return thunk.get([] { return generateThunk(unlinkedCallGenerator, "UnlinkedCall"); });
}

// Called by compiled code's arity-check entries with the number of missing
// argument slots in edi and the number of frame words to move, less 5, in
// edx: moves the frame down and fills the new slots with undefined. Uses
// r8, r10 and rcx besides its inputs; the frame pointer stays.
static void arityFixupGenerator(MacroAssembler& jit)
{
    X86Assembler& x86 = jit.assembler();
    jit.setAllowScratchRegister(false);
    jit.pop(X86Registers::r8);
    jit.lea64(Address(X86Registers::rsp, -16), X86Registers::rcx);
    jit.add32(TrustedImm32(5), X86Registers::rdx);

    Jump even = jit.branchTest32(MacroAssembler::Zero, X86Registers::rdi, TrustedImm32(1));
    jit.move(TrustedImm64(JSValue::encode(jsUndefined())), X86Registers::r10);
    jit.store64(X86Registers::r10, BaseIndex(X86Registers::rcx, X86Registers::rdx, MacroAssembler::TimesEight));
    jit.add32(TrustedImm32(1), X86Registers::rdx);
    jit.and32(TrustedImm32(-2), X86Registers::rdi, X86Registers::rdi);
    Jump done = jit.branchTest32(MacroAssembler::Zero, X86Registers::rdi);
    even.link(&jit);

    // r10 = -8 * missing slots; the stack pointer moves down by as much.
    x86.movl_rr(X86Registers::rdi, X86Registers::r10);
    x86.shlq_ir(3, X86Registers::r10);
    x86.negq_r(X86Registers::r10);
    jit.add64(X86Registers::r10, X86Registers::rsp);

    // Copy the frame words upward from the cursor, each to r10 bytes lower.
    MacroAssembler::Label copyLoop = jit.label();
    jit.load64(Address(X86Registers::rcx), X86Registers::rdi);
    jit.store64(X86Registers::rdi, BaseIndex(X86Registers::rcx, X86Registers::r10, MacroAssembler::TimesOne));
    jit.add64(TrustedImm64(8), X86Registers::rcx);
    jit.sub32(TrustedImm32(1), X86Registers::rdx);
    jit.branchTest32(MacroAssembler::NonZero, X86Registers::rdx).linkTo(copyLoop, &jit);

    // The slots left behind by the move hold undefined.
    jit.move(TrustedImm64(JSValue::encode(jsUndefined())), X86Registers::rdi);
    MacroAssembler::Label fillLoop = jit.label();
    jit.store64(X86Registers::rdi, BaseIndex(X86Registers::rcx, X86Registers::r10, MacroAssembler::TimesOne));
    jit.add64(TrustedImm64(8), X86Registers::r10);
    jit.branchTest64(MacroAssembler::NonZero, X86Registers::r10).linkTo(fillLoop, &jit);

    done.link(&jit);
    jit.push(X86Registers::r8);
    jit.ret();
}

// A hand-assembled interpreter thunk, dumped under its own fixed title.
static CodeRef generateAssembledThunk(ThunkGenerator generator, const char* name, const char* title)
{
    MacroAssembler jit;
    generator(jit);
    return finalizeThunk(jit, LinkBuffer::CodeKind::LLIntThunk, name, title);
}

CodeRef arityFixupThunk()
{
    static CachedThunk thunk;
    return thunk.get([] { return generateAssembledThunk(arityFixupGenerator, "arityFixup", "fixup arity"); });
}

// Answers the VM's host call return value; the VM is found from the callee
// of the frame this code is called in place of.
static void getHostCallReturnValueGenerator(MacroAssembler& jit)
{
    jit.setAllowScratchRegister(false);
    jit.push(X86Registers::rbp);
    jit.move(X86Registers::rsp, X86Registers::rbp);
    jit.load64(Address(X86Registers::rbp, CallFrame_callee), X86Registers::rax);
    Jump precise = jit.branchTest64(MacroAssembler::NonZero, X86Registers::rax, TrustedImm32(Cell_preciseAllocationBit));
    jit.and64(TrustedImm32(MarkedBlock_mask), X86Registers::rax, X86Registers::rax);
    jit.load64(Address(X86Registers::rax, MarkedBlock_vm), X86Registers::rax);
    Jump haveVM = jit.jump();
    precise.link(&jit);
    jit.load64(Address(X86Registers::rax, -8), X86Registers::rax);
    haveVM.link(&jit);
    jit.load64(Address(X86Registers::rax, VM_hostCallReturnValue), X86Registers::rax);
    jit.move(X86Registers::rbp, X86Registers::rsp);
    jit.pop(X86Registers::rbp);
    jit.ret();
}

CodeRef getHostCallReturnValueThunk()
{
    static CachedThunk thunk;
    return thunk.get([] { return generateAssembledThunk(getHostCallReturnValueGenerator, "getHostCallReturnValue", "LLInt::getHostCallReturnValue thunk"); });
}

CodeRef fuzzerReturnEarlyFromLoopHintThunk()
{
    static CachedThunk thunk;
    return thunk.get([] { return generateLabelJumpThunk(fuzzer_return_early_from_loop_hint, "fuzzer_return_early_from_loop_hint"); });
}

// One of three thunks by operand width; a width other than 1, 2 or 4 ends
// the process.
template<typename Generator>
static CodeRef thunkForWidth(CachedThunk (&thunks)[3], unsigned width, const Generator& generator)
{
    unsigned index = widthIndex(width);
    RELEASE_ASSERT(index < 3);
    return thunks[index].get([&] { return generator(sizeForWidthIndex(index), index); });
}

CodeRef genericReturnPointThunk(unsigned width)
{
    static CachedThunk thunks[3];
    return thunkForWidth(thunks, width, [](OpcodeSize size, unsigned index) {
        static constexpr const char* names[3] = { "llint_generic_return_point", "llint_generic_return_point16", "llint_generic_return_point32" };
        return generateReturnPointThunk(getCodePtr(llint_generic_return_point, size), names[index]);
    });
}

CodeRef callToThrowThunk()
{
    static CachedThunk thunk;
    return thunk.get([] { return generateLabelJumpThunk(llint_throw_during_call_trampoline, "LLInt::callToThrow thunk"); });
}

CodeRef handleUncaughtExceptionThunk()
{
    static CachedThunk thunk;
    return thunk.get([] { return generateLabelJumpThunk(llint_handle_uncaught_exception, "handle_uncaught_exception"); });
}

CodeRef opCatchThunk(unsigned width)
{
    static CachedThunk thunks[3];
    return thunkForWidth(thunks, width, [](OpcodeSize size, unsigned index) {
        static constexpr const char* names[3] = { "op_catch", "op_catch16", "op_catch32" };
        return generateJumpThunk(getCodePtr(op_catch, size), names[index]);
    });
}

CodeRef returnLocationThunk(OpcodeID id, unsigned width)
{
    constexpr unsigned first = op_call_return_location;
    constexpr unsigned count = op_async_iterator_next_return_location - first + 1;
    static CachedThunk thunks[count][3];
    static char names[count][3][64];
    if (id < first || id >= first + count)
        crashWithReason(invalidReturnLocationCrashReason);
    unsigned index = widthIndex(width);
    if (index >= 3)
        return {};
    return thunks[id - first][index].get([&] {
        static constexpr const char* suffixes[3] = { "", "16", "32" };
        char* name = names[id - first][index];
        snprintf(name, sizeof(names[0][0]), "%s%s thunk", opcodeName(id), suffixes[index]);
        return generateReturnPointThunk(getCodePtr(id, sizeForWidthIndex(index)), name);
    });
}

CodeRef ipintEntryThunk()
{
    static CachedThunk thunk;
    return thunk.get([] {
        // Without executable memory the label itself is the entry.
        if (!ExecutableAllocator::isValid())
            return CodeRef::createSelfManagedCodeRef(CodePtr(getCodePtr(ipint_entry)));
        return generateJumpToPrologueThunk(ipint_entry, "ipint_entry");
    });
}

static CodeRef ipintCatchThunk(CachedThunk& thunk, OpcodeID id)
{
    return thunk.get([id] {
        if (!Options::useJIT())
            return CodeRef::createSelfManagedCodeRef(CodePtr(getCodePtr(id)));
        return generateLabelJumpThunk(id, opcodeName(id));
    });
}

#define ZVN_DEFINE_IPINT_CATCH_THUNK(function, id) \
    CodeRef function()                             \
    {                                              \
        static CachedThunk thunk;                  \
        return ipintCatchThunk(thunk, id);         \
    }
ZVN_DEFINE_IPINT_CATCH_THUNK(ipintCatchEntryThunk, ipint_catch_entry)
ZVN_DEFINE_IPINT_CATCH_THUNK(ipintCatchAllEntryThunk, ipint_catch_all_entry)
ZVN_DEFINE_IPINT_CATCH_THUNK(ipintTableCatchEntryThunk, ipint_table_catch_entry)
ZVN_DEFINE_IPINT_CATCH_THUNK(ipintTableCatchRefEntryThunk, ipint_table_catch_ref_entry)
ZVN_DEFINE_IPINT_CATCH_THUNK(ipintTableCatchAllEntryThunk, ipint_table_catch_all_entry)
ZVN_DEFINE_IPINT_CATCH_THUNK(ipintTableCatchAllrefEntryThunk, ipint_table_catch_allref_entry)
#undef ZVN_DEFINE_IPINT_CATCH_THUNK

void* handleUncaughtExceptionEntry()
{
    if (Options::useJIT())
        return handleUncaughtExceptionThunk().code().untaggedPtr();
    return getCodePtr(llint_handle_uncaught_exception);
}

} // namespace ZVN::LLInt
