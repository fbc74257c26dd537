#pragma once

// One engine instance.
//
// Stand-in until the VM is built: it holds the heap, the exception slot and
// trap word, the structures the object model needs, the small strings and
// common identifiers, and the counters the object model reads. It has no API
// lock, run loop, builtins, JIT thunks or stack-limit maintenance (the soft
// stack limit is set once from the creating thread's stack), and it neither
// freezes the configuration block nor services traps. Creating the first VM
// stands in for the engine's one-time initialisation: it initialises the
// options when nothing has and reserves the structure region.

#include "heap/Heap.h"
#include "ktl/containers/HashMap.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/SymbolImpl.h"
#include "ktl/text/SymbolRegistry.h"
#include "runtime/function/CallData.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"
#include "runtime/vm/NumericStrings.h"
#include "runtime/vm/SmallStrings.h"
#include "runtime/vm/VMTraps.h"

#include <cstdint>
#include <memory>

namespace KTL {
class AtomStringTable;
class RunLoop;
} // namespace KTL

namespace ZVN {

class ApiLock;
class CallFrame;
class CommonIdentifiers;
class EntryFrame;
class Exception;
class NativeExecutable;
class SignatureRecord;
class Symbol;
class JSBigInt;
class MicrotaskRunQueue;
class JSPropertyNameEnumerator;

class VM {
public:
    static std::unique_ptr<VM> create();
    ~VM();
    VM(const VM&) = delete;
    VM& operator=(const VM&) = delete;

    // The words that the interpreter's entry, exit and throw code address at
    // fixed offsets from the VM (llint/LLIntOffsets.h): they stay first.
    // The innermost frame of running script and the entry frame of the
    // innermost VM entry.
    CallFrame* topCallFrame { nullptr };
    EntryFrame* topEntryFrame { nullptr };
    // The lowest native stack address at which runtime code may still
    // recurse; a VM entry whose frame would reach it overflows.
    void* m_softStackLimit { nullptr };
    // Where the unwinder found the handler of a thrown exception: the frame,
    // the machine address to jump to, and the handler's instruction.
    CallFrame* callFrameForCatch { nullptr };
    void* targetMachinePCForThrow { nullptr };
    const void* targetInterpreterPCForThrow { nullptr };
    // The result of a host call made by a call slow path.
    EncodedJSValue hostCallReturnValue { 0 };

    Heap heap { this };

    // The run loop of the thread that made the VM; its run-loop timers fire there.
    KTL::RunLoop& runLoop() { return *m_runLoop; }

    VMTraps& traps() { return m_traps; }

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
    void throwException(JSGlobalObject*, Exception*);
    // Wraps a plain value in an exception cell first.
    Exception* throwException(JSGlobalObject*, JSValue);
    void clearPendingException();

    // The write barrier: after a cell was stored into owner.
    ALWAYS_INLINE void writeBarrier(const JSCell* owner, JSValue value)
    {
        if (value.isCell())
            writeBarrier(owner);
    }
    ALWAYS_INLINE void writeBarrier(const JSCell* owner) { heap.writeBarrier(owner); }

    Structure* structureStructure { nullptr };
    Structure* structureRareDataStructure { nullptr };
    Structure* stringStructure { nullptr };
    Structure* exceptionStructure { nullptr };
    Structure* propertyTableStructure { nullptr };
    Structure* structureChainStructure { nullptr };
    Structure* cellButterflyStructure { nullptr };
    Structure* sparseArrayValueMapStructure { nullptr };
    // Made on first use by their classes.
    Structure* symbolTableStructure { nullptr };
    Structure* scopedArgumentsTableStructure { nullptr };
    Structure* getterSetterStructure { nullptr };
    // The private name of the prototype slot of poly-proto objects.
    RefPtr<StringImpl> polyProtoName;

    SmallStrings smallStrings;
    std::unique_ptr<CommonIdentifiers> propertyNames;

