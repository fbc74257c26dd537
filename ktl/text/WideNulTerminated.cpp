#include "ktl/text/WideNulTerminated.h"

namespace KTL {

Vector<UChar, 0> copyAsWideNulTerminated(const String& string)
{
    Vector<UChar, 0> result;
    if (string.isNull())
        return result;
    size_t length = string.length();
    result.reserveCapacity(length + 1);
    result.grow(length);
    string.getCharacters16(result.mutableSpan());
    result.append(0);
    return result;
}

} // namespace KTL
