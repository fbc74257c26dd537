#pragma once

// One engine instance: its heap, the structures of the engine's internal cell
// classes (the cell block), the common identifiers, the string caches and the
// execution state that generated code reads directly (pending exception, top
// frames, stack limits, the trap word).
//
// Construction runs in two phases (VM.cpp): the members without a lock, then,
// holding the API lock with the VM's atom table current, the cells. The first
// VM of the process freezes the configuration block; every VM joins the
// process-wide VM list.
//
// The date and pattern caches, the decoded-code registry and the profiler
// database are stand-ins, as are, in jit/, the shared tables, the worklist and
// the handler thunks; of the fuzzer agents only the prediction-file-creating
// one exists so far.

#include "heap/Heap.h"
#include "heap/HeapClient.h"
#include "ktl/containers/HashMap.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/random/WeakRandom.h"
#include "ktl/text/SymbolImpl.h"
#include "ktl/text/SymbolRegistry.h"
#include "ktl/threading/Lock.h"
#include "runtime/buffers/ArrayBufferWrapperController.h"
#include "runtime/date/DateCache.h"
#include "runtime/function/CallData.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"
#include "runtime/vm/FuzzerAgentHooks.h"
#include "runtime/vm/NumericStrings.h"
#include "runtime/vm/SmallStrings.h"
#include "runtime/vm/VMCaches.h"
#include "runtime/vm/VMLazySlot.h"
#include "runtime/vm/VMTraps.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KTL {
class AtomStringTable;
class RunLoop;
class Thread;
} // namespace KTL

namespace ZVN {

class ApiLock;
class ArgList;
class RegExpBytecodePool;
class RegExpCache;
class HasOwnPropertyCache;
class VMObserver;
class BuiltinExecutables;
class BytecodeIntrinsicRegistry;
class CodeRef;
class CallFrame;
class CellSweeper;
class CommonIdentifiers;
class DecodedCodeRegistry;
class EntryFrame;
class Exception;
class ControlFlowProfiler;
class JITThunks;
class SharedJITHandlerTable;
class SharedJITStubTable;
class JSBigInt;
class JSCellButterfly;
class JSObject;
class JSPropertyNameEnumerator;
class JSString;
class AbstractSlotVisitor;
class MicrotaskRunQueue;
class SlotVisitor;
class NativeExecutable;
class SignatureRecord;
class SourceURLHook;
struct WeakHandleSlot;
class SamplingProfiler;
class Stopwatch;
class Symbol;
class TypeProfiler;
class TypeProfilerLog;
class VMEntryScope;
class VMExitTask;
class Watchdog;
class WatchpointSet;
class DeferredWorkTimer;
class Debugger;
class InlineWatchpointSet;
class IntlCache;
class SourceProvider;
class SourceProviderCache;
class Waiter;
namespace Profiler {
class Database;
}

enum class VMType : uint32_t {
    Default = 0,
    APIContextGroup = 1,
    APIShared = 2,
};

enum class HeapType : uint32_t {
    Small = 0,
    Large = 1,
};

// The stack sanitizer: clears the stack that earlier, deeper calls left
// behind when the calling thread holds the VM (does nothing otherwise); the
// second form, for code running inside the VM, skips the ownership test.
void sanitizeStackForVM(VM&);
void sanitizeStackForVMAsOwner(VM&);

// What optimized code spills values into across calls: an active length in
// bytes, then the data. Never freed before the VM.
struct ScratchBufferRecord {
    KTL_MAKE_FAST_ALLOCATED;

public:
    uint64_t activeLength;
    void* data() { return this + 1; }
    static constexpr ptrdiff_t offsetOfActiveLength() { return 0; }
};

// What a checkpoint OSR exit keeps until the interpreter resumes: the frame
// it belongs to and four temporaries the collector must see.
struct CheckpointOSRExitState {
    KTL_MAKE_FAST_ALLOCATED;

public:
    CallFrame* callFrame { nullptr };
    uint64_t bytecodeIndex { 0 };
    JSValue temporaries[4];
};

class VM {
    // The execution words that generated code, the interpreter's entry, exit
    // and throw code (llint/LLIntOffsets.h) and the stack-clearing routine
    // read and write at fixed offsets, first. The soft stack limit among
    // them lives in the traps (VMTraps), which poison its trap-aware copy.
private:
    std::atomic<uint32_t> m_refCount { 1 };
    Exception* m_exception { nullptr };
    Exception* m_terminationException { nullptr };

public:
    // The last exception thrown; cleared when the outermost API lock hold
    // ends outside script.
    Exception* lastException { nullptr };
    // The innermost frame of running script and the entry frame of the
    // innermost VM entry.
    CallFrame* topCallFrame { nullptr };
    EntryFrame* topEntryFrame { nullptr };
    // Where the unwinder found the handler of a thrown exception: the frame,
    // the machine address to jump to, and the handler's instruction.
    CallFrame* callFrameForCatch { nullptr };
    void* targetMachinePCForThrow { nullptr };

private:
    EntryFrame* m_topEntryFrameForCatch { nullptr };
    // The fourth and the tenth sentinel cells, next to the words that read them.
    JSCell* m_headSentinels[2] { nullptr, nullptr };

public:
    // The frame address at which the thread holding the API lock entered
    // the VM; null while no thread is inside. The API lock keeps it (and the
    // last stack top) for each thread that gives the lock up for a while.
    void* stackPointerAtVMEntry { nullptr };

private:
    size_t m_currentSoftReservedZoneSize { 0 };
    void* m_stackLimit { nullptr };

public:
    // The stack-clearing routine's watermark.
    void* lastStackTop { nullptr };

private:
    std::atomic<uint16_t> m_entryServiceFlags { 0 };
    uint8_t m_constructionFinished { 0 };
    uint64_t m_identifier { 0 };

public:
    const void* targetInterpreterPCForThrow { nullptr };
    // The result of a host call made by a call slow path.
    EncodedJSValue hostCallReturnValue { 0 };

private:
    VMTraps m_traps;
    RefPtr<KTL::RunLoop> m_runLoop;
    WeakRandom m_random;
    uint64_t m_integrityAuditMask { 0 };
    Lock m_integrityRandomLock;

public:
    // Constructs and returns a VM with one reference, held by the caller.
    // Needs ZVN::initialize first. The run loop may be null (the calling
    // thread's is taken); a non-null success flag is cleared when a big-integer
    // constant cannot be allocated, which otherwise ends the process.
    static VM* create(VMType, HeapType, KTL::RunLoop*, bool* success);
    // A default VM, after the process's engine initialisation (run here when
    // nothing ran it), owned by the caller.
    static std::unique_ptr<VM> create();
    ~VM();
    VM(const VM&) = delete;
    VM& operator=(const VM&) = delete;

