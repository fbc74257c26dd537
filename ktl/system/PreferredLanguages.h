#pragma once

// The user's preferred languages as BCP 47 tags ("en-US"), asked of the
// platform once and then served from process-wide caches. Every tag handed
// out is an isolated copy, which the caller may keep on any thread.

#include "ktl/containers/Vector.h"
#include "ktl/text/String.h"
#include "ktl/threading/Lock.h"

namespace KTL {

// The platform's list: exactly one tag, the user's interface language with its
// country when the platform names one ("en" when it names no language). The
// first call asks the platform; later calls copy the kept tag. The flag is
// passed through from the caches below and changes nothing.
Vector<String> platformPreferredLanguages(bool flag);
// Lets the next call of platformPreferredLanguages ask the platform again.
void forgetPlatformPreferredLanguagesForTesting();

// Guards the cached lists; taken by the callers of cachedPreferredLanguages.
Lock& preferredLanguagesLock();

// The cached list for the flag (one list for each value), filled from
// platformPreferredLanguages while it is empty. Only with
// preferredLanguagesLock held.
Vector<String>& cachedPreferredLanguages(const AbstractLocker&, bool flag);

// A list of isolated copies of the tags.
Vector<String> copyLanguageList(const Vector<String>&);

// A copy of the cached list for the flag.
Vector<String> preferredLanguages(bool flag);
// The first tag of the cached list for the flag, or the empty string when the
// list is empty.
String primaryPreferredLanguage(bool flag);

} // namespace KTL

using KTL::preferredLanguages;
using KTL::primaryPreferredLanguage;
