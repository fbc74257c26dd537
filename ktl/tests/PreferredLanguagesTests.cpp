#include "ktl/system/PreferredLanguages.h"
#include "ktl/tests/StringTestSupport.h"

#include "ktl/os/SystemInfo.h"
#include "ktl/tests/ChildCheck.h"
#include "ktl/tests/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using KTL::OS::LocaleItem;

namespace {

using StringTestSupport::utf8Text;

std::string localeItem(LocaleItem item)
{
    size_t length = KTL::OS::userInterfaceLocaleItem(item, nullptr, 0);
    std::string text(length, '?');
    EXPECT_EQ(KTL::OS::userInterfaceLocaleItem(item, text.data(), text.size()), length);
    return text;
}

// Clears the locale variables for the test and puts them back afterwards; the
// platform's tag is forgotten on both sides.
class PreferredLanguagesPlatform : public testing::Test {
protected:
    void SetUp() override { KTL::forgetPlatformPreferredLanguagesForTesting(); }
    void TearDown() override { KTL::forgetPlatformPreferredLanguagesForTesting(); }

    ScopedEnvironmentVariable m_all { "LC_ALL", nullptr };
    ScopedEnvironmentVariable m_messages { "LC_MESSAGES", nullptr };
    ScopedEnvironmentVariable m_lang { "LANG", nullptr };
};

TEST_F(PreferredLanguagesPlatform, LocaleNamesGiveLanguageAndCountry)
{
    struct Case {
        const char* locale; // null: unset
        const char* language;
        const char* country;
    } cases[] = {
        { nullptr, "", "" },
        { "en_US.UTF-8", "en", "US" },
        { "de_AT@euro", "de", "AT" },
        { "pt_BR", "pt", "BR" },
        { "EN_gb", "en", "GB" },
        { "zh-TW", "zh", "TW" },
        { "es_419.UTF-8", "es", "419" },
        { "ast_ES.UTF-8", "ast", "ES" },
        { "fr", "fr", "" },
        { "fr.UTF-8", "fr", "" },
        { "sr_RS@latin", "sr", "RS" },
        { "en_USA", "en", "" },
        { "en_4", "en", "" },
        { "C", "", "" },
        { "C.UTF-8", "", "" },
        { "POSIX", "", "" },
        { "english", "", "" },
        { "e1_US", "", "" },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.locale ? test.locale : "(unset)");
        m_lang.set(test.locale);
        EXPECT_EQ(localeItem(LocaleItem::LanguageName), test.language);
        EXPECT_EQ(localeItem(LocaleItem::CountryName), test.country);
    }
}

TEST_F(PreferredLanguagesPlatform, FirstSetVariableWins)
{
    m_lang.set("it_IT.UTF-8");
    EXPECT_EQ(localeItem(LocaleItem::LanguageName), "it");
    m_messages.set("nl_NL");
    EXPECT_EQ(localeItem(LocaleItem::LanguageName), "nl");
    m_all.set("sv_SE");
    EXPECT_EQ(localeItem(LocaleItem::LanguageName), "sv");
    // An empty value counts as unset.
    m_all.set("");
    EXPECT_EQ(localeItem(LocaleItem::LanguageName), "nl");
    // A set variable that names no language is not passed over.
    m_all.set("C");
    EXPECT_EQ(localeItem(LocaleItem::LanguageName), "");
}

TEST_F(PreferredLanguagesPlatform, ShortBufferTakesWhatFits)
{
    m_lang.set("ast_ES");
    char buffer[3] = { 'x', 'x', 'x' };
    EXPECT_EQ(KTL::OS::userInterfaceLocaleItem(LocaleItem::LanguageName, buffer, 2), 3u);
    EXPECT_EQ(std::string(buffer, 3), "asx");
}

TEST_F(PreferredLanguagesPlatform, TagIsLanguageAndCountry)
{
    struct Case {
        const char* locale;
        const char* tag;
    } cases[] = {
        { "en_US.UTF-8", "en-US" },
        { "es_419", "es-419" },
        { "fr.UTF-8", "fr" },
        { "C", "en" },
        { nullptr, "en" },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.locale ? test.locale : "(unset)");
        KTL::forgetPlatformPreferredLanguagesForTesting();
        m_lang.set(test.locale);
        for (bool flag : { true, false }) {
            Vector<String> languages = KTL::platformPreferredLanguages(flag);
            ASSERT_EQ(languages.size(), 1u);
            EXPECT_EQ(utf8Text(languages[0]), test.tag);
        }
    }
}

