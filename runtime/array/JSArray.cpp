#include "runtime/array/JSArray.h"

#include "heap/CompleteSubspace.h"
#include "runtime/error/Error.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <new>

namespace ZVN {

using namespace KTL::StringLiterals;

const ClassInfo JSArray::s_info = ZVN_CLASS_INFO("Array", JSObject::info(), nullptr, cellTypeRange(ArrayType, DerivedArrayType), JSArray);

namespace {
constexpr ASCIILiteral readOnlyAssignmentMessage = "Attempted to assign to readonly property."_s;
constexpr ASCIILiteral lengthNotWritableMessage = "Array length is not writable"_s;
constexpr ASCIILiteral unableToDeleteMessage = "Unable to delete property."_s;

IndexingType shapeOf(IndexingType mode) { return mode & IndexingShapeMask; }
bool isDoubleHole(double value) { return std::isnan(value); }

bool reject(JSGlobalObject* globalObject, ThrowScope& scope, bool throwException, ASCIILiteral message)
{
    if (throwException)
        throwTypeError(globalObject, scope, message);
    return false;
}

void throwInvalidArrayLength(JSGlobalObject* globalObject, ThrowScope& scope)
{
    throwException(globalObject, scope, createRangeError(globalObject, String("Invalid array length"_s)));
}
} // namespace

ObjectInitializationScope::ObjectInitializationScope(VM& vm)
    : m_vm(vm)
    , m_deferGC(vm.heap)
{
}

int compareArrayIndices(const unsigned* a, const unsigned* b)
{
    if (*a < *b)
        return -1;
    if (*a > *b)
        return 1;
    return 0;
}

uint32_t contiguousVectorLengthFor(unsigned outOfLineCapacity, unsigned length)
{
    unsigned wanted = !length ? 5 : std::max(length, 3u);
    return vectorLengthFillingAllocation(outOfLineCapacity, wanted);
}

uint32_t arrayStorageVectorLengthFor(unsigned outOfLineCapacity, unsigned length)
{
    uint32_t result = optimalArrayStorageVectorLength(outOfLineCapacity, std::max(length, 4u));
    RELEASE_ASSERT(result <= maximumButterflyVectorLength);
    return result;
}

Structure* JSArray::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype, IndexingType mode, JSType type)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(type, structureFlags), info(), mode, 0);
}

// Creation.

JSArray* JSArray::allocateCell(VM& vm, Structure* structure, Butterfly* butterfly)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSArray, JSArray>();
    return new (memory) JSArray(vm, structure, butterfly);
}

// An element block behind outOfLine property slots, zeroed (so an
// array-storage header starts with no map, no bias and no values, and every
// non-double slot is a hole); null when memory is exhausted.
static Butterfly* allocateElementBlock(VM& vm, unsigned outOfLine, bool arrayStorage, uint32_t vectorLength, unsigned publicLength)
{
    size_t elementBytes = arrayStorage ? ArrayStorage::sizeFor(vectorLength) : 8 * static_cast<size_t>(vectorLength);
    void* base = allocateButterflyMemory(vm, 8 * (static_cast<size_t>(outOfLine) + 1) + elementBytes, AllocationFailureMode::ReturnNull);
    if (!base)
        return nullptr;
    Butterfly* butterfly = Butterfly::fromBase(base, 0, outOfLine);
    butterfly->setPublicLength(publicLength);
    butterfly->setVectorLength(vectorLength);
    return butterfly;
}

JSArray* JSArray::tryCreate(VM& vm, Structure* structure, unsigned initialLength, unsigned vectorLengthHint)
{
    DeferGC deferGC(vm.heap);
    unsigned outOfLine = structure->outOfLineCapacity();
    IndexingType mode = structure->indexingModeIncludingHistory();
    Butterfly* butterfly = nullptr;
    if (!(mode & IndexingShapeMask)) {
        // No element storage: the length is 0 whatever was asked.
        if (outOfLine) {
            void* base = allocateButterflyMemory(vm, 8 * (outOfLine + 1), AllocationFailureMode::ReturnNull);
            if (!base)
                return nullptr;
            butterfly = Butterfly::fromBase(base, 0, outOfLine);
        }
    } else if (hasAnyArrayStorage(mode)) {
        butterfly = allocateElementBlock(vm, outOfLine, true, baseArrayStorageVectorLength, initialLength);
        if (!butterfly)
            return nullptr;
    } else {
        if (vectorLengthHint > maximumButterflyVectorLength)
            return nullptr;
        uint32_t vectorLength = contiguousVectorLengthFor(outOfLine, vectorLengthHint);
        butterfly = allocateElementBlock(vm, outOfLine, false, vectorLength, initialLength);
        if (!butterfly)
            return nullptr;
        if (shapeOf(mode) == DoubleShape)
            std::fill_n(butterfly->contiguousDouble(), vectorLength, doubleHole());
    }
    return allocateCell(vm, structure, butterfly);
}

