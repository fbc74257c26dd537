#pragma once

// The processor features that code generators choose instruction forms by.
// The processor is asked once per process; every query is one load and a
// compare, running the detection first only when it has not run yet.

#include "ktl/core/Compiler.h"

#include <cstdint>

namespace ZVN {

enum class CPUFeature : uint8_t {
    SSE3 = 0,
    SSSE3,
    SSE4_1,
    POPCNT,
    AVX,
    AVX2,
    BMI1,
    LZCNT,
};
constexpr unsigned numberOfCPUFeatures = 8;

// One 32-bit state per feature.
enum CPUFeatureState : uint32_t {
    CPUFeatureNotYetKnown = 0,
    CPUFeatureAbsent = 1,
    CPUFeaturePresent = 2,
};

constexpr uint32_t cpuFeatureBit(CPUFeature feature) { return 1u << static_cast<unsigned>(feature); }
constexpr uint32_t allCPUFeatures = (1u << numberOfCPUFeatures) - 1;

// What the identification instructions answered, as the detection reads it.
struct CPUIdentification {
    uint32_t leaf1ECX { 0 };
    // XGETBV(0), read only when leaf 1 reports both OSXSAVE and AVX.
    uint64_t xcr0 { 0 };
    uint32_t leaf7EBX { 0 };
    uint32_t extendedLeaf1ECX { 0 };
};

class CPUFeatures {
public:
    // Runs the detection once per process; later calls return at once.
    static void collectCPUFeatures();

    static ALWAYS_INLINE bool supports(CPUFeature feature)
    {
        uint32_t state = __atomic_load_n(&s_states[static_cast<unsigned>(feature)], __ATOMIC_RELAXED);
        if (UNLIKELY(state == CPUFeatureNotYetKnown)) {
            collectCPUFeatures();
            state = __atomic_load_n(&s_states[static_cast<unsigned>(feature)], __ATOMIC_RELAXED);
        }
        return state == CPUFeaturePresent;
    }

    static ALWAYS_INLINE bool supportsSSE3() { return supports(CPUFeature::SSE3); }
    static ALWAYS_INLINE bool supportsSSSE3() { return supports(CPUFeature::SSSE3); }
    static ALWAYS_INLINE bool supportsSSE4_1() { return supports(CPUFeature::SSE4_1); }
    static ALWAYS_INLINE bool supportsPOPCNT() { return supports(CPUFeature::POPCNT); }
    static ALWAYS_INLINE bool supportsAVX() { return supports(CPUFeature::AVX); }
    static ALWAYS_INLINE bool supportsAVX2() { return supports(CPUFeature::AVX2); }
    static ALWAYS_INLINE bool supportsBMI1() { return supports(CPUFeature::BMI1); }
    static ALWAYS_INLINE bool supportsLZCNT() { return supports(CPUFeature::LZCNT); }

    // The raw state, 0 before the detection has run.
    static uint32_t state(CPUFeature feature) { return __atomic_load_n(&s_states[static_cast<unsigned>(feature)], __ATOMIC_RELAXED); }
    // Where a feature's state lives, for code that reads it directly.
    static const uint32_t* stateAddress(CPUFeature feature) { return &s_states[static_cast<unsigned>(feature)]; }

    // The states that given identification answers lead to, in feature order.
    static void statesFromIdentification(const CPUIdentification&, uint32_t (&states)[numberOfCPUFeatures]);

private:
    friend class ScopedCPUFeatureOverride;
    static uint32_t s_states[numberOfCPUFeatures];
};

// For tests: while it lives, exactly the features in presentFeatures read as
// present (cpuFeatureBit of each); the detected states come back when it is
// destroyed. The real detection has run before the override takes effect, so
// it cannot overwrite it. Not for concurrent use with code generation on other
// threads.
class ScopedCPUFeatureOverride {
public:
    explicit ScopedCPUFeatureOverride(uint32_t presentFeatures);
    ~ScopedCPUFeatureOverride();
    ScopedCPUFeatureOverride(const ScopedCPUFeatureOverride&) = delete;
    ScopedCPUFeatureOverride& operator=(const ScopedCPUFeatureOverride&) = delete;

private:
    uint32_t m_savedStates[numberOfCPUFeatures];
};

} // namespace ZVN
