#include "ktl/os/ThreadSuspension.h"

#include "ktl/core/Assertions.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace KTL::OS {

static_assert(ThreadRegisters::count == NGREG);

enum : uint32_t {
    Running = 0,
    SignalSent = 1,
    Suspended = 2,
    ResumeAsked = 3,
    Detached = 4,
};

static __thread ThreadSuspensionState* t_suspensionState __attribute__((tls_model("initial-exec")));
static struct sigaction s_previousAction;

static uint32_t loadPhase(ThreadSuspensionState& state)
{
    return __atomic_load_n(&state.phase, __ATOMIC_ACQUIRE);
}

static void storePhaseAndWake(ThreadSuspensionState& state, uint32_t phase)
{
    __atomic_store_n(&state.phase, phase, __ATOMIC_RELEASE);
    syscall(SYS_futex, &state.phase, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Waits while the phase is still `phase`. A wait interrupted by a signal
// (EINTR) or raced by a change (EAGAIN) simply looks again.
static void waitWhilePhase(ThreadSuspensionState& state, uint32_t phase)
{
    while (loadPhase(state) == phase)
        syscall(SYS_futex, &state.phase, FUTEX_WAIT_PRIVATE, phase, nullptr, nullptr, 0);
}

int threadSuspendSignal()
{
    return SIGUSR2;
}

static void suspensionHandler(int signal, siginfo_t* info, void* context)
{
    ThreadSuspensionState* state = t_suspensionState;
    if (!state || loadPhase(*state) != SignalSent) {
        // Not a suspension request for this thread: leave it to whoever
        // handled the signal before us.
        if (s_previousAction.sa_flags & SA_SIGINFO) {
            if (s_previousAction.sa_sigaction)
                s_previousAction.sa_sigaction(signal, info, context);
        } else if (s_previousAction.sa_handler != SIG_DFL && s_previousAction.sa_handler != SIG_IGN && s_previousAction.sa_handler)
            s_previousAction.sa_handler(signal);
        return;
    }
    int savedErrno = errno;
    auto* userContext = static_cast<ucontext_t*>(context);
    for (unsigned i = 0; i < ThreadRegisters::count; ++i)
        state->registers.values[i] = static_cast<uint64_t>(userContext->uc_mcontext.gregs[i]);
    storePhaseAndWake(*state, Suspended);
    waitWhilePhase(*state, Suspended);
    storePhaseAndWake(*state, Running);
    errno = savedErrno;
}

void installThreadSuspensionHandler()
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_sigaction = suspensionHandler;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        RELEASE_ASSERT(!sigaction(threadSuspendSignal(), &action, &s_previousAction));
    });
}

void attachCurrentThreadSuspensionState(ThreadSuspensionState& state)
{
    t_suspensionState = &state;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, threadSuspendSignal());
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void detachCurrentThreadSuspensionState()
{
    ThreadSuspensionState* state = t_suspensionState;
    if (!state)
        return;
    for (;;) {
        uint32_t phase = Running;
        if (__atomic_compare_exchange_n(&state->phase, &phase, Detached, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            break;
        // A suspension is under way and its signal is on its way to this
        // thread (it is not blocked here): the handler runs inside this wait
        // and leaves the phase at Running once resumed.
        waitWhilePhase(*state, phase);
    }
    t_suspensionState = nullptr;
}

int suspendThread(ThreadHandle handle, ThreadSuspensionState& state)
{
    uint32_t phase = Running;
    if (!__atomic_compare_exchange_n(&state.phase, &phase, SignalSent, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        RELEASE_ASSERT(phase == Detached);
        return ESRCH;
    }
    // The target cannot finish exiting while the phase is SignalSent, so the
    // handle still names a live thread.
    int error = pthread_kill(static_cast<pthread_t>(handle), threadSuspendSignal());
    if (error) {
        storePhaseAndWake(state, Running);
        return error;
    }
    waitWhilePhase(state, SignalSent);
    return 0;
}

void resumeThread(ThreadSuspensionState& state)
{
    RELEASE_ASSERT(loadPhase(state) == Suspended);
    storePhaseAndWake(state, ResumeAsked);
    // Wait until the target has left its handler, so that the next suspension
    // cannot find it still inside this one.
    waitWhilePhase(state, ResumeAsked);
}

} // namespace KTL::OS