JSArray* JSArray::tryCreateUninitialized(ObjectInitializationScope& scope, GCDeferralContext*, Structure* structure, unsigned length)
{
    VM& vm = scope.vm();
    if (length > maximumButterflyVectorLength)
        return nullptr;
    unsigned outOfLine = structure->outOfLineCapacity();
    IndexingType mode = structure->indexingModeIncludingHistory();
    RELEASE_ASSERT(mode & IndexingShapeMask);
    bool arrayStorage = hasAnyArrayStorage(mode);
    uint32_t vectorLength = arrayStorage ? arrayStorageVectorLengthFor(outOfLine, length) : contiguousVectorLengthFor(outOfLine, length);
    Butterfly* butterfly = allocateElementBlock(vm, outOfLine, arrayStorage, vectorLength, length);
    if (!butterfly)
        return nullptr;
    // The caller fills every slot below the length; the rest are holes.
    if (arrayStorage)
        butterfly->arrayStorage()->setNumValuesInVector(length);
    else if (shapeOf(mode) == DoubleShape)
        std::fill(butterfly->contiguousDouble() + length, butterfly->contiguousDouble() + vectorLength, doubleHole());
    return allocateCell(vm, structure, butterfly);
}

JSArray* JSArray::createSharingCopyOnWriteElements(VM& vm, GCDeferralContext*, Structure* structure, Butterfly* butterfly)
{
    return allocateCell(vm, structure, butterfly);
}

