#pragma once

// Small routines the realm's own operations share: the messages of the
// sampling profiler's sample dump and the marking of a record of five
// structure IDs.

#include "runtime/object/StructureID.h"

namespace KTL {
class String;
}

namespace ZVN {

// "Dumped sampling profiler samples to <path>" when the dump was written,
// "Dumping sampling profiler samples failed to open temporary file" when the
// file could not be opened (null path); one unit on the data log.
void logSamplingProfilerDump(const KTL::String* path);

// Hands each non-zero ID's structure to the visitor, unless already marked.
template<typename Visitor>
void visitStructureIDRecord(Visitor& visitor, const StructureID (&record)[5])
{
    for (StructureID id : record) {
        if (id)
            visitor.appendIfUnmarked(id.decode());
    }
}

} // namespace ZVN
