#pragma once

// The VM's number-to-string caches: the text of int32 values 0-1023 by value,
// of other int32 values in a hashed table, and of doubles in a table made on
// first use. Each entry holds the text and, once asked for, its string cell;
// refilling an entry drops both.

#include "ktl/text/String.h"

#include <cstdint>
#include <memory>

namespace ZVN {

class JSString;
class VM;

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
        Key key { };
        String string;
        JSString* cell { nullptr };
    };

    NumericStrings();
    ~NumericStrings();

    // The decimal text; the null string when it could not be made.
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
