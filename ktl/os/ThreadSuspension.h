#pragma once

// Suspending a thread and reading its registers with a signal. The suspender
// sends the signal; the target's handler saves the interrupted registers from
// the signal context, acknowledges, and waits inside the handler until it is
// resumed. Every wait is a futex wait that retries after EINTR.
//
// The handshake needs no lock: the phase word alone says whether a suspension
// is under way, and a thread detaching its state at exit waits for one that
// is. A suspended thread may be stopped anywhere, also inside the wait of a
// lock it is queued on, holding that wait's own mutex; so a suspender must not
// take, nor release, a lock the target might hold or be queued on (the
// allocator's included) until it has resumed the target.

#include "ktl/core/Compiler.h"
#include "ktl/os/ThreadOS.h"

#include <cstdint>

namespace KTL::OS {

// The integer registers of an interrupted thread, in the order of the kernel's
// signal context (r8-r15, rdi, rsi, rbp, rbx, rdx, rax, rcx, rsp, rip, flags,
// segment word, error code, trap number, old mask, fault address).
struct ThreadRegisters {
    static constexpr unsigned count = 23;
    uint64_t values[count];

    uint64_t r8() const { return values[0]; }
    uint64_t r9() const { return values[1]; }
    uint64_t r10() const { return values[2]; }
    uint64_t r11() const { return values[3]; }
    uint64_t r12() const { return values[4]; }
    uint64_t r13() const { return values[5]; }
    uint64_t r14() const { return values[6]; }
    uint64_t r15() const { return values[7]; }
    uint64_t rdi() const { return values[8]; }
    uint64_t rsi() const { return values[9]; }
    uint64_t rbp() const { return values[10]; }
    uint64_t rbx() const { return values[11]; }
    uint64_t rdx() const { return values[12]; }
    uint64_t rax() const { return values[13]; }
    uint64_t rcx() const { return values[14]; }
    uint64_t rsp() const { return values[15]; }
    uint64_t rip() const { return values[16]; }
    uint64_t flags() const { return values[17]; }

    void* stackPointer() const { return reinterpret_cast<void*>(rsp()); }
    void* framePointer() const { return reinterpret_cast<void*>(rbp()); }
    void* instructionPointer() const { return reinterpret_cast<void*>(rip()); }
};

// Per-thread handshake state, kept in the thread's record.
struct ThreadSuspensionState {
    // 0 running, 1 signal sent, 2 suspended in the handler, 3 resume asked,
    // 4 detached (the thread is exiting and can no longer be suspended).
    uint32_t phase { 0 };
    ThreadRegisters registers {};
};

// The signal used for suspension.
int threadSuspendSignal();

// Installs the handler once per process (chaining to a handler that was
// there before, for signals that are not ours).
void installThreadSuspensionHandler();

// Points the calling thread's handler at its state and makes sure the signal is
// not blocked on this thread.
void attachCurrentThreadSuspensionState(ThreadSuspensionState&);
// At thread exit: lets a suspension that is under way finish, then marks the
// state detached, so that no later suspension signals a thread that is
// going away.
void detachCurrentThreadSuspensionState();

// Sends the signal and returns once the target is suspended with its registers
// saved in state; answers 0 or an error number (the target is then running):
// the system's, or ESRCH when the state is detached. Suspenders of one target
// must not overlap.
int suspendThread(ThreadHandle, ThreadSuspensionState&);
// Lets a suspended target run again; returns once it has left the handler.
void resumeThread(ThreadSuspensionState&);

} // namespace KTL::OS
