#include "assembler/CPUFeatures.h"

#include <cpuid.h>
#include <mutex>

namespace ZVN {

uint32_t CPUFeatures::s_states[numberOfCPUFeatures] {};

static constexpr uint32_t leaf1ECXSSE3 = 1u << 0;
static constexpr uint32_t leaf1ECXSSSE3 = 1u << 9;
static constexpr uint32_t leaf1ECXSSE4_1 = 1u << 19;
static constexpr uint32_t leaf1ECXPOPCNT = 1u << 23;
static constexpr uint32_t leaf1ECXOSXSAVE = 1u << 27;
static constexpr uint32_t leaf1ECXAVX = 1u << 28;
// The operating system saves SSE (bit 1) and AVX (bit 2) register state.
static constexpr uint64_t xcr0SSEAndAVXState = (1u << 1) | (1u << 2);
static constexpr uint32_t leaf7EBXBMI1 = 1u << 3;
static constexpr uint32_t leaf7EBXAVX2 = 1u << 5;
static constexpr uint32_t extendedLeaf1ECXLZCNT = 1u << 5;

static uint32_t stateFromBit(uint32_t word, uint32_t bit)
{
    return (word & bit) ? CPUFeaturePresent : CPUFeatureAbsent;
}

static bool identificationReportsAVX(uint32_t leaf1ECX)
{
    return (leaf1ECX & (leaf1ECXOSXSAVE | leaf1ECXAVX)) == (leaf1ECXOSXSAVE | leaf1ECXAVX);
}

void CPUFeatures::statesFromIdentification(const CPUIdentification& identification, uint32_t (&states)[numberOfCPUFeatures])
{
    auto set = [&](CPUFeature feature, uint32_t state) { states[static_cast<unsigned>(feature)] = state; };
    set(CPUFeature::SSE3, stateFromBit(identification.leaf1ECX, leaf1ECXSSE3));
    set(CPUFeature::SSSE3, stateFromBit(identification.leaf1ECX, leaf1ECXSSSE3));
    set(CPUFeature::SSE4_1, stateFromBit(identification.leaf1ECX, leaf1ECXSSE4_1));
    set(CPUFeature::POPCNT, stateFromBit(identification.leaf1ECX, leaf1ECXPOPCNT));

    bool avx = identificationReportsAVX(identification.leaf1ECX)
        && (identification.xcr0 & xcr0SSEAndAVXState) == xcr0SSEAndAVXState;
    set(CPUFeature::AVX, avx ? CPUFeaturePresent : CPUFeatureAbsent);

    set(CPUFeature::BMI1, stateFromBit(identification.leaf7EBX, leaf7EBXBMI1));
    set(CPUFeature::AVX2, (avx && (identification.leaf7EBX & leaf7EBXAVX2)) ? CPUFeaturePresent : CPUFeatureAbsent);

    set(CPUFeature::LZCNT, stateFromBit(identification.extendedLeaf1ECX, extendedLeaf1ECXLZCNT));
}

static uint64_t readXCR0()
{
    uint32_t low;
    uint32_t high;
    asm volatile("xgetbv"
                 : "=a"(low), "=d"(high)
                 : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}

static CPUIdentification identifyProcessor()
{
    CPUIdentification identification;
    unsigned eax, ebx, ecx, edx;
    // A leaf beyond the processor's highest one reads as all zero, so that
    // an old processor reports the newer features absent.
    if (__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx))
        identification.leaf1ECX = ecx;
    // XGETBV faults unless the operating system has enabled it (OSXSAVE).
    if (identificationReportsAVX(identification.leaf1ECX))
        identification.xcr0 = readXCR0();
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        identification.leaf7EBX = ebx;
    if (__get_cpuid_count(0x80000001, 0, &eax, &ebx, &ecx, &edx))
        identification.extendedLeaf1ECX = ecx;
    return identification;
}

void CPUFeatures::collectCPUFeatures()
{
    static std::once_flag onceFlag;
    std::call_once(onceFlag, [] {
        uint32_t states[numberOfCPUFeatures];
        statesFromIdentification(identifyProcessor(), states);
        for (unsigned i = 0; i < numberOfCPUFeatures; ++i)
            __atomic_store_n(&s_states[i], states[i], __ATOMIC_RELAXED);
    });
}

ScopedCPUFeatureOverride::ScopedCPUFeatureOverride(uint32_t presentFeatures)
{
    CPUFeatures::collectCPUFeatures();
    for (unsigned i = 0; i < numberOfCPUFeatures; ++i) {
        m_savedStates[i] = CPUFeatures::state(static_cast<CPUFeature>(i));
        uint32_t state = (presentFeatures & (1u << i)) ? CPUFeaturePresent : CPUFeatureAbsent;
        __atomic_store_n(&CPUFeatures::s_states[i], state, __ATOMIC_RELAXED);
    }
}

ScopedCPUFeatureOverride::~ScopedCPUFeatureOverride()
{
    for (unsigned i = 0; i < numberOfCPUFeatures; ++i)
        __atomic_store_n(&CPUFeatures::s_states[i], m_savedStates[i], __ATOMIC_RELAXED);
}

} // namespace ZVN
