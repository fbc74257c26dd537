#pragma once

// The process-wide queue through which every baseline, DFG and FTL
// compilation passes: built by the first ensureGlobalWorklist, never
// destroyed. The tier-up code asks it whether a plan for some code is under
// way or finished, a VM waits for or throws away its plans, and the collector
// pauses the compiler threads around a collection.
//
// Stand-in until JIT plans exist: nothing can be enqueued, so it makes no
// worklist threads, its queues, plan map and ready list stay empty, and
// every query answers as the empty worklist does. Its threads, once it makes
// them, mark themselves as compiler threads (setCurrentThreadIsCompilingJITPlan).

#include "ktl/core/Allocation.h"
#include "ktl/threading/Condition.h"
#include "ktl/threading/Lock.h"

#include <cstdint>

namespace KTL {
class PrintStream;
}

namespace ZVN {

class JSCell;
class VM;

enum class JITPlanMode : uint32_t {
    InvalidCompilation = 0,
    Baseline = 1,
    DFG = 2,
    UnlinkedDFG = 3,
    FTL = 4,
    FTLForOSREntry = 5,
};

// One compilation of one piece of code at one tier; (null, 0) is the empty key.
struct CompilationKey {
    JSCell* cell { nullptr };
    JITPlanMode mode { JITPlanMode::InvalidCompilation };

    bool isEmpty() const { return !cell && mode == JITPlanMode::InvalidCompilation; }
    bool operator==(const CompilationKey&) const = default;
};

enum class CompilationState : uint8_t {
    Absent = 0,
    Pending = 1,
    Done = 2,
};

enum class CompilationOutcome : uint8_t {
    CompilationFailed = 0,
    CompilationInvalidated = 1,
    CompilationSuccessful = 2,
    CompilationDeferred = 3,
};

class JITWorklist {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr unsigned numberOfTiers = 3;

    static JITWorklist& ensureGlobalWorklist();
    // Null until the first ensureGlobalWorklist: then no plan exists anywhere.
    static JITWorklist* existingGlobalWorklistOrNull();

    CompilationState compilationState(VM&, CompilationKey);
    // Plans in the three queues.
    uint64_t queueLength();
    CompilationState finalizeReadyPlansForVM(VM&, CompilationKey = {});
    void waitUntilVMPlansReady(VM&);
    void finishAllPlansForVM(VM&);
    void discardPlansOfVM(VM&);
    void dropUnmarkedPlans(VM&);
    // Returns holding the pause lock (and every thread's run permit).
    void pauseCompilerThreads();
    void resumeCompilerThreads();

    // "JITWorklist(0x...)[Queue Length = ..., Map Size = ..., Num Ready = ...,
    // Num Active Threads = .../...]"
    void dump(KTL::PrintStream&) const;

    unsigned activeThreadCount() const { return m_activeThreadCount; }
    unsigned totalLoad() const { return m_totalLoad; }
    unsigned threadCount() const { return 0; }
    unsigned threadLimit(unsigned tier) const { return m_threadLimit[tier]; }
    unsigned loadWeight(unsigned tier) const { return m_loadWeight[tier]; }

private:
    JITWorklist();

    uint32_t m_activeThreadCount { 0 };
    uint32_t m_totalLoad { 0 };
    uint32_t m_compilingCount[numberOfTiers] {};
    uint32_t m_threadLimit[numberOfTiers] {};
    uint32_t m_loadWeight[numberOfTiers] {};
    Lock m_pauseLock;
    Lock m_lock;
    Condition m_planReadyCondition;
};

} // namespace ZVN
