#include "runtime/bytecode/CacheableIdentifier.h"

#include "ktl/print/StringPrinting.h"
#include "runtime/object/JSString.h"
#include "runtime/object/JSValue.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"

namespace ZVN {

KTL::StringImpl* CacheableIdentifier::uid() const
{
    if (isUid())
        return reinterpret_cast<KTL::StringImpl*>(m_bits - uidTag);
    JSCell* identifierCell = cell();
    if (!identifierCell)
        return nullptr;
    if (auto* symbol = jsDynamicCast<Symbol>(identifierCell))
        return &symbol->uid();
    return static_cast<JSString*>(identifierCell)->tryGetValueImpl();
}

void CacheableIdentifier::dump(KTL::PrintStream& out) const
{
    if (!m_bits) {
        out.print(emptyString());
        return;
    }
    {
        KTL::PrintStream& stream = out.begin();
        stream.printf("uid:(");
        if (KTL::StringImpl* unique = uid())
            KTL::printConvertedUTF8(stream, "StringImpl*", tryGetUTF8(StringView(*unique)));
        else
            stream.printf("(null StringImpl*)");
        stream.printf(")");
        out.end();
    }
    if (JSCell* identifierCell = cell()) {
        KTL::PrintStream& stream = out.begin();
        stream.printf(",cell:(");
        JSValue(identifierCell).dump(stream);
        stream.printf(")");
        out.end();
    }
}

} // namespace ZVN
