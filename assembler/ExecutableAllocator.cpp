#include "assembler/ExecutableAllocator.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/os/OSMemory.h"
#include "ktl/os/OSServices.h"
#include "ktl/print/Backtrace.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/PrintStream.h"
#include "ktl/random/CryptographicallyRandomNumber.h"
#include "ktl/random/WeakRandom.h"
#include "ktl/threading/Locker.h"
#include "runtime/options/Options.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace ZVN {

using KTL::Locker;

// Crash reasons.
static constexpr int reasonSecondInitialization = 3261;
static constexpr int reasonReservationNotAtAddress = 3271;
static constexpr int reasonHandleOutsideRegion = 3281;

void CodePtr::dump(KTL::PrintStream& out) const
{
    dumpCodePointer(m_value, m_value, "CodePtr", out);
}

void CodeRef::dump(KTL::PrintStream& out) const
{
    dumpCodePointer(m_codePtr.taggedPtr(), m_codePtr.taggedPtr(), "CodeRef", out);
}

void dumpCodePointer(const void* executable, const void* dataLocation, const char* name, KTL::PrintStream& out)
{
    char first[KTL::pointerTextBufferSize];
    KTL::formatPointerWithPrefix(first, executable);
    if (!executable) {
        out.printf("%s(null)", name);
        return;
    }
    if (executable == dataLocation) {
        out.printf("%s(%s)", name, first);
        return;
    }
    char second[KTL::pointerTextBufferSize];
    KTL::formatPointerWithPrefix(second, dataLocation);
    out.printf("%s(executable = %s, dataLocation = %s)", name, first, second);
}

static uint64_t systemPageSize() { return KTL::pageSize(); }

// Also the address the verbose reservation line shows: where this code runs.
NEVER_INLINE static void* reserveJITRegion(size_t size, void* address)
{
    // A hardened system may refuse pages that are writable and executable at
    // once; finding that out here reports the JIT unavailable instead of
    // failing at the first allocation.
    void* base = KTL::SystemMemory::reserveAligned(size, systemPageSize(), address, true, true);
    if (!base)
        return nullptr;
    if (!KTL::SystemMemory::commitExecutable(base, systemPageSize())) {
        KTL::SystemMemory::releaseReservation(base, size);
        return nullptr;
    }
    KTL::SystemMemory::decommit(base, systemPageSize());
    return base;
}

ExecutableAllocatorFixedVMPool::ExecutableAllocatorFixedVMPool()
    : FreeSpaceAllocator(allocationGranule, systemPageSize(), m_lock)
{
    reserveRegion();
}

ExecutableAllocatorFixedVMPool::~ExecutableAllocatorFixedVMPool() = default;

void ExecutableAllocatorFixedVMPool::reserveRegion()
{
    uint64_t page = systemPageSize();
    uint64_t size = Options::jitMemoryReservationSize();
    if (!size)
        size = defaultReservationSize;
    size = (size + page - 1) & ~(page - 1);
    if (size < 2 * page)
        size = 2 * page;
    if (size > maximumReservationSize)
        abort();

    void* address = reinterpret_cast<void*>(static_cast<uintptr_t>(Options::jitMemoryReservationAddress()));
    void* base = reserveJITRegion(static_cast<size_t>(size), address);
    if (address && base != address)
        crashWithInfo(reasonReservationNotAtAddress, nullptr, nullptr);

    if (Options::verboseExecutablePoolAllocation()) {
        char baseText[KTL::pointerTextBufferSize];
        char endText[KTL::pointerTextBufferSize];
        char selfText[KTL::pointerTextBufferSize];
        KTL::formatPointerWithPrefix(baseText, base);
        KTL::formatPointerWithPrefix(endText, static_cast<char*>(base) + size);
        KTL::formatPointerWithPrefix(selfText, reinterpret_cast<const void*>(&reserveJITRegion));
        dataLogF("%d: Got executable pool reservation at %s...%s, while I'm at %s\n",
            KTL::OS::currentProcessID(), baseText, endText, selfText);
    }
    if (!base)
        return;

    m_reservationBase = base;
    m_reservationSize = size;
    // Nothing is registered for unwinding here (no exception crosses
    // generated code), so the whole reservation is usable.
    g_config.executableRegionStart = reinterpret_cast<uint64_t>(base);
    g_config.executableRegionEnd = reinterpret_cast<uint64_t>(base) + size;
    g_config.jitRegionStart = reinterpret_cast<uint64_t>(base);
    g_config.jitRegionEnd = reinterpret_cast<uint64_t>(base) + size;
    addInitialSpace(base, static_cast<size_t>(size));
    m_poolBytes += size;
}

void* ExecutableAllocatorFixedVMPool::provideMoreSpace(size_t&)
{
    // The region never grows.
    return nullptr;
}

void ExecutableAllocatorFixedVMPool::commitPages(void* start, size_t pageCount)
{
    size_t bytes = pageCount * systemPageSize();
    m_committed += bytes;
    ASSERT(m_writable && m_executable);
    if (!KTL::SystemMemory::commitExecutable(start, bytes))
        abort();
}