    void ref() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void deref();
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    uint64_t identifier() const { return m_identifier; }
    // The next number of the process-wide counter (VMs, profiler databases).
    static uint64_t nextUniqueIdentifier();

    VMType vmType() const { return m_vmType; }
    bool isConstructionFinished() const { return m_constructionFinished; }

    VMTraps& traps() { return m_traps; }
    KTL::RunLoop& runLoop() const { return *m_runLoop; }
    KTL::AtomStringTable* atomStringTable() const { return m_atomStringTable; }

    // The pending exception, or null.
    Exception* exception() const { return m_exception; }
    bool hasPendingException() const { return m_exception; }
    // The exception check of every caller: pending traps first, then the slot.
    Exception* exceptionAfterServicingTraps()
    {
        if (UNLIKELY(m_traps.needHandling(VMTraps::AsyncTrapMask)))
            m_traps.handleTraps(VMTraps::AsyncTrapMask);
        return m_exception;
    }
    // Makes the exception pending (VMThrow.cpp) and returns what is pending
    // afterwards: a pending termination exception stays, against every
    // ordinary throw.
    NEVER_INLINE Exception* throwException(JSGlobalObject*, Exception*);
    // Wraps a plain value in an exception cell first (one that already is an
    // exception is thrown as it is).
    NEVER_INLINE Exception* throwException(JSGlobalObject*, JSValue);
    // Makes the termination exception pending when termination was requested
    // and no deferral scope is open.
    void throwTerminationIfRequested();
    void clearPendingException();

    // The exception with "JavaScript execution terminated." that terminated
    // script sees; made at construction. It stays pending through every catch.
    Exception* terminationException() const { return m_terminationException; }
    Exception* ensureTerminationException();
    bool isTerminationException(const Exception* exception) const { return exception && exception == m_terminationException; }
    // Open termination-deferral scopes (DeferTerminationScope).
    unsigned terminationDeferralDepth() const { return m_traps.deferTerminationCount(); }
    bool terminationRequested() const { return m_terminationRequested; }
    bool hasNoMoreExecution() const { return m_noMoreExecution; }
    void setNoMoreExecutionOnTermination(bool value) { m_noMoreExecutionOnTermination = value; }

    // The write barrier: after a cell was stored into owner.
    ALWAYS_INLINE void writeBarrier(const JSCell* owner, JSValue value)
    {
        if (value.isCell())
            writeBarrier(owner);
    }
    ALWAYS_INLINE void writeBarrier(const JSCell* owner) { heap.writeBarrier(owner); }
    uint32_t barrierThreshold() const { return heap.barrierThreshold(); }

    // Stack limits (VMStackLimits.cpp).
    void* softStackLimit() const { return m_traps.softStackLimit(); }
    void setSoftStackLimit(void* limit) { m_traps.setSoftStackLimit(limit); }
    void* stackLimit() const { return m_stackLimit; }
    size_t currentSoftReservedZoneSize() const { return m_currentSoftReservedZoneSize; }
    void setCurrentSoftReservedZoneSize(size_t size) { m_currentSoftReservedZoneSize = size; }
    // Recomputes the limits from the entry stack pointer and the reserved
    // zone; counts its calls for tests of the API lock's hooks.
    void updateStackLimits();
    uint64_t updateStackLimitsCallCount { 0 };
    // The lowest address the stack may reach for a zone of `zone` bytes above
    // the stack end, given the entry stack pointer (null: not entered).
    static uintptr_t recursionLimit(uintptr_t stackEnd, uintptr_t stackPointerAtEntry, size_t zone, size_t maxPerThreadStackUsage);

