// The per-VM cache of ICU pattern generators and prepared date-time
// formatters.

#include "runtime/intl/IntlCache.h"

#include <gtest/gtest.h>

#include <unicode/udatpg.h>

#include <vector>

namespace ZVN {
namespace {

std::vector<UChar> utf16(const char* text)
{
    std::vector<UChar> result;
    for (const char* c = text; *c; ++c)
        result.push_back(static_cast<UChar>(*c));
    return result;
}

std::vector<UChar> charactersOf(const IntlCache::CharacterBuffer& buffer)
{
    return std::vector<UChar>(buffer.data(), buffer.data() + buffer.size());
}

TEST(IntlCache, OneGeneratorPerLocaleAtATime)
{
    IntlCache cache;
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator* english = cache.sharedPatternGenerator(CString("en"), status);
    ASSERT_TRUE(english && U_SUCCESS(status));
    EXPECT_EQ(cache.sharedPatternGenerator(CString("en"), status), english) << "the same locale reuses the generator";

    // A new generator is opened before the old one is closed, so a
    // replacement is always another pointer.
    UDateTimePatternGenerator* german = cache.sharedPatternGenerator(CString("de"), status);
    ASSERT_TRUE(german);
    EXPECT_NE(german, english);
    EXPECT_NE(cache.sharedPatternGenerator(CString("en"), status), german);

    // The null locale (ICU's default) and the empty string differ.
    UDateTimePatternGenerator* empty = cache.sharedPatternGenerator(CString(""), status);
    UDateTimePatternGenerator* defaultLocale = cache.sharedPatternGenerator(CString(), status);
    EXPECT_NE(defaultLocale, empty);
    EXPECT_EQ(cache.sharedPatternGenerator(CString(), status), defaultLocale);
    EXPECT_TRUE(U_SUCCESS(status));
}

TEST(IntlCache, PatternsAndFieldNamesMatchICUWhateverTheirLength)
{
    IntlCache cache;
    struct Case {
        const char* locale;
        const char* skeleton;
    } cases[] = {
        { "en", "yMd" },
        { "en", "yMMMMEEEEdjmsSSSzzzz" }, // longer than the inline buffer
        { "ja", "yMMMMEEEEdjmszzzz" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.skeleton);
        std::vector<UChar> skeleton = utf16(test.skeleton);
        UErrorCode status = U_ZERO_ERROR;
        IntlCache::CharacterBuffer pattern = cache.getBestDateTimePattern(CString(test.locale), skeleton, status);
        ASSERT_TRUE(U_SUCCESS(status));

        UErrorCode directStatus = U_ZERO_ERROR;
        UDateTimePatternGenerator* direct = udatpg_open(test.locale, &directStatus);
        UChar expected[256];
        int32_t length = udatpg_getBestPatternWithOptions(direct, skeleton.data(), skeleton.size(), UDATPG_MATCH_HOUR_FIELD_LENGTH, expected, 256, &directStatus);
        udatpg_close(direct);
        ASSERT_TRUE(U_SUCCESS(directStatus));
        EXPECT_EQ(charactersOf(pattern), std::vector<UChar>(expected, expected + length));
    }
    std::vector<UChar> longSkeleton = utf16("yMMMMEEEEdjmsSSSzzzz");
    UErrorCode status = U_ZERO_ERROR;
    EXPECT_GT(cache.getBestDateTimePattern(CString("en"), longSkeleton, status).size(), 32u) << "the case above must need the second call";

    IntlCache::CharacterBuffer year = cache.getFieldDisplayName(CString("en"), UDATPG_YEAR_FIELD, UDATPG_WIDE, status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(charactersOf(year), utf16("year"));
}

class Prepared : public IntlPreparedDateTimeFormat { };

IntlCache::DateTimeFormatKey key(uint64_t stamp, std::optional<String> locales = std::nullopt)
{
    return { std::move(locales), 0, 1, stamp };
}

TEST(IntlCache, TheFormatterListKeepsTheFourMostRecentlyUsed)
{
    IntlCache cache;
    std::vector<RefPtr<IntlPreparedDateTimeFormat>> formats;
    for (uint64_t stamp = 0; stamp < 5; ++stamp) {
        formats.push_back(adoptRef(new Prepared));
        cache.insertDateTimeFormat(key(stamp), formats.back());
    }
    EXPECT_EQ(cache.dateTimeFormatCount(), 4u);
    EXPECT_FALSE(cache.findDateTimeFormat(key(0))) << "the first insertion was dropped";
    EXPECT_EQ(cache.findDateTimeFormat(key(4)), formats[4]);

    // A hit on the oldest (stamp 1) makes it the newest: the next insertion
    // drops stamp 2 instead.
    EXPECT_EQ(cache.findDateTimeFormat(key(1)), formats[1]);
    cache.insertDateTimeFormat(key(5), adoptRef(new Prepared));
    EXPECT_TRUE(cache.findDateTimeFormat(key(1)));
    EXPECT_FALSE(cache.findDateTimeFormat(key(2)));
    EXPECT_TRUE(formats[2]->hasOneRef()) << "the dropped entry released its formatter";

    cache.clearDateTimeFormats();
    EXPECT_EQ(cache.dateTimeFormatCount(), 0u);
    for (const auto& format : formats)
        EXPECT_TRUE(format->hasOneRef());
}

TEST(IntlCache, KeysCompareTheirLocalesByContentAndPresence)
{
    IntlCache cache;
    RefPtr<IntlPreparedDateTimeFormat> withLocales = adoptRef(new Prepared);
    cache.insertDateTimeFormat(key(7, String::fromUTF8("en-US", 5)), withLocales);
    EXPECT_EQ(cache.findDateTimeFormat(key(7, String::fromUTF8("en-US", 5))), withLocales);
    EXPECT_FALSE(cache.findDateTimeFormat(key(7)));
    EXPECT_FALSE(cache.findDateTimeFormat(key(7, String::fromUTF8("", 0))));
    EXPECT_FALSE(cache.findDateTimeFormat(key(8, String::fromUTF8("en-US", 5))));
    IntlCache::DateTimeFormatKey otherSelector = key(7, String::fromUTF8("en-US", 5));
    otherSelector.secondSelector = 0;
    EXPECT_FALSE(cache.findDateTimeFormat(otherSelector));
}

TEST(IntlCache, DestroyingTheCacheReleasesEveryFormatter)
{
    RefPtr<IntlPreparedDateTimeFormat> format = adoptRef(new Prepared);
    {
        IntlCache cache;
        UErrorCode status = U_ZERO_ERROR;
        cache.sharedPatternGenerator(CString("en"), status);
        cache.insertDateTimeFormat(key(1), format);
        EXPECT_FALSE(format->hasOneRef());
    }
    EXPECT_TRUE(format->hasOneRef());
}

} // namespace
} // namespace ZVN
