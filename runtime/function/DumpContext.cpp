#include "runtime/function/DumpContext.h"

#include "ktl/containers/Vector.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/text/StringView.h"
#include "runtime/object/Structure.h"

#include <algorithm>

namespace ZVN {

static CString briefForm(Structure* structure, const String& name)
{
    StringPrintStream out;
    CString nameText = name.utf8();
    structure->dumpBrief(out, nameText.data());
    return out.toCString();
}

void DumpContext::dumpStructures(PrintStream& out, const char* prefix) const
{
    out.printf("%sStructures:\n", prefix);
    Vector<String> names;
    size_t longest = 0;
    structures.forEachStructure([&](const String& name, Structure* structure) {
        names.append(name);
        longest = std::max(longest, briefForm(structure, name).length());
    });
    // Names are ASCII: code-unit order is byte order, and a prefix sorts first.
    std::sort(names.begin(), names.end(), [](const String& a, const String& b) {
        return codePointCompare(a, b) < 0;
    });
    for (const String& name : names) {
        Structure* structure = structures.structureNamed(name);
        CString brief = briefForm(structure, name);
        out.printf("%s    %s%*s = ", prefix, brief.data(), static_cast<int>(longest - brief.length()), "");
        structure->dump(out);
        out.printf("\n");
    }
}

} // namespace ZVN
