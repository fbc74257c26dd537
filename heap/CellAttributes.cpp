#include "heap/CellAttributes.h"

#include "heap/HeapCrash.h"
#include "ktl/print/PrintStream.h"

#include <iterator>

namespace ZVN {

void CellAttributes::dump(PrintStream& out) const
{
    static constexpr const char* destructionNames[] = { "DoesNotNeedDestruction", "NeedsDestruction", "MayNeedDestruction" };
    static constexpr const char* kindNames[] = { "JSCell", "JSCellWithIndexingHeader", "Auxiliary" };
    unsigned destructionValue = static_cast<unsigned>(destruction);
    unsigned kindValue = static_cast<unsigned>(cellKind);
    if (destructionValue >= std::size(destructionNames))
        crashWithReason(49);
    if (kindValue >= std::size(kindNames))
        crashWithReason(74);
    out.print("{", destructionNames[destructionValue], ", ", kindNames[kindValue], "}");
}

} // namespace ZVN
