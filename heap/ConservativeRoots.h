#pragma once

// The conservative part of root finding: every machine word on a thread's
// stack or in its saved registers that could point into a live cell counts
// as a reference to it. ConservativeRoots collects such cells; the thread
// stacks are gathered by scanThreadStacks, the calling thread's own registers
// by runWithCapturedRegisters, and the other threads are suspended and copied
// by snapshotOtherThreadStacks.
//
// StubRoutineRegistry is a stand-in: it holds no routine until JIT stub
// routines exist, so its scan range stays empty.

#include "ktl/core/Compiler.h"

#include <cstddef>
#include <cstdint>

namespace KTL {
class Thread;
class ThreadGroup;
} // namespace KTL

namespace ZVN {

class Heap;
class HeapCell;

// The registers and stack range of a thread that runs collection phases
// itself; lives on that thread's stack while the phases run.
struct CapturedStack {
    void* stackBase;
    void* scanStart;
    const void* registers;
};

class StubRoutineRegistry {
public:
    // Sorts the routines by start address and records the scan range.
    void sortForScan() { m_scanLow = m_scanHigh = 0; }
    // Flags the routine whose code contains the address as possibly executing.
    void mark(uintptr_t) { }
    // Clears every routine's possibly-executing flag.
    void clearMarks() { }
    uintptr_t scanLow() const { return m_scanLow; }
    uintptr_t scanHigh() const { return m_scanHigh; }

private:
    uintptr_t m_scanLow { 0 };
    uintptr_t m_scanHigh { 0 };
};

class ConservativeRoots {
public:
    static constexpr size_t inlineCapacity = 2048;

    explicit ConservativeRoots(Heap&);
    ~ConservativeRoots();
    ConservativeRoots(const ConservativeRoots&) = delete;
    ConservativeRoots& operator=(const ConservativeRoots&) = delete;

    // Every 8-byte word of the range (bounds in either order, both multiples
    // of 8) is a candidate. With the registry, words inside a stub
    // routine's code flag it.
    void add(const void* begin, const void* end, StubRoutineRegistry* = nullptr);

    size_t size() const { return m_size; }
    HeapCell* const* roots() const { return m_roots; }
    bool usesInlineBuffer() const { return m_roots == m_inlineRoots; }
    // Gives out-of-line storage back early.
    void releaseStorage();

private:
    struct ScanState;
    template<bool withCallees, bool withHooks>
    void addRange(const uint64_t* begin, const uint64_t* end, StubRoutineRegistry*);
    template<bool withCallees, bool withHooks>
    ALWAYS_INLINE void addCandidate(uint64_t word, const ScanState&, StubRoutineRegistry*);
    bool tryBlockCell(const ScanState&, void* handle, uintptr_t cell);
    void append(HeapCell*);
    NEVER_INLINE void grow();

    HeapCell** m_roots;
    size_t m_size { 0 };
    size_t m_capacity { inlineCapacity };
    Heap& m_heap;
    HeapCell* m_inlineRoots[inlineCapacity];
};

// Adds the roots of every thread of the group: the captured thread's
// registers and stack when given, then every other thread's registers and
// stack, copied while it is suspended. skip is the thread that runs the
// phases (not suspended).
void scanThreadStacks(KTL::ThreadGroup&, ConservativeRoots&, StubRoutineRegistry*, const CapturedStack*, KTL::Thread* skip);

// Suspends the other threads of the group one after the other, copies each
// one's register record followed by its live stack into the buffer, and
// resumes them. size accumulates the bytes needed; true when they fit.
// Allocates nothing while threads are suspended.
bool snapshotOtherThreadStacks(KTL::ThreadGroup&, void* buffer, size_t capacity, size_t& size, KTL::Thread* skip);

// Captures the calling thread's callee-saved registers and stack range and
// calls the function with them.
template<typename Function>
void runWithCapturedRegisters(const Function&);

using CapturedStackFunction = void (*)(CapturedStack&, void* context);
NEVER_INLINE void runWithCapturedRegisters(CapturedStackFunction, void* context);

template<typename Function>
void runWithCapturedRegisters(const Function& function)
{
    runWithCapturedRegisters([](CapturedStack& stack, void* context) { (*static_cast<const Function*>(context))(stack); }, const_cast<Function*>(&function));
}

} // namespace ZVN