    // The API lock (ApiLock.h) and its owner test.
    ApiLock& apiLock() { return *m_apiLock; }
    bool currentThreadIsHoldingApiLock() const;
    // Drains the microtask queue in passes, then the clean-ups of
    // finalization registries (VMMicrotasks.cpp); the API lock runs it when
    // its last hold ends. Counts its calls.
    void runPendingMicrotasks();
    uint64_t runPendingMicrotasksCallCount { 0 };

    VMEntryScope* entryScope() const { return m_entryScope; }
    uint16_t entryServiceFlags() const { return m_entryServiceFlags.load(std::memory_order_relaxed); }
    void setEntryServiceFlag(uint16_t flag) { m_entryServiceFlags.fetch_or(flag); }
    void clearEntryServiceFlag(uint16_t flag) { m_entryServiceFlags.fetch_and(static_cast<uint16_t>(~flag)); }
    static constexpr uint16_t SamplingProfilerService = 0x1;
    static constexpr uint16_t TracePointsService = 0x2;
    static constexpr uint16_t WatchdogService = 0x4;
    static constexpr uint16_t ClearScratchBuffersService = 0x8;
    static constexpr uint16_t DizizuviWatchpointService = 0x10;
    static constexpr uint16_t ExitListenersService = 0x20;
    static constexpr uint16_t ResetTerminationService = 0x100;
    static constexpr uint16_t VMStopService = 0x200;
    unsigned entryCount() const { return m_entryCount; }
    // The outermost entry and exit services; they run only when something is
    // due (VMEntryScope).
    void didEnterVM();
    void didExitVM();
    // The entry's step after a time-zone change: zeroes the local time word
    // of every live date object of the space (its UTC word stays valid).
    void resetDateCellCaches(PerClassSubspace&);

    WeakRandom& random() { return m_random; }
    // Free-list secrets of block sweeps come from here.
    WeakRandom& heapRandom() { return heap.heapRandom(); }
    uint64_t integrityAuditMask() const { return m_integrityAuditMask; }

    // Registries (VMRegistries.cpp).
    ScratchBufferRecord* scratchBufferForSize(size_t);
    size_t sizeOfLastScratchBuffer() const { return m_sizeOfLastScratchBuffer; }
    unsigned scratchBufferCount() const { return m_scratchBuffers.size(); }
    void reportScratchBufferRanges(void (*report)(void* begin, void* end, void* data), void* data);
    CheckpointOSRExitState& pushCheckpointOSRExitState(CallFrame*);
    void popCheckpointOSRExitStatesAbove(void* limit);
    unsigned checkpointOSRExitStateCount() const { return m_checkpointOSRExitStates.size(); }
    WatchpointSet* ensurePropertyWatchpointSet(StringImpl* uid);
    void registerLoopHintCounter(const void* instruction);
    uint64_t* loopHintCounter(const void* instruction);
    void unregisterLoopHintCounter(const void* instruction);

    // The shared enumerator with no names and no indices, made on first use
    // (the constructor makes it with the JIT).
    JSPropertyNameEnumerator* emptyPropertyNameEnumerator();
    // The builtins written in script: their combined source and executables.
    BuiltinExecutables& builtinExecutables() { return *m_builtinExecutables; }
    BuiltinExecutables* builtinExecutablesIfMade() const { return m_builtinExecutables.get(); }

    JSCell* sentinel(unsigned index) const;
    static constexpr unsigned sentinelCount = 11;
    // What async functions and generators pass for "handled natively,
    // nothing to await". Stand-in: the first sentinel until the promise work
    // settles which sentinel it is.
    JSCell* asyncSentinel() const { return sentinel(0); }

    // Objects told of VM events (VMObserver.h), in joining order. Before the
    // heap, so that cells the heap's teardown destroys can still leave it.
    Vector<VMObserver*> observers;

    Heap heap { this };
    // The allocators of the heap's per-class spaces; gives its blocks back
    // before the heap tears down.
    HeapClient heapClient { heap };
    // The BigInt cells, of every size; the VM's own space, not the heap's.
    CompleteSubspace bigIntSpace { "JSBigInt", heap, nullptr, heap.defaultBlockAllocator() };

