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
#include "ktl/text/SymbolImpl.h"
#include "ktl/text/SymbolRegistry.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"
#include "runtime/vm/NumericStrings.h"
#include "runtime/vm/SmallStrings.h"
#include "runtime/vm/VMTraps.h"

#include <cstdint>
#include <memory>

namespace ZVN {

class CommonIdentifiers;
class Exception;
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

    Heap heap { this };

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
    ALWAYS_INLINE void writeBarrier(const JSCell* owner)
    {
        if (owner->cellState() <= m_barrierThreshold)
            heap.rememberWrittenCell(owner);
    }

    Structure* structureStructure { nullptr };
    Structure* structureRareDataStructure { nullptr };
    Structure* stringStructure { nullptr };
    Structure* exceptionStructure { nullptr };
    Structure* propertyTableStructure { nullptr };
    Structure* structureChainStructure { nullptr };
    Structure* cellButterflyStructure { nullptr };
    // The private name of the prototype slot of poly-proto objects.
    RefPtr<StringImpl> polyProtoName;

    SmallStrings smallStrings;
    std::unique_ptr<CommonIdentifiers> propertyNames;

    uint32_t barrierThreshold() const { return m_barrierThreshold; }
    // The lowest native stack address at which runtime code may still recurse.
    void* softStackLimit() const { return m_softStackLimit; }
    unsigned reificationDepth { 0 };
    // Live scopes that forbid running script.
    unsigned disallowVMEntryCount { 0 };
    uint16_t megamorphicCacheEpoch { 0 };

    // One symbol cell per key, held weakly (registered with the heap on the
    // first insertion), and the registry behind Symbol.for.
    Structure* symbolStructure { nullptr };
    HashMap<SymbolStringImpl*, Symbol*> symbolMap;
    SymbolRegistry symbolRegistry;

    Structure* heapBigIntStructure { nullptr };
    // The shared 0n.
    JSBigInt* heapBigIntConstantZero { nullptr };
    NumericStrings numericStrings;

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

    VMTraps m_traps;
    Exception* m_exception { nullptr };
    uint32_t m_barrierThreshold { 0 };
    uint8_t m_mutatorShouldBeFenced { 0 };
    void* m_softStackLimit { nullptr };
    JSPropertyNameEnumerator* m_emptyPropertyNameEnumerator { nullptr };
};

} // namespace ZVN
