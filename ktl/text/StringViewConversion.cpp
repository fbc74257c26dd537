#include "ktl/text/StringViewConversion.h"

namespace KTL {

UTF8ConversionResult tryGetUTF8(StringView view, Utf8ConversionMode mode)
{
    if (view.isNull())
        return CString(""_s);
    if (view.is8Bit())
        return tryGetUTF8FromLatin1(view.span8());
    return tryGetUTF8FromUTF16(view.span16(), mode);
}

CString utf8(StringView view, Utf8ConversionMode mode)
{
    UTF8ConversionResult result = tryGetUTF8(view, mode);
    RELEASE_ASSERT(result.has_value());
    return std::move(result).value();
}

CString utf8(const StringImpl& body, Utf8ConversionMode mode)
{
    UTF8ConversionResult result = body.is8Bit() ? tryGetUTF8FromLatin1(body.span8()) : tryGetUTF8FromUTF16(body.span16(), mode);
    RELEASE_ASSERT(result.has_value());
    return std::move(result).value();
}

CString toLossyASCII(StringView view)
{
    if (view.is8Bit())
        return toLossyASCII(view.span8());
    return toLossyASCII(view.span16());
}

} // namespace KTL

namespace KTL {

UTF8ConversionResult StringView::tryGetUTF8(Utf8ConversionMode mode) const
{
    return KTL::tryGetUTF8(*this, mode);
}

CString StringView::utf8(Utf8ConversionMode mode) const
{
    return KTL::utf8(*this, mode);
}

CString StringView::toLossyASCII() const
{
    return KTL::toLossyASCII(*this);
}

CString StringImpl::utf8(Utf8ConversionMode mode) const
{
    return KTL::utf8(*this, mode);
}

} // namespace KTL
