#include "ktl/containers/Vector.h"

#include <cstdlib>

namespace KTL {

NEVER_INLINE void vectorCapacityOverflow()
{
    abort();
}

namespace VectorDetail {

size_t newCapacityFor(size_t capacity, size_t requested, VectorGrowth growth, size_t maxCapacity)
{
    if (growth == VectorGrowth::ByRule) {
        // max(request, capacity + capacity / 2, plus 1 when that half is 0),
        // checked against the limit before the floor of 16 applies.
        size_t half = capacity / 2;
        size_t grown = capacity + half + (half ? 0 : 1);
        size_t newCapacity = requested > grown ? requested : grown;
        if (UNLIKELY(newCapacity > maxCapacity))
            vectorCapacityOverflow();
        return newCapacity < minimumGrowthCapacity ? minimumGrowthCapacity : newCapacity;
    }
    if (requested <= capacity)
        return 0;
    if (UNLIKELY(requested > maxCapacity)) {
        if (growth == VectorGrowth::ExactOrFail)
            return 0;
        vectorCapacityOverflow();
    }
    return requested;
}

// A heap buffer grown by the rule to at least this many bytes is allocated
// with room for one more growth by the rule, which then takes place where the
// buffer is: no allocation and no copy. The capacity is still the rule's, so
// that nothing but the allocation's size changes. With the 1.5 factor, a
// growing vector otherwise copies about twice its final size over its growth;
// this halves that. Smaller buffers, where copying costs little beside the
// allocation itself, are allocated as asked.
constexpr size_t growthRoomThreshold = 4096;

Storage growBytewise(Storage storage, size_t requested, VectorGrowth growth, size_t elementSize, void* inlineBuffer, size_t inlineCapacity)
{
    size_t capacity = storage.capacityWord & ~capacityFlagBit;
    size_t maxCapacity = 0x7FFFFFFFu / elementSize;
    size_t newCapacity = newCapacityFor(capacity, requested, growth, maxCapacity);
    if (!newCapacity)
        return storage;
    bool onHeap = storage.buffer && storage.buffer != inlineBuffer;
    void* newBuffer;
    if (inlineCapacity && newCapacity <= inlineCapacity) {
        newBuffer = inlineBuffer;
        newCapacity = inlineCapacity;
    } else if (onHeap && capacity * elementSize >= growthRoomThreshold && usableAllocationSize(storage.buffer) >= newCapacity * elementSize)
        newBuffer = storage.buffer;
    else if (growth == VectorGrowth::ExactOrFail) {
        newBuffer = tryMalloc(newCapacity * elementSize).get();
        if (!newBuffer)
            return storage;
    } else {
        size_t allocatedCapacity = newCapacity;
        if (growth == VectorGrowth::ByRule && newCapacity * elementSize >= growthRoomThreshold) {
            size_t nextCapacity = newCapacity + newCapacity / 2;
            allocatedCapacity = nextCapacity < maxCapacity ? nextCapacity : maxCapacity;
        }
        newBuffer = mallocOrCrash(allocatedCapacity * elementSize);
    }
    if (newBuffer != storage.buffer) {
        if (storage.size)
            memcpy(newBuffer, storage.buffer, storage.size * elementSize);
        if (onHeap)
            freeMemory(storage.buffer);
        storage.buffer = newBuffer;
    }
    storage.capacityWord = (storage.capacityWord & capacityFlagBit) | static_cast<uint32_t>(newCapacity);
    return storage;
}

} // namespace VectorDetail

template class Vector<uint8_t>;
template class Vector<char>;
template class Vector<char16_t>;
template class Vector<uint32_t>;
template void Vector<uint8_t>::appendSlowCase<uint8_t>(uint8_t&&);
template void Vector<char>::appendSlowCase<char>(char&&);
template void Vector<char16_t>::appendSlowCase<char16_t>(char16_t&&);
template void Vector<uint32_t>::appendSlowCase<uint32_t>(uint32_t&&);

} // namespace KTL
