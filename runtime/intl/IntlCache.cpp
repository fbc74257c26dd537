#include "runtime/intl/IntlCache.h"

#include <utility>

namespace ZVN {

bool IntlCache::DateTimeFormatKey::operator==(const DateTimeFormatKey& other) const
{
    if (locales.has_value() != other.locales.has_value())
        return false;
    if (locales && *locales != *other.locales)
        return false;
    return firstSelector == other.firstSelector && secondSelector == other.secondSelector && stamp == other.stamp;
}

IntlCache::~IntlCache()
{
    clearDateTimeFormats();
    m_sharedGeneratorLocale = CString();
    if (m_sharedGenerator)
        udatpg_close(m_sharedGenerator);
}

UDateTimePatternGenerator* IntlCache::sharedPatternGenerator(const CString& locale, UErrorCode& status)
{
    if (m_sharedGenerator && m_sharedGeneratorLocale == locale)
        return m_sharedGenerator;
    UDateTimePatternGenerator* generator = udatpg_open(locale.isNull() ? nullptr : locale.data(), &status);
    if (U_FAILURE(status)) {
        if (generator)
            udatpg_close(generator);
        return nullptr;
    }
    m_sharedGeneratorLocale = locale;
    if (m_sharedGenerator)
        udatpg_close(m_sharedGenerator);
    m_sharedGenerator = generator;
    return generator;
}

// Fills the buffer through an ICU call that reports the length it needs:
// one more call when the inline capacity was too small.
template<typename Fill>
static IntlCache::CharacterBuffer fillCharacters(UErrorCode& status, const Fill& fill)
{
    IntlCache::CharacterBuffer buffer;
    buffer.grow(32);
    int32_t length = fill(buffer.data(), 32, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        buffer.grow(static_cast<size_t>(length));
        length = fill(buffer.data(), length, status);
    }
    if (U_FAILURE(status))
        return {};
    buffer.shrink(static_cast<size_t>(length));
    return buffer;
}

IntlCache::CharacterBuffer IntlCache::getBestDateTimePattern(const CString& locale, std::span<const UChar> skeleton, UErrorCode& status)
{
    UDateTimePatternGenerator* generator = sharedPatternGenerator(locale, status);
    if (!generator)
        return {};
    return fillCharacters(status, [&](UChar* buffer, int32_t capacity, UErrorCode& callStatus) {
        return udatpg_getBestPatternWithOptions(generator, skeleton.data(), static_cast<int32_t>(skeleton.size()), UDATPG_MATCH_HOUR_FIELD_LENGTH, buffer, capacity, &callStatus);
    });
}

IntlCache::CharacterBuffer IntlCache::getFieldDisplayName(const CString& locale, UDateTimePatternField field, UDateTimePGDisplayWidth width, UErrorCode& status)
{
    UDateTimePatternGenerator* generator = sharedPatternGenerator(locale, status);
    if (!generator)
        return {};
    return fillCharacters(status, [&](UChar* buffer, int32_t capacity, UErrorCode& callStatus) {
        return udatpg_getFieldDisplayName(generator, field, width, buffer, capacity, &callStatus);
    });
}

RefPtr<IntlPreparedDateTimeFormat> IntlCache::findDateTimeFormat(const DateTimeFormatKey& key)
{
    for (size_t i = m_dateTimeFormatCount; i--;) {
        if (!(m_dateTimeFormats[i].key == key))
            continue;
        size_t last = m_dateTimeFormatCount - 1;
        if (i != last) {
            DateTimeFormatEntry hit = std::move(m_dateTimeFormats[i]);
            for (size_t j = i; j < last; ++j)
                m_dateTimeFormats[j] = std::move(m_dateTimeFormats[j + 1]);
            m_dateTimeFormats[last] = std::move(hit);
        }
        return m_dateTimeFormats[last].value;
    }
    return nullptr;
}

void IntlCache::insertDateTimeFormat(DateTimeFormatKey key, RefPtr<IntlPreparedDateTimeFormat> value)
{
    if (m_dateTimeFormatCount == dateTimeFormatCapacity) {
        for (size_t j = 0; j + 1 < dateTimeFormatCapacity; ++j)
            m_dateTimeFormats[j] = std::move(m_dateTimeFormats[j + 1]);
        --m_dateTimeFormatCount;
    }
    m_dateTimeFormats[m_dateTimeFormatCount++] = { std::move(key), std::move(value) };
}

void IntlCache::clearDateTimeFormats()
{
    for (DateTimeFormatEntry& entry : m_dateTimeFormats)
        entry = {};
    m_dateTimeFormatCount = 0;
}

} // namespace ZVN
