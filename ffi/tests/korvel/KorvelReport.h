#pragma once

// korvel's reporting layer: the two check forms every group uses, the
// process-wide check counters, and the lines printed around and inside the
// groups. Every line goes to the data log (standard error) as one locked
// unit, so another thread's output never splits it.
//
// CHECK(condition) and CHECK_EQ(actual, expected) count one check each time
// they run, evaluate their operands once, and on failure print the source
// path, the line and the operands' source texts verbatim. CHECK_EQ prints each
// value in the format of its own type, chosen at compile time.

#include "ffi/FFIType.h"
#include "ktl/core/Compiler.h"

#include <cstdint>
#include <type_traits>

namespace ZVN::Korvel {

// Checks made and checks failed so far, all groups together. Main thread only.
extern uint32_t s_checkCount;
extern uint32_t s_failureCount;

// A 64-bit argument or result slot: compared as bits, printed as a raw word.
struct Slot {
    uint64_t bits;
    friend bool operator==(Slot, Slot) = default;
};

// One operand of a failed equality check, tagged with its print format.
struct CheckValue {
    enum class Format : uint8_t {
        Unsigned32, // "%u"
        Signed32, // "%d"
        Unsigned64, // "%llu"
        Signed64, // "%lld"
        Double, // "%lf"
        Bool, // "true" / "false"
        Word, // "0x%p"
    };
    Format format;
    union {
        uint64_t unsignedValue;
        int64_t signedValue;
        double doubleValue;
    };
};

template<typename T>
CheckValue checkValue(const T& value)
{
    using Format = CheckValue::Format;
    CheckValue result;
    if constexpr (std::is_same_v<T, bool>) {
        result.format = Format::Bool;
        result.unsignedValue = value;
    } else if constexpr (std::is_same_v<T, Slot>) {
        result.format = Format::Word;
        result.unsignedValue = value.bits;
    } else if constexpr (std::is_pointer_v<T>) {
        result.format = Format::Word;
        result.unsignedValue = reinterpret_cast<uintptr_t>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        result.format = Format::Double;
        result.doubleValue = value;
    } else if constexpr (std::is_enum_v<T>) {
        return checkValue(static_cast<std::underlying_type_t<T>>(value));
    } else {
        static_assert(std::is_integral_v<T>, "CHECK_EQ operands are numbers, booleans, enumerations, pointers or slots");
        if constexpr (std::is_signed_v<T>) {
            result.format = sizeof(T) <= 4 ? Format::Signed32 : Format::Signed64;
            result.signedValue = value;
        } else {
            result.format = sizeof(T) <= 4 ? Format::Unsigned32 : Format::Unsigned64;
            result.unsignedValue = value;
        }
    }
    return result;
}

// "    FAIL: <path>:<line>: <condition>"
NEVER_INLINE void reportCheckFailure(const char* path, int line, const char* conditionText);
// "    FAIL: <path>:<line>: <actual> == <expected> (actual <value>, expected <value>)"
NEVER_INLINE void reportEqualityFailure(const char* path, int line, const char* actualText, const char* expectedText,
    CheckValue actual, CheckValue expected);

// Counts one check that has already been evaluated; true when it held.
ALWAYS_INLINE bool countCheck(bool held)
{
    ++s_checkCount;
    if (LIKELY(held))
        return true;
    ++s_failureCount;
    return false;
}

// "<name>..."
void printGroupHeader(const char* groupName);
// "PASS: <name>" or "FAIL: <name>"
void printGroupResult(bool passed, const char* groupName);
// "OK: " or "FAILED: ", the passed and failed counts; answers the exit
// status, 1 when any check failed.
int printSummary();
// "Usage: korvel [<filter>]"
void printUsage();

// The differential checks' failure lines: "    FAIL: invoke-thunk differential
// for <case> (<signature>) iteration <i>: thunk return slot 0x... != native
// 0x..." and "    FAIL: callback differential for <case> iteration <i>: thunk
// 0x... native 0x...". A dump of the arguments follows each, as one line
// written in pieces: printSlotsDumpStart, printSlotWord for each argument
// (" 0x..."), printSlotsDumpEnd.
void printInvokeThunkDifferentialFailure(const char* caseName, const char* signatureText, unsigned iteration,
    uint64_t slot, uint64_t expected);
void printCallbackDifferentialFailure(const char* caseName, unsigned iteration, uint64_t slot, uint64_t expected);
// The conversion checks' lines, the type shown by its FFI name:
// "    FAIL: writeSlotFromJSValue(<type>) slot 0x... != expected 0x...",
// "... threw unexpectedly", "... should have thrown";
// "    FAIL: jsValueFromSlot(<type>) threw", and for a read of a slot
// "    FAIL: jsValueFromSlot(<type>, 0x...)" followed by ") is not a number",
// ") -> <got>, expected <expected>", ") is not a BigInt" or
// ") bits 0x... != 0x...". The caller has counted the check and the failure.
void printWriteMismatch(FFI::Type, uint64_t slot, uint64_t expected);
void printUnexpectedThrow(FFI::Type);
void printMissingThrow(FFI::Type);
void printReadThrew(FFI::Type);
void printNotANumber(FFI::Type, uint64_t slot);
void printWrongNumber(FFI::Type, uint64_t slot, double got, double expected);
void printNotABigInt(FFI::Type, uint64_t slot);
void printWrongBigInt(FFI::Type, uint64_t slot, uint64_t got, uint64_t expected);

void printSlotsDumpStart();
void printSlotWord(uint64_t);
void printSlotsDumpEnd();

} // namespace ZVN::Korvel

#define CHECK(condition)                                                       \
    do {                                                                       \
        if (!::ZVN::Korvel::countCheck(static_cast<bool>(condition)))          \
            ::ZVN::Korvel::reportCheckFailure(__FILE__, __LINE__, #condition); \
    } while (0)

// CHECK_EQ for 64-bit slots: the values print as words ("0x%p").
#define CHECK_EQ_SLOT(actual, expected)                                                                \
    do {                                                                                               \
        const ::ZVN::Korvel::Slot korvelActual_ { (actual) };                                          \
        const ::ZVN::Korvel::Slot korvelExpected_ { (expected) };                                      \
        if (!::ZVN::Korvel::countCheck(korvelActual_ == korvelExpected_))                              \
            ::ZVN::Korvel::reportEqualityFailure(__FILE__, __LINE__, #actual, #expected,               \
                ::ZVN::Korvel::checkValue(korvelActual_), ::ZVN::Korvel::checkValue(korvelExpected_)); \
    } while (0)

#define CHECK_EQ(actual, expected)                                                                     \
    do {                                                                                               \
        const auto& korvelActual_ = (actual);                                                          \
        const auto& korvelExpected_ = (expected);                                                      \
        if (!::ZVN::Korvel::countCheck(korvelActual_ == korvelExpected_))                              \
            ::ZVN::Korvel::reportEqualityFailure(__FILE__, __LINE__, #actual, #expected,               \
                ::ZVN::Korvel::checkValue(korvelActual_), ::ZVN::Korvel::checkValue(korvelExpected_)); \
    } while (0)
