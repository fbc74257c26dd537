#pragma once

// The per-VM cache of ICU objects that are costly to open: the last
// date-time pattern generator with its locale, and a most-recently-used list
// of at most four prepared date-time formatters.
//
// Stand-in in two respects until the Intl services are built: the VM does
// not own one yet (its entry check of the locale epoch then clears the
// formatter list through clearDateTimeFormats), and the canonical-tag map of
// the locale-list canonicalization is not here yet.

#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/CString.h"
#include "ktl/text/String.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <cstdint>
#include <optional>
#include <span>

#include <unicode/udatpg.h>

namespace ZVN {

// What the DateTimeFormat set-up prepares and keeps in the cache: that
// set-up derives from it. The last reference destroys it.
class IntlPreparedDateTimeFormat : public KTL::ThreadSafeRefCounted<IntlPreparedDateTimeFormat> {
public:
    virtual ~IntlPreparedDateTimeFormat() = default;
};

class IntlCache {
    KTL_MAKE_FAST_ALLOCATED;

public:
    using CharacterBuffer = Vector<UChar, 32>;
    static constexpr size_t dateTimeFormatCapacity = 4;

    // The key of a prepared formatter: the locales string when the request
    // had one, two selectors and a stamp, all as the DateTimeFormat set-up
    // defines them. Equal when the strings are both absent or equal by
    // content and the rest is equal.
    struct DateTimeFormatKey {
        std::optional<String> locales;
        uint8_t firstSelector { 2 };
        uint8_t secondSelector { 2 };
        uint64_t stamp { 0 };
        bool operator==(const DateTimeFormatKey&) const;
    };

    IntlCache() = default;
    // The formatter list, then the generator's locale, then the generator.
    ~IntlCache();
    IntlCache(const IntlCache&) = delete;
    IntlCache& operator=(const IntlCache&) = delete;

    // The generator for the locale (null: ICU's default locale; distinct
    // from the empty string), opened when the cached one is for another
    // locale. Null with the status set on failure, the cache unchanged.
    UDateTimePatternGenerator* sharedPatternGenerator(const CString& locale, UErrorCode&);
    // Empty with the status set on failure.
    CharacterBuffer getBestDateTimePattern(const CString& locale, std::span<const UChar> skeleton, UErrorCode&);
    CharacterBuffer getFieldDisplayName(const CString& locale, UDateTimePatternField, UDateTimePGDisplayWidth, UErrorCode&);

    // A hit becomes the most recently used entry; a miss changes nothing.
    RefPtr<IntlPreparedDateTimeFormat> findDateTimeFormat(const DateTimeFormatKey&);
    // The least recently used entry goes when the list is full.
    void insertDateTimeFormat(DateTimeFormatKey, RefPtr<IntlPreparedDateTimeFormat>);
    void clearDateTimeFormats();
    size_t dateTimeFormatCount() const { return m_dateTimeFormatCount; }

private:
    struct DateTimeFormatEntry {
        DateTimeFormatKey key;
        RefPtr<IntlPreparedDateTimeFormat> value;
    };

    UDateTimePatternGenerator* m_sharedGenerator { nullptr };
    CString m_sharedGeneratorLocale;
    // Least recently used first.
    DateTimeFormatEntry m_dateTimeFormats[dateTimeFormatCapacity];
    uint64_t m_dateTimeFormatCount { 0 };
};

} // namespace ZVN
