#include "ffi/tests/korvel/KorvelReport.h"

#include "ktl/print/DataLog.h"

namespace ZVN::Korvel {

uint32_t s_checkCount = 0;
uint32_t s_failureCount = 0;

// "0x" and the project's pointer digits.
static void printWord(PrintStream& out, uint64_t word)
{
    char digits[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(digits, reinterpret_cast<const void*>(static_cast<uintptr_t>(word)));
    out.printf("0x%s", digits);
}

static void printValue(PrintStream& out, CheckValue value)
{
    using Format = CheckValue::Format;
    switch (value.format) {
    case Format::Unsigned32:
        out.printf("%u", static_cast<unsigned>(value.unsignedValue));
        return;
    case Format::Signed32:
        out.printf("%d", static_cast<int>(value.signedValue));
        return;
    case Format::Unsigned64:
        out.printf("%llu", static_cast<unsigned long long>(value.unsignedValue));
        return;
    case Format::Signed64:
        out.printf("%lld", static_cast<long long>(value.signedValue));
        return;
    case Format::Double:
        out.printf("%lf", value.doubleValue);
        return;
    case Format::Bool:
        out.printf("%s", value.unsignedValue ? "true" : "false");
        return;
    case Format::Word:
        printWord(out, value.unsignedValue);
        return;
    }
}

void reportCheckFailure(const char* path, int line, const char* conditionText)
{
    PrintStream& log = dataLogStream();
    PrintStream& out = log.begin();
    out.printf("    FAIL: %s:%d: %s\n", path, line, conditionText);
    log.end();
}

void reportEqualityFailure(const char* path, int line, const char* actualText, const char* expectedText,
    CheckValue actual, CheckValue expected)
{
    PrintStream& log = dataLogStream();
    PrintStream& out = log.begin();
    out.printf("    FAIL: %s:%d: %s == %s (actual ", path, line, actualText, expectedText);
    printValue(out, actual);
    out.printf(", expected ");
    printValue(out, expected);
    out.printf(")\n");
    log.end();
}

void printGroupHeader(const char* groupName)
{
    dataLog(groupName, "...\n");
}

void printGroupResult(bool passed, const char* groupName)
{
    PrintStream& log = dataLogStream();
    PrintStream& out = log.begin();
    out.printf("%s%s\n", passed ? "PASS: " : "FAIL: ", groupName);
    log.end();
}

int printSummary()
{
    uint32_t failures = s_failureCount;
    uint32_t passed = s_checkCount - failures;
    PrintStream& log = dataLogStream();
    PrintStream& out = log.begin();
    out.printf("%s%u checks passed, %u failed.\n", failures ? "FAILED: " : "OK: ", passed, failures);
    log.end();
    return failures ? 1 : 0;
}

void printUsage()
{
    dataLog("Usage: korvel [<filter>]", "\n");
}

void printInvokeThunkDifferentialFailure(const char* caseName, const char* signatureText, unsigned iteration,
    uint64_t slot, uint64_t expected)
{
    PrintStream& log = dataLogStream();
    PrintStream& out = log.begin();
    out.printf("    FAIL: invoke-thunk differential for %s (%s) iteration %u: thunk return slot ", caseName,
        signatureText, iteration);
    printWord(out, slot);
    out.printf(" != native ");
    printWord(out, expected);
    out.printf("\n");
    log.end();
}

void printCallbackDifferentialFailure(const char* caseName, unsigned iteration, uint64_t slot, uint64_t expected)
{
    PrintStream& log = dataLogStream();
    PrintStream& out = log.begin();
    out.printf("    FAIL: callback differential for %s iteration %u: thunk ", caseName, iteration);
    printWord(out, slot);
    out.printf(" native ");
    printWord(out, expected);
    out.printf("\n");
    log.end();
}

void printWriteMismatch(FFI::Type type, uint64_t slot, uint64_t expected)
{
    PrintStream& log = dataLogStream();
    PrintStream& out = log.begin();
    out.printf("    FAIL: writeSlotFromJSValue(%s) slot ", FFI::name(type).characters());
    printWord(out, slot);
    out.printf(" != expected ");
    printWord(out, expected);
    out.printf("\n");
    log.end();
}

static void printConversionLine(const char* conversion, FFI::Type type, const char* tail)
{
    PrintStream& log = dataLogStream();
    PrintStream& out = log.begin();
    out.printf("    FAIL: %s(%s)%s\n", conversion, FFI::name(type).characters(), tail);
    log.end();
}

void printUnexpectedThrow(FFI::Type type)
{
    printConversionLine("writeSlotFromJSValue", type, " threw unexpectedly");
}

void printMissingThrow(FFI::Type type)
{
    printConversionLine("writeSlotFromJSValue", type, " should have thrown");
}

void printReadThrew(FFI::Type type)
{
    printConversionLine("jsValueFromSlot", type, " threw");
}

// "    FAIL: jsValueFromSlot(<type>, 0x...", left open for the tail.
static PrintStream& beginReadLine(PrintStream& log, FFI::Type type, uint64_t slot)
{
    PrintStream& out = log.begin();
    out.printf("    FAIL: jsValueFromSlot(%s, ", FFI::name(type).characters());
    printWord(out, slot);
    return out;
}

// A read line with a fixed tail.
static void printReadLine(FFI::Type type, uint64_t slot, const char* tail)
{
    PrintStream& log = dataLogStream();
    beginReadLine(log, type, slot).printf("%s\n", tail);
    log.end();
}

void printNotANumber(FFI::Type type, uint64_t slot)
{
    printReadLine(type, slot, ") is not a number");
}

void printWrongNumber(FFI::Type type, uint64_t slot, double got, double expected)
{
    PrintStream& log = dataLogStream();
    beginReadLine(log, type, slot).printf(") -> %lf, expected %lf\n", got, expected);
    log.end();
}

void printNotABigInt(FFI::Type type, uint64_t slot)
{
    printReadLine(type, slot, ") is not a BigInt");
}

void printWrongBigInt(FFI::Type type, uint64_t slot, uint64_t got, uint64_t expected)
{
    PrintStream& log = dataLogStream();
    PrintStream& out = beginReadLine(log, type, slot);
    out.printf(") bits ");
    printWord(out, got);
    out.printf(" != ");
    printWord(out, expected);
    out.printf("\n");
    log.end();
}

void printSlotsDumpStart()
{
    dataLog("        slots:");
}

void printSlotWord(uint64_t word)
{
    PrintStream& log = dataLogStream();
    PrintStream& out = log.begin();
    out.printf(" ");
    printWord(out, word);
    log.end();
}

void printSlotsDumpEnd()
{
    dataLog("\n");
}

} // namespace ZVN::Korvel
