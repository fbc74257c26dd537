#include "runtime/object/ClassInfo.h"

#include "ktl/print/PrintStream.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/text/StringUTF8.h"

#include <span>

namespace ZVN {

void ClassInfo::dump(PrintStream& stream) const
{
    PrintStream& out = stream.begin();
    char address[KTL::pointerTextBufferSize];
    KTL::formatPointerWithPrefix(address, this);
    out.printf("%s:[", address);
    if (className) {
        size_t length = classNameSize ? static_cast<size_t>(classNameSize - 1) : 0;
        KTL::printConvertedUTF8(out, "StringView", KTL::tryGetUTF8FromLatin1(std::span<const LChar>(reinterpret_cast<const LChar*>(className), length)));
    }
    out.printf("]");
    stream.end();
}

} // namespace ZVN