    // The cell block: 87 slots, filled in the second phase of construction
    // (VMCellBlock.cpp); the collector visits each as a root.
    Structure* structureStructure { nullptr };
    Structure* structureRareDataStructure { nullptr };
    Structure* stringStructure { nullptr };
    Structure* propertyNameEnumeratorStructure { nullptr };
    Structure* getterSetterStructure { nullptr };
    Structure* customGetterSetterStructure { nullptr };
    Structure* domAttributeGetterSetterStructure { nullptr };
    Structure* scopedArgumentsTableStructure { nullptr };
    Structure* apiWrapperStructure { nullptr };
    Structure* nativeExecutableStructure { nullptr };
    Structure* evalExecutableStructure { nullptr };
    Structure* programExecutableStructure { nullptr };
    Structure* functionExecutableStructure { nullptr };
    Structure* pinballCompletionStructure { nullptr };
    JSCell* m_emptySlot15 { nullptr };
    Structure* webAssemblyStreamingContextStructure { nullptr };
    Structure* moduleProgramExecutableStructure { nullptr };
    // The cells of promise reactions; no realm, null prototype.
    Structure* slimPromiseReactionStructure { nullptr };
    Structure* fullPromiseReactionStructure { nullptr };
    Structure* microtaskDispatcherStructure { nullptr };
    Structure* moduleLoaderStructure { nullptr };
    Structure* moduleRegistryEntryStructure { nullptr };
    Structure* moduleLoadingContextStructure { nullptr };
    Structure* moduleLoaderPayloadStructure { nullptr };
    Structure* moduleGraphLoadingStateStructure { nullptr };
    Structure* promiseCombinatorsContextStructure { nullptr };
    Structure* promiseCombinatorsGlobalContextStructure { nullptr };
    Structure* regExpStructure { nullptr };
    Structure* symbolStructure { nullptr };
    Structure* symbolTableStructure { nullptr };
    // Copy-on-write butterflies of the Int32, Double and Contiguous shapes;
    // without allowDoubleShape the Double slot holds the Contiguous structure.
    Structure* immutableButterflyStructures[3] { nullptr, nullptr, nullptr };
    Structure* cellButterflyStructure { nullptr };
    Structure* sourceCodeStructure { nullptr };
    Structure* structureChainStructure { nullptr };
    Structure* sparseArrayValueMapStructure { nullptr };
    Structure* templateObjectDescriptorStructure { nullptr };
    Structure* unlinkedFunctionExecutableStructure { nullptr };
    Structure* unlinkedProgramCodeBlockStructure { nullptr };
    Structure* unlinkedEvalCodeBlockStructure { nullptr };
    Structure* unlinkedFunctionCodeBlockStructure { nullptr };
    Structure* unlinkedModuleProgramCodeBlockStructure { nullptr };
    Structure* propertyTableStructure { nullptr };
    Structure* functionRareDataStructure { nullptr };
    Structure* exceptionStructure { nullptr };
    Structure* programCodeBlockStructure { nullptr };
    Structure* moduleProgramCodeBlockStructure { nullptr };
    Structure* evalCodeBlockStructure { nullptr };
    Structure* functionCodeBlockStructure { nullptr };
    // A 16-byte cell that stands for absent Map/Set storage and finished
    // iteration, compared by identity.
    JSCell* mapStorageSentinel { nullptr };
    // The string that ends a property enumeration.
    JSString* enumerationEndString { nullptr };
    Structure* bigIntStructure { nullptr };
    JSPropertyNameEnumerator* m_emptyPropertyNameEnumerator { nullptr };
    // Cells of the promise machinery, made on first use by their owners.
    JSCell* m_promiseSlots[15] {};
    // The key that a deleted entry of Map and Set storage keeps.
    JSCell* orderedHashTableDeletedValue { nullptr };
    JSCellButterfly* m_emptyCellButterfly { nullptr };
    Structure* sentinelStructure { nullptr };
    JSCell* m_sentinels[9] {};
    // A 16-slot cell butterfly lent to sorts; null while a sort holds it.
    JSCellButterfly* m_sortBuffer { nullptr };
    JSCellButterfly* m_emptyCellButterflyForCompilers { nullptr };
    JSCell* m_fastBoundExecutable { nullptr };
    JSCell* m_slowBoundExecutable { nullptr };
    JSCell* m_emptySlots86And87[2] {};

    static constexpr unsigned cellBlockSlotCount = 87;
    JSCell* const* cellBlockSlots() const { return reinterpret_cast<JSCell* const*>(&structureStructure); }
    // Slot n (1-87) of the cell block.
    JSCell* cellBlockSlot(unsigned slot) const { return cellBlockSlots()[slot - 1]; }

    // The shared 0n and 1n; null only when a success flag took their failure.
    JSBigInt* heapBigIntConstantZero { nullptr };
    JSBigInt* heapBigIntConstantOne { nullptr };

    // The private name of the prototype slot of poly-proto objects.
    RefPtr<StringImpl> polyProtoName;

    SmallStrings smallStrings;
    NumericStringCache numericStrings;
    std::unique_ptr<CommonIdentifiers> propertyNames;

    unsigned reificationDepth { 0 };
    // Live scopes that forbid running script.
    unsigned disallowVMEntryCount { 0 };
    // Set to 1 by every return from a native entry into script
    // (interpreter/NativeEntry.h).
    uint8_t enteredFlag { 0 };
    // Set when code bound or loaded from a tainted source may be running.
    uint8_t untrustedSourceMayBeRunning { 0 };
    uint16_t megamorphicCacheEpoch { 0 };
    // Set once data was stored for this VM in the per-owner data registry,
    // which then drops it with the VM.
    bool hasPerOwnerData { false };
    // The last unique ID the type profiler handed to a variable.
    uint64_t typeProfilerUniqueIDCounter { 0 };
    // The embedding program's choice of the source URL shown for a
    // stack-trace frame (interpreter/StackFrameHelpers.h); not owned, and
    // nothing in the engine installs one.
    SourceURLHook* sourceURLHook { nullptr };