void JSObject::initializeIndex(ObjectInitializationScope& scope, unsigned index, JSValue value)
{
    VM& vm = scope.vm();
    bool numberForDouble = value.isNumber() && !value.isInt32() && Options::allowDoubleShape();
    switch (shapeOf(indexingMode())) {
    case UndecidedShape:
        if (value.isInt32())
            convertUndecidedToInt32(vm);
        else if (numberForDouble && !std::isnan(value.asNumber()))
            convertUndecidedToDouble(vm);
        else
            convertUndecidedToContiguous(vm);
        initializeIndex(scope, index, value);
        return;
    case Int32Shape:
        if (value.isInt32()) {
            butterfly()->contiguous()[index] = value;
            return;
        }
        if (numberForDouble && !std::isnan(value.asNumber()))
            convertInt32ToDouble(vm);
        else
            convertInt32ToContiguous(vm);
        initializeIndex(scope, index, value);
        return;
    case DoubleShape:
        if (value.isInt32() || (numberForDouble && !std::isnan(value.asNumber()))) {
            butterfly()->contiguousDouble()[index] = value.asNumber();
            return;
        }
        if (value.isNumber()) {
            convertDoubleToContiguousAndSetIndex(vm, index, value);
            return;
        }
        convertDoubleToContiguous(vm);
        initializeIndex(scope, index, value);
        return;
    case ContiguousShape:
        butterfly()->contiguous()[index] = value;
        vm.writeBarrier(this, value);
        return;
    case ArrayStorageShape:
    case SlowPutArrayStorageShape:
        butterfly()->arrayStorage()->vector()[index] = value;
        vm.writeBarrier(this, value);
        return;
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
}

static void fillWithHoles(JSArray* array, unsigned count)
{
    Butterfly* butterfly = array->butterfly();
    switch (shapeOf(array->indexingMode())) {
    case ArrayStorageShape:
    case SlowPutArrayStorageShape:
        std::fill_n(butterfly->arrayStorage()->vector(), count, JSValue());
        return;
    case DoubleShape:
        std::fill_n(butterfly->contiguousDouble(), count, doubleHole());
        return;
    default:
        std::fill_n(butterfly->contiguous(), count, JSValue());
        return;
    }
}

template<typename ValueAt>
static JSArray* constructArrayFilled(JSGlobalObject* globalObject, Structure* structure, unsigned count, bool endProcessOnFailure, const ValueAt& valueAt)
{
    VM& vm = globalObject->vm();
    ObjectInitializationScope scope(vm);
    JSArray* array = JSArray::tryCreateUninitialized(scope, nullptr, structure, count);
    if (!array) {
        if (endProcessOnFailure) {
            crashWithResourceExhaustion("runtime/JSArray", 2263,
                "JSArray *ZVN::constructArray(ObjectInitializationScope &, Structure *, unsigned int) [failureMode = ZVN::AllocationFailureMode::Assert]",
                "array", KTL::resourceExhaustionExitStatus, "MemoryExhaustion", "Crash intentionally because memory is exhausted.");
        }
        ThrowScope throwScope(vm);
        throwOutOfMemoryError(globalObject, throwScope);
        return nullptr;
    }
    // A structure other than the realm's own may have been reshaped by a
    // value on the way: every slot must read as a hole until it is stored.
    if (!globalObject->isOriginalArrayStructure(structure))
        fillWithHoles(array, count);
    for (unsigned i = 0; i < count; ++i)
        array->initializeIndex(scope, i, valueAt(i));
    return array;
}

JSArray* constructArray(JSGlobalObject* globalObject, Structure* structure, const JSValue* values, unsigned count)
{
    return constructArrayFilled(globalObject, structure, count, true, [&](unsigned i) { return values[i]; });
}

JSArray* constructArray(JSGlobalObject* globalObject, Structure* structure, const MarkedArgumentBuffer& values)
{
    return constructArray(globalObject, structure, values.data(), values.size());
}

JSArray* constructArrayFromDescendingValues(JSGlobalObject* globalObject, Structure* structure, const JSValue* values, unsigned count)
{
    return constructArrayFilled(globalObject, structure, count, false, [&](unsigned i) { return *(values - static_cast<ptrdiff_t>(i)); });
}

JSArray* createTuple(JSGlobalObject* globalObject, JSValue first, JSValue second)
{
    VM& vm = globalObject->vm();
    ObjectInitializationScope scope(vm);
    JSArray* array = JSArray::tryCreateUninitialized(scope, nullptr, globalObject->arrayStructureForIndexingType(IsArray | ContiguousShape), 2);
    if (!array) {
        ThrowScope throwScope(vm);
        throwOutOfMemoryError(globalObject, throwScope);
        return nullptr;
    }
    array->initializeIndex(scope, 0, first);
    array->initializeIndex(scope, 1, second);
    return array;
}

// The positions of the realm's inline sets for these assumptions.
static constexpr unsigned arrayIterationSet = 0;

bool arrayIteratorProtocolIsIntact(JSGlobalObject* realm)
{
    return realm->inlineWatchpointSet(arrayIterationSet).state() != IsInvalidated;
}

bool arrayPrototypeChainIsSane(JSGlobalObject* realm)
{
    return realm->arrayPrototypeChainIsSaneWatchpointSet().state() != IsInvalidated
        && realm->objectPrototypeChainIsSaneWatchpointSet().state() != IsInvalidated;
}

Structure* subclassArrayStructure(JSGlobalObject* globalObject, JSObject* newTarget, IndexingType mode)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSGlobalObject* realm = getFunctionRealm(globalObject, newTarget);
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (!realm)
        realm = globalObject;
    return InternalFunction::createSubclassStructure(globalObject, newTarget, realm->arrayStructureForIndexingType(mode));
}

// The structure for new arrays of the mode: the realm's own, or the subclass
// structure new.target asks for.
static Structure* arrayStructureFor(JSGlobalObject* globalObject, IndexingType mode, JSValue newTarget)
{
    if (!newTarget || !newTarget.isObject() || newTarget == JSValue(globalObject->arrayConstructor()))
        return globalObject->arrayStructureForIndexingType(mode);
    return subclassArrayStructure(globalObject, asObject(newTarget), mode);
}

