#include "ktl/pellheap/PellheapEnvironment.h"

#include <cstdlib>
#include <cstring>

namespace pellheap {

// Any of these, set to anything, asks for the system heap: they turn on the
// malloc debugging aids, which only see the system heap's allocations.
static constexpr const char* mallocDebuggingVariables[] = {
    "Malloc",
    "MallocLogFile",
    "MallocGuardEdges",
    "MallocDoNotProtectPrelude",
    "MallocDoNotProtectPostlude",
    "MallocScribble",
    "MallocCheckHeapStart",
    "MallocCheckHeapEach",
    "MallocCheckHeapSleep",
    "MallocCheckHeapAbort",
    "MallocErrorAbort",
    "MallocCorruptionAbort",
    "MallocHelp",
};

// A decimal integer as the C library's integer conversion reads it: leading
// white space and a sign allowed, reading stops at the first non-digit, and
// text without a leading number reads as 0. Only whether it is 0 matters, so
// an out-of-range value counts as non-zero instead of wrapping.
static bool readsAsNonZero(const char* text)
{
    return strtol(text, nullptr, 10);
}

static bool isSystemHeapAskedFor()
{
    for (const char* name : mallocDebuggingVariables) {
        if (getenv(name))
            return true;
    }
    if (const char* stackLogging = getenv("MallocStackLogging"); stackLogging && !strcmp(stackLogging, "lite"))
        return true;
    if (const char* insertedLibraries = getenv("VESK_INSERT_LIBRARIES"); insertedLibraries && strstr(insertedLibraries, "libtessguard"))
        return true;
    return false;
}

Environment::Environment(const LockHolder&)
{
    const char* override = getenv("BrindleSystemHeapOverrideEnablement");
    bool overrideForbids = override && !readsAsNonZero(override);
    m_systemHeapPermitted = !overrideForbids;

    if (overrideForbids)
        m_systemHeapEnabled = false;
    else if (const char* forceEnabled = getenv("BrindleMallocForceEnabled"); forceEnabled && readsAsNonZero(forceEnabled))
        m_systemHeapEnabled = false;
    else
        m_systemHeapEnabled = isSystemHeapAskedFor();
}

} // namespace pellheap