    uint32_t barrierThreshold() const { return heap.barrierThreshold(); }
    // The lowest native stack address at which runtime code may still recurse.
    void* softStackLimit() const { return m_softStackLimit; }
    void setSoftStackLimit(void* limit) { m_softStackLimit = limit; }
    unsigned reificationDepth { 0 };
    // Live scopes that forbid running script.
    unsigned disallowVMEntryCount { 0 };
    uint16_t megamorphicCacheEpoch { 0 };
    // Set once data was stored for this VM in the per-owner data registry,
    // which then drops it with the VM.
    bool hasPerOwnerData { false };

    // One symbol cell per key, held weakly (registered with the heap on the
    // first insertion), and the registry behind Symbol.for.
    Structure* symbolStructure { nullptr };
    HashMap<SymbolStringImpl*, Symbol*> symbolMap;
    SymbolRegistry symbolRegistry;

    Structure* heapBigIntStructure { nullptr };
    // The shared 0n.
    JSBigInt* heapBigIntConstantZero { nullptr };
    NumericStrings numericStrings;
    // The key that a deleted entry of Map and Set storage keeps; made on first use.
    JSCell* orderedHashTableDeletedValue { nullptr };
    // The last unique ID the type profiler handed to a variable.
    uint64_t typeProfilerUniqueIDCounter { 0 };

    // Entry and the API lock (ApiLock.h). The lock keeps the entry state
    // below for the thread that holds it.
    ApiLock& apiLock() { return *m_apiLock; }
    bool currentThreadHoldsApiLock() const;
    // The atom table of the thread that created the VM; every thread that
    // enters the VM uses it.
    KTL::AtomStringTable* atomStringTable() const { return m_atomStringTable; }
    // Null while no thread is inside the VM.
    void* stackPointerAtVMEntry { nullptr };
    void* lastStackTop { nullptr };
    Exception* lastException { nullptr };
    // Stand-ins until stack limits and the microtask queue exist: each only
    // counts its calls.
    void updateStackLimits() { ++updateStackLimitsCallCount; }
    void runPendingMicrotasks() { ++runPendingMicrotasksCallCount; }
    uint64_t updateStackLimitsCallCount { 0 };
    uint64_t runPendingMicrotasksCallCount { 0 };

    // The native executable for a host entry (NativeExecutable.h). Stand-in
    // until the host-function cache exists: a new executable per request.
    NativeExecutable* getHostFunction(NativeFunction call, uint8_t implementationVisibility, uint8_t intrinsic,
        NativeFunction construct, const SignatureRecord*, uint32_t length, const String& name);
    // Made on first use.
    Structure* nativeExecutableStructure { nullptr };
    Structure* functionRareDataStructure { nullptr };
    Structure* functionExecutableStructure { nullptr };
    Structure* unlinkedFunctionExecutableStructure { nullptr };

    // Open termination-deferral scopes (DeferTermination.h).
    unsigned terminationDeferralDepth { 0 };

    // The cells of promise reactions; no realm, null prototype.
    Structure* slimPromiseReactionStructure { nullptr };
    Structure* fullPromiseReactionStructure { nullptr };
    Structure* microtaskDispatcherStructure { nullptr };
    // The queue of microtasks of the VM's realms.
    std::unique_ptr<MicrotaskRunQueue> microtaskQueue;
    // The distinguished exception that ends script execution; it stays
    // pending through every catch.
    Exception* terminationException { nullptr };
    bool isTerminationException(const Exception* exception) const { return exception && exception == terminationException; }

    Structure* propertyNameEnumeratorStructure { nullptr };
    // The shared enumerator with no names and no indices, made on first use.
    JSPropertyNameEnumerator* emptyPropertyNameEnumerator();

private:
    VM();

    RefPtr<ApiLock> m_apiLock;
    KTL::AtomStringTable* m_atomStringTable { nullptr };

    RefPtr<KTL::RunLoop> m_runLoop;
    VMTraps m_traps;
    Exception* m_exception { nullptr };
    JSPropertyNameEnumerator* m_emptyPropertyNameEnumerator { nullptr };
};

} // namespace ZVN
