#include "runtime/vm/Initialization.h"

#include "assembler/ExecutableAllocator.h"
#include "assembler/LinkBuffer.h"
#include "heap/HeapCrash.h"
#include "heap/StructureHeap.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/system/CallbackRegistry.h"
#include "ktl/threading/Lock.h"
#include "llint/LLIntData.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace ZVN {

std::atomic<uint64_t> g_localeEpoch;

void bumpLocaleEpoch()
{
    // Release: a VM that sees the new epoch also sees the locale environment
    // that changed before it was raised.
    g_localeEpoch.fetch_add(1, std::memory_order_release);
}

static bool isASCIIWhiteSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::optional<int32_t> parseJITEnvironmentValue(const char* text)
{
    while (isASCIIWhiteSpace(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (*text < '0' || *text > '9')
        return std::nullopt;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    while (isASCIIWhiteSpace(*text))
        ++text;
    if (*text)
        return std::nullopt;
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

bool isJITAvailable()
{
    static std::once_flag once;
    static bool available;
    std::call_once(once, [] {
        if (!Options::useJIT())
            return;
        if (const char* text = getenv("ZorvaneUseJIT")) {
            std::optional<int32_t> value = parseJITEnvironmentValue(text);
            if (!value || !*value)
                return;
        }
        ExecutableAllocator::initialize();
        available = ExecutableAllocator::isValid();
        if (!available && Options::crashIfCantAllocateJITMemory())
            CRASH();
    });
    return available;
}

void initialize(Options::InitializationCallback callback)
{
    static std::once_flag once;
    std::call_once(once, [callback] {
        KTL::initialize();
        static std::once_flag optionsOnce;
        std::call_once(optionsOnce, [callback] { Options::initialize(callback); });

        if (!g_config.jitMemoryDisabled)
            g_config.executableMemoryLock = new (KTL::mallocOrCrash(sizeof(Lock))) Lock;

        g_config.jitUsable = isJITAvailable() && Options::useJIT();
        if (!g_config.jitUsable) {
            Options::useJIT() = false;
            Options::deriveDependentOptions();
        }

        if (!g_config.structureHeapBase)
            reserveStructureHeap();
        Options::checkCoherence();
        CodeCommentRegistry::initialize();
        // The interpreter's opcode maps, and with the JIT its call thunks.
        LLInt::initialize();

        static std::once_flag epochOnce;
        std::call_once(epochOnce, [] { registerEpochCallback(&g_localeEpoch, bumpLocaleEpoch); });

        if (g_config.engineInitialized)
            crashWithReason(158);
        g_config.engineInitialized = 1;
    });
}

} // namespace ZVN
