#include "llint/tests/LLIntTestSupport.h"

#include "assembler/LinkBuffer.h"
#include "assembler/MacroAssembler.h"
#include "llint/LLIntData.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/options/Options.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VM.h"

#include <memory>
#include <utility>

using namespace ZVN;

static LLIntTest::Hook s_hook;

// A copy runs, so that the hook may replace itself for a nested entry.
static LLInt::SlowPathReturnType callHook(CallFrame* callFrame)
{
    LLIntTest::Hook hook = s_hook;
    return hook(callFrame);
}

extern "C" {
LLInt::SlowPathReturnType (*llintTestHook)(CallFrame*) = callHook;
}

namespace ZVN::LLIntTest {

VM& vm()
{
    static VM* theVM = [] {
        ZVN::initialize();
        return VM::create().release();
    }();
    return *theVM;
}

JSGlobalObject* globalObject()
{
    // Protected: a static is no root.
    static JSGlobalObject* realm = [] {
        JSGlobalObject* created = JSGlobalObject::create(vm());
        vm().heap.protect(reinterpret_cast<JSCell*>(created));
        return created;
    }();
    return realm;
}

JSCell* calleeCell()
{
    static JSObject* object = [] {
        JSObject* created = JSObject::create(vm(), globalObject()->plainObjectStructure());
        vm().heap.protect(created);
        return created;
    }();
    return object;
}

ScopedHook::ScopedHook(Hook hook)
    : m_previous(std::exchange(s_hook, std::move(hook)))
{
}

ScopedHook::~ScopedHook() { s_hook = std::move(m_previous); }

const void* staticCallee() { return reinterpret_cast<const void*>(llintTestCallee); }

const void* generatedCallee()
{
    vm();
    if (!Options::useJIT())
        return nullptr;
    static CodeRef code = [] {
        using M = MacroAssembler;
        M jit;
        jit.push(X86Registers::rbp);
        jit.move(X86Registers::rsp, X86Registers::rbp);
        jit.move(X86Registers::rbp, X86Registers::rdi);
        jit.move(M::TrustedImm64(reinterpret_cast<int64_t>(callHook)), X86Registers::rax);
        jit.call(X86Registers::rax);
        M::Jump throws = jit.branch64(M::Equal, X86Registers::rdx, M::TrustedImm64(-1));
        jit.pop(X86Registers::rbp);
        jit.ret();
        throws.link(&jit);
        jit.move(M::TrustedImm64(0), X86Registers::r13);
        jit.move(M::TrustedImm64(0), X86Registers::r8);
        jit.move(M::TrustedImm64(reinterpret_cast<int64_t>(LLInt::getCodePtr(llint_throw_from_slow_path_trampoline))), X86Registers::rcx);
        jit.farJump(X86Registers::rcx);
        LinkBuffer linkBuffer(jit, nullptr, LinkBuffer::CodeKind::Uncategorized);
        return linkBuffer.finalize("llintTestCallee", sizeof("llintTestCallee"));
    }();
    return code.code().untaggedPtr();
}

} // namespace ZVN::LLIntTest
