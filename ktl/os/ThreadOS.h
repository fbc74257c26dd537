#pragma once

// The operating-system side of foundation threads: starting, naming, joining
// and detaching threads, identifiers and stack bounds.

#include "ktl/core/Compiler.h"

#include <cstddef>
#include <cstdint>
#include <pthread.h>

namespace KTL::OS {

// A pthread_t.
using ThreadHandle = unsigned long;

using ThreadStartRoutine = void* (*)(void*);

// Starts a thread running start(argument). A stackSize of 0 takes the system
// default. Answers 0 or the system's error number.
int startThread(ThreadHandle&, ThreadStartRoutine start, void* argument, size_t stackSize);

ThreadHandle currentThreadHandle();
// The kernel's thread identifier; never 0.
uint32_t currentThreadID();
bool isMainThread();

// Highest address of the calling thread's stack (exclusive) and its lowest
// usable address.
void currentThreadStackBounds(void*& origin, void*& end);

// Gives the calling thread a name the system can show: the system keeps at
// most 15 characters, so a longer name is shortened (a dotted name keeps its
// last component first).
void setCurrentThreadName(const char*);
// The shortened form, written into buffer (16 bytes).
void shortenThreadName(const char* name, char* buffer);
constexpr size_t maxThreadNameLength = 15;

int joinThread(ThreadHandle);
void detachThread(ThreadHandle);
void yieldThread();

// A plain system mutex and condition variable, for the few places beneath the
// library's own locks: thread start-up, the word lock's waiters and the
// parking lot's sleeping threads.
class PlatformMutex {
public:
    PlatformMutex() = default;
    PlatformMutex(const PlatformMutex&) = delete;
    PlatformMutex& operator=(const PlatformMutex&) = delete;
    ~PlatformMutex() { pthread_mutex_destroy(&m_mutex); }

    void lock() { pthread_mutex_lock(&m_mutex); }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    friend class PlatformCondition;
    pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;
};

class PlatformCondition {
public:
    PlatformCondition() = default;
    PlatformCondition(const PlatformCondition&) = delete;
    PlatformCondition& operator=(const PlatformCondition&) = delete;
    ~PlatformCondition() { pthread_cond_destroy(&m_condition); }

    // No time limit; the caller rechecks its condition after every return.
    void wait(PlatformMutex& mutex) { pthread_cond_wait(&m_condition, &mutex.m_mutex); }
    // Waits at most the given number of milliseconds, measured on the
    // monotonic clock so that a change of the wall clock neither cuts the wait
    // short nor stretches it. Answers false when the time ran out; like wait,
    // it may also return early, so the caller rechecks its condition.
    bool waitFor(PlatformMutex&, uint64_t milliseconds);
    void notifyOne() { pthread_cond_signal(&m_condition); }
    void notifyAll() { pthread_cond_broadcast(&m_condition); }

private:
    pthread_cond_t m_condition = PTHREAD_COND_INITIALIZER;
};

// Registers, once, a process-exit handler that raises the flag below.
void registerProcessExitFlag();
bool processIsExiting();

} // namespace KTL::OS
