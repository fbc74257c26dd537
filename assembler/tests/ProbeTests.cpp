#include "assembler/CPUFeatures.h"
#include "assembler/Probe.h"

#include <cstring>
#include <gtest/gtest.h>

// A harness that loads every register from probeHarnessIn, runs one probe
// site (as the macro assembler emits it, with its constants read from memory
// so that the harness stays position-independent), stores every register into
// probeHarnessOut and returns. probeHarnessResume is a second way back that a
// probe may send the code to: it marks probeHarnessMarker and joins the first.
extern "C" {
struct ProbeHarnessRegisters {
    uint64_t gprs[16];
    uint64_t flags;
    uint64_t belowStack; // the word 64 bytes below rsp, read right after the site
    uint64_t padding[2];
    uint64_t xmms[16][2];
};
ProbeHarnessRegisters probeHarnessIn;
ProbeHarnessRegisters probeHarnessOut;
void* probeHarnessTrampoline;
void* probeHarnessFunction;
void* probeHarnessArgument;
uint64_t probeHarnessSavedStack;
uint64_t probeHarnessStackAtSite;
uint64_t probeHarnessMarker;
extern uint64_t probeHarnessAfterSite;
void probeHarness();
void probeHarnessResume();
}

#define HARNESS_LOAD(reg, index) "    mov " #reg ", [rip + probeHarnessIn + " #index " * 8]\n"
#define HARNESS_STORE(reg, index) "    mov [rip + probeHarnessOut + " #index " * 8], " #reg "\n"
#define HARNESS_LOAD_XMM(index) "    movdqu xmm" #index ", [rip + probeHarnessIn + 160 + " #index " * 16]\n"
#define HARNESS_STORE_XMM(index) "    movdqu [rip + probeHarnessOut + 160 + " #index " * 16], xmm" #index "\n"

asm(R"(
    .intel_syntax noprefix
    .text
    .globl probeHarness
    .hidden probeHarness
    .type probeHarness, @function
probeHarness:
    push rbx
    push rbp
    push r12
    push r13
    push r14
    push r15
    mov [rip + probeHarnessSavedStack], rsp
    sub rsp, 0x200
    and rsp, -16
    push qword ptr [rip + probeHarnessIn + 128]
    popfq
)" HARNESS_LOAD_XMM(0) HARNESS_LOAD_XMM(1) HARNESS_LOAD_XMM(2) HARNESS_LOAD_XMM(3)
        HARNESS_LOAD_XMM(4) HARNESS_LOAD_XMM(5) HARNESS_LOAD_XMM(6) HARNESS_LOAD_XMM(7)
            HARNESS_LOAD_XMM(8) HARNESS_LOAD_XMM(9) HARNESS_LOAD_XMM(10) HARNESS_LOAD_XMM(11)
                HARNESS_LOAD_XMM(12) HARNESS_LOAD_XMM(13) HARNESS_LOAD_XMM(14) HARNESS_LOAD_XMM(15)
                    HARNESS_LOAD(rax, 0) HARNESS_LOAD(rcx, 1) HARNESS_LOAD(rdx, 2) HARNESS_LOAD(rbx, 3)
                        HARNESS_LOAD(rbp, 5) HARNESS_LOAD(rsi, 6) HARNESS_LOAD(rdi, 7)
                            HARNESS_LOAD(r8, 8) HARNESS_LOAD(r9, 9) HARNESS_LOAD(r10, 10) HARNESS_LOAD(r11, 11)
                                HARNESS_LOAD(r12, 12) HARNESS_LOAD(r13, 13) HARNESS_LOAD(r14, 14) HARNESS_LOAD(r15, 15)
                                    R"(
    mov [rip + probeHarnessStackAtSite], rsp
    push rax
    push rax
    mov rax, [rip + probeHarnessTrampoline]
    push rdx
    mov rdx, [rip + probeHarnessFunction]
    push rbx
    mov rbx, [rip + probeHarnessArgument]
    call rax
.LprobeHarnessAfterSite:
)" HARNESS_STORE(rax, 0) HARNESS_STORE(rcx, 1) HARNESS_STORE(rdx, 2) HARNESS_STORE(rbx, 3)
                                        HARNESS_STORE(rsp, 4) HARNESS_STORE(rbp, 5) HARNESS_STORE(rsi, 6) HARNESS_STORE(rdi, 7)
                                            HARNESS_STORE(r8, 8) HARNESS_STORE(r9, 9) HARNESS_STORE(r10, 10) HARNESS_STORE(r11, 11)
                                                HARNESS_STORE(r12, 12) HARNESS_STORE(r13, 13) HARNESS_STORE(r14, 14) HARNESS_STORE(r15, 15)
                                                    HARNESS_STORE_XMM(0) HARNESS_STORE_XMM(1) HARNESS_STORE_XMM(2) HARNESS_STORE_XMM(3)
                                                        HARNESS_STORE_XMM(4) HARNESS_STORE_XMM(5) HARNESS_STORE_XMM(6) HARNESS_STORE_XMM(7)
                                                            HARNESS_STORE_XMM(8) HARNESS_STORE_XMM(9) HARNESS_STORE_XMM(10) HARNESS_STORE_XMM(11)
                                                                HARNESS_STORE_XMM(12) HARNESS_STORE_XMM(13) HARNESS_STORE_XMM(14) HARNESS_STORE_XMM(15)
                                                                    R"(
    mov rax, [rsp - 64]
    mov [rip + probeHarnessOut + 136], rax
    pushfq
    pop qword ptr [rip + probeHarnessOut + 128]
    cld
    mov rsp, [rip + probeHarnessSavedStack]
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbp
    pop rbx
    ret
    .size probeHarness, . - probeHarness

    .globl probeHarnessResume
    .hidden probeHarnessResume
    .type probeHarnessResume, @function
