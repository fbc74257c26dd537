#include "ktl/os/ThreadOS.h"

#include "ktl/core/Assertions.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace KTL::OS {

static_assert(sizeof(ThreadHandle) == sizeof(pthread_t));

int startThread(ThreadHandle& handle, ThreadStartRoutine start, void* argument, size_t stackSize)
{
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error)
        return error;
    if (stackSize) {
        size_t minimum = PTHREAD_STACK_MIN;
        error = pthread_attr_setstacksize(&attributes, stackSize < minimum ? minimum : stackSize);
        if (error) {
            pthread_attr_destroy(&attributes);
            return error;
        }
    }
    pthread_t thread;
    error = pthread_create(&thread, &attributes, start, argument);
    pthread_attr_destroy(&attributes);
    if (!error)
        handle = thread;
    return error;
}

ThreadHandle currentThreadHandle()
{
    return pthread_self();
}

uint32_t currentThreadID()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

bool isMainThread()
{
    return currentThreadID() == static_cast<uint32_t>(getpid());
}

void currentThreadStackBounds(void*& origin, void*& end)
{
    pthread_attr_t attributes;
    RELEASE_ASSERT(!pthread_getattr_np(pthread_self(), &attributes));
    void* lowest = nullptr;
    size_t size = 0;
    int error = pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    RELEASE_ASSERT(!error);
    end = lowest;
    origin = static_cast<char*>(lowest) + size;
}

void shortenThreadName(const char* name, char* buffer)
{
    if (!name)
        name = "";
    size_t length = strlen(name);
    if (length > maxThreadNameLength) {
        // "org.example.Worker" says the most in its last component.
        if (const char* dot = strrchr(name, '.'); dot && dot[1]) {
            name = dot + 1;
            length = strlen(name);
        }
    }
    if (length > maxThreadNameLength)
        length = maxThreadNameLength;
    memcpy(buffer, name, length);
    buffer[length] = 0;
}

void setCurrentThreadName(const char* name)
{
    char shortened[maxThreadNameLength + 1];
    shortenThreadName(name, shortened);
    pthread_setname_np(pthread_self(), shortened);
}

int joinThread(ThreadHandle handle)
{
    return pthread_join(static_cast<pthread_t>(handle), nullptr);
}

void detachThread(ThreadHandle handle)
{
    pthread_detach(static_cast<pthread_t>(handle));
}

void yieldThread()
{
    sched_yield();
}

bool PlatformCondition::waitFor(PlatformMutex& mutex, uint64_t milliseconds)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // Past about 292 years the deadline stays at the largest representable
    // time, which is as good as no limit.
    constexpr uint64_t maxSeconds = static_cast<uint64_t>(INT64_MAX / 2);
    uint64_t seconds = milliseconds / 1000;
    if (seconds > maxSeconds - static_cast<uint64_t>(deadline.tv_sec))
        seconds = maxSeconds - static_cast<uint64_t>(deadline.tv_sec);
    deadline.tv_sec += static_cast<time_t>(seconds);
    deadline.tv_nsec += static_cast<long>((milliseconds % 1000) * 1000000);
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_nsec -= 1000000000;
        ++deadline.tv_sec;
    }
    return pthread_cond_clockwait(&m_condition, &mutex.m_mutex, CLOCK_MONOTONIC, &deadline) != ETIMEDOUT;
}

static std::atomic<bool> s_processIsExiting;

static void markProcessExiting()
{
    s_processIsExiting.store(true, std::memory_order_release);
}

void registerProcessExitFlag()
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] { atexit(markProcessExiting); });
}

bool processIsExiting()
{
    return s_processIsExiting.load(std::memory_order_acquire);
}

} // namespace KTL::OS
