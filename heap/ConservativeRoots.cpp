#include "heap/ConservativeRoots.h"

#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "heap/MarkedBlock.h"
#include "heap/MarkedSpace.h"
#include "heap/PreciseAllocation.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/os/OSMemory.h"
#include "ktl/os/ThreadSuspension.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"
#include "runtime/object/JSType.h"

#include <algorithm>
#include <cstring>

// Stack words are read whatever their frames' owners think of them: the
// sanitizers would report reads of other frames and of other threads' stacks.
#define ZVN_READS_FOREIGN_STACKS __attribute__((no_sanitize("address", "thread"))) __attribute__((noinline))

namespace ZVN {

// Boxed native callees are offsets from the lowest accessible address, which
// the configuration block does not record yet: they are taken from 0.
static constexpr uintptr_t boxedNativeCalleeBase = 0;

struct ConservativeRoots::ScanState {
    uintptr_t filter;
    const MarkedBlockSet* blocks;
    HeapVersion markingVersion;
    HeapVersion newlyAllocatedVersion;
    bool isMarkingFullCollection;
    PreciseAllocation* const* preciseBegin;
    PreciseAllocation* const* preciseEnd;
    uintptr_t preciseLow;
    uintptr_t preciseHigh;
    uint64_t calleeMask;
};

ConservativeRoots::ConservativeRoots(Heap& heap)
    : m_roots(m_inlineRoots)
    , m_heap(heap)
{
}

ConservativeRoots::~ConservativeRoots()
{
    releaseStorage();
}

void ConservativeRoots::releaseStorage()
{
    if (usesInlineBuffer())
        return;
    KTL::SystemMemory::releaseReservation(m_roots, m_capacity * sizeof(HeapCell*));
    m_roots = m_inlineRoots;
    m_capacity = inlineCapacity;
    m_size = 0;
}

void ConservativeRoots::grow()
{
    size_t newCapacity = m_capacity * 2;
    void* memory = KTL::SystemMemory::reserveAndCommit(newCapacity * sizeof(HeapCell*), nullptr, true, false);
    if (!memory)
        crashWithReason(88);
    memcpy(memory, m_roots, m_size * sizeof(HeapCell*));
    if (!usesInlineBuffer())
        KTL::SystemMemory::releaseReservation(m_roots, m_capacity * sizeof(HeapCell*));
    m_roots = static_cast<HeapCell**>(memory);
    m_capacity = newCapacity;
}

void ConservativeRoots::append(HeapCell* cell)
{
    if (m_size == m_capacity)
        grow();
    m_roots[m_size++] = cell;
}

static bool isSmallIndexingHeaderOrAuxiliary(CellAttributes attributes, size_t cellSize)
{
    return attributes.cellKind == HeapCellKind::Auxiliary || (attributes.cellKind == HeapCellKind::JSCellWithIndexingHeader && cellSize <= MarkedBlock::atomSize);
}

// Whether x, a cell start of this block, holds a live cell, reading the
// block's bits optimistically and again under its lock when a writer
// intervened.
bool ConservativeRoots::tryBlockCell(const ScanState& state, void* handlePointer, uintptr_t x)
{
    auto& handle = *static_cast<MarkedBlock::Handle*>(handlePointer);
    if (!handle.holdsLiveCell(state.markingVersion, state.newlyAllocatedVersion, state.isMarkingFullCollection, reinterpret_cast<const void*>(x)))
        return false;
    append(reinterpret_cast<HeapCell*>(x));
    HeapCellKind kind = handle.attributes().cellKind;
    if (kind != HeapCellKind::JSCell)
        return false;
    if (reinterpret_cast<const uint8_t*>(x)[5] == StringType)
        m_heap.addToRetainedStringKeepSet(reinterpret_cast<JSCell*>(x));
    return true;
}

template<bool withCallees, bool withHooks>
ALWAYS_INLINE void ConservativeRoots::addCandidate(uint64_t w, const ScanState& state, StubRoutineRegistry* routines)
{
    if constexpr (withHooks) {
        if (routines->scanLow() <= w && w < routines->scanHigh())
            routines->mark(w);
    }
    if constexpr (withCallees) {
        if (!(w >> 49) && (w & 7) == 3 && !(w & ~state.calleeMask)) {
            uintptr_t callee = (w & 0x1fffffffffff8ull) + boxedNativeCalleeBase;
            if (m_heap.markPendingWasmCalleeFound(reinterpret_cast<const void*>(callee)))
                return;
        }
    }

    if (state.preciseBegin != state.preciseEnd && w >= state.preciseLow && w <= state.preciseHigh) {
        PreciseAllocation* target = reinterpret_cast<PreciseAllocation*>(w - PreciseAllocation::headerSize);
        PreciseAllocation* const* place = std::lower_bound(state.preciseBegin, state.preciseEnd, target);
        auto test = [&](PreciseAllocation* const* entry) {
            if (entry < state.preciseBegin || entry >= state.preciseEnd)
                return;
            PreciseAllocation* allocation = *entry;
            if (!allocation->hasValidCell())
                return;
            uintptr_t cell = reinterpret_cast<uintptr_t>(allocation->cell());
            size_t size = allocation->cellSize();
            if (isSmallIndexingHeaderOrAuxiliary(allocation->attributes(), size))
                size += 8;
            if (cell <= w && w <= cell + size)
                append(allocation->cell());
        };
        test(place - 1);
        test(place);
        test(place + 1);
    }

    uintptr_t blockBase = w & ~(MarkedBlock::blockSize - 1);
    if (w <= blockBase + 8) {
        // Just past the end of the last cell of the previous block.
        uintptr_t g = w - 9;
        uintptr_t previous = g & ~(MarkedBlock::blockSize - 1);
        auto* previousBlock = reinterpret_cast<MarkedBlock*>(previous);
        if (g >= MarkedBlock::blockSize && !(previous & ~state.filter) && state.blocks->set().contains(previousBlock)) {
            MarkedBlock::Handle& handle = previousBlock->handle();
            if (handle.attributes().cellKind == HeapCellKind::Auxiliary || (handle.attributes().cellKind == HeapCellKind::JSCellWithIndexingHeader && handle.atomsPerCell() == 1)) {
                uintptr_t first = previous + handle.startAtom() * MarkedBlock::atomSize;
                uintptr_t cell = g - ((g - first) % handle.cellSize());
                if (handle.holdsLiveCell(state.markingVersion, state.newlyAllocatedVersion, state.isMarkingFullCollection, reinterpret_cast<const void*>(cell)))
                    append(reinterpret_cast<HeapCell*>(cell));
            }
        }
    }

    auto* block = reinterpret_cast<MarkedBlock*>(blockBase);
    if ((blockBase & ~state.filter) || w < MarkedBlock::blockSize || !state.blocks->set().contains(block))
        return;
    MarkedBlock::Handle& handle = block->handle();
    HeapCellKind kind = handle.attributes().cellKind;
    if (!(w % 16) && kind != HeapCellKind::Auxiliary) {
        if (tryBlockCell(state, &handle, w))
            return;
    }
    uintptr_t first = blockBase + handle.startAtom() * MarkedBlock::atomSize;
    if (w < first)
        return;
    uintptr_t cell = w - ((w - first) % handle.cellSize());
    if (tryBlockCell(state, &handle, cell))
        return;
    if ((kind == HeapCellKind::Auxiliary || (kind == HeapCellKind::JSCellWithIndexingHeader && handle.atomsPerCell() == 1)) && cell > blockBase + 15 && w <= cell + 8)
        tryBlockCell(state, &handle, cell - handle.cellSize());
}

template<bool withCallees, bool withHooks>
ZVN_READS_FOREIGN_STACKS void ConservativeRoots::addRange(const uint64_t* begin, const uint64_t* end, StubRoutineRegistry* routines)
{
    MarkedSpace& space = m_heap.objectSpace();
    ScanState state;
    state.filter = space.blocks().filter();
    state.blocks = &space.blocks();
    state.markingVersion = space.markingVersion();
    state.newlyAllocatedVersion = space.newlyAllocatedVersion();
    state.isMarkingFullCollection = space.isMarkingFullCollection();
    state.preciseBegin = space.preciseAllocationsForScanBegin();
    state.preciseEnd = space.preciseAllocationsForScanEnd();
    state.preciseLow = 0;
    state.preciseHigh = 0;
    if (state.preciseBegin != state.preciseEnd) {
        state.preciseLow = reinterpret_cast<uintptr_t>((*state.preciseBegin)->cell());
        PreciseAllocation* last = state.preciseEnd[-1];
        state.preciseHigh = reinterpret_cast<uintptr_t>(last->cell()) + last->cellSize() + 8;
    }
    state.calleeMask = m_heap.pendingWasmCalleeMask();
    for (const uint64_t* word = begin; word < end; ++word)
        addCandidate<withCallees, withHooks>(*word, state, routines);
}

void ConservativeRoots::add(const void* begin, const void* end, StubRoutineRegistry* routines)
{
    uintptr_t low = reinterpret_cast<uintptr_t>(begin);
    uintptr_t high = reinterpret_cast<uintptr_t>(end);
    if (low > high)
        std::swap(low, high);
    if (low % 8)
        crashWithReason(220);
    if (high % 8)
        crashWithReason(221);
    auto* first = reinterpret_cast<const uint64_t*>(low);
    auto* last = reinterpret_cast<const uint64_t*>(high);
    bool callees = m_heap.pendingWasmCalleeMask();
    if (routines) {
        if (callees)
            addRange<true, true>(first, last, routines);
        else
            addRange<false, true>(first, last, routines);
    } else {
        if (callees)
            addRange<true, false>(first, last, nullptr);
        else
            addRange<false, false>(first, last, nullptr);
    }
}

// Stacks of suspended threads are copied as they are; a sanitizer must not
// check the bytes.
ZVN_READS_FOREIGN_STACKS static void copyStackWords(char* destination, const char* source, size_t length)
{
    auto* to = reinterpret_cast<uint64_t*>(destination);
    auto* from = reinterpret_cast<const uint64_t*>(source);
    for (size_t i = 0; i < length / 8; ++i)
        to[i] = from[i];
}

static Lock stackCopyLock;

// The caller holds the thread group's lock.
struct GroupLockHeld final : AbstractLocker { };

bool snapshotOtherThreadStacks(ThreadGroup& group, void* buffer, size_t capacity, size_t& size, Thread* skip)
{
    GroupLockHeld groupLocker;
    Locker copyLocker { stackCopyLock };
    size = 0;
    Thread& current = Thread::current();
    // Made before anything is suspended: nothing may allocate meanwhile.
    Vector<Thread*> suspended;
    suspended.reserveCapacity(group.size(groupLocker));
    group.forEachThread(groupLocker, [&](Thread& thread) {
        if (&thread == &current || &thread == skip)
            return;
        if (thread.suspend().success)
            suspended.append(&thread);
    });

    char* out = static_cast<char*>(buffer);
    for (Thread* thread : suspended) {
        const KTL::OS::ThreadRegisters& registers = thread->suspendedRegisters();
        uintptr_t stackPointer = registers.rsp();
        if (!stackPointer)
            continue;
        // The red zone below the stack pointer is live too.
        uintptr_t top = ((stackPointer + 7) & ~uintptr_t(7)) - 128;
        uintptr_t limit = reinterpret_cast<uintptr_t>(thread->stackEnd());
        if (top < limit)
            top = limit;
        uintptr_t base = reinterpret_cast<uintptr_t>(thread->stackOrigin());
        size_t length = base > top ? base - top : 0;
        size_t needed = sizeof(KTL::OS::ThreadRegisters) + length;
        if (size + needed > capacity) {
            size += needed;
            continue;
        }
        if ((reinterpret_cast<uintptr_t>(out) + size) % 8)
            crashWithReason(97);
        memcpy(out + size, &registers, sizeof(KTL::OS::ThreadRegisters));
        size += sizeof(KTL::OS::ThreadRegisters);
        if (top % 8)
            crashWithReason(98);
        if (base % 8)
            crashWithReason(99);
        copyStackWords(out + size, reinterpret_cast<const char*>(top), length);
        size += length;
    }
    for (Thread* thread : suspended)
        thread->resume();
    return size <= capacity;
}

void scanThreadStacks(ThreadGroup& group, ConservativeRoots& roots, StubRoutineRegistry* routines, const CapturedStack* captured, Thread* skip)
{
    if (captured) {
        roots.add(captured->registers, static_cast<const char*>(captured->registers) + 256, routines);
        roots.add(captured->scanStart, captured->stackBase, routines);
    }
    Locker groupLocker { group.lock() };
    size_t size = 0;
    if (snapshotOtherThreadStacks(group, nullptr, 0, size, skip))
        return;
    void* buffer = nullptr;
    size_t capacity = 0;
    do {
        if (buffer)
            KTL::SystemMemory::releaseReservation(buffer, capacity);
        size_t page = KTL::pageSize();
        capacity = (2 * size + page - 1) / page * page;
        buffer = KTL::SystemMemory::reserveAndCommit(capacity, nullptr, true, false);
        if (!buffer)
            crashWithReason(88);
    } while (!snapshotOtherThreadStacks(group, buffer, capacity, size, skip));
    roots.add(buffer, static_cast<char*>(buffer) + size, routines);
    KTL::SystemMemory::releaseReservation(buffer, capacity);
}

// Saves rbx, rbp and r12-r15 into the buffer (glibc's jump buffers mangle
// rbp, so they cannot serve here) and calls the function with the record.
void runWithCapturedRegisters(CapturedStackFunction function, void* context)
{
    alignas(16) uint64_t registers[32] = {};
    asm volatile(
        "movq %%rbx, 0(%0)\n\t"
        "movq %%rbp, 8(%0)\n\t"
        "movq %%r12, 16(%0)\n\t"
        "movq %%r13, 24(%0)\n\t"
        "movq %%r14, 32(%0)\n\t"
        "movq %%r15, 40(%0)\n\t"
        :
        : "r"(registers)
        : "memory");
    CapturedStack stack;
    stack.stackBase = Thread::current().stackOrigin();
    stack.scanStart = &stack;
    stack.registers = registers;
    function(stack, context);
    // Keeps the buffer alive across the call.
    asm volatile(""
                 :
                 : "r"(registers)
                 : "memory");
}

} // namespace ZVN