    // The native executable for a host entry (VMHostFunctions.cpp): from the
    // JIT's thunk cache with the JIT, else a new executable over the
    // interpreter's trampolines, whose code records every executable shares.
    // The mode (0-2) is passed through to the executable.
    NativeExecutable* getHostFunction(NativeFunction call, uint8_t implementationVisibility, uint8_t intrinsic,
        NativeFunction construct, const SignatureRecord*, uint32_t mode, const String& name);
    // The entry that calls (false) or constructs (true) through an internal
    // function object, and the virtual-call thunk of call mode 0, 1 or 2
    // (another mode ends the process).
    CodeRef internalFunctionTrampoline(bool construct);
    CodeRef virtualCallThunk(uint32_t callMode);
    // The executable behind the realm-crossing wrappers of one kind of
    // target, held weakly in the slot (one of the two below): the cached one
    // while it lives, else a new one the slot then holds.
    NativeExecutable* wrappedFunctionExecutable(bool targetIsJSFunction, WeakHandleSlot*& slot);
    // The shared executable of bound functions over targets of the plain
    // function type or over any other target (runtime/function/
    // JSBoundFunction.cpp); an origin level above 1 makes a new one that
    // replaces the shared one.
    NativeExecutable* getBoundFunction(bool targetIsPlainFunction, uint8_t originLevel);
    // The weak slots of the wrappers' executables: for JSFunction targets and
    // for any other callable.
    WeakHandleSlot* m_fastRemoteFunctionExecutable { nullptr };
    WeakHandleSlot* m_slowRemoteFunctionExecutable { nullptr };

    // Outermost exit work (VMEntryExit.cpp). A task runs at once when the VM
    // is not entered, else at the next outermost exit, in queue order; tasks
    // still queued when the VM dies are destroyed unrun.
    void queueExitTask(std::unique_ptr<VMExitTask>);
    unsigned exitTaskCount() const { return m_exitListeners.size(); }
    // Discard code caches and compiled code now or at the next outermost
    // exit; the second also drops the whole source-code cache map.
    void discardCompiledCodeWhenIdle(uint32_t effort = 0);
    void discardAllCompiledCodeWhenIdle(uint32_t effort = 0);
    uint64_t compiledCodeDiscardCount() const { return m_compiledCodeDiscardCount; }
    uint64_t compiledCodeDiscardEverythingCount() const { return m_compiledCodeDiscardEverythingCount; }
    // Live JIT plans of this VM: each plan adds itself when made and removes
    // itself when it goes or is cancelled.
    std::atomic<uint64_t> jitPlanCount { 0 };
    // A VM being debugged keeps its unlinked code through discards: while
    // debugging was requested or a debugger is attached (a pointer with bit
    // 0 set is not to be used), unless the override byte is set.
    uint32_t debuggingCount { 0 };
    Debugger* debugger { nullptr };
    uint8_t debuggingOverride { 0 };
    bool keepsCodeForDebugging() const
    {
        auto debuggerWord = reinterpret_cast<uintptr_t>(debugger);
        return (debuggingCount || (debuggerWord && !(debuggerWord & 1))) && !debuggingOverride;
    }
    // How often the outermost entry and exit services ran, for tests.
    uint64_t didEnterVMCount { 0 };
    uint64_t didExitVMCount { 0 };

    // The limit on script CPU time (Watchdog.h): made on first use, which
    // also makes every outermost entry and exit arm and disarm it.
    Watchdog& ensureWatchdog() { return *static_cast<Watchdog*>(m_watchdog.get(*this)); }
    Watchdog* watchdog() const { return static_cast<Watchdog*>(m_watchdog.createdOrNull()); }

    // The optional profilers (VMProfilers.cpp). Type and control-flow
    // profiling are counted: the enable that finds the count 0 makes the
    // profiler (and answers true), the disable that brings it back to 0
    // destroys it (and answers true). The sampling profiler, once made,
    // lives as long as the VM.
    bool enableTypeProfiler();
    bool disableTypeProfiler();
    bool enableControlFlowProfiler();
    bool disableControlFlowProfiler();
    TypeProfiler* typeProfiler() const { return m_typeProfiler.get(); }
    TypeProfilerLog* typeProfilerLog() const { return m_typeProfilerLog.get(); }
    ControlFlowProfiler* controlFlowProfiler() const { return m_controlFlowProfiler.get(); }
    SamplingProfiler& enableSamplingProfiler(Ref<Stopwatch>&&);
    void startSamplingProfiler();
    void pauseSamplingProfiler();
    SamplingProfiler* samplingProfiler() const;
    // The agent the optimizing tiers ask for value predictions, made at
    // construction from the fuzzer-agent options (FuzzerAgentHooks.h); null
    // when none is set.
    FuzzerAgent* fuzzerAgent() const { return m_fuzzerAgent.get(); }

    // Microtask draining (VMMicrotasks.cpp). A non-null suppressor defers
    // every drain; a registry cell queued here has its realm's clean-up
    // callback called after the next pass. The queued cells are roots of the
    // collector until then.
    void setDrainSuppressor(const void* suppressor) { m_drainSuppressor = suppressor; }
    uint64_t drainCount() const { return m_drainCount; }
    bool didDrainMicrotasks() const { return m_didDrainMicrotasks; }
    bool microtasksScheduled() const { return m_microtasksScheduled; }
    void setMicrotasksScheduled(bool scheduled) { m_microtasksScheduled = scheduled; }
    void appendFinalizationRegistryToClean(JSCell* registry) { m_finalizationRegistriesToClean.append(registry); }
    const Vector<JSCell*>& finalizationRegistriesToClean() const { return m_finalizationRegistriesToClean; }
    // The realm's clean-up callback of finalization registries (null: none),
    // answered by this lookup until the realm holds the callback itself.
    using FinalizationCleanupCallbackLookup = JSObject* (*)(JSGlobalObject*);
    static void setFinalizationCleanupCallbackLookup(FinalizationCleanupCallbackLookup);

