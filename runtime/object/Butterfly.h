#pragma once

// The block an object keeps beside its cell for out-of-line named properties
// and indexed elements. The object points into the middle of the block, just
// past an 8-byte indexing header; every tier addresses it from there:
//   butterfly - 8 x (K + bias + 1)   start of the block
//   butterfly - 16 - 8k              out-of-line property offset 64 + k
//   butterfly - 8                    publicLength (32-bit)
//   butterfly - 4                    vectorLength (32-bit)
//   butterfly + 0                    int32, double, contiguous: the vector;
//                                    array storage: sparse map pointer,
//                                    +8 index bias, +12 values in vector,
//                                    +16 the vector
// K is the structure's out-of-line capacity; only array storage has a bias.

#include "heap/AllocationFailureMode.h"
#include "runtime/object/JSValue.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ZVN {

class JSCell;
class JSObject;
class SparseArrayValueMap;
class Structure;
class VM;

// The largest vectorLength of any indexed storage.
constexpr uint32_t maximumButterflyVectorLength = 1u << 28;
// Indices below this may grow a vector freely.
constexpr uint32_t minimumSparseArrayIndex = 1000;
// Above this a put checks the density of the vector first.
constexpr uint32_t maximumDenseIndexWithoutDensityCheck = 99999;
// Array-storage vectors at least this long must hold a value in 8 slots.
constexpr uint32_t minimumDensityCheckedLength = 100000;
// The largest index the int32, double and contiguous stores keep in a vector.
constexpr uint32_t maximumFastVectorIndex = maximumButterflyVectorLength - 1;
// The hole of a double vector: the canonical quiet NaN, as raw bits.
constexpr uint64_t doubleHoleBits = 0x7ff8000000000000ull;
inline double doubleHole() { return std::bit_cast<double>(doubleHoleBits); }

struct IndexingHeader {
    uint32_t publicLength;
    uint32_t vectorLength;

    static constexpr ptrdiff_t offsetOfPublicLength() { return 0; }
    static constexpr ptrdiff_t offsetOfVectorLength() { return 4; }
};
static_assert(sizeof(IndexingHeader) == 8);

// The element area of the two array-storage shapes.
class ArrayStorage {
public:
    static constexpr size_t headerSize = 16;
    static constexpr size_t sizeFor(uint32_t vectorLength) { return headerSize + 8 * static_cast<size_t>(vectorLength); }

    SparseArrayValueMap* sparseMap() const { return m_sparseMap; }
    void setSparseMap(SparseArrayValueMap* map) { m_sparseMap = map; }
    uint32_t indexBias() const { return m_indexBias; }
    void setIndexBias(uint32_t bias) { m_indexBias = bias; }
    uint32_t numValuesInVector() const { return m_numValuesInVector; }
    void setNumValuesInVector(uint32_t count) { m_numValuesInVector = count; }
    JSValue* vector() { return reinterpret_cast<JSValue*>(reinterpret_cast<char*>(this) + headerSize); }
    const JSValue* vector() const { return reinterpret_cast<const JSValue*>(reinterpret_cast<const char*>(this) + headerSize); }

    IndexingHeader* indexingHeader() { return reinterpret_cast<IndexingHeader*>(this) - 1; }
    const IndexingHeader* indexingHeader() const { return reinterpret_cast<const IndexingHeader*>(this) - 1; }
    uint32_t length() const { return indexingHeader()->publicLength; }
    void setLength(uint32_t length) { indexingHeader()->publicLength = length; }
    uint32_t vectorLength() const { return indexingHeader()->vectorLength; }
    void setVectorLength(uint32_t length);
    bool inSparseMode() const;

    static constexpr ptrdiff_t offsetOfSparseMap() { return 0; }
    static constexpr ptrdiff_t offsetOfIndexBias() { return 8; }
    static constexpr ptrdiff_t offsetOfNumValuesInVector() { return 12; }
    static constexpr ptrdiff_t offsetOfVector() { return 16; }

private:
    SparseArrayValueMap* m_sparseMap;
    uint32_t m_indexBias;
    uint32_t m_numValuesInVector;
};
static_assert(sizeof(ArrayStorage) == ArrayStorage::headerSize);

// Never constructed: a Butterfly* is the address inside a block.
class Butterfly {
public:
    Butterfly() = delete;

    static constexpr ptrdiff_t offsetOfPublicLength() { return -8; }
    static constexpr ptrdiff_t offsetOfVectorLength() { return -4; }
    static constexpr ptrdiff_t offsetOfArrayBuffer() { return -8; }

