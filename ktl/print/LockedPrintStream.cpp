#include "ktl/print/LockedPrintStream.h"

#include "ktl/threading/Thread.h"

namespace KTL {

LockedPrintStream::LockedPrintStream(std::unique_ptr<PrintStream> target)
    : m_target(std::move(target))
{
}

LockedPrintStream::~LockedPrintStream() = default;

void LockedPrintStream::lock()
{
    uint32_t uid = Thread::current().uid();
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
