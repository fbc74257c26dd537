#include "runtime/global/RealmSupportHooks.h"

#include "ktl/print/DataLog.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/text/String.h"

namespace ZVN {

void logSamplingProfilerDump(const String* path)
{
    // One print call: the data log holds its lock across the pieces.
    if (path)
        dataLog("Dumped sampling profiler samples to ", *path, "\n");
    else
        dataLog("Dumping sampling profiler samples failed to open temporary file", "\n");
}

} // namespace ZVN