TEST_F(PreferredLanguagesPlatform, TagIsAskedOnceAndHandedOutAsCopies)
{
    m_lang.set("ja_JP.UTF-8");
    Vector<String> first = KTL::platformPreferredLanguages(true);
    m_lang.set("ko_KR.UTF-8");
    Vector<String> second = KTL::platformPreferredLanguages(true);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(utf8Text(first[0]), "ja-JP");
    EXPECT_EQ(utf8Text(second[0]), "ja-JP");
    // Later callers get their own bodies.
    EXPECT_NE(first[0].impl(), second[0].impl());

    KTL::forgetPlatformPreferredLanguagesForTesting();
    EXPECT_EQ(utf8Text(KTL::platformPreferredLanguages(false)[0]), "ko-KR");
}

TEST(PreferredLanguages, CopyLanguageListMakesIsolatedCopies)
{
    Vector<String> list { String("en-US"_s), String(), emptyString(), String::fromUTF8("de-CH") };
    Vector<String> copy = KTL::copyLanguageList(list);
    ASSERT_EQ(copy.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(copy[i], list[i]) << i;
        EXPECT_EQ(copy[i].isNull(), list[i].isNull()) << i;
    }
    // A body that owns its characters is copied, not shared.
    EXPECT_NE(copy[3].impl(), list[3].impl());
    EXPECT_TRUE(KTL::copyLanguageList(Vector<String>()).isEmpty());
}

// The caches live for the whole process, so these run in fresh children.
using PreferredLanguagesDeathTest = testing::Test;

TEST_F(PreferredLanguagesDeathTest, EachFlagHasItsOwnCacheFilledOnce)
{
    EXPECT_EXIT({
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "de_DE.UTF-8", 1);
        Vector<String> languages = preferredLanguages(true);
        CHILD_CHECK(languages.size() == 1);
        CHILD_CHECK(utf8Text(languages[0]) == "de-DE");
        CHILD_CHECK(utf8Text(primaryPreferredLanguage(true)) == "de-DE");

        // With the platform's tag forgotten only a query would notice the
        // change: the list for true is served from its cache, the list for
        // false asks for the first time.
        KTL::forgetPlatformPreferredLanguagesForTesting();
        setenv("LANG", "fr_FR.UTF-8", 1);
        CHILD_CHECK(utf8Text(preferredLanguages(true)[0]) == "de-DE");
        CHILD_CHECK(utf8Text(primaryPreferredLanguage(false)) == "fr-FR");

        KTL::forgetPlatformPreferredLanguagesForTesting();
        setenv("LANG", "it_IT.UTF-8", 1);
        CHILD_CHECK(utf8Text(preferredLanguages(false)[0]) == "fr-FR");
        CHILD_CHECK(utf8Text(primaryPreferredLanguage(true)) == "de-DE");

        // Copies handed out earlier are the caller's own.
        CHILD_CHECK(utf8Text(languages[0]) == "de-DE");
        CHILD_CHECK(preferredLanguages(true)[0].impl() != languages[0].impl());
        _exit(0);
    },
        testing::ExitedWithCode(0), "^$");
}

TEST_F(PreferredLanguagesDeathTest, ConcurrentFirstCallsAgree)
{
    EXPECT_EXIT({
        unsetenv("LC_ALL");
        setenv("LC_MESSAGES", "pl_PL", 1);
        constexpr unsigned threadCount = 4;
        String results[threadCount];
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < threadCount; ++t) {
            threads.emplace_back([&results, t] {
                for (unsigned i = 0; i < 200; ++i)
                    results[t] = primaryPreferredLanguage(t % 2);
            });
        }
        for (auto& thread : threads)
            thread.join();
        for (auto& result : results)
            CHILD_CHECK(utf8Text(result) == "pl-PL");
        _exit(0);
    },
        testing::ExitedWithCode(0), "^$");
}

} // namespace
