#include "assembler/CPUFeatures.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace ZVN {
namespace {

constexpr uint32_t leaf1AllFeatures = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 23) | (1u << 27) | (1u << 28);
constexpr uint32_t leaf7AVX2AndBMI1 = (1u << 5) | (1u << 3);
constexpr uint32_t extendedLZCNT = 1u << 5;
constexpr uint64_t xcr0SSEAndAVX = 0x6;

uint32_t presentMask(const CPUIdentification& identification)
{
    uint32_t states[numberOfCPUFeatures];
    CPUFeatures::statesFromIdentification(identification, states);
    uint32_t mask = 0;
    for (unsigned i = 0; i < numberOfCPUFeatures; ++i) {
        EXPECT_TRUE(states[i] == CPUFeatureAbsent || states[i] == CPUFeaturePresent) << i;
        if (states[i] == CPUFeaturePresent)
            mask |= 1u << i;
    }
    return mask;
}

constexpr uint32_t bit(CPUFeature feature) { return cpuFeatureBit(feature); }

TEST(CPUFeatures, StatesFromIdentification)
{
    struct Case {
        const char* what;
        CPUIdentification identification;
        uint32_t present;
    } cases[] = {
        { "nothing", {}, 0 },
        { "everything", { leaf1AllFeatures, xcr0SSEAndAVX | 1, leaf7AVX2AndBMI1, extendedLZCNT }, allCPUFeatures },
        { "AVX without the operating system saving its state",
            { leaf1AllFeatures, 0x2, leaf7AVX2AndBMI1, extendedLZCNT },
            allCPUFeatures & ~(bit(CPUFeature::AVX) | bit(CPUFeature::AVX2)) },
        { "AVX without OSXSAVE", { leaf1AllFeatures & ~(1u << 27), xcr0SSEAndAVX, leaf7AVX2AndBMI1, 0 },
            bit(CPUFeature::SSE3) | bit(CPUFeature::SSSE3) | bit(CPUFeature::SSE4_1) | bit(CPUFeature::POPCNT) | bit(CPUFeature::BMI1) },
        { "AVX2 reported with AVX absent", { 0, 0, leaf7AVX2AndBMI1, 0 }, bit(CPUFeature::BMI1) },
        { "AVX without AVX2", { (1u << 27) | (1u << 28), xcr0SSEAndAVX, 0, 0 }, bit(CPUFeature::AVX) },
        { "each leaf-1 bit", { 1u << 9, 0, 0, 0 }, bit(CPUFeature::SSSE3) },
        { "SSE4.1", { 1u << 19, 0, 0, 0 }, bit(CPUFeature::SSE4_1) },
        { "POPCNT", { 1u << 23, 0, 0, 0 }, bit(CPUFeature::POPCNT) },
        { "LZCNT", { 0, 0, 0, extendedLZCNT }, bit(CPUFeature::LZCNT) },
    };
    for (auto& test : cases)
        EXPECT_EQ(presentMask(test.identification), test.present) << test.what;
}

TEST(CPUFeatures, DetectionAgreesWithTheCompilerRuntime)
{
    __builtin_cpu_init();
    EXPECT_EQ(CPUFeatures::supportsSSE3(), !!__builtin_cpu_supports("sse3"));
    EXPECT_EQ(CPUFeatures::supportsSSSE3(), !!__builtin_cpu_supports("ssse3"));
    EXPECT_EQ(CPUFeatures::supportsSSE4_1(), !!__builtin_cpu_supports("sse4.1"));
    EXPECT_EQ(CPUFeatures::supportsPOPCNT(), !!__builtin_cpu_supports("popcnt"));
    EXPECT_EQ(CPUFeatures::supportsAVX(), !!__builtin_cpu_supports("avx"));
    EXPECT_EQ(CPUFeatures::supportsAVX2(), !!__builtin_cpu_supports("avx2"));
    EXPECT_EQ(CPUFeatures::supportsBMI1(), !!__builtin_cpu_supports("bmi"));
    for (unsigned i = 0; i < numberOfCPUFeatures; ++i)
        EXPECT_NE(CPUFeatures::state(static_cast<CPUFeature>(i)), CPUFeatureNotYetKnown);
}

TEST(CPUFeatures, FirstQueryFillsEveryState)
{
    // A fresh process, where nothing has asked yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        for (unsigned i = 0; i < numberOfCPUFeatures; ++i) {
            if (CPUFeatures::state(static_cast<CPUFeature>(i)) != CPUFeatureNotYetKnown)
                exit(1);
        }
        (void)CPUFeatures::supportsLZCNT();
        for (unsigned i = 0; i < numberOfCPUFeatures; ++i) {
            if (CPUFeatures::state(static_cast<CPUFeature>(i)) == CPUFeatureNotYetKnown)
                exit(2);
        }
        exit(0);
    },
        testing::ExitedWithCode(0), "");
}

TEST(CPUFeatures, OverrideSelectsEitherPathAndRestores)
{
    bool detectedAVX = CPUFeatures::supportsAVX();
    bool detectedLZCNT = CPUFeatures::supportsLZCNT();
    {
        ScopedCPUFeatureOverride sseOnly(allCPUFeatures & ~(bit(CPUFeature::AVX) | bit(CPUFeature::AVX2)));
        EXPECT_FALSE(CPUFeatures::supportsAVX());
        EXPECT_FALSE(CPUFeatures::supportsAVX2());
        EXPECT_TRUE(CPUFeatures::supportsSSE4_1());
        EXPECT_EQ(CPUFeatures::state(CPUFeature::AVX), CPUFeatureAbsent);
        {
            ScopedCPUFeatureOverride avx(allCPUFeatures);
            EXPECT_TRUE(CPUFeatures::supportsAVX());
            EXPECT_EQ(*CPUFeatures::stateAddress(CPUFeature::AVX), CPUFeaturePresent);
            // Asking for the detection again does not undo an override.
            CPUFeatures::collectCPUFeatures();
            EXPECT_TRUE(CPUFeatures::supportsAVX());
        }
        EXPECT_FALSE(CPUFeatures::supportsAVX());
    }
    EXPECT_EQ(CPUFeatures::supportsAVX(), detectedAVX);
    EXPECT_EQ(CPUFeatures::supportsLZCNT(), detectedLZCNT);
}

} // namespace
} // namespace ZVN
