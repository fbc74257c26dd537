#pragma once

// The VM's number-to-string caches: the text of int32 values 0-1023 by value,
// of other int32 values in a hashed table, and of doubles in a table made on
// first use. Each entry holds the text and, once asked for, its string cell;
// refilling an entry drops both.

#include "ktl/text/String.h"

#include <cstdint>
#include <memory>
#include <span>

namespace ZVN {

class JSString;
class VM;

// The decimal text of an int32 ("-" and the digits of its magnitude, no
// leading zeros), written at the end of the buffer; returns the text.
inline std::span<const LChar> int32ToDecimal(int32_t value, std::span<LChar, 11> buffer)
{
    LChar* end = buffer.data() + buffer.size();
    LChar* start = end;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        *--start = static_cast<LChar>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--start = '-';
    return { start, end };
}

class NumericStrings {
public:
    static constexpr unsigned smallIntCacheSize = 1024;
    static constexpr unsigned intCacheSize = 1024;
    static constexpr unsigned doubleCacheSize = 4096;

    struct SmallIntEntry {
        String string;
        JSString* cell { nullptr };
    };
    template<typename Key>
    struct Entry {
        Key key {};
        String string;
        JSString* cell { nullptr };
    };

    NumericStrings();
    ~NumericStrings();

    // The decimal text; the null string when it could not be made.
    // Fills the entries of 0 to 9 from the VM's one-character strings.
    void initializeSmallIntegers(VM&);

    const String& add(int32_t);
    const String& add(double);
    JSString* addJSString(VM&, int32_t);
    JSString* addJSString(VM&, double);

    // The hashed table's index of a value: the low 10 bits of the two halves
    // of the 128-bit product of the value mixed with two constants.
    static unsigned intCacheIndex(int32_t);
    static unsigned doubleCacheIndex(double);

    const SmallIntEntry& smallIntCacheEntry(unsigned value) const { return m_smallIntCache[value]; }
    const Entry<int32_t>& intCacheEntry(unsigned index) const { return m_intCache[index]; }

private:
    SmallIntEntry& smallIntEntry(int32_t);
    Entry<int32_t>& intEntry(int32_t);
    Entry<double>& doubleEntry(double);

    SmallIntEntry m_smallIntCache[smallIntCacheSize];
    Entry<int32_t> m_intCache[intCacheSize];
    std::unique_ptr<Entry<double>[]> m_doubleCache;
};

} // namespace ZVN
