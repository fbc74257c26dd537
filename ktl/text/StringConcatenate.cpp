#include "ktl/text/StringConcatenate.h"

namespace KTL {

void makeStringWriterCrash(int line)
{
    crashWithInfo(line, nullptr, nullptr);
}

} // namespace KTL
