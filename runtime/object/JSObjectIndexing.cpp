// Indexed storage of objects: the shapes and their creation, the widening
// conversions, array storage with its sparse map, butterfly growth, the
// indexed put of the root object class and direct indexed definition.

#include "heap/DeferGC.h"
#include "ktl/core/Assertions.h"
#include "ktl/threading/Locker.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyAttribute.h"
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
#include <optional>

namespace ZVN {

static bool isTypedArrayView(const JSObject* object) { return isTypedArrayType(object->type()); }
static bool isHoleBits(double value) { return std::isnan(value); }

static bool doubleShapeAllowedFor(JSValue value)
{
    return value.isNumber() && !std::isnan(value.asNumber()) && Options::allowDoubleShape();
}

// Publication.

void JSObject::setButterfly(VM& vm, Butterfly* butterfly)
{
    std::atomic_ref<Butterfly*>(m_butterfly).store(butterfly, std::memory_order_release);
    vm.writeBarrier(this);
}

void JSObject::nukeStructureAndSetButterfly(VM& vm, StructureID oldID, Butterfly* butterfly)
{
    setStructureIDDirectly(oldID.nuke());
    setButterfly(vm, butterfly);
}

Structure* JSObject::structureForIndexingTransition(VM& vm, Structure* structure, TransitionKind kind, DeferredTransitionFire* deferred)
{
    IndexingType mode = structure->indexingModeIncludingHistory();
    if (JSGlobalObject* realm = structure->realm(); realm && realm->arrayStructureForIndexingType(mode) == structure) {
        IndexingType targetMode = indexingModeAfterTransition(kind, mode);
        Structure* target = realm->arrayStructureForIndexingType(targetMode);
        if (target && target->indexingModeIncludingHistory() == targetMode) {
            InlineWatchpointSet& set = structure->transitionWatchpointSet();
            if (set.isFat() && set.fat()->state() == IsWatched)
                structure->setFlag(StructureFlag::TransitionedWhileWatched, true);
            structure->fireTransitionWatchpoint(vm, deferred);
            return target;
        }
    }
    return Structure::nonPropertyTransition(vm, structure, kind, deferred);
}

void JSObject::setStructureForIndexingChange(VM& vm, TransitionKind kind)
{
    DeferGC deferGC(vm.heap);
    DeferredTransitionFire deferred(vm);
    setStructure(vm, structureForIndexingTransition(vm, structure(), kind, &deferred));
}

void JSObject::setStructureAndButterflyForIndexingChange(VM& vm, TransitionKind kind, Butterfly* butterfly)
{
    DeferGC deferGC(vm.heap);
    DeferredTransitionFire deferred(vm);
    Structure* old = structure();
    Structure* target = structureForIndexingTransition(vm, old, kind, &deferred);
    nukeStructureAndSetButterfly(vm, old->id(), butterfly);
    setStructure(vm, target);
}

// First storage.

Butterfly* JSObject::createInitialIndexedStorage(VM& vm, unsigned length)
{
    Structure* structure = this->structure();
    size_t propertyCapacity = structure->outOfLineCapacity();
    unsigned wanted = !length ? 5 : length <= 3 ? 3
                                                : length;
    uint32_t vectorLength = vectorLengthFillingAllocation(propertyCapacity, wanted);
    void* base = allocateButterflyMemory(vm, 8 * (propertyCapacity + 1 + static_cast<size_t>(vectorLength)), AllocationFailureMode::Assert);
    Butterfly* result = Butterfly::fromBase(base, 0, propertyCapacity);
    if (Butterfly* old = butterfly())
        memcpy(base, reinterpret_cast<char*>(old) - 8 * propertyCapacity - 8, 8 * propertyCapacity);
    result->setPublicLength(length);
    result->setVectorLength(vectorLength);
    return result;
}

// First storage of a shape: the vector filled with the shape's hole (an
// undecided vector stays unfilled), published with the structure.
static Butterfly* createInitialStorageOfShape(VM& vm, JSObject* object, unsigned length, TransitionKind kind, std::optional<uint64_t> holeBits)
{
    DeferGC deferGC(vm.heap);
    Butterfly* result = object->createInitialIndexedStorage(vm, length);
    if (holeBits)
        std::fill_n(reinterpret_cast<uint64_t*>(result->contiguous()), result->vectorLength(), *holeBits);
    object->setStructureAndButterflyForIndexingChange(vm, kind, result);
    return result;
}

Butterfly* JSObject::createInitialUndecided(VM& vm, unsigned length)
{
    return createInitialStorageOfShape(vm, this, length, TransitionKind::AllocateUndecided, std::nullopt);
}

Butterfly* JSObject::createInitialInt32(VM& vm, unsigned length)
{
    return createInitialStorageOfShape(vm, this, length, TransitionKind::AllocateInt32, 0);
}

Butterfly* JSObject::createInitialDouble(VM& vm, unsigned length)
{
    return createInitialStorageOfShape(vm, this, length, TransitionKind::AllocateDouble, doubleHoleBits);
}

Butterfly* JSObject::createInitialContiguous(VM& vm, unsigned length)
{
    return createInitialStorageOfShape(vm, this, length, TransitionKind::AllocateContiguous, 0);
}

void JSObject::createInitialForValueAndSet(VM& vm, unsigned index, JSValue value)
{
    if (value.isInt32()) {
        createInitialInt32(vm, index + 1)->contiguous()[index] = value;
        return;
    }
    if (doubleShapeAllowedFor(value)) {
        createInitialDouble(vm, index + 1)->contiguousDouble()[index] = value.asNumber();
        return;
    }
    createInitialContiguous(vm, index + 1)->contiguous()[index] = value;
    vm.writeBarrier(this, value);
}

void JSObject::setIndexQuickly(VM& vm, uint32_t index, JSValue value)
{
    for (;;) {
        Butterfly* butterfly = this->butterfly();
        switch (lowFourBits(indexingMode())) {
        case 0:
        case 1:
            // Only typed-array views store here without indexed storage;
            // their element stores come with their classes.
            RELEASE_ASSERT(isTypedArrayView(this));
            RELEASE_ASSERT_NOT_REACHED();
        case 4:
        case 5:
            if (!value.isInt32()) {
                convertInt32ForValue(vm, value);
                continue;
            }
            ASSERT(index < butterfly->vectorLength());
            butterfly->contiguous()[index] = value;
            break;
        case 6:
        case 7: {
            if (!value.isNumber() || std::isnan(value.asNumber())) {
                convertDoubleToContiguous(vm);
                continue;
            }
            ASSERT(index < butterfly->vectorLength());
            butterfly->contiguousDouble()[index] = value.asNumber();
            break;
        }
        case 8:
        case 9:
            ASSERT(index < butterfly->vectorLength());
            butterfly->contiguous()[index] = value;
            vm.writeBarrier(this, value);
            break;
        case 10:
        case 11:
        case 12:
        case 13: {
            ArrayStorage* storage = butterfly->arrayStorage();
            ASSERT(index < storage->vectorLength());
            JSValue& slot = storage->vector()[index];
            JSValue old = slot;
            slot = value;
            vm.writeBarrier(this, value);
            if (!old) {
                storage->setNumValuesInVector(storage->numValuesInVector() + 1);
                if (index >= storage->length())
                    storage->setLength(index + 1);
            }
            return;
        }
        default:
            RELEASE_ASSERT_NOT_REACHED();
        }
        if (index >= butterfly->publicLength())
            butterfly->setPublicLength(index + 1);
        return;
    }
}

// Widening in place.

// An undecided vector takes the new shape's hole in every slot.
static Butterfly* convertUndecidedFilling(VM& vm, JSObject* object, TransitionKind kind, uint64_t holeBits)
{
    Butterfly* butterfly = object->butterfly();
    std::fill_n(reinterpret_cast<uint64_t*>(butterfly->contiguous()), butterfly->vectorLength(), holeBits);
    object->setStructureForIndexingChange(vm, kind);
    return butterfly;
}

Butterfly* JSObject::convertUndecidedToInt32(VM& vm)
{
    return convertUndecidedFilling(vm, this, TransitionKind::AllocateInt32, 0);
}

Butterfly* JSObject::convertUndecidedToDouble(VM& vm)
{
    return convertUndecidedFilling(vm, this, TransitionKind::AllocateDouble, doubleHoleBits);
}

Butterfly* JSObject::convertUndecidedToContiguous(VM& vm)
{
    return convertUndecidedFilling(vm, this, TransitionKind::AllocateContiguous, 0);
}

void JSObject::convertUndecidedForValue(VM& vm, JSValue value)
{
    if (value.isInt32())
        convertUndecidedToInt32(vm);
    else if (doubleShapeAllowedFor(value))
        convertUndecidedToDouble(vm);
    else
        convertUndecidedToContiguous(vm);
}

void JSObject::convertInt32ForValue(VM& vm, JSValue value)
{
    ASSERT(!value.isInt32());
    if (doubleShapeAllowedFor(value))
        convertInt32ToDouble(vm);
    else
        convertInt32ToContiguous(vm);
}

Butterfly* JSObject::convertInt32ToDouble(VM& vm)
{
    Butterfly* butterfly = this->butterfly();
    for (unsigned i = butterfly->vectorLength(); i--;) {
        JSValue value = butterfly->contiguous()[i];
        butterfly->contiguousDouble()[i] = value.isInt32() ? static_cast<double>(value.asInt32()) : doubleHole();
    }
    setStructureForIndexingChange(vm, TransitionKind::AllocateDouble);
    return butterfly;
}

Butterfly* JSObject::convertInt32ToContiguous(VM& vm)
{
    setStructureForIndexingChange(vm, TransitionKind::AllocateContiguous);
    return butterfly();
}

Butterfly* JSObject::convertDoubleToContiguous(VM& vm)
{
    Butterfly* butterfly = this->butterfly();
    for (unsigned i = butterfly->vectorLength(); i--;) {
        double value = butterfly->contiguousDouble()[i];
        butterfly->contiguous()[i] = isHoleBits(value) ? JSValue() : jsDoubleNumber(value);
    }
    setStructureForIndexingChange(vm, TransitionKind::AllocateContiguous);
    return butterfly;
}

void JSObject::convertDoubleToContiguousAndSetIndex(VM& vm, unsigned index, JSValue value)
{
    convertDoubleToContiguous(vm);
    setIndexQuickly(vm, index, value);
}

void JSObject::convertFromCopyOnWrite(VM& vm)
{
    Structure* structure = this->structure();
    RELEASE_ASSERT(!structure->hasFlag(StructureFlag::MadePropertiesImmutable));
    Butterfly* old = butterfly();
    uint32_t vectorLength = old->vectorLength();
    uint64_t wanted = std::min<uint64_t>(vectorLength + vectorLength / 2, maximumButterflyVectorLength);
    size_t bytes = wanted ? 8 * std::max<uint64_t>(wanted, 3) + 8 : 48;
    void* base = allocateButterflyMemory(vm, butterflyAllocationSize(bytes), AllocationFailureMode::Assert);
    memcpy(base, reinterpret_cast<char*>(old) - 8, 8 + 8 * static_cast<size_t>(vectorLength));
    Butterfly* result = Butterfly::fromBase(base, 0, 0);

    TransitionKind kind;
    switch (lowFourBits(indexingMode())) {
    case IsArray | Int32Shape:
        kind = TransitionKind::AllocateInt32;
        break;
    case IsArray | DoubleShape:
        kind = TransitionKind::AllocateDouble;
        break;
    case IsArray | ContiguousShape:
        kind = TransitionKind::AllocateContiguous;
        break;
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
    DeferredTransitionFire deferred(vm);
    Structure* target = structureForIndexingTransition(vm, structure, kind, &deferred);
    nukeStructureAndSetButterfly(vm, structure->id(), result);
    setStructure(vm, target);
}

// The try operations refuse new storage where a put would need array
// storage: sparse indexing asked for, or setters or read-only elements
// possibly on the chain.
static bool cannotCreateFastIndexedStorage(const JSObject* object)
{
    Structure* structure = object->structure();
    return structure->hasFlag(StructureFlag::ExtensionsPrevented) || (structure->outOfLineTypeFlags() & 0x100) || object->needsSlowPutIndexing();
}

// Widens an int32 or double vector no wider than the shape to the shape.
template<IndexingType shape>
static Butterfly* widenVectorTo(VM& vm, JSObject* object, IndexingType from)
{
    if (from == shape)
        return object->butterfly();
    if constexpr (shape == DoubleShape)
        return object->convertInt32ToDouble(vm);
    else if constexpr (shape == ContiguousShape)
        return from == Int32Shape ? object->convertInt32ToContiguous(vm) : object->convertDoubleToContiguous(vm);
    else
        RELEASE_ASSERT_NOT_REACHED();
}

// The transition that gives an object its first int32, double or contiguous
// storage.
static constexpr TransitionKind allocationOf(IndexingType shape)
{
    switch (shape) {
    case Int32Shape:
        return TransitionKind::AllocateInt32;
    case DoubleShape:
        return TransitionKind::AllocateDouble;
    default:
        return TransitionKind::AllocateContiguous;
    }
}

// The three try operations share one rule, the shapes ordered int32, double,
// contiguous: copy-on-write storage no wider than the shape is copied and
// widened; no storage gets the shape's first storage; an undecided or
// narrower vector widens in place; a wider vector, array storage and a
// typed-array view refuse (null). A vector already of the shape needs no
// conversion and stops at a release assertion.
template<IndexingType shape>
static Butterfly* tryMakeWritable(VM& vm, JSObject* object)
{
    static constexpr TransitionKind allocate = allocationOf(shape);
    static constexpr uint64_t holeBits = shape == DoubleShape ? doubleHoleBits : 0;
    IndexingType mode = object->indexingMode();
    if (mode & CopyOnWrite) {
        IndexingType from = mode & IndexingShapeMask;
        if (object->structure()->hasFlag(StructureFlag::MadePropertiesImmutable) || from > shape)
            return nullptr;
        object->convertFromCopyOnWrite(vm);
        return widenVectorTo<shape>(vm, object, from);
    }
    if (isTypedArrayView(object))
        return nullptr;
    switch (lowFourBits(mode)) {
    case 0:
    case 1:
        if (cannotCreateFastIndexedStorage(object))
            return nullptr;
        return createInitialStorageOfShape(vm, object, 0, allocate, holeBits);
    case 3:
        return convertUndecidedFilling(vm, object, allocate, holeBits);
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: {
        IndexingType from = mode & IndexingShapeMask;
        RELEASE_ASSERT(from != shape);
        if (from > shape)
            return nullptr;
        return widenVectorTo<shape>(vm, object, from);
    }
    case 10:
    case 11:
    case 12:
    case 13:
        return nullptr;
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
}

JSValue* JSObject::tryMakeWritableInt32(VM& vm)
{
    Butterfly* butterfly = tryMakeWritable<Int32Shape>(vm, this);
    return butterfly ? butterfly->contiguous() : nullptr;
}

double* JSObject::tryMakeWritableDouble(VM& vm)
{
    Butterfly* butterfly = tryMakeWritable<DoubleShape>(vm, this);
    return butterfly ? butterfly->contiguousDouble() : nullptr;
}

JSValue* JSObject::tryMakeWritableContiguous(VM& vm)
{
    Butterfly* butterfly = tryMakeWritable<ContiguousShape>(vm, this);
    return butterfly ? butterfly->contiguous() : nullptr;
}

Butterfly* JSObject::convertToIndexingType(VM& vm, IndexingType target)
{
    IndexingType current = lowFourBits(indexingMode());
    if (current == target)
        return nullptr;
    switch (current) {
    case IsArray | UndecidedShape:
        switch (target) {
        case IsArray | Int32Shape:
            convertUndecidedToInt32(vm);
            return nullptr;
        case IsArray | DoubleShape:
            convertUndecidedToDouble(vm);
            return nullptr;
        case IsArray | ContiguousShape:
            convertUndecidedToContiguous(vm);
            return nullptr;
        case IsArray | ArrayStorageShape:
            return convertUndecidedToArrayStorage(vm);
        default:
            return nullptr;
        }
    case IsArray | Int32Shape:
        if (target == (IsArray | DoubleShape))
            convertInt32ToDouble(vm);
        else if (target == (IsArray | ContiguousShape))
            convertInt32ToContiguous(vm);
        else if (target == (IsArray | ArrayStorageShape))
            return convertInt32ToArrayStorage(vm);
        return nullptr;
    case IsArray | DoubleShape:
        if (target == (IsArray | ContiguousShape))
            convertDoubleToContiguous(vm);
        else if (target == (IsArray | ArrayStorageShape))
            return convertDoubleToArrayStorage(vm);
        return nullptr;
    case IsArray | ContiguousShape:
        if (target == (IsArray | ArrayStorageShape))
            return convertContiguousToArrayStorage(vm);
        return nullptr;
    default:
        return nullptr;
    }
}

// Array storage.

bool JSObject::needsSlowPutIndexing() const
{
    const JSObject* object = this;
    for (;;) {
        Structure* structure = object->structure();
        if (structure->indexingModeIncludingHistory() & MayHaveIndexedAccessors)
            return true;
        if (JSGlobalObject* realm = structure->realm(); realm && realm->isHavingABadTime())
            return true;
        JSValue prototype = structure->prototypeForObject(object);
        if (!prototype.isObject())
            break;
        object = asObject(prototype);
    }
    JSGlobalObject* realm = structure()->realm();
    return realm && realm->isHavingABadTime();
}

TransitionKind JSObject::suggestedArrayStorageTransition() const
{
    return needsSlowPutIndexing() ? TransitionKind::AllocateSlowPutArrayStorage : TransitionKind::AllocateArrayStorage;
}

Butterfly* JSObject::createArrayStorage(VM& vm, unsigned length, unsigned vectorLength)
{
    DeferGC deferGC(vm.heap);
    Butterfly* result = createArrayStorageButterflyImpl(vm, this, structure(), length, vectorLength, butterfly(), AllocationFailureMode::Assert);
    setStructureAndButterflyForIndexingChange(vm, suggestedArrayStorageTransition(), result);
    return result;
}

Butterfly* JSObject::createInitialArrayStorage(VM& vm)
{
    return createArrayStorage(vm, 0, optimalArrayStorageVectorLength(structure()->outOfLineCapacity(), 0));
}

Butterfly* JSObject::constructConvertedArrayStorage(VM& vm, unsigned neededLength)
{
    Structure* structure = this->structure();
    size_t propertyCapacity = structure->outOfLineCapacity();
    RELEASE_ASSERT(neededLength <= maximumButterflyVectorLength);
    void* base = allocateButterflyMemory(vm, butterflyAllocationSize(8 * (propertyCapacity + neededLength) + 24), AllocationFailureMode::Assert);
    Butterfly* old = butterfly();
    memcpy(base, reinterpret_cast<char*>(old) - 8 * propertyCapacity - 8, 8 * propertyCapacity);
    Butterfly* result = Butterfly::fromBase(base, 0, propertyCapacity);
    result->setVectorLength(neededLength);
    result->setPublicLength(old->publicLength());
    ArrayStorage* storage = result->arrayStorage();
    storage->setSparseMap(nullptr);
    storage->setIndexBias(0);
    storage->setNumValuesInVector(0);
    return result;
}

// The four conversions share their frame: a new block, the vector filled by
// the shape's rule, then the structure with a nuked ID.
template<typename Fill>
static Butterfly* convertToArrayStorageWith(VM& vm, JSObject* object, TransitionKind kind, const Fill& fill)
{
    DeferGC deferGC(vm.heap);
    Butterfly* old = object->butterfly();
    uint32_t vectorLength = old->vectorLength();
    Butterfly* result = object->constructConvertedArrayStorage(vm, vectorLength);
    ArrayStorage* storage = result->arrayStorage();
    unsigned count = 0;
    for (uint32_t i = 0; i < vectorLength; ++i) {
        JSValue value = fill(old, i);
        storage->vector()[i] = value;
        count += !!value;
    }
    storage->setNumValuesInVector(count);
    object->setStructureAndButterflyForIndexingChange(vm, kind, result);
    return result;
}

Butterfly* JSObject::convertUndecidedToArrayStorage(VM& vm, TransitionKind kind)
{
    return convertToArrayStorageWith(vm, this, kind, [](Butterfly*, uint32_t) { return JSValue(); });
}

Butterfly* JSObject::convertInt32ToArrayStorage(VM& vm, TransitionKind kind)
{
    return convertToArrayStorageWith(vm, this, kind, [](Butterfly* old, uint32_t i) { return old->contiguous()[i]; });
}

Butterfly* JSObject::convertDoubleToArrayStorage(VM& vm, TransitionKind kind)
{
    return convertToArrayStorageWith(vm, this, kind, [](Butterfly* old, uint32_t i) {
        double value = old->contiguousDouble()[i];
        return isHoleBits(value) ? JSValue() : jsDoubleNumber(value);
    });
}

Butterfly* JSObject::convertContiguousToArrayStorage(VM& vm, TransitionKind kind)
{
    return convertToArrayStorageWith(vm, this, kind, [](Butterfly* old, uint32_t i) { return old->contiguous()[i]; });
}

Butterfly* JSObject::convertUndecidedToArrayStorage(VM& vm) { return convertUndecidedToArrayStorage(vm, suggestedArrayStorageTransition()); }
Butterfly* JSObject::convertInt32ToArrayStorage(VM& vm) { return convertInt32ToArrayStorage(vm, suggestedArrayStorageTransition()); }
Butterfly* JSObject::convertDoubleToArrayStorage(VM& vm) { return convertDoubleToArrayStorage(vm, suggestedArrayStorageTransition()); }
Butterfly* JSObject::convertContiguousToArrayStorage(VM& vm) { return convertContiguousToArrayStorage(vm, suggestedArrayStorageTransition()); }

// The array storage of an undecided, int32, double or contiguous vector,
// converted by the shape's rule; array storage as it is.
static Butterfly* arrayStorageOfVector(VM& vm, JSObject* object)
{
    switch (lowFourBits(object->indexingMode())) {
    case 3:
        return object->convertUndecidedToArrayStorage(vm);
    case 4:
    case 5:
        return object->convertInt32ToArrayStorage(vm);
    case 6:
    case 7:
        return object->convertDoubleToArrayStorage(vm);
    case 8:
    case 9:
        return object->convertContiguousToArrayStorage(vm);
    case 10:
    case 11:
    case 12:
    case 13:
        return object->butterfly();
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
}

Butterfly* JSObject::ensureArrayStorage(VM& vm)
{
    Structure* structure = this->structure();
    if (structure->hasFlag(StructureFlag::MadePropertiesImmutable) || isTypedArrayView(this))
        return nullptr;
    if (indexingMode() & CopyOnWrite)
        convertFromCopyOnWrite(vm);
    switch (lowFourBits(indexingMode())) {
    case 0:
    case 1:
        if (structure->hasFlag(StructureFlag::ExtensionsPrevented) || (structure->outOfLineTypeFlags() & 0x100))
            return ensureArrayStorageExistsAndEnterSparseMode(vm);
        return createInitialArrayStorage(vm);
    default:
        return arrayStorageOfVector(vm, this);
    }
}

void JSObject::switchToSlowPutArrayStorage(VM& vm)
{
    for (;;) {
        IndexingType mode = indexingMode();
        if (mode & CopyOnWrite) {
            if (structure()->hasFlag(StructureFlag::MadePropertiesImmutable))
                return;
            convertFromCopyOnWrite(vm);
            continue;
        }
        switch (lowFourBits(mode)) {
        case 0:
        case 1:
            if (structure()->hasFlag(StructureFlag::MadePropertiesImmutable))
                ensureArrayStorageExistsAndEnterSparseMode(vm);
            else
                ensureArrayStorage(vm);
            RELEASE_ASSERT(hasAnyArrayStorage(indexingMode()));
            if ((indexingMode() & IndexingShapeMask) == SlowPutArrayStorageShape)
                return;
            continue;
        case 3:
            convertUndecidedToArrayStorage(vm, TransitionKind::AllocateSlowPutArrayStorage);
            return;
        case 4:
        case 5:
            convertInt32ToArrayStorage(vm, TransitionKind::AllocateSlowPutArrayStorage);
            return;
        case 6:
        case 7:
            convertDoubleToArrayStorage(vm, TransitionKind::AllocateSlowPutArrayStorage);
            return;
        case 8:
        case 9:
            convertContiguousToArrayStorage(vm, TransitionKind::AllocateSlowPutArrayStorage);
            return;
        case 10:
        case 11:
            setStructureForIndexingChange(vm, TransitionKind::SwitchToSlowPutArrayStorage);
            return;
        case 12:
        case 13:
            return;
        default:
            RELEASE_ASSERT_NOT_REACHED();
        }
    }
}

SparseArrayValueMap* JSObject::allocateSparseIndexMap(VM& vm)
{
    SparseArrayValueMap* map = SparseArrayValueMap::create(vm);
    {
        Locker locker { cellLock() };
        butterfly()->arrayStorage()->setSparseMap(map);
    }
    vm.writeBarrier(this, map);
    return map;
}

Butterfly* JSObject::ensureArrayStorageExistsAndEnterSparseMode(VM& vm)
{
    if (indexingMode() & CopyOnWrite)
        convertFromCopyOnWrite(vm);
    switch (lowFourBits(indexingMode())) {
    case 0:
    case 1: {
        Butterfly* result = createArrayStorage(vm, 0, 0);
        allocateSparseIndexMap(vm)->setSparseMode();
        return result;
    }
    default:
        return enterSparseModeWithArrayStorage(vm, arrayStorageOfVector(vm, this));
    }
}

Butterfly* JSObject::enterSparseModeWithArrayStorage(VM& vm, Butterfly* butterfly)
{
    ArrayStorage* storage = butterfly->arrayStorage();
    SparseArrayValueMap* map = storage->sparseMap();
    if (!map)
        map = allocateSparseIndexMap(vm);
    if (map->sparseMode())
        return butterfly;
    map->setSparseMode();
    uint32_t usedLength = std::min(storage->vectorLength(), storage->length());
    for (uint32_t i = 0; i < usedLength; ++i) {
        JSValue value = storage->vector()[i];
        if (!value)
            continue;
        map->add(this, i).entry->forceSet(vm, map, value, 0);
    }

    DeferGC deferGC(vm.heap);
    Butterfly* result = butterfly->resizeArray(vm, this, structure(), 0, ArrayStorage::sizeFor(0));
    ArrayStorage* newStorage = result->arrayStorage();
    newStorage->setIndexBias(0);
    result->setVectorLength(0);
    newStorage->setSparseMap(map);
    setButterfly(vm, result);
    return result;
}

void JSObject::enterSparseIndexingMode(VM& vm)
{
    switch (lowFourBits(indexingMode())) {
    case 0:
        if (type() != ArrayType && type() != DerivedArrayType)
            return;
        [[fallthrough]];
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        if (Butterfly* storage = ensureArrayStorage(vm))
            enterSparseModeWithArrayStorage(vm, storage);
        return;
    case 10:
    case 11:
    case 12:
    case 13:
        enterSparseModeWithArrayStorage(vm, butterfly());
        return;
    default:
        return;
    }
}

void JSObject::noteIndexedAccessors(VM& vm)
{
    // Script never sees a realm's global object itself, only the object it
    // keeps as its this value: that object is the one to mark.
    JSObject* object = this;
    while (object->type() == GlobalObjectType) {
        JSObject* thisObject = static_cast<JSGlobalObject*>(object)->globalThis();
        if (!thisObject || thisObject == object)
            break;
        object = thisObject;
    }
    Structure* structure = object->structure();
    if (structure->indexingModeIncludingHistory() & MayHaveIndexedAccessors)
        return;
    JSGlobalObject* realm = structure->realm();
    if (!realm || realm->isHavingABadTime())
        return;
    object->setStructureForIndexingChange(vm, TransitionKind::AddIndexedAccessors);
    if (object->structure()->hasFlag(StructureFlag::MayBePrototype))
        realm->haveABadTime(vm);
}

static JSValue prototypeForPut(JSGlobalObject* globalObject, JSObject* object)
{
    Structure* structure = object->structure();
    if (structure->typeInfoInlineFlags() & HasCustomGetPrototype)
        return object->getPrototype(globalObject);
    return structure->prototypeForObject(object);
}

bool JSObject::putIndexOnHoleViaPrototype(JSGlobalObject* globalObject, uint32_t index, JSValue value, bool shouldThrow, bool& putResult)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    JSValue prototype = prototypeForPut(globalObject, this);
    if (throwScope.exception())
        return false;
    if (!prototype.isObject())
        return false;
    return interceptIndexedPutOnHole(asObject(prototype), globalObject, JSValue(this), index, value, shouldThrow, putResult);
}

} // namespace ZVN
