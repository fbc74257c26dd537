#include "jit/JITWorklist.h"

#include "ktl/print/PrintStream.h"
#include "ktl/threading/Locker.h"
#include "runtime/options/Options.h"

#include <atomic>
#include <mutex>

namespace ZVN {

static std::atomic<JITWorklist*> s_globalWorklist;
static std::once_flag s_globalWorklistOnce;

JITWorklist& JITWorklist::ensureGlobalWorklist()
{
    std::call_once(s_globalWorklistOnce, [] { s_globalWorklist.store(new JITWorklist, std::memory_order_release); });
    return *s_globalWorklist.load(std::memory_order_acquire);
}

JITWorklist* JITWorklist::existingGlobalWorklistOrNull() { return s_globalWorklist.load(std::memory_order_acquire); }

JITWorklist::JITWorklist()
    : m_threadLimit { Options::numberOfBaselineCompilerThreads(), Options::numberOfDFGCompilerThreads(), Options::numberOfFTLCompilerThreads() }
    , m_loadWeight { Options::worklistBaselineLoadWeight(), Options::worklistDFGLoadWeight(), Options::worklistFTLLoadWeight() }
{
}

CompilationState JITWorklist::compilationState(VM&, CompilationKey)
{
    Locker locker { m_lock };
    return CompilationState::Absent;
}

uint64_t JITWorklist::queueLength()
{
    Locker locker { m_lock };
    return 0;
}

CompilationState JITWorklist::finalizeReadyPlansForVM(VM&, CompilationKey) { return CompilationState::Absent; }

void JITWorklist::waitUntilVMPlansReady(VM&) { }

void JITWorklist::finishAllPlansForVM(VM&) { }

void JITWorklist::discardPlansOfVM(VM&) { }

void JITWorklist::dropUnmarkedPlans(VM&) { }

void JITWorklist::pauseCompilerThreads() { m_pauseLock.lock(); }

void JITWorklist::resumeCompilerThreads() { m_pauseLock.unlock(); }

void JITWorklist::dump(KTL::PrintStream& out) const
{
    KTL::PrintStream& stream = out.begin();
    stream.printf("JITWorklist(0x%p)[Queue Length = %llu, Map Size = %u, Num Ready = %llu, Num Active Threads = %u/%llu]", static_cast<const void*>(this), 0ull, 0u,
        0ull, m_activeThreadCount, static_cast<unsigned long long>(threadCount()));
    out.end();
}

} // namespace ZVN
