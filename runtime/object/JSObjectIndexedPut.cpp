// Butterfly growth, the indexed put of the root object class and direct
// indexed definition.

#include "heap/CompleteSubspace.h"
#include "heap/DeferGC.h"
#include "heap/Heap.h"
#include "heap/MarkedSpace.h"
#include "heap/PreciseAllocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"
#include "ktl/threading/Locker.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/object/TransitionKind.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace ZVN {

static bool isArgumentsObject(const JSObject* object) { return object->type() >= DirectArgumentsType && object->type() <= ClonedArgumentsType; }
static bool shouldUseSparseIndexing(Structure* structure)
{
    return structure->hasFlag(StructureFlag::ExtensionsPrevented) || (structure->outOfLineTypeFlags() & 0x100);
}

// A marker reads the public length while the elements grow in place: the
// elements below a new length are written before it, and the length is
// published with a release store (a plain move, no fence).
static void publishPublicLength(Butterfly* butterfly, uint32_t length)
{
    std::atomic_ref<uint32_t>(butterfly->indexingHeader()->publicLength).store(length, std::memory_order_release);
}

// A store into the vector of an int32, double or contiguous store, the
// value already fitting the shape; only contiguous stores need the barrier.
ALWAYS_INLINE static void storeIntoVector(VM& vm, JSObject* object, Butterfly* butterfly, uint32_t index, JSValue value, IndexingType shape)
{
    if (shape == DoubleShape)
        butterfly->contiguousDouble()[index] = value.asNumber();
    else {
        butterfly->contiguous()[index] = value;
        if (shape == ContiguousShape)
            vm.writeBarrier(object, value);
    }
}

// Growth.

Butterfly* JSObject::growOutOfLineStorage(VM& vm, size_t oldSize, size_t newSize)
{
    Butterfly* old = type() == WebAssemblyGCObjectType ? nullptr : butterfly();
    return Butterfly::growOutOfLineStorage(old, vm, this, structure(), oldSize, newSize);
}

bool JSObject::ensureLength(VM& vm, unsigned length)
{
    Butterfly* butterfly = this->butterfly();
    if (!(indexingMode() & CopyOnWrite) && length <= butterfly->vectorLength()) {
        if (length > butterfly->publicLength())
            publishPublicLength(butterfly, length);
        return true;
    }
    if (!ensureLengthSlow(vm, length))
        return false;
    if (length > this->butterfly()->publicLength())
        publishPublicLength(this->butterfly(), length);
    return true;
}

bool JSObject::ensureLengthSlow(VM& vm, unsigned length)
{
    if (indexingMode() & CopyOnWrite) {
        convertFromCopyOnWrite(vm);
        if (butterfly()->vectorLength() >= length)
            return true;
    }
    Structure* structure = this->structure();
    IndexingType shape = structure->indexingModeIncludingHistory() & IndexingShapeMask;
    RELEASE_ASSERT(shape == Int32Shape || shape == DoubleShape || shape == ContiguousShape);
    Butterfly* old = butterfly();
    size_t propertyCapacity = structure->outOfLineCapacity();
    uint32_t oldVectorLength = old->vectorLength();
    uint32_t availableLength = vectorLengthFillingAllocation(propertyCapacity, oldVectorLength);
    uint32_t newVectorLength = availableLength;
    Butterfly* result = old;
    if (availableLength < length) {
        uint64_t wanted = std::max<uint64_t>(std::min<uint64_t>(length + static_cast<uint64_t>(length / 2), maximumButterflyVectorLength), 3);
        newVectorLength = vectorLengthFillingAllocation(propertyCapacity, wanted);
        size_t newBytes = 8 * (propertyCapacity + 1 + static_cast<size_t>(newVectorLength));
        void* oldBase = reinterpret_cast<char*>(old) - 8 * propertyCapacity - 8;
        void* base;
        // A large vector without named slots grows its own allocation, which
        // may extend in place rather than copy. Only while no marker runs
        // beside the mutator: the old memory may go away at once.
        if (!propertyCapacity && CompleteSubspace::isPreciseAllocation(oldBase) && newBytes > MarkedSpace::largeCutoff && !vm.heap.mutatorShouldBeFenced()
            && PreciseAllocation::fromCell(oldBase)->subspace() == &vm.heap.auxiliarySpace)
            base = vm.heap.auxiliarySpace.reallocatePreciseAllocationNonVirtual(oldBase, newBytes, nullptr, AllocationFailureMode::ReturnNull);
        else {
            base = allocateButterflyMemory(vm, newBytes, AllocationFailureMode::ReturnNull);
            if (base)
                memcpy(base, oldBase, 8 * (propertyCapacity + 1 + static_cast<size_t>(oldVectorLength)));
        }
        if (!base)
            return false;
        result = Butterfly::fromBase(base, 0, propertyCapacity);
    }
    if (shape == DoubleShape)
        std::fill(result->contiguousDouble() + oldVectorLength, result->contiguousDouble() + newVectorLength, doubleHole());
    else
        std::fill(result->contiguous() + oldVectorLength, result->contiguous() + newVectorLength, JSValue());
    result->setVectorLength(newVectorLength);
    if (result != old)
        setButterfly(vm, result);
    return true;
}

