#pragma once

// Joining many strings with a separator in two phases: the join operation
// records every element's string here, then the joiner builds the result with
// one allocation of exactly the joined length.

#include "ktl/containers/Vector.h"
#include "ktl/text/String.h"
#include "ktl/text/StringView.h"
#include "runtime/object/JSValue.h"

#include <cstdint>
#include <span>

namespace ZVN {

class JSGlobalObject;
class JSString;

// A 32-bit unsigned counter with an overflow flag; an addition that carries
// out of 32 bits sets the flag and leaves the value.
struct CheckedUint32Counter {
    bool overflowed { false };
    uint32_t value { 0 };

    void add(uint64_t amount)
    {
        uint64_t sum = static_cast<uint64_t>(value) + amount;
        if (sum > UINT32_MAX) {
            overflowed = true;
            return;
        }
        value = static_cast<uint32_t>(sum);
    }
};

class StringJoiner {
public:
    struct Entry {
        String underlyingString;
        StringView view;
        uint16_t extraCount { 0 };
    };

    // The caller keeps the separator's characters alive.
    explicit StringJoiner(StringView separator)
        : separator(separator)
        , all8Bit(separator.is8Bit())
    {
    }

    // Recording. A string cell recorded right after itself raises the last
    // entry's repeat count (up to 65535). The cell's characters must be
    // resolved (or a substring rope's view); a rope is resolved here, and a
    // failure leaves the exception pending and sets appendFailed.
    void append(JSGlobalObject*, JSString*);
    // Characters that do not come from a string cell.
    void append(String);

    // The joined string cell, or the empty value with an exception pending.
    JSValue join(JSGlobalObject*);
    JSValue joinEntries(JSGlobalObject*) const;

    StringView separator;
    Vector<Entry, 16> entries;
    CheckedUint32Counter accumulatedLength;
    CheckedUint32Counter stringCount;
    bool appendFailed { false };
    bool all8Bit;
    JSString* lastString { nullptr };

private:
    void appendEntry(String owner, StringView);
};

// The joins of arrays whose elements are int32 values, or string cells and
// int32 values, written straight from the element words.
struct DirectJoinState {
    StringView separator;
    CheckedUint32Counter accumulatedLength;
    bool all8Bit;

    explicit DirectJoinState(StringView separator)
        : separator(separator)
        , all8Bit(separator.is8Bit())
    {
    }
};

// The number of characters of an int32's decimal text (1 to 11).
unsigned decimalLength(int32_t);

// The caller has added every element's length into the state.
JSValue joinInt32Values(const DirectJoinState&, JSGlobalObject*, const JSValue* elements, uint32_t count);
JSValue joinStringAndInt32Values(const DirectJoinState&, JSGlobalObject*, const JSValue* elements, uint32_t count);

// No result (the empty value without an exception) when an element is a hole
// or neither a string cell nor an int32, so that the caller takes the
// general path; the single string element itself; otherwise the direct join.
JSValue tryJoinStringsAndInt32s(DirectJoinState&, JSGlobalObject*, const JSValue* elements, uint32_t count);

} // namespace ZVN