JSArray* constructArrayOfLength(JSGlobalObject* globalObject, unsigned length, JSValue newTarget)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    IndexingType mode = length < arrayStorageLengthThreshold ? IsArray | UndecidedShape : IsArray | ArrayStorageShape;
    Structure* structure = arrayStructureFor(globalObject, mode, newTarget);
    RETURN_IF_EXCEPTION(scope, nullptr);
    JSArray* array = JSArray::tryCreate(vm, structure, length, length);
    if (!array) {
        throwOutOfMemoryError(globalObject, scope);
        return nullptr;
    }
    return array;
}

JSArray* constructArrayFromValues(JSGlobalObject* globalObject, const JSValue* values, unsigned count, JSValue newTarget)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    Structure* structure = arrayStructureFor(globalObject, IsArray | UndecidedShape, newTarget);
    RETURN_IF_EXCEPTION(scope, nullptr);
    return constructArrayFromDescendingValues(globalObject, structure, values, count);
}

JSArray* constructEmptyArray(JSGlobalObject* globalObject, unsigned length)
{
    VM& vm = globalObject->vm();
    JSArray* array = JSArray::tryCreate(vm, globalObject->arrayStructureForIndexingType(IsArray | UndecidedShape), length, length);
    if (!array) {
        ThrowScope scope(vm);
        throwOutOfMemoryError(globalObject, scope);
    }
    return array;
}

// Length.

bool JSArray::isLengthWritable() const
{
    if (!hasAnyArrayStorage(indexingMode()))
        return true;
    SparseArrayValueMap* map = butterfly()->arrayStorage()->sparseMap();
    return !map || !map->lengthIsReadOnly();
}

static bool isLengthName(VM& vm, PropertyName name)
{
    return name == PropertyName(vm.propertyNames->length);
}

bool JSArray::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSArray* array = asArray(cell);
    bool immutable = array->structure()->hasFlag(StructureFlag::MadePropertiesImmutable);
    if ((array->indexingMode() & CopyOnWrite) && !immutable)
        array->convertFromCopyOnWrite(vm);

    if (!isLengthName(vm, name))
        return JSObject::put(cell, globalObject, name, value, slot);

    if (!array->isLengthWritable()) {
        if (slot.isStrictMode())
            throwTypeError(globalObject, scope, lengthNotWritableMessage);
        return false;
    }
    if (slot.thisValue() != JSValue(array))
        return JSObject::finishPutOnReceiver(globalObject, name, value, slot);
    if (immutable)
        return JSObject::put(cell, globalObject, name, value, slot);

    // ToUint32 first, then ToNumber: a valueOf runs twice, in this order.
    uint32_t newLength = value.toUInt32(globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    double number = value.toNumber(globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    if (number != static_cast<double>(newLength)) {
        throwInvalidArrayLength(globalObject, scope);
        return false;
    }
    return array->setLength(globalObject, newLength, slot.isStrictMode());
}

bool JSArray::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    if (isLengthName(globalObject->vm(), name))
        return false;
    return JSObject::deleteProperty(cell, globalObject, name, slot);
}

bool JSArray::getOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    JSArray* array = asArray(object);
    if (isLengthName(globalObject->vm(), name)) {
        unsigned attributes = PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;
        if (!array->isLengthWritable())
            attributes |= PropertyAttribute::ReadOnly;
        slot.setValue(array, attributes, jsNumber(array->length()), invalidOffset);
        return true;
    }
    return JSObject::getOwnProperty(object, globalObject, name, slot);
}

void JSArray::ownSpecialKeys(JSObject*, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    if (mode == DontEnumPropertiesMode::Include && names.includeStringProperties())
        names.add(globalObject->vm().propertyNames->length);
}

