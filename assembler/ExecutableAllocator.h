#pragma once

// Executable memory. All generated machine code lives in one region of address
// space reserved once per process and never released. The fixed pool carves
// it with the foundation's free-space allocator: pieces are rounded to 32
// bytes, pages are committed (readable, writable and executable) when their
// first piece begins and decommitted when their last piece ends. A piece lives
// as long as some counted reference to its ExecutableMemoryHandle does; code
// holders keep one through a CodeRef.

#include "ktl/core/Compiler.h"
#include "ktl/core/Config.h"
#include "ktl/core/RefPtr.h"
#include "ktl/system/FreeSpaceAllocator.h"
#include "ktl/threading/Lock.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace KTL {
class PrintStream;
}

namespace ZVN {

using KTL::ExecutableMemoryHandle;
using KTL::Lock;
using KTL::RefPtr;

enum JITAllocationEffort : uint8_t {
    JITCompilationMayFail = 0,
    JITCompilationMustSucceed = 1,
};

// The address of executable code; null allowed.
class CodePtr {
public:
    constexpr CodePtr() = default;
    constexpr CodePtr(std::nullptr_t) { }
    explicit CodePtr(const void* address)
        : m_value(const_cast<void*>(address))
    {
    }

    void* taggedPtr() const { return m_value; }
    template<typename T = void*>
    T untaggedPtr() const { return reinterpret_cast<T>(m_value); }
    // The code as a function to call.
    template<typename FunctionType>
    FunctionType toFunction() const { return reinterpret_cast<FunctionType>(m_value); }
    uintptr_t address() const { return reinterpret_cast<uintptr_t>(m_value); }

    explicit operator bool() const { return !!m_value; }
    bool operator==(const CodePtr&) const = default;

    // "CodePtr(0x...)", or "CodePtr(null)".
    void dump(KTL::PrintStream&) const;

private:
    void* m_value { nullptr };
};

// Code and a counted reference to the executable memory that keeps it alive
// (null for code outside the JIT region).
class CodeRef {
public:
    CodeRef() = default;
    CodeRef(CodePtr code, RefPtr<ExecutableMemoryHandle>&& memory)
        : m_codePtr(code)
        , m_executableMemory(std::move(memory))
    {
    }
    // Code that lives outside the JIT region.
    static CodeRef createSelfManagedCodeRef(CodePtr code) { return CodeRef(code, nullptr); }

    CodeRef(CodeRef&&) = default;
    CodeRef& operator=(CodeRef&&) = default;
    CodeRef(const CodeRef&) = default;
    CodeRef& operator=(const CodeRef&) = default;

    CodePtr code() const { return m_codePtr; }
    ExecutableMemoryHandle* executableMemory() const { return m_executableMemory.get(); }
    size_t size() const { return m_executableMemory ? m_executableMemory->sizeInBytes() : 0; }
    explicit operator bool() const { return !!m_codePtr; }

    void dump(KTL::PrintStream&) const;

private:
    CodePtr m_codePtr;
    RefPtr<ExecutableMemoryHandle> m_executableMemory;
};

// Prints name "(null)", name "(0x...)" when both addresses are equal (always
// so on this platform), or name "(executable = 0x..., dataLocation = 0x...)".
void dumpCodePointer(const void* executable, const void* dataLocation, const char* name, KTL::PrintStream&);

// The process's one pool, over the whole executable region.
class ExecutableAllocatorFixedVMPool final : public KTL::FreeSpaceAllocator {
public:
    static constexpr uint64_t allocationGranule = 32;
    static constexpr uint64_t defaultReservationSize = 0x40000000;
    static constexpr uint64_t maximumReservationSize = 0x80000000;

    // Reserves the region as the options ask; a refused reservation leaves a
    // pool with a null base.
    ExecutableAllocatorFixedVMPool();
    ~ExecutableAllocatorFixedVMPool() final;

    Lock& poolLock() { return m_lock; }
    void* reservationBase() const { return m_reservationBase; }
    uint64_t reservationSize() const { return m_reservationSize; }
    // Bytes of the reservation committed now; under the lock.
    uint64_t committed() const { return m_committed; }
    uint64_t poolBytes() const { return m_poolBytes; }

private:
    void reserveRegion();
    void* provideMoreSpace(size_t& pageCount) final;
    void commitPages(void* start, size_t pageCount) final;
    void decommitPages(void* start, size_t pageCount) final;

    Lock m_lock;
    void* m_reservationBase { nullptr };
    uint64_t m_reservationSize { 0 };
    uint64_t m_committed { 0 };
    bool m_writable { true };
    bool m_executable { true };
    uint64_t m_poolBytes { 0 };
};

class ExecutableAllocator {
public:
    // The process's allocator object; exists before the pool.
    static ExecutableAllocator& singleton();

    // Reserves the executable region and records the pool. Once per process:
    // a second call crashes.
    static void initialize();

    static ExecutableAllocatorFixedVMPool* pool() { return static_cast<ExecutableAllocatorFixedVMPool*>(g_config.executablePool); }
    // A pool exists and its reservation succeeded.
    static bool isValid()
    {
        auto* fixedPool = pool();
        return fixedPool && fixedPool->reservationBase();
    }

    // A new piece of at least size bytes, rounded up to 32, or null (no pool,
    // a refused can-fail request). A must-succeed request that finds no room
    // ends the process.
    static RefPtr<ExecutableMemoryHandle> allocate(size_t size, JITAllocationEffort);

    // The pool's lock, or the allocator object's own when there is no pool.
    static Lock& getLock();

    // The usable region [start, end); both 0 without a reservation.
    static uintptr_t regionStart() { return static_cast<uintptr_t>(g_config.jitRegionStart); }
    static uintptr_t regionEnd() { return static_cast<uintptr_t>(g_config.jitRegionEnd); }
    static bool isJITPC(const void* address)
    {
        auto value = reinterpret_cast<uintptr_t>(address);
        return value >= regionStart() && value < regionEnd();
    }

private:
    ExecutableAllocator() = default;
    Lock m_lock;
};

// Whether the executable-allocation fuzzer fails this can-fail allocation.
bool shouldFailExecutableAllocation();

} // namespace ZVN