bool JSObject::increaseVectorLength(VM& vm, unsigned newLength)
{
    DeferGC deferGC(vm.heap);
    Butterfly* butterfly = this->butterfly();
    ArrayStorage* storage = butterfly->arrayStorage();
    Structure* structure = this->structure();
    size_t propertyCapacity = structure->outOfLineCapacity();
    uint32_t bias = storage->indexBias();
    uint32_t vectorLength = storage->vectorLength();

    size_t availableLength = (butterflyAllocationSize(8 * (propertyCapacity + bias + vectorLength) + 24) / 8) - propertyCapacity - bias - 3;
    if (newLength <= availableLength) {
        // In place: under the cell lock, which the marker takes to read
        // array storage.
        Locker locker { cellLock() };
        std::fill(storage->vector() + vectorLength, storage->vector() + availableLength, JSValue());
        storage->setVectorLength(static_cast<uint32_t>(availableLength));
        return true;
    }
    if (newLength > maximumButterflyVectorLength)
        return false;
    if (newLength >= minimumDensityCheckedLength && newLength / 8 > storage->numValuesInVector())
        return false;

    uint64_t length;
    if (structure->indexingModeIncludingHistory() & IndexingShapeMask) {
        uint64_t publicLength = std::min<uint64_t>(storage->length(), minimumDensityCheckedLength);
        if (newLength < publicLength)
            length = publicLength;
        else if (vectorLength)
            length = newLength + (static_cast<uint64_t>(newLength) + 1) / 2;
        else
            length = std::max<uint64_t>(newLength, lastArraySizeHint());
    } else
        length = std::max<uint64_t>(newLength, lastArraySizeHint());
    setLastArraySizeHint(length);
    length = std::min<uint64_t>(std::max<uint64_t>(length, 4), maximumButterflyVectorLength);
    uint64_t slots = butterflyAllocationSize(8 * (propertyCapacity + bias + length) + 24) / 8;
    uint64_t newVectorLength = std::min<uint64_t>(slots - propertyCapacity - bias - 3, maximumButterflyVectorLength);

    if (bias) {
        uint32_t newBias = static_cast<uint32_t>(std::min<uint64_t>(maximumButterflyVectorLength - newVectorLength, bias / 2));
        Butterfly* result = butterfly->resizeArray(vm, this, structure, newBias, ArrayStorage::sizeFor(static_cast<uint32_t>(newVectorLength)));
        ArrayStorage* newStorage = result->arrayStorage();
        std::fill(newStorage->vector() + vectorLength, newStorage->vector() + newVectorLength, JSValue());
        result->setVectorLength(static_cast<uint32_t>(newVectorLength));
        newStorage->setIndexBias(newBias);
        setButterfly(vm, result);
        return true;
    }
    void* base = allocateButterflyMemory(vm, 8 * propertyCapacity + 24 + 8 * newVectorLength, AllocationFailureMode::ReturnNull);
    if (!base)
        return false;
    memcpy(base, reinterpret_cast<char*>(butterfly) - 8 * propertyCapacity - 8, 8 * propertyCapacity + 8 + ArrayStorage::sizeFor(vectorLength));
    Butterfly* result = Butterfly::fromBase(base, 0, propertyCapacity);
    ArrayStorage* newStorage = result->arrayStorage();
    std::fill(newStorage->vector() + vectorLength, newStorage->vector() + newVectorLength, JSValue());
    result->setVectorLength(static_cast<uint32_t>(newVectorLength));
    setButterfly(vm, result);
    return true;
}