bool JSArray::defineOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, const PropertyDescriptor& descriptor, bool throwException)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSArray* array = asArray(object);

    if (isLengthName(vm, name)) {
        unsigned newLength = array->length();
        if (JSValue value = descriptor.value()) {
            newLength = value.toUInt32(globalObject);
            RETURN_IF_EXCEPTION(scope, false);
            double number = value.toNumber(globalObject);
            RETURN_IF_EXCEPTION(scope, false);
            if (number != static_cast<double>(newLength)) {
                throwInvalidArrayLength(globalObject, scope);
                return false;
            }
        }
        if (array->structure()->hasFlag(StructureFlag::MadePropertiesImmutable)) {
            PropertyDescriptor converted = descriptor;
            if (descriptor.value())
                converted.setValue(jsNumber(newLength));
            return JSObject::defineOwnProperty(object, globalObject, name, converted, throwException);
        }
        if (descriptor.configurablePresent() && descriptor.configurable())
            return reject(globalObject, scope, throwException, "Attempting to change configurable attribute of unconfigurable property."_s);
        if (descriptor.enumerablePresent() && descriptor.enumerable())
            return reject(globalObject, scope, throwException, "Attempting to change enumerable attribute of unconfigurable property."_s);
        if (descriptor.isAccessorDescriptor())
            return reject(globalObject, scope, throwException, "Attempting to change access mechanism for an unconfigurable property."_s);
        if (!array->isLengthWritable()) {
            if (descriptor.writablePresent() && descriptor.writable())
                return reject(globalObject, scope, throwException, "Attempting to change writable attribute of unconfigurable property."_s);
            if (newLength != array->length())
                return reject(globalObject, scope, throwException, "Attempting to change value of a readonly property."_s);
            return true;
        }
        bool result = true;
        if (newLength != array->length()) {
            result = array->setLength(globalObject, newLength, throwException);
            RETURN_IF_EXCEPTION(scope, false);
        }
        if (descriptor.writablePresent() && !descriptor.writable() && array->isLengthWritable()) {
            Butterfly* butterfly = array->ensureArrayStorageExistsAndEnterSparseMode(vm);
            butterfly->arrayStorage()->sparseMap()->setLengthIsReadOnly();
        }
        return result;
    }

    if (std::optional<uint32_t> index = parseIndex(name)) {
        if (*index >= array->length() && !array->isLengthWritable())
            return reject(globalObject, scope, throwException, "Attempting to define numeric property on array with non-writable length property."_s);
        return array->defineOwnIndexedProperty(globalObject, *index, descriptor, throwException);
    }
    return array->defineOwnNonIndexProperty(globalObject, name, descriptor, throwException);
}

// Gives an undecided, int32, double or contiguous array a vector of at least
// length slots, the new ones holes. False when memory is exhausted.
static bool ensureVectorLength(VM& vm, JSArray* array, unsigned length)
{
    Butterfly* butterfly = array->butterfly();
    if (length <= butterfly->vectorLength())
        return true;
    if (shapeOf(array->indexingMode()) != UndecidedShape) {
        unsigned publicLength = butterfly->publicLength();
        if (!array->ensureLength(vm, length))
            return false;
        array->butterfly()->setPublicLength(publicLength);
        return true;
    }
    // Undecided storage is never read, only sized.
    Structure* structure = array->structure();
    size_t outOfLine = structure->outOfLineCapacity();
    uint32_t newVectorLength = vectorLengthFillingAllocation(outOfLine, length);
    void* base = allocateButterflyMemory(vm, 8 * (outOfLine + 1 + static_cast<size_t>(newVectorLength)), AllocationFailureMode::ReturnNull);
    if (!base)
        return false;
    memcpy(base, reinterpret_cast<char*>(butterfly) - 8 * outOfLine - 8, 8 * (outOfLine + 1 + static_cast<size_t>(butterfly->vectorLength())));
    Butterfly* result = Butterfly::fromBase(base, 0, outOfLine);
    result->setVectorLength(newVectorLength);
    array->setButterfly(vm, result);
    return true;
}

