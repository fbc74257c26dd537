#include "runtime/vm/NumericStrings.h"

#include "ktl/containers/HashFunctions.h"
#include "ktl/number/NumberToText.h"
#include "runtime/object/JSString.h"
#include "runtime/vm/VM.h"

#include <bit>
#include <cstring>

namespace ZVN {

NumericStringCache::NumericStringCache() = default;
NumericStringCache::~NumericStringCache() = default;

unsigned NumericStringCache::intCacheIndex(int32_t value)
{
    return unsignedCacheIndex(static_cast<uint32_t>(value));
}

unsigned NumericStringCache::unsignedCacheIndex(uint32_t value)
{
    return KTL::hashUint64(value) & (intCacheSize - 1);
}

void NumericStringCache::initializeDoubleCache()
{
    m_doubleCache = std::make_unique<Entry<double>[]>(doubleCacheSize);
}

unsigned NumericStringCache::doubleCacheIndex(double value)
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    return (static_cast<uint32_t>(bits >> 32) ^ static_cast<uint32_t>(bits)) & (doubleCacheSize - 1);
}

static String decimalText(int32_t value)
{
    LChar buffer[11];
    return StringImpl::create(int32ToDecimal(value, buffer));
}

static String decimalText(uint32_t value)
{
    LChar buffer[10];
    LChar* end = buffer + sizeof(buffer);
    LChar* start = end;
    do {
        *--start = static_cast<LChar>('0' + value % 10);
        value /= 10;
    } while (value);
    return StringImpl::create(std::span<const LChar>(start, end));
}

static String shortestText(double value)
{
    LChar buffer[124];
    size_t length = sizeof(buffer) - numberToShortestString(value, std::span<LChar>(buffer)).size();
    return StringImpl::create(std::span<const LChar>(buffer, length));
}

void NumericStringCache::seedDigitStrings(VM& vm)
{
    for (unsigned digit = 0; digit < digitStringCount; ++digit) {
        JSString* cell = vm.smallStrings.singleCharacterString('0' + digit);
        m_smallIntCache[digit].string = String(cell->tryGetValueImpl());
        m_smallIntCache[digit].cell = cell;
    }
}

NumericStringCache::SmallIntEntry& NumericStringCache::smallIntEntry(int32_t value)
{
    SmallIntEntry& entry = m_smallIntCache[value];
    if (entry.string.isNull()) {
        entry.string = decimalText(value);
        entry.cell = nullptr;
    }
    return entry;
}

NumericStringCache::Entry<int32_t>& NumericStringCache::intEntry(int32_t value)
{
    Entry<int32_t>& entry = m_intCache[intCacheIndex(value)];
    if (entry.key != value || entry.string.isNull()) {
        entry.key = value;
        entry.string = decimalText(value);
        entry.cell = nullptr;
    }
    return entry;
}

NumericStringCache::Entry<double>& NumericStringCache::doubleEntry(double value)
{
    if (UNLIKELY(!m_doubleCache))
        initializeDoubleCache();
    Entry<double>& entry = m_doubleCache[doubleCacheIndex(value)];
    // NaN never matches, and 0 and -0 share an entry.
    if (!(entry.key == value) || entry.string.isNull()) {
        entry.key = value;
        entry.string = shortestText(value);
        entry.cell = nullptr;
    }
    return entry;
}

const String& NumericStringCache::add(int32_t value)
{
    if (static_cast<uint32_t>(value) < smallIntCacheSize)
        return smallIntEntry(value).string;
    return intEntry(value).string;
}

const String& NumericStringCache::addUnsigned(uint32_t value)
{
    if (value < smallIntCacheSize)
        return smallIntEntry(static_cast<int32_t>(value)).string;
    UnsignedEntry& entry = m_unsignedCache[unsignedCacheIndex(value)];
    if (entry.key != value || entry.string.isNull()) {
        entry.key = value;
        entry.string = decimalText(value);
    }
    return entry.string;
}

const String& NumericStringCache::add(double value)
{
    return doubleEntry(value).string;
}

template<typename EntryType>
static JSString* cellFor(VM& vm, EntryType& entry)
{
    if (!entry.cell)
        entry.cell = jsString(vm, entry.string);
    return entry.cell;
}

JSString* NumericStringCache::stringCellForInt32(VM& vm, int32_t value)
{
    if (static_cast<uint32_t>(value) < smallIntCacheSize)
        return cellFor(vm, smallIntEntry(value));
    return cellFor(vm, intEntry(value));
}

JSString* NumericStringCache::stringCellForDouble(VM& vm, double value)
{
    return cellFor(vm, doubleEntry(value));
}

void NumericStringCache::clearStringCells()
{
    for (unsigned value = digitStringCount; value < smallIntCacheSize; ++value)
        m_smallIntCache[value].cell = nullptr;
    for (Entry<int32_t>& entry : m_intCache)
        entry.cell = nullptr;
    if (m_doubleCache) {
        for (unsigned i = 0; i < doubleCacheSize; ++i)
            m_doubleCache[i].cell = nullptr;
    }
}

} // namespace ZVN