    // The queue of microtasks of the VM's realms.
    std::unique_ptr<MicrotaskRunQueue> microtaskQueue;

    // The realms' cells, swept by the heap's global-object sweeper; made with
    // the first realm.
    std::unique_ptr<CompleteSubspace> globalObjectSpace;
    // The memo of hasOwnProperty answers, made on first use.
    std::unique_ptr<HasOwnPropertyCache> hasOwnPropertyCache;
    // Promises rejected without a handler, awaiting report, each in a strong
    // handle of the heap's handle set; the default rejection tracker appends
    // and nothing drains the list.
    Vector<HandleSlot> rejectedPromisesAwaitingReport;

    // One symbol cell per key, held weakly (registered with the heap at
    // construction), and the registries behind Symbol.for and private names.
    HashMap<SymbolStringImpl*, Symbol*> symbolMap;
    SymbolRegistry symbolRegistry;
    SymbolRegistry privateSymbolRegistry { SymbolRegistryType::PrivateSymbol };

    // Generated code's thunks and the code that access sites share; made
    // only with the JIT, the thunks ahead of use.
    std::unique_ptr<JITThunks> jitStubs;
    std::unique_ptr<SharedJITHandlerTable> m_sharedJITHandlerTable;
    std::unique_ptr<SharedJITStubTable> m_sharedJITStubTable;

    // The bytecode generator's intrinsics.
    std::unique_ptr<BytecodeIntrinsicRegistry> m_bytecodeIntrinsicRegistry;
    std::unique_ptr<BuiltinExecutables> m_builtinExecutables;

    // The controller of array-buffer wrappers and of whether Atomics.wait may
    // block.
    ArrayBufferWrapperController arrayBufferWrapperController { true };

    // Caches shared through the VM (VMCaches.h). The argument list of calls
    // that pass none.
    std::unique_ptr<ArgList> emptyList;
    // The words regular-expression matching and string splitting record
    // their match positions in; 256 reserved at construction.
    Vector<int32_t> regExpMatchWords;
    // Results keyed by a string and one more word; both cells of every entry
    // are roots, unless the heap skips the cache, which then loses the
    // entries whose cells died.
    StringKeyedCache m_stringKeyedCache;
    // Cached calls of the call slow paths; an entry with a dead cell is
    // cleared after each collection, all of them when code blocks are
    // discarded (clearCachedCallEntries).
    std::unique_ptr<CachedCallEntries> m_cachedCallEntries;
    void clearCachedCallEntries() { m_cachedCallEntries->clearAll(); }
    // The literal parser's and the interpreter's structure caches.
    std::unique_ptr<ValueCaches> m_valueCaches;
    std::unique_ptr<BaselineCodeSizeStats> m_baselineCodeSizeStats;
    // Weak maps registered with the heap after symbolMap, in this order: the
    // one string splitting, regular expressions and the bytecode generator
    // share, and the WebAssembly instances' one.
    HashMap<const void*, JSCell*> stringSplitWeakMap;
    HashMap<const void*, JSCell*> wasmWeakMap;
    // Conversions between time values and local time.
    DateCache m_dateCache;
    // Set once some date object cached its broken-down time fields.
    uint8_t m_dateCellsHaveCachedFields { 0 };
    // Compiled patterns, and the pool their bytecode is allocated from (made
    // on first use).
    std::unique_ptr<RegExpCache> m_regExpCache;
    RegExpBytecodePool& regExpPool();
    RegExpBytecodePool* regExpPoolIfMade() const { return m_regExpPool.get(); }
    // Drops the cached patterns' compiled code and gives the pool's memory
    // back but for its first reservation.
    void shrinkRegExpPool();

    // Members made on first use (VMLazyMembers.cpp), each a record of its
    // owner's size and initial content. The watchdog's slot comes with the
    // watchdog.
    static constexpr unsigned lazySlotCount = 6;
    static constexpr size_t ownPropertyAnswerCacheSize = 32768;
    static constexpr size_t megamorphicCacheSize = 140808;
    static constexpr size_t splitAndMatchCacheSize = 11776;
    static constexpr size_t expressionMatchScratchSize = 3032;
    static const VMLazySlotCreator s_lazySlotCreators[lazySlotCount];
    void* ownPropertyAnswerCache() { return m_ownPropertyAnswerCache.get(*this); }
    void* megamorphicCache() { return m_megamorphicCache.get(*this); }
    void* splitAndMatchCache() { return m_splitAndMatchCache.get(*this); }
    void* shadowChicken() { return m_shadowChicken.get(*this); }
    void* inspectorHeapRecord() { return m_inspectorHeapRecord.get(*this); }
    void* expressionMatchScratch() { return m_expressionMatchScratch.get(*this); }
    const VMLazySlot& megamorphicCacheSlot() const { return m_megamorphicCache; }
    const VMLazySlot& shadowChickenSlot() const { return m_shadowChicken; }

