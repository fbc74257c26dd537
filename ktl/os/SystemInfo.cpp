#include "ktl/os/SystemInfo.h"

#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

namespace KTL::OS {

int32_t onlineProcessorCount()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1)
        return 1;
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

bool physicalMemorySize(uint64_t& bytes)
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return false;
    if (__builtin_mul_overflow(static_cast<uint64_t>(pages), static_cast<uint64_t>(pageSize), &bytes))
        return false;
    return true;
}

static const char* userInterfaceLocaleName()
{
    // The order in which the C library itself picks the locale of messages.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = getenv(name);
        if (value && *value)
            return value;
    }
    return nullptr;
}

static bool isASCIIAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }
static bool endsComponent(char c) { return !c || c == '.' || c == '@'; }

size_t userInterfaceLocaleItem(LocaleItem item, char* buffer, size_t capacity)
{
    const char* name = userInterfaceLocaleName();
    if (!name)
        return 0;

    // A language code has two or three letters, so "C", "POSIX" and their
    // codeset forms ("C.UTF-8") name no language.
    size_t languageLength = 0;
    while (isASCIIAlpha(name[languageLength]))
        ++languageLength;
    if (languageLength < 2 || languageLength > 3)
        return 0;
    char separator = name[languageLength];
    if (!endsComponent(separator) && separator != '_' && separator != '-')
        return 0;

    const char* itemText = name;
    size_t itemLength = languageLength;
    bool upperCase = false;
    if (item == LocaleItem::CountryName) {
        if (separator != '_' && separator != '-')
            return 0;
        const char* territory = name + languageLength + 1;
        size_t length = 0;
        if (isASCIIAlpha(territory[0]) && isASCIIAlpha(territory[1]))
            length = 2;
        else if (isASCIIDigit(territory[0]) && isASCIIDigit(territory[1]) && isASCIIDigit(territory[2]))
            length = 3;
        if (!length || !endsComponent(territory[length]))
            return 0;
        itemText = territory;
        itemLength = length;
        upperCase = true;
    }

    if (buffer) {
        for (size_t i = 0; i < itemLength && i < capacity; ++i) {
            char c = itemText[i];
            if (upperCase && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - ('a' - 'A'));
            else if (!upperCase && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
            buffer[i] = c;
        }
    }
    return itemLength;
}

} // namespace KTL::OS
