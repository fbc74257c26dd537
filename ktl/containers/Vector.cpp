#include "ktl/containers/Vector.h"

#include <cstdlib>

namespace KTL {

NEVER_INLINE void vectorCapacityOverflow()
{
    abort();
}

template class Vector<uint8_t>;
template class Vector<char>;
template class Vector<char16_t>;
template class Vector<uint32_t>;
template void Vector<uint8_t>::appendSlowCase<uint8_t>(uint8_t&&);
template void Vector<char>::appendSlowCase<char>(char&&);
template void Vector<char16_t>::appendSlowCase<char16_t>(char16_t&&);
template void Vector<uint32_t>::appendSlowCase<uint32_t>(uint32_t&&);

} // namespace KTL
