#include "runtime/object/BufferAccessorRegistry.h"

#include "ktl/threading/Locker.h"

#include <new>

namespace ZVN {

BufferAccessorRegistry& BufferAccessorRegistry::singleton()
{
    // Made once, empty, and kept for the life of the process.
    static BufferAccessorRegistry* registry = new BufferAccessorRegistry;
    return *registry;
}

BufferAccessorRegistry::Lookup BufferAccessorRegistry::find(const void* nativeFunction)
{
    BufferAccessorRegistry& registry = singleton();
    if (!nativeFunction)
        return Lookup();
    Locker locker { registry.m_lock };
    Lookup lookup;
    auto it = registry.m_descriptors.find(reinterpret_cast<uint64_t>(nativeFunction));
    if (it != registry.m_descriptors.end()) {
        lookup.found = true;
        lookup.descriptor = it->value;
    }
    return lookup;
}

} // namespace ZVN
