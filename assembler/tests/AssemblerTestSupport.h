#pragma once

// Helpers for the assembler tests: emitted bytes as hex text, and a page of
// read-write-execute memory to run small generated functions in.

#include "assembler/MacroAssembler.h"
#include "ktl/threading/Thread.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>

namespace ZVN {

// "83 C0 05": the bytes from offset start on, upper-case, blank-separated.
inline std::string hexBytes(const MacroAssembler& masm, uint32_t start = 0)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint32_t i = start; i < masm.codeSize(); ++i) {
        if (i != start)
            text += ' ';
        text += digits[masm.codeBytes()[i] >> 4];
        text += digits[masm.codeBytes()[i] & 15];
    }
    return text;
}

template<typename Emit>
std::string bytesOf(const Emit& emit)
{
    MacroAssembler masm;
    emit(masm);
    return hexBytes(masm);
}

// Runs body on a fresh thread, whose storage cache starts empty.
template<typename Body>
void onFreshThread(const Body& body)
{
    auto thread = KTL::Thread::create("assembler test", [&] { body(); });
    thread->waitForCompletion();
}

// Both instruction-set forms, for tests that run once with each.
constexpr uint32_t withAVX = cpuFeatureBit(CPUFeature::SSE3) | cpuFeatureBit(CPUFeature::SSSE3) | cpuFeatureBit(CPUFeature::SSE4_1)
    | cpuFeatureBit(CPUFeature::AVX) | cpuFeatureBit(CPUFeature::AVX2);
constexpr uint32_t withSSEOnly = cpuFeatureBit(CPUFeature::SSE3) | cpuFeatureBit(CPUFeature::SSSE3) | cpuFeatureBit(CPUFeature::SSE4_1);
constexpr uint32_t withAVXButNotAVX2 = withAVX & ~cpuFeatureBit(CPUFeature::AVX2);

// Byte sequences expected without AVX (legacy SSE forms) and with it (VEX).
template<typename Target>
struct BothFormsCase {
    const char* what;
    std::function<void(Target&)> emit;
    const char* sse;
    const char* avx;
};

template<typename Target>
void checkBothForms(std::initializer_list<BothFormsCase<Target>> cases)
{
    for (auto& test : cases) {
        for (bool avx : { false, true }) {
            ScopedCPUFeatureOverride forms(avx ? withAVX : withSSEOnly);
            MacroAssembler masm;
            if constexpr (std::is_same_v<Target, X86Assembler>)
                test.emit(masm.assembler());
            else
                test.emit(masm);
            EXPECT_EQ(hexBytes(masm), avx ? test.avx : test.sse) << test.what << (avx ? " (AVX)" : " (SSE)");
        }
    }
}

// Generated code copied into one read-write-execute mapping and called.
class ExecutablePage {
public:
    ExecutablePage();
    ~ExecutablePage();
    ExecutablePage(const ExecutablePage&) = delete;
    ExecutablePage& operator=(const ExecutablePage&) = delete;

    // Copies the code to the start of the page and returns it as a function.
    template<typename Function>
    Function load(const MacroAssembler& masm)
    {
        copy(masm);
        return reinterpret_cast<Function>(m_memory);
    }
    uint8_t* start() const { return static_cast<uint8_t*>(m_memory); }

    static constexpr size_t size = 4096;

private:
    void copy(const MacroAssembler&);
    void* m_memory;
};

// The processor supports what the code under test needs on this machine.
inline bool machineHasAVX2() { return CPUFeatures::supportsAVX2(); }

} // namespace ZVN
