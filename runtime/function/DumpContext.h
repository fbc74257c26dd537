#pragma once

// What compiler dumps share while printing: the short names of the structures
// they mention, listed once at the end.
//
// Stand-in until the compilers' dumps exist: it holds only the structure
// names and their listing.

#include "runtime/object/StructureDumpContext.h"

namespace KTL {
class PrintStream;
}

namespace ZVN {

using KTL::PrintStream;

class DumpContext {
public:
    StructureDumpContext structures;

    bool isEmpty() const { return structures.isEmpty(); }
    // The prefix, "Structures:" and a line per named structure, in the byte
    // order of the names: its brief form padded to the longest one, " = ",
    // and its full dump.
    void dumpStructures(PrintStream&, const char* prefix) const;
};

} // namespace ZVN
