#pragma once

// The VM's number-to-string caches, used only by the thread that runs script:
// the text of int32 values 0-1023 by value, of other int32 and unsigned
// values in hashed tables, and of doubles in a table made on first use. Each
// entry holds the text and (but for the unsigned table) once asked for, its
// string cell; refilling an entry drops both. The hashed tables are
// direct-mapped: a collision replaces the entry. The cells do not keep
// themselves alive: after every collection clearStringCells drops them and
// the next lookup makes a new cell from the kept text.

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

class NumericStringCache {
public:
    static constexpr unsigned smallIntCacheSize = 1024;
    static constexpr unsigned intCacheSize = 1024;
    static constexpr unsigned doubleCacheSize = 4096;

    struct SmallIntEntry {
        String string;
        JSString* cell { nullptr };
    };
    struct UnsignedEntry {
        uint32_t key {};
        String string;
    };
    template<typename Key>
    struct Entry {
        Key key {};
        String string;
        JSString* cell { nullptr };
    };

    NumericStringCache();
    ~NumericStringCache();

    // During VM construction, once the single-character strings exist:
    // 0 to 9 take them as their cells, for good.
    void seedDigitStrings(VM&);

    // The string cell of the decimal text of an int32, and of the shortest
    // decimal text of a double; a hit allocates nothing.
    JSString* stringCellForInt32(VM&, int32_t);
    JSString* stringCellForDouble(VM&, double);

    // The texts alone, for property names and joins.
    const String& add(int32_t);
    const String& add(double);
    // Values 0-1023 use the small-integer table, others the unsigned table.
    const String& addUnsigned(uint32_t);

    // The collection epilogue's part: drops every cached cell but those of
    // the digit strings 0 to 9, keeping keys and texts.
    void clearStringCells();

    // The hashed tables' index of a value: the low 10 bits of hashUint64 of
    // its 32 bits.
    static unsigned intCacheIndex(int32_t);
    static unsigned unsignedCacheIndex(uint32_t);
    static unsigned doubleCacheIndex(double);

    const SmallIntEntry& smallIntCacheEntry(unsigned value) const { return m_smallIntCache[value]; }
    const Entry<int32_t>& intCacheEntry(unsigned index) const { return m_intCache[index]; }
    const UnsignedEntry& unsignedCacheEntry(unsigned index) const { return m_unsignedCache[index]; }
    // Null until the first double was converted.
    const Entry<double>* doubleCache() const { return m_doubleCache.get(); }
    // Installs a new empty double table, releasing an earlier one.
    void initializeDoubleCache();

private:
    SmallIntEntry& smallIntEntry(int32_t);
    Entry<int32_t>& intEntry(int32_t);
    Entry<double>& doubleEntry(double);

    static constexpr unsigned digitStringCount = 10;

    SmallIntEntry m_smallIntCache[smallIntCacheSize];
    Entry<int32_t> m_intCache[intCacheSize];
    UnsignedEntry m_unsignedCache[intCacheSize];
    std::unique_ptr<Entry<double>[]> m_doubleCache;
};

} // namespace ZVN