bool JSArray::setLength(JSGlobalObject* globalObject, unsigned newLength, bool throwException)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    bool immutable = structure()->hasFlag(StructureFlag::MadePropertiesImmutable);
    IndexingType mode = indexingMode();

    if (mode & CopyOnWrite) {
        if (immutable)
            return reject(globalObject, scope, throwException, readOnlyAssignmentMessage);
        if (newLength == butterfly()->publicLength())
            return true;
        convertFromCopyOnWrite(vm);
        mode = indexingMode();
    }

    switch (shapeOf(mode)) {
    case NoIndexingShape:
        if (immutable)
            return reject(globalObject, scope, throwException, readOnlyAssignmentMessage);
        if (!newLength)
            return true;
        if (newLength < minimumSparseArrayLength) {
            createInitialUndecided(vm, newLength);
            return true;
        }
        return setLengthInArrayStorage(globalObject, newLength, throwException, ensureArrayStorage(vm)->arrayStorage());
    case UndecidedShape:
    case Int32Shape:
    case DoubleShape:
    case ContiguousShape: {
        Butterfly* butterfly = this->butterfly();
        unsigned oldLength = butterfly->publicLength();
        if (newLength == oldLength)
            return true;
        if (newLength > maximumButterflyVectorLength
            || (newLength >= minimumSparseArrayLength && newLength > butterfly->vectorLength() && countElements() < newLength / 8))
            return setLengthInArrayStorage(globalObject, newLength, throwException, ensureArrayStorage(vm)->arrayStorage());
        if (newLength > oldLength) {
            if (!ensureVectorLength(vm, this, newLength)) {
                throwOutOfMemoryError(globalObject, scope);
                return false;
            }
            this->butterfly()->setPublicLength(newLength);
            return true;
        }
        unsigned cleared = oldLength - newLength;
        if (cleared > newLength && cleared > 64) {
            DeferGC deferGC(vm.heap);
            Butterfly* smaller = butterfly->resizeArray(vm, this, structure(), 0, 8 * static_cast<size_t>(newLength));
            smaller->setVectorLength(newLength);
            smaller->setPublicLength(newLength);
            setButterfly(vm, smaller);
            return true;
        }
        if (shapeOf(mode) == DoubleShape)
            std::fill(butterfly->contiguousDouble() + newLength, butterfly->contiguousDouble() + oldLength, doubleHole());
        else
            std::fill(butterfly->contiguous() + newLength, butterfly->contiguous() + oldLength, JSValue());
        butterfly->setPublicLength(newLength);
        return true;
    }
    case ArrayStorageShape:
    case SlowPutArrayStorageShape:
        if (immutable)
            return reject(globalObject, scope, throwException, readOnlyAssignmentMessage);
        return setLengthInArrayStorage(globalObject, newLength, throwException, butterfly()->arrayStorage());
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
}

bool JSArray::setLengthInArrayStorage(JSGlobalObject* globalObject, unsigned newLength, bool throwException, ArrayStorage* storage)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    unsigned length = storage->length();

    if (SparseArrayValueMap* map = storage->sparseMap()) {
        if (map->lengthIsReadOnly())
            return reject(globalObject, scope, throwException, readOnlyAssignmentMessage);
        if (newLength < length) {
            Vector<unsigned> keys;
            keys.reserveInitialCapacity(std::min<unsigned>(map->size(), length - newLength));
            for (const SparseMapEntry& entry : map->entriesInIndexOrder()) {
                if (entry.index >= newLength && entry.index < length)
                    keys.append(entry.index);
            }
            if (map->sparseMode()) {
                qsort(keys.data(), keys.size(), sizeof(unsigned), [](const void* a, const void* b) {
                    return compareArrayIndices(static_cast<const unsigned*>(a), static_cast<const unsigned*>(b));
                });
                for (size_t i = keys.size(); i--;) {
                    SparseMapEntry* entry = map->find(keys[i]);
                    if (entry->attributes & PropertyAttribute::DontDelete) {
                        storage->setLength(keys[i] + 1);
                        return reject(globalObject, scope, throwException, unableToDeleteMessage);
                    }
                    map->remove(entry);
                }
            } else {
                for (unsigned key : keys)
                    map->remove(key);
                if (!map->size()) {
                    Locker locker { cellLock() };
                    storage->setSparseMap(nullptr);
                }
            }
        }
    }

    if (newLength < length) {
        unsigned end = std::min(length, storage->vectorLength());
        for (unsigned i = newLength; i < end; ++i) {
            JSValue& slot = storage->vector()[i];
            if (slot) {
                slot = JSValue();
                storage->setNumValuesInVector(storage->numValuesInVector() - 1);
            }
        }
    }
    storage->setLength(newLength);
    return true;
}

// Element access.