void JSObject::resizeArrayStorageToLength(VM& vm, unsigned length)
{
    DeferGC deferGC(vm.heap);
    RELEASE_ASSERT(length <= maximumButterflyVectorLength);
    Butterfly* result = butterfly()->resizeArray(vm, this, structure(), 0, ArrayStorage::sizeFor(length));
    result->setVectorLength(length);
    result->setPublicLength(length);
    setButterfly(vm, result);
}

void JSObject::shrinkOutOfLineStorageAfterFlattening(VM& vm, Structure* structure, unsigned newCapacity)
{
    Butterfly* old = butterfly();
    bool hasHeader = Butterfly::hasIndexingHeader(this, structure);
    size_t payload = hasHeader ? Butterfly::indexingPayloadBytes(structure, old) : 0;
    IndexingType shape = structure->indexingModeIncludingHistory() & IndexingShapeMask;
    size_t bias = (shape == ArrayStorageShape || shape == SlowPutArrayStorageShape) ? old->arrayStorage()->indexBias() : 0;
    void* base = allocateButterflyMemory(vm, 8 * (bias + newCapacity) + 8 + payload, AllocationFailureMode::Assert);
    Butterfly* result = Butterfly::fromBase(base, bias, newCapacity);
    memcpy(reinterpret_cast<char*>(result) - 8 * static_cast<size_t>(newCapacity) - 8, reinterpret_cast<char*>(old) - 8 * static_cast<size_t>(newCapacity) - 8,
        8 * static_cast<size_t>(newCapacity) + 8 + payload);
    setButterfly(vm, result);
}

// Indexed put.

// A store into the vector of array storage, counting a filled hole.
static void storeIntoArrayStorageVector(VM& vm, JSObject* object, ArrayStorage* storage, uint32_t index, JSValue value)
{
    JSValue& slot = storage->vector()[index];
    if (!slot)
        storage->setNumValuesInVector(storage->numValuesInVector() + 1);
    slot = value;
    vm.writeBarrier(object, value);
}

// Moves every entry of the sparse map into the vector (long enough for the
// public length) and drops the map, under the cell lock.
static void foldSparseMapIntoVector(VM& vm, JSObject* object, ArrayStorage* storage, SparseArrayValueMap* map)
{
    Vector<SparseMapEntry> entries = map->entriesInIndexOrder();
    {
        Locker locker { object->cellLock() };
        unsigned count = storage->numValuesInVector();
        for (const SparseMapEntry& entry : entries) {
            JSValue& slot = storage->vector()[entry.index];
            count += !slot;
            slot = entry.value;
        }
        storage->setNumValuesInVector(count);
        storage->setSparseMap(nullptr);
    }
    vm.writeBarrier(object);
}

static bool throwReadOnly(JSGlobalObject* globalObject, bool shouldThrow)
{
    if (shouldThrow) {
        DECLARE_THROW_SCOPE(globalObject->vm());
        throwTypeError(globalObject, throwScope, "Attempted to assign to readonly property."_s);
    }
    return false;
}

static bool throwOutOfMemory(JSGlobalObject* globalObject)
{
    DECLARE_THROW_SCOPE(globalObject->vm());
    throwOutOfMemoryError(globalObject, throwScope);
    return false;
}

// Whether an object along the chain from `start` may intercept indexed puts:
// any structure with indexed accessors or any realm having a bad time.
static bool chainMayInterceptIndexedPuts(JSObject* object)
{
    JSValue current = object;
    while (current.isObject()) {
        JSObject* link = asObject(current);
        Structure* structure = link->structure();
        if (structure->indexingModeIncludingHistory() & MayHaveIndexedAccessors)
            return true;
        if (JSGlobalObject* realm = structure->realm(); realm && realm->isHavingABadTime())
            return true;
        current = structure->prototypeForObject(link);
    }
    return false;
}

