#include "ktl/text/unicode/UnicodeProperties.h"

#include <unicode/uchar.h>

namespace KTL::Unicode {

bool hasIDStartProperty(UChar32 codePoint)
{
    return u_hasBinaryProperty(codePoint, UCHAR_ID_START);
}

bool hasIDContinueProperty(UChar32 codePoint)
{
    return u_hasBinaryProperty(codePoint, UCHAR_ID_CONTINUE);
}

} // namespace KTL::Unicode
