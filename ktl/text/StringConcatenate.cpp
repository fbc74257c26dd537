#include "ktl/text/StringConcatenate.h"

namespace KTL {

void makeStringWriterCrash(int reason)
{
    crashWithInfo(reason, nullptr, nullptr);
}

void makeStringWrite8(std::span<LChar> destination, ASCIILiteral first, unsigned long long number, ASCIILiteral second)
{
    makeStringWrite(destination, StringTypeAdapter<ASCIILiteral>(first), StringTypeAdapter<unsigned long long>(number), StringTypeAdapter<ASCIILiteral>(second));
}

} // namespace KTL