// The prototype's interception of a put at or beyond the public length.
static bool putIndexViaPrototypeChain(JSGlobalObject* globalObject, JSObject* object, uint32_t index, JSValue value, bool shouldThrow, bool& putResult)
{
    return object->putIndexOnHoleViaPrototype(globalObject, index, value, shouldThrow, putResult);
}

static bool putByIndexBeyondVectorLengthWithArrayStorage(JSGlobalObject* globalObject, JSObject* object, uint32_t index, JSValue value, bool shouldThrow, ArrayStorage* storage)
{
    VM& vm = globalObject->vm();
    DeferGC deferGC(vm.heap);
    if (SparseArrayValueMap* map = storage->sparseMap()) {
        if (index >= storage->length()) {
            if (map->lengthIsReadOnly() || object->structure()->hasFlag(StructureFlag::ExtensionsPrevented))
                return throwReadOnly(globalObject, shouldThrow);
            storage->setLength(index + 1);
        }
        uint32_t length = storage->length();
        if (map->sparseMode() || map->size() + storage->numValuesInVector() < length / 8 || !object->increaseVectorLength(vm, length))
            return map->putEntry(globalObject, object, index, value, shouldThrow);
        storage = object->butterfly()->arrayStorage();
        foldSparseMapIntoVector(vm, object, storage, map);
        storeIntoArrayStorageVector(vm, object, storage, index, value);
        return true;
    }

    if (index >= storage->length())
        storage->setLength(index + 1);
    if ((index >= minimumSparseArrayIndex && index > storage->vectorLength()) || storage->numValuesInVector() < index / 8 || !object->increaseVectorLength(vm, index + 1)) {
        storage = object->butterfly()->arrayStorage();
        SparseArrayValueMap* map = object->allocateSparseIndexMap(vm);
        return map->putEntry(globalObject, object, index, value, shouldThrow);
    }
    storeIntoArrayStorageVector(vm, object, object->butterfly()->arrayStorage(), index, value);
    return true;
}

// Beyond the vector of an int32, double or contiguous store.
// A definition reaches array storage through the definition's own step, a
// put through the put's.
static constexpr unsigned putByIndexMode = ~0u;

static bool putByIndexBeyondVectorLengthWithoutAttributes(JSGlobalObject* globalObject, JSObject* object, uint32_t index, JSValue value, IndexingType shape, unsigned mode = putByIndexMode)
{
    VM& vm = globalObject->vm();
    RELEASE_ASSERT(!(object->indexingMode() & CopyOnWrite));
    if (index <= maximumFastVectorIndex) {
        bool goSparse = false;
        if (index > maximumDenseIndexWithoutDensityCheck) {
            Butterfly* butterfly = object->butterfly();
            uint32_t used = std::min(butterfly->publicLength(), butterfly->vectorLength());
            unsigned present = 0;
            for (uint32_t i = 0; i < used; ++i) {
                if (shape == DoubleShape)
                    present += !std::isnan(butterfly->contiguousDouble()[i]);
                else
                    present += !!butterfly->contiguous()[i];
            }
            goSparse = present < index / 8;
        }
        if (!goSparse && (index < minimumSparseArrayIndex || object->butterfly()->vectorLength() >= index)) {
            if (!object->ensureLength(vm, index + 1))
                return throwOutOfMemory(globalObject);
            storeIntoVector(vm, object, object->butterfly(), index, value, shape);
            return true;
        }
    }
    Butterfly* storage = object->ensureArrayStorage(vm);
    if (mode != putByIndexMode)
        return object->putDirectIndexBeyondVectorLengthWithArrayStorage(globalObject, index, value, 0, static_cast<PutDirectIndexMode>(mode), storage->arrayStorage());
    return putByIndexBeyondVectorLengthWithArrayStorage(globalObject, object, index, value, true, storage->arrayStorage());
}