void ExecutableAllocatorFixedVMPool::decommitPages(void* start, size_t pageCount)
{
    size_t bytes = pageCount * systemPageSize();
    m_committed -= bytes;
    if (bytes)
        KTL::SystemMemory::decommit(start, bytes);
}

ExecutableAllocator& ExecutableAllocator::singleton()
{
    static ExecutableAllocator* allocator = new (KTL::mallocOrCrash(sizeof(ExecutableAllocator))) ExecutableAllocator;
    return *allocator;
}

void ExecutableAllocator::initialize()
{
    if (pool())
        crashWithInfo(reasonSecondInitialization, nullptr, nullptr);
    void* memory = KTL::mallocOrCrash(sizeof(ExecutableAllocatorFixedVMPool));
    auto* fixedPool = new (memory) ExecutableAllocatorFixedVMPool;
    g_config.executablePool = fixedPool;
}

Lock& ExecutableAllocator::getLock()
{
    if (auto* fixedPool = pool())
        return fixedPool->poolLock();
    return singleton().m_lock;
}

namespace {

struct FuzzRandom {
    Lock lock;
    KTL::WeakRandom random { 1 };
};

} // namespace

static FuzzRandom& fuzzRandom()
{
    static FuzzRandom* state = [] {
        auto* made = new (KTL::mallocOrCrash(sizeof(FuzzRandom))) FuzzRandom;
        // WeakRandom replaces a zero seed by 1 and takes the first step.
        made->random.setSeed(KTL::cryptographicallyRandomNumber());
        return made;
    }();
    return *state;
}

static std::atomic<uint32_t> s_executableAllocationFuzzCount;

bool shouldFailExecutableAllocation()
{
    if (Options::fireExecutableAllocationFuzzRandomly()) {
        FuzzRandom& state = fuzzRandom();
        Locker locker { state.lock };
        double probability = Options::fireExecutableAllocationFuzzRandomlyProbability();
        if (probability == 0)
            return false;
        return probability * 4294967295.0 >= static_cast<double>(state.random.getUint32());
    }

    uint32_t count = s_executableAllocationFuzzCount.fetch_add(1, std::memory_order_relaxed) + 1;
    uint32_t atOrAfter = Options::fireExecutableAllocationFuzzAtOrAfter();
    bool fail = count == Options::fireExecutableAllocationFuzzAt() || (atOrAfter && count >= atOrAfter);
    if (fail && Options::verboseExecutableAllocationFuzz()) {
        dataLog("Will pretend to fail executable allocation.\n");
        KTL::dumpBacktrace(dataLogStream(), "");
    }
    return fail;
}

RefPtr<ExecutableMemoryHandle> ExecutableAllocator::allocate(size_t size, JITAllocationEffort effort)
{
    auto* fixedPool = pool();
    if (!fixedPool)
        return nullptr;

    unsigned long long requested = size;
    if (Options::logExecutableAllocation()) {
        unsigned long long allocated, reserved, committed;
        {
            Locker locker { fixedPool->poolLock() };
            allocated = fixedPool->allocatedBytes();
            reserved = fixedPool->reservedBytes();
            committed = fixedPool->committedBytes();
        }
        dataLogF("Allocating %llu bytes of executable memory with %llu bytes allocated, %llu bytes reserved, and %llu committed.\n",
            requested, allocated, reserved, committed);
    }

    if (effort == JITCompilationMustSucceed) {
        if (Options::reportMustSucceedExecutableAllocations()) {
            dataLogF("Allocating %llu bytes of executable memory with JITCompilationMustSucceed.\n", requested);
            KTL::dumpBacktrace(dataLogStream(), "");
        }
    } else {
        if (Options::useExecutableAllocationFuzz() && shouldFailExecutableAllocation())
            return nullptr;
        // Read without the lock: the limit is a heuristic, and a racing
        // allocation only moves it by one piece.
        unsigned long long wanted = fixedPool->allocatedBytes() + requested;
        unsigned long long available = static_cast<unsigned long long>(static_cast<double>(fixedPool->poolBytes()) * 0.75);
        if (wanted > available) {
            if (Options::logExecutableAllocation())
                dataLogF("Allocation failed because bytes allocated %llu > %llu bytes available.\n", wanted, available);
            return nullptr;
        }
    }

    RefPtr<ExecutableMemoryHandle> result;
    {
        Locker locker { fixedPool->poolLock() };
        result = fixedPool->allocate(size);
    }
    if (result) {
        auto start = reinterpret_cast<uintptr_t>(result->start());
        auto end = reinterpret_cast<uintptr_t>(result->end());
        if (start < regionStart() || start >= regionEnd() || end <= regionStart() || end > regionEnd())
            crashWithInfo(reasonHandleOutsideRegion, nullptr, nullptr);
        return result;
    }
    if (effort == JITCompilationMustSucceed) {
        dataLogF("Ran out of executable memory while allocating %llu bytes.\n", requested);
        abort();
    }
    return nullptr;
}

} // namespace ZVN
