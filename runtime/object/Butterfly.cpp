#include "runtime/object/Butterfly.h"

#include "heap/CompleteSubspace.h"
#include "heap/HeapCrash.h"
#include "heap/MarkedSpace.h"
#include "ktl/core/Assertions.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <atomic>

namespace ZVN {

static std::atomic<unsigned> s_failingButterflyAllocations { 0 };

void failNextButterflyAllocationsForTesting(unsigned count)
{
    s_failingButterflyAllocations.store(count, std::memory_order_relaxed);
}

static bool shouldFailForTesting()
{
    unsigned count = s_failingButterflyAllocations.load(std::memory_order_relaxed);
    while (count) {
        if (s_failingButterflyAllocations.compare_exchange_weak(count, count - 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void* allocateButterflyMemory(VM& vm, size_t bytes, AllocationFailureMode mode)
{
    void* memory = shouldFailForTesting() ? nullptr : vm.heap.auxiliarySpace.allocate(bytes, AllocationFailureMode::ReturnNull);
    if (UNLIKELY(!memory && mode == AllocationFailureMode::Assert))
        crashBecauseMemoryIsExhausted("runtime/Butterfly", __LINE__, __PRETTY_FUNCTION__);
    return memory;
}

// Relaxed atomics suffice: the hint only steers how much room a vector gets.
static std::atomic<uint32_t> s_lastArraySizeHint { 0 };

uint32_t lastArraySizeHint()
{
    return s_lastArraySizeHint.load(std::memory_order_relaxed);
}

void setLastArraySizeHint(uint64_t size)
{
    s_lastArraySizeHint.store(static_cast<uint32_t>(std::min<uint64_t>(size, 4)), std::memory_order_relaxed);
}

bool ArrayStorage::inSparseMode() const
{
    return m_sparseMap && m_sparseMap->sparseMode();
}

void Butterfly::setVectorLength(uint32_t length)
{
    RELEASE_ASSERT(length <= maximumButterflyVectorLength);
    std::atomic_ref<uint32_t>(indexingHeader()->vectorLength).store(length, std::memory_order_relaxed);
}

void ArrayStorage::setVectorLength(uint32_t length)
{
    reinterpret_cast<Butterfly*>(this)->setVectorLength(length);
}

size_t butterflyAllocationSize(size_t bytes)
{
    if (bytes <= MarkedSpace::preciseCutoff)
        return (bytes + 15) & ~static_cast<size_t>(15);
    if (bytes <= MarkedSpace::largeCutoff)
        return sizeClassFor(bytes);
    return bytes;
}

uint32_t vectorLengthFillingAllocation(size_t propertyCapacity, size_t wanted)
{
    size_t bytes = butterflyAllocationSize(8 * wanted + 8 * propertyCapacity + 8);
    size_t vectorLength = (bytes - 8 * propertyCapacity - 8) / 8;
    RELEASE_ASSERT(vectorLength <= maximumButterflyVectorLength);
    return static_cast<uint32_t>(vectorLength);
}

uint32_t optimalArrayStorageVectorLength(unsigned preCapacity, unsigned vectorLength)
{
    size_t slots = static_cast<size_t>(preCapacity) + std::max(vectorLength, 4u);
    size_t bytes = 8 * slots + ArrayStorage::headerSize + 8;
    size_t allocationSize = bytes;
    if (slots <= 7)
        allocationSize = (bytes + 15) & ~static_cast<size_t>(15);
    else if (slots <= 1001)
        allocationSize = sizeClassFor(bytes);
    return static_cast<uint32_t>((allocationSize - ArrayStorage::headerSize - 8) / 8 - preCapacity);
}

bool Butterfly::hasIndexingHeader(const JSCell* owner, const Structure* structure)
{
    if (structure->indexingModeIncludingHistory() & IndexingShapeMask)
        return true;
    // A typed-array view keeps its buffer pointer in the header word; the
    // word is copied whether or not the view uses it.
    return isTypedArrayType(owner->type());
}

size_t Butterfly::indexingPayloadBytes(const Structure* structure, const Butterfly* butterfly)
{
    IndexingType shape = structure->indexingModeIncludingHistory() & IndexingShapeMask;
    if (shape >= UndecidedShape && shape <= ContiguousShape)
        return 8 * static_cast<size_t>(butterfly->vectorLength());
    if (shape == ArrayStorageShape || shape == SlowPutArrayStorageShape)
        return ArrayStorage::sizeFor(butterfly->vectorLength());
    return 0;
}

Butterfly* Butterfly::createOrGrowStorage(Butterfly* old, VM& vm, JSCell*, Structure*, size_t propertyCapacity,
    bool hadIndexingHeader, size_t indexingPayloadBytes, size_t extraBytes)
{
    size_t size = extraBytes + 8 * propertyCapacity + 8;
    void* base = allocateButterflyMemory(vm, size, old ? AllocationFailureMode::ReturnNull : AllocationFailureMode::Assert);
    if (!base)
        return nullptr;
    if (old) {
        size_t bytes = std::min(size, 8 * propertyCapacity + (hadIndexingHeader ? 8 : 0) + indexingPayloadBytes);
        memcpy(base, reinterpret_cast<char*>(old) - 8 * propertyCapacity - 8, bytes);
    }
    return fromBase(base, 0, propertyCapacity);
}

Butterfly* Butterfly::growOutOfLineStorage(Butterfly* old, VM& vm, JSCell* owner, Structure* structure, size_t oldSize, size_t newSize)
{
    RELEASE_ASSERT(newSize > oldSize);
    if (!old)
        return fromBase(allocateButterflyMemory(vm, 8 * newSize + 8, AllocationFailureMode::Assert), 0, newSize);

    bool hasHeader = hasIndexingHeader(owner, structure);
    size_t payload = indexingPayloadBytes(structure, old);
    IndexingType shape = structure->indexingModeIncludingHistory() & IndexingShapeMask;
    size_t bias = (shape == ArrayStorageShape || shape == SlowPutArrayStorageShape) ? old->arrayStorage()->indexBias() : 0;
    // The header word is always reserved, so that the butterfly pointer
    // stays inside its block even for an object without indexed storage.
    void* base = allocateButterflyMemory(vm, 8 * (bias + newSize) + 8 + payload, AllocationFailureMode::Assert);
    Butterfly* result = fromBase(base, bias, newSize);
    size_t copied = 8 * oldSize + (hasHeader ? 8 : 0) + payload;
    memcpy(reinterpret_cast<char*>(result) - 8 * oldSize - 8, reinterpret_cast<char*>(old) - 8 * oldSize - 8, copied);
    return result;
}

Butterfly* Butterfly::resizeArray(VM& vm, JSCell* owner, Structure* structure, size_t newPreCapacity, size_t newIndexingPayloadBytes)
{
    size_t header = hasIndexingHeader(owner, structure) ? 8 : 0;
    size_t oldPayload = indexingPayloadBytes(structure, this);
    size_t propertyCapacity = structure->outOfLineCapacity();
    void* base = allocateButterflyMemory(vm, newIndexingPayloadBytes + 8 + 8 * (newPreCapacity + propertyCapacity), AllocationFailureMode::Assert);
    memcpy(static_cast<char*>(base) + 8 * newPreCapacity, reinterpret_cast<char*>(this) - 8 * propertyCapacity - 8,
        header + 8 * propertyCapacity + std::min(newIndexingPayloadBytes, oldPayload));
    return fromBase(base, newPreCapacity, propertyCapacity);
}

Butterfly* createArrayStorageButterflyImpl(VM& vm, JSObject*, Structure* structure, unsigned length, unsigned vectorLength, Butterfly* oldButterfly, AllocationFailureMode mode)
{
    RELEASE_ASSERT(vectorLength <= maximumButterflyVectorLength);
    size_t propertyCapacity = structure->outOfLineCapacity();
    void* base = allocateButterflyMemory(vm, 8 * propertyCapacity + 8 + ArrayStorage::sizeFor(vectorLength), AllocationFailureMode::ReturnNull);
    if (UNLIKELY(!base)) {
        // The report names the allocation site as the engine's crash
        // reports have always named it.
        if (mode == AllocationFailureMode::Assert) {
            crashWithResourceExhaustion("runtime/JSObject", 1366,
                "Butterfly *ZVN::createArrayStorageButterflyImpl(VM &, JSObject *, Structure *, unsigned int, unsigned int, Butterfly *, AllocationFailureMode)",
                "mode != AllocationFailureMode::Assert", KTL::resourceExhaustionExitStatus, "MemoryExhaustion", "Crash intentionally because memory is exhausted.");
        }
        return nullptr;
    }
    Butterfly* result = Butterfly::fromBase(base, 0, propertyCapacity);
    if (oldButterfly)
        memcpy(base, reinterpret_cast<char*>(oldButterfly) - 8 * propertyCapacity - 8, 8 * propertyCapacity);
    result->setPublicLength(length);
    result->setVectorLength(vectorLength);
    ArrayStorage* storage = result->arrayStorage();
    storage->setSparseMap(nullptr);
    storage->setIndexBias(0);
    storage->setNumValuesInVector(0);
    return result;
}

Butterfly* createArrayStorageButterfly(VM& vm, JSObject* intendedOwner, Structure* structure, unsigned length, unsigned vectorLength, Butterfly* oldButterfly)
{
    return createArrayStorageButterflyImpl(vm, intendedOwner, structure, length, vectorLength, oldButterfly,
        oldButterfly ? AllocationFailureMode::ReturnNull : AllocationFailureMode::Assert);
}

} // namespace ZVN
