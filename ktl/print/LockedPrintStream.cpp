#include "ktl/print/LockedPrintStream.h"

#include "ktl/threading/Thread.h"

namespace KTL {

LockedPrintStream::LockedPrintStream(std::unique_ptr<PrintStream> target)
    : m_target(std::move(target))
{
}

LockedPrintStream::~LockedPrintStream() = default;

// The calling thread's uid, remembered per thread: a print made late in the
// thread's exit, after its record has been let go, must not make and register
// a new record for a thread that is going away. Uids are never reused.
static __thread uint32_t t_uid __attribute__((tls_model("initial-exec")));

static uint32_t currentThreadUid()
{
    if (uint32_t uid = t_uid; LIKELY(uid))
        return uid;
    return t_uid = Thread::current().uid();
}

void LockedPrintStream::lock()
{
    uint32_t uid = currentThreadUid();
    if (m_owner.load(std::memory_order_relaxed) == uid) {
        ++m_recursionCount;
        return;
    }
    m_lock.lock();
    m_owner.store(uid, std::memory_order_relaxed);
    m_recursionCount = 1;
}

void LockedPrintStream::unlock()
{
    if (--m_recursionCount)
        return;
    m_owner.store(0, std::memory_order_relaxed);
    m_lock.unlock();
}

void LockedPrintStream::vprintf(const char* format, va_list arguments)
{
    lock();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    m_target->vprintf(format, arguments);
#pragma GCC diagnostic pop
    unlock();
}

void LockedPrintStream::flush()
{
    lock();
    m_target->flush();
    unlock();
}

PrintStream& LockedPrintStream::begin()
{
    lock();
    return *m_target;
}

void LockedPrintStream::end()
{
    unlock();
}

} // namespace KTL