    double startupJITDeferralScale() const { return m_startupJITDeferralScale; }
    bool shouldBuildPCToCodeOriginMapping() const { return m_shouldBuildPCToCodeOriginMapping; }

    // VM is not standard-layout (it embeds the heap), which g++ accepts for
    // offsetof with a warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr ptrdiff_t offsetOfException()
    {
        return offsetof(VM, m_exception);
    }
    static constexpr ptrdiff_t offsetOfTopCallFrame() { return offsetof(VM, topCallFrame); }
    static constexpr ptrdiff_t offsetOfTopEntryFrame() { return offsetof(VM, topEntryFrame); }
    static constexpr ptrdiff_t offsetOfCallFrameForCatch() { return offsetof(VM, callFrameForCatch); }
    static constexpr ptrdiff_t offsetOfTargetMachinePCForThrow() { return offsetof(VM, targetMachinePCForThrow); }
    static constexpr ptrdiff_t offsetOfTargetInterpreterPCForThrow() { return offsetof(VM, targetInterpreterPCForThrow); }
    static constexpr ptrdiff_t offsetOfHostCallReturnValue() { return offsetof(VM, hostCallReturnValue); }
    static constexpr ptrdiff_t offsetOfTraps() { return offsetof(VM, m_traps); }
    static constexpr ptrdiff_t offsetOfTrapBits() { return offsetOfTraps() + VMTraps::offsetOfTrapBits(); }
    static constexpr ptrdiff_t offsetOfSoftStackLimit() { return offsetOfTraps() + VMTraps::offsetOfSoftStackLimit(); }
    static constexpr ptrdiff_t offsetOfTrapAwareStackLimit() { return offsetOfTraps() + VMTraps::offsetOfTrapAwareStackLimit(); }
    static constexpr ptrdiff_t offsetOfLastStackTop() { return offsetof(VM, lastStackTop); }
#pragma GCC diagnostic pop

    // The collector's roots in the VM (VMRoots.cpp): the queued microtasks,
    // the numeric-string caches, the small strings, the cell block's
    // structures and cells and the heap BigInt constants.
    void markVMRoots(SlotVisitor&);
    void markVMRoots(AbstractSlotVisitor&);
    // After each collection: the caches that hold cells nothing marks.
    void sweepVMCaches(bool afterFullCollection);
    // Recently atomized short strings; raw cells, cleared at every collection.
    static constexpr unsigned shortAtomStringCacheSize = 512;
    JSString* shortAtomStringCache[shortAtomStringCacheSize] {};

    // The parser's cache per source provider (VMRegistries.cpp): made on
    // first use, kept while some parse uses it between two collections,
    // dropped at the second collection in a row that finds it unused.
    SourceProviderCache* ensureSourceProviderCache(SourceProvider*);
    void pruneSourceProviderCaches();
    unsigned sourceProviderCacheCount() const { return m_sourceProviderCaches.size(); }
    // The cells decoded from the bytecode cache (DecodedCodeRegistry.h):
    // made on first use and put in the heap's client set.
    DecodedCodeRegistry& ensureDecodedCodeRegistry();
    DecodedCodeRegistry* decodedCodeRegistryIfMade() const { return m_decodedCodeRegistry.get(); }
    // Takes the registry out of the heap's client set, then frees it.
    struct DecodedCodeRegistryDeleter {
        void operator()(DecodedCodeRegistry*) const;
    };
    // Watched from construction; the next entry fires it once the primitive
    // gigacage was disabled while the VM ran.
    InlineWatchpointSet& primitiveDizizuviWatchpoint();
    // The record with which this VM blocks in Atomics.wait; a termination
    // requested at the end of a deferral wakes it.
    Waiter& syncWaiter() { return *m_syncWaiter; }
    // The timer that runs the work queued behind host promises' tickets.
    RefPtr<DeferredWorkTimer> deferredWorkTimer;
    // The ICU objects Intl keeps per VM; its prepared formatters go at the
    // next entry after the process's locale changed.
    IntlCache& intlCache() { return *m_intlCache; }
    // The profiler's database, made at construction with useProfiler.
    Profiler::Database* profilerDatabase() const { return m_profilerDatabase.get(); }
    // The file every profiler database of the process is saved to: the first
    // name built, "ZVNProfile-<process>-<database>.json" under
    // ZVN_PROFILER_PATH or /tmp; empty before any.
    static CString profilerDatabaseFileName();

private:
    void createProfilerDatabase();
    std::unique_ptr<Profiler::Database> m_profilerDatabase;
    std::unique_ptr<DecodedCodeRegistry, DecodedCodeRegistryDeleter> m_decodedCodeRegistry;
    HashMap<SourceProvider*, SourceProviderCache*> m_sourceProviderCaches;
    uint64_t m_primitiveDizizuviWatchpointWord { 0 };
    RefPtr<Waiter> m_syncWaiter;
    std::unique_ptr<IntlCache> m_intlCache;

private:
    friend class VMTraps;
    friend class VMEntryScope;
    friend class DeferTerminationScope;

