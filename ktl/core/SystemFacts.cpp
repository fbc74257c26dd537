#include "ktl/core/SystemFacts.h"

#include "ktl/core/Assertions.h"
#include "ktl/os/OSServices.h"
#include "ktl/os/SystemInfo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace KTL {

// Above 0 once decided. Threads that decide at the same time store the same
// value, so no lock is needed.
static std::atomic<int32_t> s_numberOfProcessorCores { -1 };

int32_t numberOfProcessorCores()
{
    int32_t cached = s_numberOfProcessorCores.load(std::memory_order_relaxed);
    if (cached > 0)
        return cached;

    static constexpr const char* overrideName = "KTL_numberOfProcessorCores";
    if (const char* text = getenv(overrideName)) {
        if (auto value = parseUnsignedInteger(text, strlen(text), 10, TrailingCharacters::Disallowed, SurroundingWhiteSpace::Allowed)) {
            int32_t count = static_cast<int32_t>(*value);
            s_numberOfProcessorCores.store(count, std::memory_order_relaxed);
            return count;
        }
        printfStderr("WARNING: failed to parse %s=%s\n", overrideName, text);
    }

    int32_t count = OS::onlineProcessorCount();
    s_numberOfProcessorCores.store(count, std::memory_order_relaxed);
    return count;
}

void forgetNumberOfProcessorCoresForTesting()
{
    s_numberOfProcessorCores.store(-1, std::memory_order_relaxed);
}

static bool isWhiteSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The digit's value, or 36 (not a digit of any base) for other characters.
static unsigned digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned>(c - 'a') + 10;
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned>(c - 'A') + 10;
    return 36;
}

std::optional<uint32_t> parseUnsignedInteger(const char* characters, size_t length, unsigned base, TrailingCharacters trailing, SurroundingWhiteSpace whiteSpace)
{
    if (!characters || base < 2 || base > 36)
        return std::nullopt;
    const char* cursor = characters;
    const char* end = characters + length;
    bool whiteSpaceAllowed = whiteSpace == SurroundingWhiteSpace::Allowed;

    if (whiteSpaceAllowed) {
        while (cursor < end && isWhiteSpace(*cursor))
            ++cursor;
    }
    if (cursor < end && *cursor == '+')
        ++cursor;
    if (cursor == end || digitValue(*cursor) >= base)
        return std::nullopt;

    uint32_t value = 0;
    for (; cursor < end; ++cursor) {
        unsigned digit = digitValue(*cursor);
        if (digit >= base)
            break;
        if (__builtin_mul_overflow(value, base, &value) || __builtin_add_overflow(value, digit, &value))
            return std::nullopt;
    }

    if (trailing == TrailingCharacters::Disallowed) {
        if (whiteSpaceAllowed) {
            while (cursor < end && isWhiteSpace(*cursor))
                ++cursor;
        }
        if (cursor != end)
            return std::nullopt;
    }
    return value;
}

void fillWithSystemRandomBytes(std::span<uint8_t> buffer)
{
    OS::systemRandomBytes(buffer.data(), buffer.size());
}

uint64_t ramSize()
{
    static const uint64_t size = [] {
        static constexpr uint64_t fallback = 1610612736; // 1.5 GiB
        uint64_t bytes;
        return OS::physicalMemorySize(bytes) ? bytes : fallback;
    }();
    return size;
}

void serializeInstructionStream()
{
    uint32_t eax = 0;
    uint32_t ebx;
    uint32_t ecx = 0;
    uint32_t edx;
    asm volatile("cpuid"
                 : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx)
                 :
                 : "memory");
}

} // namespace KTL
