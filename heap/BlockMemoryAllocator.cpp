#include "heap/BlockMemoryAllocator.h"

namespace ZVN {

BlockMemoryAllocator::~BlockMemoryAllocator() = default;

} // namespace ZVN