    VM(VMType, HeapType, KTL::RunLoop*, bool* success);
    void constructCells(bool* success);
    void createCellBlockStructures();
    void createCopyOnWriteButterflies();
    void createSentinels();
    void createBigIntConstants(bool* success);
    void initializeIntegrityAuditMask();

    VMType m_vmType { VMType::Default };
    HeapType m_heapType { HeapType::Small };
    uint16_t m_flags16 { 0 };
    uint8_t m_isAsyncContextTrackingEnabled { 0 };

    RefPtr<ApiLock> m_apiLock;
    KTL::AtomStringTable* m_atomStringTable { nullptr };
    std::unique_ptr<KTL::AtomStringTable> m_ownedAtomStringTable;

    VMEntryScope* m_entryScope { nullptr };
    unsigned m_entryCount { 0 };
    uint64_t m_intlCacheLocaleEpoch { 0 };
    // Public reader, found through its VM argument: intlCacheLocaleEpoch(vm).
    friend uint64_t intlCacheLocaleEpoch(const VM& vm) { return vm.m_intlCacheLocaleEpoch; }

    uint8_t m_shouldBuildPCToCodeOriginMapping { 0 };
    double m_creationTime { 0 };

    // Scratch buffers and checkpoint exit states.
    Lock m_scratchBufferLock;
    Vector<ScratchBufferRecord*> m_scratchBuffers;
    size_t m_sizeOfLastScratchBuffer { 0 };
    Vector<CheckpointOSRExitState*, 4> m_checkpointOSRExitStates;
    // Each key holds a reference to its name; each set is owned.
    HashMap<StringImpl*, WatchpointSet*> m_propertyWatchpointSets;
    struct LoopHintCounter {
        uint32_t refCount;
        uint64_t* counter;
    };
    Lock m_loopHintCounterLock;
    HashMap<const void*, LoopHintCounter> m_loopHintCounters;
    std::unique_ptr<RegExpBytecodePool> m_regExpPool;

    VMLazySlot m_ownPropertyAnswerCache { s_lazySlotCreators[0] };
    VMLazySlot m_megamorphicCache { s_lazySlotCreators[1] };
    VMLazySlot m_splitAndMatchCache { s_lazySlotCreators[2] };
    VMLazySlot m_shadowChicken { s_lazySlotCreators[3] };
    VMLazySlot m_inspectorHeapRecord { s_lazySlotCreators[4] };
    VMLazySlot m_expressionMatchScratch { s_lazySlotCreators[5] };
    void destroyLazyMembers();

    double m_startupJITDeferralScale { 1.0 };
    uint8_t m_terminationRequested { 0 };
    uint8_t m_noMoreExecutionOnTermination { 0 };
    uint8_t m_noMoreExecution { 0 };

    // Entry and exit, the watchdog and draining (VMEntryExit.cpp,
    // Watchdog.cpp, VMMicrotasks.cpp).
    void runCompiledCodeDiscard(uint32_t effort);
    void cleanFinalizationRegistries();
    Vector<std::unique_ptr<VMExitTask>> m_exitListeners;
    uint8_t m_runningExitListeners { 0 };
    uint8_t m_discardEverything { 0 };
    uint64_t m_compiledCodeDiscardCount { 0 };
    uint64_t m_compiledCodeDiscardEverythingCount { 0 };
    static const VMLazySlotCreator s_watchdogSlotCreator;
    VMLazySlot m_watchdog { s_watchdogSlotCreator };
    SamplingProfiler& ensureSamplingProfiler(Ref<Stopwatch>&&);
    RefPtr<SamplingProfiler> m_samplingProfiler;
    // Goes just before the sampling profiler, through the tools library's
    // destroy operation.
    FuzzerAgentOwner m_fuzzerAgent;
    std::unique_ptr<TypeProfiler> m_typeProfiler;
    std::unique_ptr<TypeProfilerLog> m_typeProfilerLog;
    uint32_t m_typeProfilerEnableCount { 0 };
    std::unique_ptr<ControlFlowProfiler> m_controlFlowProfiler;
    uint32_t m_controlFlowProfilerEnableCount { 0 };
    const void* m_drainSuppressor { nullptr };
    uint8_t m_didDrainMicrotasks { 0 };
    uint8_t m_microtasksScheduled { 0 };
    uint64_t m_drainCount { 0 };
    Vector<JSCell*> m_finalizationRegistriesToClean;
};

// Work that waits for the VM's next outermost exit (VM::queueExitTask).
class VMExitTask {
public:
    virtual ~VMExitTask() = default;
    virtual void run() = 0;
};

inline DeferTerminationScope::DeferTerminationScope(VM& vm, VMTraps::DeferAction action)
    : m_vm(vm)
    , m_action(action)
{
    VMTraps& traps = vm.m_traps;
    if (!traps.m_deferTerminationCount++ && vm.isTerminationException(vm.m_exception)) {
        vm.m_exception = nullptr;
        traps.clearTrapBit(VMTraps::ExceptionTrap);
        traps.m_terminationStashed = 1;
    }
}

inline DeferTerminationScope::~DeferTerminationScope()
{
    VMTraps& traps = m_vm.m_traps;
    if (!--traps.m_deferTerminationCount && UNLIKELY(m_vm.m_terminationRequested))
        traps.undoDeferTerminationSlow(m_action);
}

} // namespace ZVN