static bool putIndexOnNewStorage(JSGlobalObject* globalObject, JSObject* object, uint32_t index, JSValue value, bool shouldThrow, bool& done)
{
    VM& vm = globalObject->vm();
    done = false;
    Butterfly* storage;
    if (shouldUseSparseIndexing(object->structure()))
        storage = object->ensureArrayStorageExistsAndEnterSparseMode(vm);
    else if (index < minimumSparseArrayIndex) {
        if (!chainMayInterceptIndexedPuts(object)) {
            object->createInitialForValueAndSet(vm, index, value);
            done = true;
            return true;
        }
        uint64_t wanted = std::max<uint64_t>(lastArraySizeHint(), static_cast<uint64_t>(index) + 1);
        setLastArraySizeHint(wanted);
        unsigned vectorLength = optimalArrayStorageVectorLength(object->structure()->outOfLineCapacity(),
            static_cast<unsigned>(std::min<uint64_t>(wanted, maximumButterflyVectorLength)));
        object->createArrayStorage(vm, index + 1, vectorLength);
        return false;
    } else
        storage = object->createArrayStorage(vm, 0, 0);
    if ((object->indexingMode() & IndexingShapeMask) == SlowPutArrayStorageShape)
        return false;
    done = true;
    return putByIndexBeyondVectorLengthWithArrayStorage(globalObject, object, index, value, shouldThrow, storage->arrayStorage());
}

bool JSObject::putIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index, JSValue value, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    JSObject* object = asObject(cell);
    if (object->structure()->hasFlag(StructureFlag::MadePropertiesImmutable))
        return throwReadOnly(globalObject, shouldThrow);

    if (index == 0xffffffffu) {
        PutPropertySlot slot(object, shouldThrow);
        return object->methodTable()->put(object, globalObject, Identifier::from(vm, index), value, slot);
    }

    for (;;) {
        if (object->indexingMode() & CopyOnWrite) {
            object->convertFromCopyOnWrite(vm);
            if (object->structure()->hasFlag(StructureFlag::MadePropertiesImmutable))
                return throwReadOnly(globalObject, shouldThrow);
        }
        Butterfly* butterfly = object->butterfly();
        IndexingType mode = lowFourBits(object->indexingMode());
        switch (mode) {
        case 0:
        case 1: {
            bool done;
            bool result = putIndexOnNewStorage(globalObject, object, index, value, shouldThrow, done);
            if (done)
                return result;
            continue;
        }
        case 3:
            object->convertUndecidedForValue(vm, value);
            continue;
        case 4:
        case 5:
            if (!value.isInt32()) {
                object->convertInt32ForValue(vm, value);
                continue;
            }
            if (index >= butterfly->vectorLength())
                return putByIndexBeyondVectorLengthWithoutAttributes(globalObject, object, index, value, Int32Shape);
            butterfly->contiguous()[index] = value;
            break;
        case 6:
        case 7:
            if (!value.isNumber() || std::isnan(value.asNumber())) {
                object->convertDoubleToContiguous(vm);
                continue;
            }
            if (index >= butterfly->vectorLength())
                return putByIndexBeyondVectorLengthWithoutAttributes(globalObject, object, index, value, DoubleShape);
            butterfly->contiguousDouble()[index] = value.asNumber();
            break;
        case 8:
        case 9:
            if (index >= butterfly->vectorLength())
                return putByIndexBeyondVectorLengthWithoutAttributes(globalObject, object, index, value, ContiguousShape);
            butterfly->contiguous()[index] = value;
            vm.writeBarrier(object, value);
            break;
        case 10:
        case 11:
        case 12:
        case 13: {
            ArrayStorage* storage = butterfly->arrayStorage();
            bool slowPut = (mode & IndexingShapeMask) == SlowPutArrayStorageShape;
            if (index >= storage->vectorLength()) {
                if (slowPut && !(storage->sparseMap() && storage->sparseMap()->contains(index))) {
                    bool putResult = false;
                    if (putIndexViaPrototypeChain(globalObject, object, index, value, shouldThrow, putResult))
                        return putResult;
                    RETURN_IF_EXCEPTION(throwScope, false);
                }
                return putByIndexBeyondVectorLengthWithArrayStorage(globalObject, object, index, value, shouldThrow, storage);
            }
            JSValue& slot = storage->vector()[index];
            uint32_t length = storage->length();
            if (slowPut && (index >= length || !slot)) {
                bool putResult = false;
                if (putIndexViaPrototypeChain(globalObject, object, index, value, shouldThrow, putResult))
                    return putResult;
                RETURN_IF_EXCEPTION(throwScope, false);
            }
            if (index >= length) {
                storage->setLength(index + 1);
                if (!slot)
                    storage->setNumValuesInVector(storage->numValuesInVector() + 1);
            } else if (!slot)
                storage->setNumValuesInVector(storage->numValuesInVector() + 1);
            slot = value;
            vm.writeBarrier(object, value);
            return true;
        }
        default:
            RELEASE_ASSERT_NOT_REACHED();
        }
        if (index >= butterfly->publicLength())
            publishPublicLength(butterfly, index + 1);
        return true;
    }
}

