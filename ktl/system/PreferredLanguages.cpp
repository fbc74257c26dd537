#include "ktl/system/PreferredLanguages.h"

#include "ktl/core/Assertions.h"
#include "ktl/os/SystemInfo.h"
#include "ktl/text/StringConcatenate.h"
#include "ktl/text/StringImpl.h"

#include <utility>

namespace KTL {

// ---- The platform's language ----

// An item of the user's interface language, or the fallback when the platform
// has none.
static String localeInfoString(OS::LocaleItem item, const String& fallback)
{
    size_t length = OS::userInterfaceLocaleItem(item, nullptr, 0);
    if (!length)
        return fallback;
    std::span<LChar> characters;
    String result = StringImpl::createUninitialized(length, characters);
    size_t written = OS::userInterfaceLocaleItem(item, reinterpret_cast<char*>(characters.data()), characters.size());
    // The locale may have changed between the two questions.
    if (written != length)
        return fallback;
    return result;
}

static Lock s_platformLanguageLock;

// Never destroyed: other threads may still ask while the process exits.
static String& platformLanguageTag()
{
    static String& tag = *new String;
    return tag;
}

Vector<String> platformPreferredLanguages(bool)
{
    Locker locker { s_platformLanguageLock };
    String& cached = platformLanguageTag();
    String tag;
    if (!cached.isEmpty())
        tag = cached.isolatedCopy();
    else {
        String language = localeInfoString(OS::LocaleItem::LanguageName, "en"_s);
        String country = localeInfoString(OS::LocaleItem::CountryName, String());
        if (!country.isEmpty())
            cached = makeString(language, "-"_s, country);
        else
            cached = std::move(language);
        tag = cached;
    }
    locker.unlockEarly();

    Vector<String> languages;
    languages.append(std::move(tag));
    return languages;
}

void forgetPlatformPreferredLanguagesForTesting()
{
    Locker locker { s_platformLanguageLock };
    platformLanguageTag() = String();
}

// ---- The caches ----

static Lock s_preferredLanguagesLock;

Lock& preferredLanguagesLock()
{
    return s_preferredLanguagesLock;
}

Vector<String>& cachedPreferredLanguages(const AbstractLocker&, bool flag)
{
    ASSERT(s_preferredLanguagesLock.isHeld());
    // Never destroyed, like the tag above.
    static Vector<String>& listForFalse = *new Vector<String>;
    static Vector<String>& listForTrue = *new Vector<String>;
    Vector<String>& list = flag ? listForTrue : listForFalse;
    // A query that gives no tags leaves the list empty, so the next call
    // asks again.
    if (list.isEmpty())
        list = platformPreferredLanguages(flag);
    return list;
}

Vector<String> copyLanguageList(const Vector<String>& languages)
{
    Vector<String> copy;
    copy.reserveInitialCapacity(languages.size());
    for (const String& language : languages)
        copy.uncheckedAppend(language.isolatedCopy());
    return copy;
}

Vector<String> preferredLanguages(bool flag)
{
    Locker locker { s_preferredLanguagesLock };
    return copyLanguageList(cachedPreferredLanguages(locker, flag));
}

String primaryPreferredLanguage(bool flag)
{
    Vector<String> languages;
    {
        Locker locker { s_preferredLanguagesLock };
        languages = copyLanguageList(cachedPreferredLanguages(locker, flag));
    }
    if (languages.isEmpty())
        return emptyString();
    return std::move(languages.first());
}

} // namespace KTL