    IndexingHeader* indexingHeader() { return reinterpret_cast<IndexingHeader*>(this) - 1; }
    const IndexingHeader* indexingHeader() const { return reinterpret_cast<const IndexingHeader*>(this) - 1; }
    uint32_t publicLength() const { return indexingHeader()->publicLength; }
    uint32_t vectorLength() const { return indexingHeader()->vectorLength; }
    // Concurrent readers load the vector length relaxed; every store of it
    // is atomic for them.
    uint32_t vectorLengthConcurrently() const { return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(indexingHeader()->vectorLength)).load(std::memory_order_relaxed); }
    void setPublicLength(uint32_t length) { indexingHeader()->publicLength = length; }
    void setVectorLength(uint32_t length);

    // The element area in each layout.
    JSValue* contiguous() { return reinterpret_cast<JSValue*>(this); }
    const JSValue* contiguous() const { return reinterpret_cast<const JSValue*>(this); }
    double* contiguousDouble() { return reinterpret_cast<double*>(this); }
    const double* contiguousDouble() const { return reinterpret_cast<const double*>(this); }
    ArrayStorage* arrayStorage() { return reinterpret_cast<ArrayStorage*>(this); }
    const ArrayStorage* arrayStorage() const { return reinterpret_cast<const ArrayStorage*>(this); }

    // Out-of-line property offset 64 + k.
    JSValue* outOfLineSlot(unsigned k) { return reinterpret_cast<JSValue*>(reinterpret_cast<char*>(this) - 16 - 8 * static_cast<ptrdiff_t>(k)); }

    // The block around a butterfly and the butterfly inside a block.
    void* base(size_t preCapacity, size_t propertyCapacity) { return reinterpret_cast<char*>(this) - 8 * (preCapacity + propertyCapacity + 1); }
    static Butterfly* fromBase(void* base, size_t preCapacity, size_t propertyCapacity)
    {
        return reinterpret_cast<Butterfly*>(static_cast<char*>(base) + 8 * (preCapacity + propertyCapacity + 1));
    }

    // New storage for capacity out-of-line slots, the header word and
    // extraBytes of element payload. With an old butterfly its slots, header
    // (when it had one) and indexingPayloadBytes of payload are copied and a
    // failed allocation answers null; without one the slots and header are
    // zeroed and a failed allocation is fatal.
    static Butterfly* createOrGrowStorage(Butterfly* old, VM&, JSCell* owner, Structure*, size_t propertyCapacity,
        bool hadIndexingHeader, size_t indexingPayloadBytes, size_t extraBytes);
    // A larger out-of-line part; every old slot keeps its distance from the
    // butterfly pointer, the added slots are zeroed. The caller installs it.
    static Butterfly* growOutOfLineStorage(Butterfly* old, VM&, JSCell* owner, Structure*, size_t oldSize, size_t newSize);
    // A new block with preCapacity free slots in front, the same out-of-line
    // slots and header, and newIndexingPayloadBytes of element area holding
    // as much of the old one as fits.
    Butterfly* resizeArray(VM&, JSCell* owner, Structure*, size_t newPreCapacity, size_t newIndexingPayloadBytes);

    // Whether the structure's objects carry an indexing header, and how many
    // bytes of elements follow the butterfly pointer.
    static bool hasIndexingHeader(const JSCell* owner, const Structure*);
    static size_t indexingPayloadBytes(const Structure*, const Butterfly*);
};

// The allocation size that serves a request of bytes: up to 80 the next
// multiple of 16, up to 8032 the size class, above that exact.
size_t butterflyAllocationSize(size_t bytes);

// The vector length that fills the allocation of an int32, double or
// contiguous store of wanted slots behind propertyCapacity slots and a header.
uint32_t vectorLengthFillingAllocation(size_t propertyCapacity, size_t wanted);

// The vector length that fills the allocation of array storage with
// preCapacity slots in front (out-of-line capacity plus index bias).
uint32_t optimalArrayStorageVectorLength(unsigned preCapacity, unsigned vectorLength);

// Array storage for structure's objects: length and vectorLength set, empty
// vector, the old butterfly's out-of-line slots copied. The first answers
// null when the allocation fails while an old butterfly exists; the second
// ends the process when it fails in Assert mode.
Butterfly* createArrayStorageButterfly(VM&, JSObject* intendedOwner, Structure*, unsigned length, unsigned vectorLength, Butterfly* oldButterfly = nullptr);
Butterfly* createArrayStorageButterflyImpl(VM&, JSObject* intendedOwner, Structure*, unsigned length, unsigned vectorLength, Butterfly* oldButterfly, AllocationFailureMode);

// Every butterfly block comes from here: the heap's auxiliary space, zeroed.
// Exhausted memory answers null in ReturnNull mode and ends the process with
// the memory-exhaustion report otherwise.
void* allocateButterflyMemory(VM&, size_t bytes, AllocationFailureMode);

// The size of the last array made, a hint for the next first vector:
// process-wide and never above 4.
uint32_t lastArraySizeHint();
void setLastArraySizeHint(uint64_t size);

// Tests only: the next `count` butterfly allocations fail.
void failNextButterflyAllocationsForTesting(unsigned count);

} // namespace ZVN
