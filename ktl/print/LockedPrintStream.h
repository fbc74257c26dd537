#pragma once

// A print stream that serialises its target between threads. The lock is
// recursive per thread (keyed by the thread record's uid), so a value printer
// that prints to the same stream on the same thread only deepens it. It is
// held from begin() to end() of one print call; a printf holds it for its one
// formatting call.

#include "ktl/print/PrintStream.h"
#include "ktl/threading/WordLock.h"

#include <atomic>
#include <memory>

namespace KTL {

class LockedPrintStream final : public PrintStream {
public:
    explicit LockedPrintStream(std::unique_ptr<PrintStream> target);
    ~LockedPrintStream() final;

    void vprintf(const char* format, va_list) final __attribute__((format(printf, 2, 0)));
    void flush() final;
    PrintStream& begin() final;
    void end() final;

    PrintStream& target() { return *m_target; }
    // The uid of the thread that holds the lock, 0 when free.
    uint32_t ownerForTesting() const { return m_owner.load(std::memory_order_relaxed); }
    uint32_t recursionCountForTesting() const { return m_recursionCount; }

private:
    void lock();
    void unlock();

    // Only the owning thread can find its own uid here, so the owner test needs
    // no lock.
    std::atomic<uint32_t> m_owner { 0 };
    uint32_t m_recursionCount { 0 };
    WordLock m_lock;
    std::unique_ptr<PrintStream> m_target;
};

} // namespace KTL

using KTL::LockedPrintStream;