// Direct definition.

bool JSObject::putDirectIndexBeyondVectorLengthWithArrayStorage(JSGlobalObject* globalObject, uint32_t index, JSValue value, unsigned attributes, PutDirectIndexMode mode, ArrayStorage* storage)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    DeferGC deferGC(vm.heap);
    SparseArrayValueMap* map = storage->sparseMap();
    if (!map) {
        if (index >= storage->length())
            storage->setLength(index + 1);
        if (!attributes && index / 8 <= storage->numValuesInVector() && (index < minimumSparseArrayIndex || index <= storage->vectorLength())
            && increaseVectorLength(vm, index + 1)) {
            storeIntoArrayStorageVector(vm, this, butterfly()->arrayStorage(), index, value);
            return true;
        }
        map = allocateSparseIndexMap(vm);
        return map->putDirect(globalObject, this, index, value, attributes, mode);
    }

    if (index >= storage->length()) {
        if (mode != PutDirectIndexLikePutDirect) {
            if (map->lengthIsReadOnly()) {
                if (mode == PutDirectIndexShouldThrow)
                    throwTypeError(globalObject, throwScope, "Attempted to assign to readonly property."_s);
                return false;
            }
            if (structure()->hasFlag(StructureFlag::ExtensionsPrevented)) {
                if (mode == PutDirectIndexShouldThrow)
                    throwTypeError(globalObject, throwScope, "Attempting to define property on object that is not extensible."_s);
                return false;
            }
        }
        storage->setLength(index + 1);
    }
    uint32_t length = storage->length();
    if (attributes || map->sparseMode() || length / 8 > map->size() + storage->numValuesInVector() || !increaseVectorLength(vm, length))
        return map->putDirect(globalObject, this, index, value, attributes, mode);

    storage = butterfly()->arrayStorage();
    foldSparseMapIntoVector(vm, this, storage, map);
    storeIntoArrayStorageVector(vm, this, storage, index, value);
    return true;
}

// The general route: the class's defineOwnProperty with a data descriptor.
// Classes with the ordinary definition, and arrays (whose own definition
// adds only the read-only length test that the map makes by mode), get the
// element straight in sparse array storage (existing read-only entries,
// read-only lengths and non-extensible objects refused by the map).
static bool putDirectIndexThroughDefineOwnProperty(JSGlobalObject* globalObject, JSObject* object, uint32_t index, JSValue value, unsigned attributes, PutDirectIndexMode mode)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    bool isArray = object->type() == ArrayType || object->type() == DerivedArrayType;
    if (object->methodTable()->defineOwnProperty != JSObject::defineOwnProperty && !isArray) {
        // A class with its own definition (the global object, for one)
        // decides; an accessor pair defines an accessor.
        PropertyDescriptor descriptor;
        if (value.isCell() && value.asCell()->type() == GetterSetterType)
            descriptor.setAccessorDescriptor(globalObject, static_cast<GetterSetter*>(value.asCell()), attributes & ~(PropertyAttribute::ReadOnly | PropertyAttribute::CustomValue));
        else
            descriptor.setDescriptor(value, attributes & ~PropertyAttribute::CustomValue);
        throwScope.release();
        return object->methodTable()->defineOwnProperty(object, globalObject, Identifier::from(vm, index), descriptor, mode == PutDirectIndexShouldThrow);
    }
    if (object->structure()->hasFlag(StructureFlag::MadePropertiesImmutable)) {
        if (mode == PutDirectIndexShouldThrow)
            throwTypeError(globalObject, throwScope, "Attempted to assign to readonly property."_s);
        return false;
    }
    ArrayStorage* storage = object->ensureArrayStorageExistsAndEnterSparseMode(vm)->arrayStorage();
    return object->putDirectIndexBeyondVectorLengthWithArrayStorage(globalObject, index, value, attributes & ~PropertyAttribute::CustomValue, mode, storage);
}