bool JSArray::holesReachPrototype(Structure* structure, JSObject* object)
{
    JSGlobalObject* realm = structure->realm();
    if (structure->typeInfoType() == ArrayType && realm && realm->isOriginalArrayStructure(structure)
        && arrayPrototypeChainIsSane(realm))
        return false;
    if (structure->indexingModeIncludingHistory() & MayHaveIndexedAccessors)
        return true;
    if (realm && realm->isHavingABadTime())
        return true;
    JSValue prototype = structure->storedPrototype();
    if (!prototype)
        prototype = object->inlineStorage()[0];
    while (prototype.isObject()) {
        JSObject* current = asObject(prototype);
        Structure* currentStructure = current->structure();
        if ((currentStructure->indexingModeIncludingHistory() & (IndexingShapeMask | MayHaveIndexedAccessors)))
            return true;
        if (JSGlobalObject* currentRealm = currentStructure->realm(); currentRealm && currentRealm->isHavingABadTime())
            return true;
        prototype = current->getPrototypeDirect();
    }
    return false;
}

bool JSArray::hasUnobservableIteration(JSArray* array)
{
    Structure* structure = array->structure();
    JSGlobalObject* realm = structure->realm();
    if (!realm)
        return false;
    if (!arrayIteratorProtocolIsIntact(realm)
        || realm->isHavingABadTime()
        || !arrayPrototypeChainIsSane(realm))
        return false;
    if (realm->isOriginalArrayStructure(structure))
        return true;
    if ((structure->indexingModeIncludingHistory() & MayHaveIndexedAccessors) || structure->storedPrototype() != JSValue(realm->arrayPrototype()))
        return false;
    VM& vm = realm->vm();
    unsigned attributes = 0;
    return !isValidOffset(structure->get(vm, vm.propertyNames->symbolIterator.impl(), attributes));
}

// The walk the copies to argument lists and to registers share: the
// elements from i below end read from the storage in its own form, up to the
// first hole, from where the copy goes on through get. visit(i, value)
// returns false to end the whole copy at once. False when the copy is over
// (no indexed storage, or visit ended it); i is where the walk stopped.
template<typename Visit>
static bool visitLeadingElements(JSArray* array, uint32_t& i, uint32_t end, const Visit& visit)
{
    switch (shapeOf(array->indexingMode())) {
    case NoIndexingShape:
        return false;
    case UndecidedShape:
        return true;
    case Int32Shape:
    case ContiguousShape: {
        Butterfly* butterfly = array->butterfly();
        for (uint32_t length = std::min(butterfly->publicLength(), end); i < length; ++i) {
            JSValue value = butterfly->contiguous()[i];
            if (!value)
                break;
            if (!visit(i, value))
                return false;
        }
        return true;
    }
    case DoubleShape: {
        Butterfly* butterfly = array->butterfly();
        for (uint32_t length = std::min(butterfly->publicLength(), end); i < length; ++i) {
            double value = butterfly->contiguousDouble()[i];
            if (isDoubleHole(value))
                break;
            if (!visit(i, jsDoubleNumber(value)))
                return false;
        }
        return true;
    }
    case ArrayStorageShape:
    case SlowPutArrayStorageShape: {
        ArrayStorage* storage = array->butterfly()->arrayStorage();
        for (uint32_t length = std::min(storage->vectorLength(), end); i < length; ++i) {
            JSValue value = storage->vector()[i];
            if (!value)
                break;
            if (!visit(i, value))
                return false;
        }
        return true;
    }
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
}

void JSArray::appendElementsToArgumentList(JSGlobalObject* globalObject, MarkedArgumentBuffer& buffer)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    auto appendChecked = [&](JSValue value) {
        buffer.append(value);
        return !buffer.hasOverflowed();
    };
    // The storage's walk ends at the length, which array storage keeps as
    // its public length too.
    uint32_t i = 0;
    if (!visitLeadingElements(this, i, length(), [&](uint32_t, JSValue value) { return appendChecked(value); }))
        return;
    // Getters may change the length and even take the storage away; a full
    // buffer ends the walk at once rather than reading elements it drops.
    for (; (indexingMode() & IndexingShapeMask) && i < length(); ++i) {
        JSValue value = get(globalObject, static_cast<uint64_t>(i));
        RETURN_IF_EXCEPTION(scope, void());
        if (!appendChecked(value))
            return;
    }
}