probeHarnessResume:
    mov qword ptr [rip + probeHarnessMarker], 1
    jmp .LprobeHarnessAfterSite
    .size probeHarnessResume, . - probeHarnessResume

    .section .data.rel.local
    .p2align 3
    .globl probeHarnessAfterSite
    .hidden probeHarnessAfterSite
probeHarnessAfterSite:
    .quad .LprobeHarnessAfterSite
    .text
    .att_syntax
)");

namespace ZVN::Probe {
namespace {

// Arithmetic flags, and the direction flag, which generated code may set.
constexpr uint64_t testFlags = 0x2 | 0x1 | 0x4 | 0x10 | 0x40 | 0x80 | 0x400 | 0x800;
constexpr uint64_t flagsMask = 0x1 | 0x4 | 0x10 | 0x40 | 0x80 | 0x400 | 0x800;

void fillInputs()
{
    for (unsigned i = 0; i < 16; ++i) {
        probeHarnessIn.gprs[i] = 0x1111111111111111ull * (i + 1) + 0x0102030405060708ull;
        probeHarnessIn.xmms[i][0] = 0xA000000000000000ull + i;
        probeHarnessIn.xmms[i][1] = 0xB000000000000000ull + i;
    }
    probeHarnessIn.flags = testFlags;
    memset(&probeHarnessOut, 0, sizeof(probeHarnessOut));
    probeHarnessMarker = 0;
}

struct Observed {
    State seen;
    bool called { false };
};

Observed* s_observed;

void recordState(Context* context)
{
    s_observed->seen = context->state();
    s_observed->called = true;
}

void sendToResume(Context* context)
{
    recordState(context);
    context->pc() = reinterpret_cast<uint64_t>(&probeHarnessResume);
}

void writeBelowStack(Context* context)
{
    recordState(context);
    context->stack().set<uint64_t>(context->sp() - 64, 0x5EEDFACECAFEF00Dull);
    // Through the view, the write is visible at once.
    EXPECT_EQ(context->stack().get<uint64_t>(context->sp() - 64), 0x5EEDFACECAFEF00Dull);
}

void changeRegisters(Context* context)
{
    recordState(context);
    context->gpr(GPR::rax) = 42;
    context->gpr(GPR::r15) = 4242;
    context->fpr(3).low = 77;
    context->flags() &= ~uint64_t(1);
}

struct Trampoline {
    const char* name;
    void* (*entry)();
    bool needsAVX;
};

const Trampoline trampolines[] = {
    { "SSE", trampolineSSE, false },
    { "AVX", trampolineAVX, true },
};

// Runs body(trampoline entry, observed) once per usable trampoline, with fresh
// inputs.
template<typename Body>
void forEachTrampoline(const Body& body)
{
    for (auto& trampoline : trampolines) {
        SCOPED_TRACE(trampoline.name);
        if (trampoline.needsAVX && !CPUFeatures::supportsAVX())
            continue;
        Observed observed;
        s_observed = &observed;
        fillInputs();
        body(trampoline.entry(), observed);
    }
}

void runSite(void* trampoline, void (*function)(Context*))
{
    probeHarnessTrampoline = trampoline;
    probeHarnessFunction = reinterpret_cast<void*>(function);
    probeHarnessArgument = reinterpret_cast<void*>(0xA56);
    probeHarness();
}

void expectRegistersUnchanged(unsigned except = 16)
{
    for (unsigned i = 0; i < 16; ++i) {
        if (i == 4 || i == except)
            continue;
        EXPECT_EQ(probeHarnessOut.gprs[i], probeHarnessIn.gprs[i]) << "register " << i;
    }
    EXPECT_EQ(probeHarnessOut.gprs[4], probeHarnessStackAtSite);
    EXPECT_EQ(probeHarnessOut.flags & flagsMask, testFlags & flagsMask);
}

TEST(Probe, UnchangedStateComesBackWhole)
{
    forEachTrampoline([](void* entry, Observed& observed) {
        runSite(entry, recordState);
        ASSERT_TRUE(observed.called);
        expectRegistersUnchanged();
        for (unsigned i = 0; i < 16; ++i) {
            EXPECT_EQ(probeHarnessOut.xmms[i][0], probeHarnessIn.xmms[i][0]) << "xmm" << i;
            EXPECT_EQ(probeHarnessOut.xmms[i][1], probeHarnessIn.xmms[i][1]) << "xmm" << i;
        }
        EXPECT_EQ(probeHarnessMarker, 0u);

        // What the probe function saw.
        for (unsigned i = 0; i < 16; ++i) {
            if (i != 4) {
                EXPECT_EQ(observed.seen.gprs[i], probeHarnessIn.gprs[i]) << "register " << i;
            }
            EXPECT_EQ(observed.seen.fprs[i].low, probeHarnessIn.xmms[i][0]);
            EXPECT_EQ(observed.seen.fprs[i].high, probeHarnessIn.xmms[i][1]);
        }
        EXPECT_EQ(observed.seen.gprs[4], probeHarnessStackAtSite);
        EXPECT_EQ(observed.seen.rip, probeHarnessAfterSite);
        EXPECT_EQ(observed.seen.rflags & flagsMask, testFlags & flagsMask);
        EXPECT_EQ(observed.seen.argument, reinterpret_cast<void*>(0xA56));
    });
}

TEST(Probe, ChangedRegistersAndInstructionPointerAreTaken)
{
    forEachTrampoline([](void* entry, Observed& observed) {
        runSite(entry, changeRegisters);
        EXPECT_EQ(probeHarnessOut.gprs[0], 42u);
        EXPECT_EQ(probeHarnessOut.gprs[15], 4242u);
        EXPECT_EQ(probeHarnessOut.xmms[3][0], 77u);
        EXPECT_EQ(probeHarnessOut.flags & 1, 0u);
        EXPECT_EQ(probeHarnessOut.gprs[1], probeHarnessIn.gprs[1]);

        fillInputs();
        runSite(entry, sendToResume);
        EXPECT_EQ(probeHarnessMarker, 1u);
        expectRegistersUnchanged();
    });
}

TEST(Probe, StackWritesReachTheStackBelowTheCode)
{
    forEachTrampoline([](void* entry, Observed& observed) {
        runSite(entry, writeBelowStack);
        EXPECT_EQ(probeHarnessOut.belowStack, 0x5EEDFACECAFEF00Dull);
        expectRegistersUnchanged();
        for (unsigned i = 0; i < 16; ++i)
            EXPECT_EQ(probeHarnessOut.xmms[i][0], probeHarnessIn.xmms[i][0]) << "xmm" << i;
    });
}

TEST(Probe, FunctorSitesRunTheirCallable)
{
    int runs = 0;
    uint64_t seenRbx = 0;
    FunctorHolder* holder = makeFunctorHolder([&](Context& context) {
        ++runs;
        seenRbx = context.gpr(GPR::rbx);
        context.gpr(GPR::rdi) = 99;
    });
    fillInputs();
    probeHarnessTrampoline = trampoline();
    probeHarnessFunction = reinterpret_cast<void*>(&callProbeFunctor);
    probeHarnessArgument = holder;
    probeHarness();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seenRbx, probeHarnessIn.gprs[3]);
    EXPECT_EQ(probeHarnessOut.gprs[7], 99u);
    delete holder->functor;
    delete holder;
}

TEST(ProbeStackView, WritesAreChunkedAndFlushedInRuns)
{
    alignas(1024) static uint8_t area[3 * 1024];
    memset(area, 0x11, sizeof(area));
    auto base = reinterpret_cast<uintptr_t>(area);
    StackView view(area + sizeof(area), area);
    EXPECT_FALSE(view.hasWrites());
    EXPECT_EQ(view.get<uint32_t>(base + 8), 0x11111111u);
    EXPECT_FALSE(view.hasWrites());

    view.set<uint64_t>(base + 1024 + 20, 0x2222222222222222ull);
    // Across a page boundary.
    view.set<uint64_t>(base + 2048 - 4, 0x3333333333333333ull);
    view.set<uint8_t>(base + 2048 + 100, 0x44);
    EXPECT_TRUE(view.hasWrites());
    EXPECT_EQ(view.lowestWrittenAddress(), base + 1024 + 16);
    // Nothing reaches the memory before the flush.
    EXPECT_EQ(area[1024 + 20], 0x11);
    // Bytes of a written chunk that were not written keep the copy's value.
    area[1024 + 16] = 0x55;

    view.flushWrites();
    EXPECT_FALSE(view.hasWrites());
    uint64_t value;
    memcpy(&value, area + 1024 + 20, 8);
    EXPECT_EQ(value, 0x2222222222222222ull);
    memcpy(&value, area + 2048 - 4, 8);
    EXPECT_EQ(value, 0x3333333333333333ull);
    EXPECT_EQ(area[2048 + 100], 0x44);
    // A whole 16-byte chunk goes back: the copy's old byte overwrote 0x55.
    EXPECT_EQ(area[1024 + 16], 0x11);
    EXPECT_EQ(area[1024 + 15], 0x11);
    EXPECT_EQ(area[1024 + 32], 0x11);
}

} // namespace
} // namespace ZVN::Probe
