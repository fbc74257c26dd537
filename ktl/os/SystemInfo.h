#pragma once

// Facts about the machine and the user that the operating system reports:
// processor count, physical memory and the user's interface language.

#include <cstddef>
#include <cstdint>

namespace KTL::OS {

// The number of processors online, at least 1.
int32_t onlineProcessorCount();

// The total physical memory in bytes; false when the system cannot say.
bool physicalMemorySize(uint64_t& bytes);

enum class LocaleItem : uint8_t {
    // The ISO 639 code of the language, in lower case ("en").
    LanguageName,
    // The ISO 3166 code of the country or region, in upper case ("US"), or
    // a three-digit UN M.49 region code ("419").
    CountryName,
};

// An item of the user's interface language, taken from the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty, a POSIX locale name of the
// form language[_territory][.codeset][@modifier] ("-" also separates language
// and territory). Writes at most `capacity` characters of the item to
// `buffer` (no NUL) and answers the item's length; a null buffer asks for the
// length alone. 0 when the item is unknown: no locale is set, it is "C" or
// "POSIX", or it is not of that form.
size_t userInterfaceLocaleItem(LocaleItem, char* buffer, size_t capacity);

} // namespace KTL::OS
