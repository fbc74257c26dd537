// The VM's stack limits and the stack sanitizer's policy.

#include "heap/HeapCrash.h"
#include "ktl/core/Assertions.h"
#include "ktl/print/DataLog.h"
#include "ktl/threading/Thread.h"
#include "llint/LLIntStackSanitizer.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/VM.h"

#include <algorithm>

namespace ZVN {

static constexpr unsigned minimumReservedZoneSize = 16384;
static constexpr uintptr_t stackProbeStride = 4096;

uintptr_t VM::recursionLimit(uintptr_t stackEnd, uintptr_t stackPointerAtEntry, size_t zone, size_t maxPerThreadStackUsage)
{
    if (!stackPointerAtEntry)
        return stackEnd + zone;
    size_t cutZone = std::min(zone, maxPerThreadStackUsage);
    uintptr_t floor = stackEnd + cutZone;
    if (stackPointerAtEntry < floor)
        return floor;
    // At most maxPerThreadStackUsage - cutZone below the entry point, and
    // never into the zone above the stack end.
    return stackPointerAtEntry - std::min<uintptr_t>(maxPerThreadStackUsage - cutZone, stackPointerAtEntry - floor);
}

// Reads and writes back one byte per page from here down to the limit, so
// that the pages are committed in order.
NEVER_INLINE static void touchStackDownTo(uintptr_t limit)
{
    volatile char marker = 0;
    for (volatile char* address = &marker; reinterpret_cast<uintptr_t>(address) > limit; address -= stackProbeStride)
        *address = *address;
}

void VM::updateStackLimits()
{
    ++updateStackLimitsCallCount;
    KTL::Thread& thread = KTL::Thread::current();
    unsigned reservedZoneSize = Options::reservedZoneSize();
    if (reservedZoneSize < minimumReservedZoneSize)
        crashWithReason(1421);

    uintptr_t stackEnd = reinterpret_cast<uintptr_t>(thread.stackEnd());
    uintptr_t entry = reinterpret_cast<uintptr_t>(stackPointerAtVMEntry);
    size_t maxUsage = Options::maxPerThreadStackUsage();
    void* softLimit = reinterpret_cast<void*>(recursionLimit(stackEnd, entry, m_currentSoftReservedZoneSize, maxUsage));
    m_stackLimit = reinterpret_cast<void*>(recursionLimit(stackEnd, entry, reservedZoneSize, maxUsage));
    if (softLimit == m_traps.softStackLimit())
        return;
    m_traps.setSoftStackLimit(softLimit);
    if (stackPointerAtVMEntry)
        touchStackDownTo(reinterpret_cast<uintptr_t>(softLimit));
}

static void logSanitizing(VM& vm, KTL::Thread& thread)
{
    int marker;
    dataLogF("Sanitizing stack for VM = 0x%016lX, current stack pointer at 0x%016lX, last stack top = 0x%016lX, in stack range (0x%016lX, 0x%016lX]\n",
        reinterpret_cast<unsigned long>(&vm), reinterpret_cast<unsigned long>(&marker), reinterpret_cast<unsigned long>(vm.lastStackTop),
        reinterpret_cast<unsigned long>(thread.stackEnd()), reinterpret_cast<unsigned long>(thread.stackOrigin()));
}

// The watermark must lie in the owner's stack, (end, origin]. The check
// after clearing makes no call, even unoptimised, so that it writes no frame
// into the words just cleared.
ALWAYS_INLINE static void checkLastStackTop(VM& vm, uintptr_t stackEnd, uintptr_t stackOrigin)
{
    constexpr ptrdiff_t offset = VM::offsetOfLastStackTop();
    uintptr_t top = *reinterpret_cast<uintptr_t*>(reinterpret_cast<char*>(&vm) + offset);
    if (UNLIKELY(!stackOrigin || top <= stackEnd || top > stackOrigin))
        CRASH();
}

static void sanitizeStack(VM& vm, KTL::Thread& owner, KTL::Thread& caller)
{
    if (UNLIKELY(Options::verboseSanitizeStack()))
        logSanitizing(vm, caller);
    uintptr_t stackEnd = reinterpret_cast<uintptr_t>(owner.stackEnd());
    uintptr_t stackOrigin = reinterpret_cast<uintptr_t>(owner.stackOrigin());
    checkLastStackTop(vm, stackEnd, stackOrigin);
    sanitizeStackForVMImpl(&vm);
    checkLastStackTop(vm, stackEnd, stackOrigin);
}

void sanitizeStackForVM(VM& vm)
{
    if (!vm.currentThreadIsHoldingApiLock())
        return;
    KTL::Thread& thread = KTL::Thread::current();
    sanitizeStack(vm, thread, thread);
}

void sanitizeStackForVMAsOwner(VM& vm)
{
    KTL::Thread* owner = vm.apiLock().ownerThread();
    RELEASE_ASSERT(owner);
    sanitizeStack(vm, *owner, KTL::Thread::current());
}

} // namespace ZVN