void JSArray::copyElementsToRegisters(JSGlobalObject* globalObject, JSValue* destination, uint32_t offset, uint32_t count)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    uint32_t end = offset + count;
    uint32_t i = offset;
    if (!visitLeadingElements(this, i, end, [&](uint32_t index, JSValue value) {
            destination[index - offset] = value;
            return true;
        }))
        return;
    for (; i < end; ++i) {
        JSValue value = get(globalObject, static_cast<uint64_t>(i));
        RETURN_IF_EXCEPTION(scope, void());
        destination[i - offset] = value;
    }
}

JSArray* tryCopyArrayFast(JSGlobalObject* globalObject, JSArray* source)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    IndexingType mode = source->indexingMode();
    IndexingType shape = shapeOf(mode);
    if (!JSArray::hasUnobservableIteration(source) || shape == NoIndexingShape || shape == SlowPutArrayStorageShape)
        return nullptr;
    unsigned length = source->length();
    if (shape == ArrayStorageShape || length >= minimumSparseArrayLength) {
        JSArray* target = constructArrayOfLength(globalObject, length);
        RETURN_IF_EXCEPTION(scope, nullptr);
        copyArrayElementsSlow(globalObject, vm, target, source, length);
        RETURN_IF_EXCEPTION(scope, nullptr);
        return target;
    }
    if (!length && !globalObject->isHavingABadTime()) {
        JSArray* result = JSArray::tryCreate(vm, globalObject->arrayStructureForIndexingType(IsArray | UndecidedShape), 0);
        if (!result)
            throwOutOfMemoryError(globalObject, scope);
        return result;
    }

    Butterfly* from = source->butterfly();
    IndexingType resultShape = ContiguousShape;
    if (shape == Int32Shape && std::none_of(from->contiguous(), from->contiguous() + length, [](JSValue v) { return !v; }))
        resultShape = Int32Shape;
    else if (shape == DoubleShape && std::none_of(from->contiguousDouble(), from->contiguousDouble() + length, isDoubleHole))
        resultShape = DoubleShape;
    Structure* structure = globalObject->arrayStructureForIndexingType(IsArray | resultShape);
    if (hasAnyArrayStorage(structure->indexingModeIncludingHistory()))
        return nullptr;

    ObjectInitializationScope initialization(vm);
    JSArray* result = JSArray::tryCreateUninitialized(initialization, nullptr, structure, length);
    if (!result) {
        throwOutOfMemoryError(globalObject, scope);
        return nullptr;
    }
    Butterfly* to = result->butterfly();
    if (resultShape == shape) {
        memcpy(to->contiguous(), from->contiguous(), 8 * static_cast<size_t>(length));
        return result;
    }
    for (unsigned i = 0; i < length; ++i) {
        JSValue value;
        if (shape == DoubleShape) {
            double number = from->contiguousDouble()[i];
            value = isDoubleHole(number) ? jsUndefined() : jsDoubleNumber(number);
        } else if (shape == UndecidedShape)
            value = jsUndefined();
        else
            value = from->contiguous()[i] ? from->contiguous()[i] : jsUndefined();
        to->contiguous()[i] = value;
    }
    vm.writeBarrier(result);
    return result;
}

void copyArrayElementsSlow(JSGlobalObject* globalObject, VM& vm, JSObject* target, JSArray* source, unsigned count)
{
    ThrowScope scope(vm);
    bool quick = !hasAnyArrayStorage(source->indexingMode())
        && ((source->type() == ArrayType && source->getPrototypeDirect() == JSValue(globalObject->arrayPrototype())
                && arrayPrototypeChainIsSane(globalObject))
            || !JSArray::holesReachPrototype(source->structure(), source));
    for (unsigned i = 0; i < count; ++i) {
        JSValue value = source->tryGetIndexQuickly(i);
        if (!value) {
            if (quick)
                value = jsUndefined();
            else {
                value = source->getIfPresent(globalObject, static_cast<uint64_t>(i));
                RETURN_IF_EXCEPTION(scope, void());
                if (!value)
                    value = jsUndefined();
            }
        }
        IndexingType mode = target->indexingMode();
        if (!(mode & CopyOnWrite) && shapeOf(mode) >= Int32Shape && i < target->butterfly()->vectorLength())
            target->setIndexQuickly(vm, i, value);
        else {
            target->putDirectIndex(globalObject, i, value, 0, PutDirectIndexShouldThrow);
            RETURN_IF_EXCEPTION(scope, void());
        }
    }
}

} // namespace ZVN