// A definition without attributes into an int32, double or contiguous store
// (the value already fits the shape).
static bool putDirectIndexIntoVector(JSGlobalObject* globalObject, JSObject* object, uint32_t index, JSValue value, IndexingType shape, PutDirectIndexMode mode)
{
    VM& vm = globalObject->vm();
    Butterfly* butterfly = object->butterfly();
    if (index >= butterfly->vectorLength())
        return putByIndexBeyondVectorLengthWithoutAttributes(globalObject, object, index, value, shape, mode);
    storeIntoVector(vm, object, butterfly, index, value, shape);
    if (index >= butterfly->publicLength())
        publishPublicLength(butterfly, index + 1);
    return true;
}

bool JSObject::putDirectIndex(JSGlobalObject* globalObject, uint32_t index, JSValue value, unsigned attributes, PutDirectIndexMode mode)
{
    VM& vm = globalObject->vm();
    for (;;) {
        IndexingType fullMode = indexingMode();
        IndexingType low = lowFourBits(fullMode);
        bool general = false;
        if (!isArgumentsObject(this)) {
            RELEASE_ASSERT(low <= 13);
            if (hasAnyArrayStorage(fullMode) && !(fullMode & CopyOnWrite) && butterfly()->arrayStorage()->inSparseMode())
                general = true;
            else if ((type() != FinalObjectType && type() != ArrayType) || (fullMode & CopyOnWrite))
                general = true;
        }
        if (structure()->hasFlag(StructureFlag::MadePropertiesImmutable))
            general = true;
        if (general)
            return putDirectIndexThroughDefineOwnProperty(globalObject, this, index, value, attributes, mode);

        if (attributes & (PropertyAttribute::ReadOnly | PropertyAttribute::Accessor))
            noteIndexedAccessors(vm);

        switch (low) {
        case 0:
        case 1: {
            if (!attributes && !shouldUseSparseIndexing(structure())) {
                if (index < minimumSparseArrayIndex) {
                    if (!needsSlowPutIndexing()) {
                        createInitialForValueAndSet(vm, index, value);
                        return true;
                    }
                    uint64_t wanted = std::max<uint64_t>(static_cast<uint64_t>(index) + 1, lastArraySizeHint());
                    unsigned vectorLength = optimalArrayStorageVectorLength(structure()->outOfLineCapacity(), static_cast<unsigned>(std::min<uint64_t>(wanted, maximumButterflyVectorLength)));
                    setLastArraySizeHint(wanted);
                    storeIntoArrayStorageVector(vm, this, createArrayStorage(vm, index + 1, vectorLength)->arrayStorage(), index, value);
                    return true;
                }
                ArrayStorage* storage = createArrayStorage(vm, 0, 0)->arrayStorage();
                return putDirectIndexBeyondVectorLengthWithArrayStorage(globalObject, index, value, 0, mode, storage);
            }
            ArrayStorage* storage = ensureArrayStorageExistsAndEnterSparseMode(vm)->arrayStorage();
            return putDirectIndexBeyondVectorLengthWithArrayStorage(globalObject, index, value, attributes, mode, storage);
        }
        case 3:
            convertUndecidedForValue(vm, value);
            if (!attributes && index < butterfly()->vectorLength()) {
                setIndexQuickly(vm, index, value);
                return true;
            }
            continue;
        case 4:
        case 5:
            if (attributes)
                break;
            if (value.isInt32())
                return putDirectIndexIntoVector(globalObject, this, index, value, Int32Shape, mode);
            convertInt32ForValue(vm, value);
            continue;
        case 6:
        case 7:
            if (attributes)
                break;
            if (value.isNumber() && !std::isnan(value.asNumber()))
                return putDirectIndexIntoVector(globalObject, this, index, value, DoubleShape, mode);
            convertDoubleToContiguous(vm);
            continue;
        case 8:
        case 9:
            if (attributes)
                break;
            return putDirectIndexIntoVector(globalObject, this, index, value, ContiguousShape, mode);
        case 10:
        case 11:
        case 12:
        case 13:
            if (attributes)
                break;
            {
                ArrayStorage* storage = butterfly()->arrayStorage();
                if (index >= storage->vectorLength() || storage->sparseMap())
                    return putDirectIndexBeyondVectorLengthWithArrayStorage(globalObject, index, value, 0, mode, storage);
                storeIntoArrayStorageVector(vm, this, storage, index, value);
                if (index >= storage->length())
                    storage->setLength(index + 1);
                return true;
            }
        default:
            RELEASE_ASSERT_NOT_REACHED();
        }
        ArrayStorage* storage = ensureArrayStorageExistsAndEnterSparseMode(vm)->arrayStorage();
        return putDirectIndexBeyondVectorLengthWithArrayStorage(globalObject, index, value, attributes, mode, storage);
    }
}

