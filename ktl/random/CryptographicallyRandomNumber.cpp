#include "ktl/random/CryptographicallyRandomNumber.h"

#include "ktl/core/SystemFacts.h"
#include "ktl/random/CryptographicRandomGenerator.h"

namespace KTL {

using CryptographicRandomGenerator = CryptographicRandomGeneratorWithSource<fillWithSystemRandomBytes>;

static CryptographicRandomGenerator& sharedGenerator()
{
    // Never destroyed: threads may still draw while the process exits.
    static CryptographicRandomGenerator& generator = *new CryptographicRandomGenerator;
    return generator;
}

uint32_t cryptographicallyRandomNumber()
{
    return sharedGenerator().randomNumber();
}

void fillCryptographicallyRandomBytes(std::span<uint8_t> buffer)
{
    sharedGenerator().fillBytes(buffer);
}

} // namespace KTL
