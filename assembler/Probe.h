#pragma once

// Probes: a call from generated code into a runtime function that sees, and
// may change, the whole register state and the stack of the code at that
// point, after which the code continues as if nothing had been called, or
// with the registers, stack pointer and instruction pointer the function
// chose. A trampoline saves the state into a record on the stack, runProbe
// calls the function, and stack writes the function made are applied once the
// trampoline has moved its record out of their way.

#include "assembler/MacroAssembler.h"
#include "ktl/containers/HashMap.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace ZVN::Probe {

class Context;

// General registers, numbered as the processor encodes them.
using GPR = X86Registers::RegisterID;
constexpr unsigned numberOfGPRs = 16;
constexpr unsigned numberOfFPRs = 16;

struct XMMValue {
    uint64_t low;
    uint64_t high;
};

// The record the trampolines build; they address its fields by these offsets.
struct State {
    void (*probeFunction)(Context*);
    void* argument;
    void (*initializeStackFunction)(State*);
    void* initializeStackArgument;
    uint64_t gprs[numberOfGPRs];
    uint64_t rip;
    uint64_t rflags;
    XMMValue fprs[numberOfFPRs];
};
static_assert(offsetof(State, gprs) == 0x20);
static_assert(offsetof(State, rip) == 0xA0);
static_assert(offsetof(State, rflags) == 0xA8);
static_assert(offsetof(State, fprs) == 0xB0);
static_assert(sizeof(State) == 0x1B0);
// Stack bytes the trampoline reserves for the record.
constexpr size_t reservedStateSize = 0x1D8;

// A copy of 1024 bytes of the interrupted code's stack, with a mask of the
// 16-byte chunks written through the view.
struct StackPage {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr size_t size = 1024;
    static constexpr size_t chunkSize = 16;

    uintptr_t address;
    uintptr_t reserved { 0 };
    uint64_t dirtyMask { 0 };
    alignas(16) uint8_t bytes[size];
};

// The interrupted code's stack as the probe function sees it: reads and
// writes go through page copies (the first access to a page copies it), and
// written chunks reach the real stack only after the probe function returned
// and the trampoline has moved its record below them.
class StackView {
    KTL_MAKE_FAST_ALLOCATED;

public:
    StackView(void* stackOrigin, void* stackEnd)
        : m_stackOrigin(stackOrigin)
        , m_stackEnd(stackEnd)
    {
    }
    StackView(StackView&&);
    StackView(const StackView&) = delete;
    StackView& operator=(const StackView&) = delete;
    ~StackView();

    template<typename T>
    T get(uintptr_t address)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        copyOut(address, &value, sizeof(T));
        return value;
    }
    template<typename T>
    void set(uintptr_t address, T value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        copyIn(address, &value, sizeof(T));
    }

    bool hasWrites() const;
    // The lowest written address, rounded down to its chunk; UINTPTR_MAX
    // without writes.
    uintptr_t lowestWrittenAddress() const;
    // Copies every run of written chunks back to the real stack and forgets
    // the pages.
    void flushWrites();

    uintptr_t savedStackPointer() const { return m_savedStackPointer; }
    void setSavedStackPointer(uintptr_t value) { m_savedStackPointer = value; }

private:
    StackPage* pageFor(uintptr_t address);
    void copyOut(uintptr_t address, void* to, size_t size);
    void copyIn(uintptr_t address, const void* from, size_t size);
    void clearPages();

    uintptr_t m_savedStackPointer { 0 };
    uintptr_t m_lastPageAddress { 0 };
    StackPage* m_lastPage { nullptr };
    void* m_stackOrigin;
    void* m_stackEnd;
    KTL::HashMap<uint64_t, StackPage*>* m_pages { nullptr };
};

// What the probe function gets: the registers and the stack of the code.
class Context {
public:
    Context(State& state, StackView&& stack)
        : m_registers(state.gprs)
        , m_state(&state)
        , m_stack(std::move(stack))
    {
    }

    uint64_t& gpr(GPR reg) { return m_state->gprs[static_cast<unsigned>(reg)]; }
    XMMValue& fpr(unsigned index) { return m_state->fprs[index]; }
    uint64_t& pc() { return m_state->rip; }
    uint64_t& sp() { return gpr(GPR::rsp); }
    uint64_t& fp() { return gpr(GPR::rbp); }
    uint64_t& flags() { return m_state->rflags; }
    void* argument() const { return m_state->argument; }
    State& state() { return *m_state; }
    StackView& stack() { return m_stack; }

private:
    uint64_t* m_registers;
    State* m_state;
    StackView m_stack;
};

// A callable that a probe site runs; probe sites keep theirs for as long as
// their code may run.
class Functor {
public:
    virtual ~Functor() = default;
    virtual void run(Context&) = 0;
};

template<typename Callable>
class FunctorFor final : public Functor {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit FunctorFor(Callable&& callable)
        : m_callable(std::move(callable))
    {
    }
    void run(Context& context) final { m_callable(context); }

private:
    Callable m_callable;
};

// What a probe site passes as its argument: the functor, in 8 bytes of its own.
struct FunctorHolder {
    KTL_MAKE_FAST_ALLOCATED;

public:
    Functor* functor;
};

template<typename Callable>
FunctorHolder* makeFunctorHolder(Callable&& callable)
{
    return new FunctorHolder { new FunctorFor<std::decay_t<Callable>>(std::forward<Callable>(callable)) };
}

// The probe function of functor sites.
void callProbeFunctor(Context*);
// Called by the trampolines with the state.
void runProbe(State*);
// The stack-initialisation function runProbe installs when the probe wrote
// to the stack.
void flushProbeStackWrites(State*);

// The trampolines' entry points: VEX-encoded vector moves, or legacy SSE.
void* trampolineAVX();
void* trampolineSSE();
// The AVX one when the processor and system allow AVX.
void* trampoline();

} // namespace ZVN::Probe

namespace ZVN {

template<typename Callable>
void MacroAssembler::probe(Callable&& callable)
{
    probe(Probe::callProbeFunctor, Probe::makeFunctorHolder(std::forward<Callable>(callable)));
}

} // namespace ZVN