bool JSObject::putDirectMayBeIndex(JSGlobalObject* globalObject, PropertyName name, JSValue value)
{
    VM& vm = globalObject->vm();
    std::optional<uint32_t> index = (name.isNull() || name.isSymbol()) ? std::nullopt : parseIndex(name);
    if (!index)
        return putDirect(vm, name, value, 0);
    IndexingType mode = indexingMode();
    IndexingType low = lowFourBits(mode);
    if (low == UndecidedShape || low > 13)
        RELEASE_ASSERT_NOT_REACHED();
    if (low >= Int32Shape && !(mode & CopyOnWrite) && *index < butterfly()->vectorLength()) {
        setIndexQuickly(vm, *index, value);
        return true;
    }
    return putDirectIndex(globalObject, *index, value, 0, PutDirectIndexLikePutDirect);
}

// The present elements among the first `length` of an int32, double or
// contiguous vector.
static unsigned countPresentElements(Butterfly* butterfly, IndexingType shape, unsigned length)
{
    if (shape == DoubleShape)
        return std::count_if(butterfly->contiguousDouble(), butterfly->contiguousDouble() + length, [](double value) { return !std::isnan(value); });
    return std::count_if(butterfly->contiguous(), butterfly->contiguous() + length, [](JSValue value) { return !!value; });
}

unsigned JSObject::countElements()
{
    IndexingType shape = indexingMode() & IndexingShapeMask;
    switch (lowFourBits(indexingMode())) {
    case 0:
    case 1:
    case 3:
        return 0;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        return countPresentElements(butterfly(), shape, butterfly()->publicLength());
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
}

unsigned JSObject::getEnumerableLength()
{
    Structure* structure = this->structure();
    Butterfly* butterfly = this->butterfly();
    IndexingType shape = indexingMode() & IndexingShapeMask;
    unsigned count;
    switch (lowFourBits(indexingMode())) {
    case 0:
    case 1:
    case 3:
        return 0;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        count = butterfly->publicLength();
        if (countPresentElements(butterfly, shape, count) != count)
            return 0;
        break;
    case 10:
    case 11:
    case 12:
    case 13: {
        ArrayStorage* storage = butterfly->arrayStorage();
        if (storage->sparseMap())
            return 0;
        count = std::min(storage->length(), storage->vectorLength());
        if (!std::all_of(storage->vector(), storage->vector() + count, [](JSValue value) { return !!value; }))
            return 0;
        break;
    }
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
    JSGlobalObject* realm = structure->realm();
    if (type() == ArrayType && realm && !realm->isHavingABadTime() && realm->arrayStructureForIndexingType(structure->indexingModeIncludingHistory()) == structure)
        return count;
    if ((structure->indexingModeIncludingHistory() & MayHaveIndexedAccessors) || (realm && realm->isHavingABadTime()))
        return 0;
    JSValue prototype = structure->prototypeForObject(this);
    while (prototype.isObject()) {
        JSObject* object = asObject(prototype);
        Structure* prototypeStructure = object->structure();
        if ((prototypeStructure->indexingModeIncludingHistory() & (IndexingShapeMask | MayHaveIndexedAccessors)))
            return 0;
        if (JSGlobalObject* prototypeRealm = prototypeStructure->realm(); prototypeRealm && prototypeRealm->isHavingABadTime())
            return 0;
        prototype = prototypeStructure->prototypeForObject(object);
    }
    return count;
}

} // namespace ZVN
