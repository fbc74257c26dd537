#include "runtime/object/CellTypeNames.h"

#include "runtime/object/JSType.h"

namespace ZVN {

// Indexed by (type + 1) modulo 256, so that 255 is the first entry.
static const char* const s_cellTypeNames[numberOfCellTypeNames] = {
    "MaxJSType",
#define ZVN_JS_TYPE_NAME(name) #name,
    FOR_EACH_JS_TYPE(ZVN_JS_TYPE_NAME)
#undef ZVN_JS_TYPE_NAME
};

static_assert(LastNamedJSType + 2 == numberOfCellTypeNames);

const char* cellTypeName(uint8_t type)
{
    unsigned index = static_cast<uint8_t>(type + 1);
    if (index >= numberOfCellTypeNames)
        return nullptr;
    return s_cellTypeNames[index];
}

void printJSType(PrintStream& out, uint8_t type)
{
    const char* name = cellTypeName(type);
    if (!name)
        return;
    PrintStream& inner = out.begin();
    inner.printf("%s", name);
    out.end();
}

} // namespace ZVN
