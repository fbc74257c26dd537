#include "IndexedStorageTestSupport.h"
#include "runtime/array/JSArray.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/options/Options.h"

#include <bit>
#include <cmath>
#include <limits>

namespace ZVN {

// An object whose every index is present: each lookup of an index counts,
// then answers the index itself.
class CountingIndexObject final : public JSObject {
public:
    DECLARE_INFO;
    static inline uint64_t lookups = 0;

    static Structure* createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
    {
        return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType, HasCustomGetOwnProperty), info(), NonArray, 0);
    }
    static CountingIndexObject* create(VM& vm, Structure* structure)
    {
        void* memory = vm.heap.cellSpace.allocate(sizeof(CountingIndexObject), AllocationFailureMode::Assert);
        *static_cast<uint32_t*>(memory) = 0;
        return new (memory) CountingIndexObject(vm, structure);
    }
    static bool getOwnIndex(JSObject* object, JSGlobalObject*, uint32_t index, PropertySlot& slot)
    {
        ++lookups;
        slot.setValue(object, PropertyAttribute::None, jsNumber(index), invalidOffset);
        return true;
    }

private:
    CountingIndexObject(VM& vm, Structure* structure)
        : JSObject(vm, structure)
    {
    }
};
const ClassInfo CountingIndexObject::s_info = ZVN_CLASS_INFO("Object", JSObject::info(), nullptr, noCellTypeRange(), CountingIndexObject);

class JSArrayTest : public IndexedStorageTest {
protected:
    static Structure* structureFor(IndexingType mode) { return globalObject()->arrayStructureForIndexingType(mode); }
    static JSArray* newArray(IndexingType mode, unsigned length = 0)
    {
        JSArray* array = JSArray::tryCreate(vm(), structureFor(mode), length, length);
        EXPECT_NE(array, nullptr);
        return array;
    }
    static JSArray* arrayOf(std::initializer_list<JSValue> values)
    {
        std::vector<JSValue> list(values);
        return constructArray(globalObject(), structureFor(IsArray | UndecidedShape), list.data(), static_cast<unsigned>(list.size()));
    }
    static bool putLength(JSArray* array, JSValue value, bool strict = true)
    {
        PutPropertySlot slot(array, strict);
        return array->methodTable()->put(array, globalObject(), vm().propertyNames->length, value, slot);
    }
    static bool defineLength(JSArray* array, const PropertyDescriptor& descriptor, bool shouldThrow = true)
    {
        return array->methodTable()->defineOwnProperty(array, globalObject(), vm().propertyNames->length, descriptor, shouldThrow);
    }
    static bool rangeErrorPending()
    {
        Exception* exception = vm().exception();
        if (!exception)
            return false;
        auto* error = jsDynamicCast<ErrorInstance>(exception->value().asCell());
        return error && error->errorType() == ErrorType::RangeError;
    }
    static bool hasIndex(JSObject* object, uint32_t index)
    {
        PropertySlot slot(object, PropertySlot::InternalMethodType::GetOwnProperty);
        return object->methodTable()->getOwnIndex(object, globalObject(), index, slot);
    }
};

// "length" writes: ToUint32 must equal ToNumber.
TEST_F(JSArrayTest, LengthWritesAcceptOnlyUint32Values)
{
    struct Case {
        const char* label;
        JSValue value;
        bool accepted;
        unsigned length;
    };
    const Case cases[] = {
        { "2.5", jsNumber(2.5), false, 5 },
        { "-1", jsNumber(-1), false, 5 },
        { "2^32", jsNumber(4294967296.0), false, 5 },
        { "NaN", jsNumber(std::numeric_limits<double>::quiet_NaN()), false, 5 },
        { "\"3\"", JSValue(string("3")), true, 3 },
        { "7", jsNumber(7), true, 7 },
        { "0", jsNumber(0), true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        vm().clearPendingException();
        JSArray* array = arrayOf({ jsNumber(1), jsNumber(2), jsNumber(3), jsNumber(4), jsNumber(5) });
        bool result = putLength(array, c.value);
        EXPECT_EQ(result, c.accepted);
        EXPECT_EQ(array->length(), c.length);
        if (!c.accepted) {
            EXPECT_TRUE(rangeErrorPending());
            EXPECT_EQ(exceptionMessage(), "Invalid array length");
        } else
            EXPECT_EQ(vm().exception(), nullptr);
    }
    vm().clearPendingException();
}

static unsigned valueOfCalls;
static EncodedJSValue countingValueOf(JSGlobalObject*, CallFrame*)
{
    ++valueOfCalls;
    return JSValue::encode(jsNumber(2));
}

TEST_F(JSArrayTest, LengthWriteConvertsAnObjectTwice)
{
    JSObject* value = plainObject(globalObject()->objectPrototype());
    value->putDirect(vm(), name("valueOf"), JSFunction::create(vm(), globalObject(), 0, String("valueOf"_s), countingValueOf));
    valueOfCalls = 0;
    JSArray* array = arrayOf({ jsNumber(1), jsNumber(2), jsNumber(3) });
    EXPECT_TRUE(putLength(array, value));
    EXPECT_EQ(valueOfCalls, 2u);
    EXPECT_EQ(array->length(), 2u);
}

TEST_F(JSArrayTest, LengthIsANonEnumerableNonConfigurableOwnDataProperty)
{
    JSArray* array = newArray(IsArray);
    PropertySlot slot(array, PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(array->methodTable()->getOwnProperty(array, globalObject(), vm().propertyNames->length, slot));
    EXPECT_EQ(slot.getValue(globalObject(), vm().propertyNames->length), jsNumber(0));
    EXPECT_EQ(slot.attributes(), PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);

    DeletePropertySlot deleteSlot;
    EXPECT_FALSE(array->methodTable()->deleteProperty(array, globalObject(), vm().propertyNames->length, deleteSlot));
    EXPECT_EQ(vm().exception(), nullptr);

    for (DontEnumPropertiesMode mode : { DontEnumPropertiesMode::Include, DontEnumPropertiesMode::Exclude }) {
        PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
        JSArray* one = arrayOf({ jsNumber(1) });
        JSObject::getOwnNonIndexPropertyNames(one, globalObject(), names, mode);
        bool hasLength = false;
        for (size_t i = 0; i < names.size(); ++i)
            hasLength |= names[i] == vm().propertyNames->length.impl();
        EXPECT_EQ(hasLength, mode == DontEnumPropertiesMode::Include);
    }
}

TEST_F(JSArrayTest, ShrinkingStopsAtANonConfigurableElement)
{
    for (bool strict : { true, false }) {
        SCOPED_TRACE(strict ? "strict" : "sloppy");
        vm().clearPendingException();
        JSArray* array = newArray(IsArray);
        ASSERT_TRUE(array->setLength(globalObject(), 20, true));
        for (uint32_t i = 2; i < 20; ++i) {
            if (i != 7)
                array->putDirectIndex(globalObject(), i, jsNumber(i));
        }
        PropertyDescriptor fixed(jsNumber(7), PropertyAttribute::DontDelete);
        ASSERT_TRUE(array->methodTable()->defineOwnProperty(array, globalObject(), Identifier::from(vm(), 7u), fixed, true));

        EXPECT_FALSE(array->setLength(globalObject(), 2, strict));
        EXPECT_EQ(array->length(), 8u);
        for (uint32_t i = 8; i < 20; ++i)
            EXPECT_FALSE(hasIndex(array, i)) << i;
        for (uint32_t i = 2; i <= 7; ++i)
            EXPECT_TRUE(hasIndex(array, i)) << i;
        EXPECT_EQ(exceptionMessage(), strict ? "Unable to delete property." : "");
    }
    vm().clearPendingException();
}

TEST_F(JSArrayTest, DefiningLengthFollowsTheArraySetLengthRules)
{
    struct Case {
        const char* label;
        PropertyDescriptor descriptor;
        const char* message;
    };
    PropertyDescriptor configurable;
    configurable.setConfigurable(true);
    PropertyDescriptor enumerable;
    enumerable.setEnumerable(true);
    PropertyDescriptor accessor;
    accessor.setGetter(jsUndefined());
    const Case cases[] = {
        { "configurable", configurable, "Attempting to change configurable attribute of unconfigurable property." },
        { "enumerable", enumerable, "Attempting to change enumerable attribute of unconfigurable property." },
        { "accessor", accessor, "Attempting to change access mechanism for an unconfigurable property." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        vm().clearPendingException();
        JSArray* array = arrayOf({ jsNumber(1) });
        EXPECT_FALSE(defineLength(array, c.descriptor));
        EXPECT_EQ(exceptionMessage(), c.message);
        vm().clearPendingException();
        EXPECT_FALSE(defineLength(array, c.descriptor, false));
        EXPECT_EQ(vm().exception(), nullptr);
    }

    // writable: false freezes the length: strict writes throw, sloppy ones
    // are ignored, and indices past the length cannot be defined.
    vm().clearPendingException();
    JSArray* array = arrayOf({ jsNumber(1), jsNumber(2), jsNumber(3), jsNumber(4), jsNumber(5) });
    PropertyDescriptor readOnly;
    readOnly.setWritable(false);
    ASSERT_TRUE(defineLength(array, readOnly));
    EXPECT_FALSE(array->isLengthWritable());
    EXPECT_FALSE(putLength(array, jsNumber(0), false));
    EXPECT_EQ(vm().exception(), nullptr);
    EXPECT_FALSE(putLength(array, jsNumber(0), true));
    EXPECT_EQ(exceptionMessage(), "Array length is not writable");
    vm().clearPendingException();
    EXPECT_EQ(array->length(), 5u);

    PropertyDescriptor element(jsNumber(9), 0);
    EXPECT_FALSE(array->methodTable()->defineOwnProperty(array, globalObject(), Identifier::from(vm(), 10u), element, true));
    EXPECT_EQ(exceptionMessage(), "Attempting to define numeric property on array with non-writable length property.");
    vm().clearPendingException();
    EXPECT_TRUE(array->methodTable()->defineOwnProperty(array, globalObject(), Identifier::from(vm(), 3u), element, true));

    PropertyDescriptor writableAgain;
    writableAgain.setWritable(true);
    EXPECT_FALSE(defineLength(array, writableAgain));
    EXPECT_EQ(exceptionMessage(), "Attempting to change writable attribute of unconfigurable property.");
    vm().clearPendingException();
    PropertyDescriptor otherValue;
    otherValue.setValue(jsNumber(2));
    EXPECT_FALSE(defineLength(array, otherValue));
    EXPECT_EQ(exceptionMessage(), "Attempting to change value of a readonly property.");
    vm().clearPendingException();

    PropertySlot slot(array, PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(array->methodTable()->getOwnProperty(array, globalObject(), vm().propertyNames->length, slot));
    EXPECT_EQ(slot.attributes(), PropertyAttribute::DontEnum | PropertyAttribute::DontDelete | PropertyAttribute::ReadOnly);
}

TEST_F(JSArrayTest, LengthChangesOfDenseArrays)
{
    // Growth far past the elements moves a sparse array to array storage;
    // below the threshold it stays contiguous with holes.
    JSArray* small = arrayOf({ JSValue(string("a")), JSValue(string("b")), JSValue(string("c")) });
    ASSERT_TRUE(small->setLength(globalObject(), 99999, true));
    EXPECT_EQ(shapeOf(small), ContiguousShape);
    EXPECT_EQ(small->length(), 99999u);
    EXPECT_FALSE(hasIndex(small, 5000));
    JSArray* large = arrayOf({ JSValue(string("a")), JSValue(string("b")), JSValue(string("c")) });
    ASSERT_TRUE(large->setLength(globalObject(), 100000, true));
    EXPECT_TRUE(hasAnyArrayStorage(large->indexingMode()));
    EXPECT_EQ(large->length(), 100000u);

    // Shrinking by more than 64 slots and more than the new length
    // reallocates; a small shrink clears in place.
    JSArray* thousand = newArray(IsArray | ContiguousShape, 1000);
    Butterfly* before = thousand->butterfly();
    ASSERT_TRUE(thousand->setLength(globalObject(), 990, true));
    EXPECT_EQ(thousand->butterfly(), before);
    ASSERT_TRUE(thousand->setLength(globalObject(), 10, true));
    EXPECT_NE(thousand->butterfly(), before);
    EXPECT_EQ(thousand->butterfly()->vectorLength(), 10u);
    EXPECT_EQ(thousand->length(), 10u);

    // A double array shrunk in place refills with holes, so growing again
    // reads holes, never the old numbers.
    JSArray* doubles = arrayOf({ jsNumber(1.5), jsNumber(2.5), jsNumber(3.5) });
    ASSERT_EQ(shapeOf(doubles), DoubleShape);
    ASSERT_TRUE(doubles->setLength(globalObject(), 1, true));
    ASSERT_TRUE(doubles->setLength(globalObject(), 3, true));
    EXPECT_EQ(doubles->tryGetIndexQuickly(0), jsDoubleNumber(1.5));
    EXPECT_FALSE(doubles->tryGetIndexQuickly(1));
    EXPECT_FALSE(doubles->tryGetIndexQuickly(2));

    // An array without storage gets undecided storage below the threshold.
    JSArray* empty = newArray(IsArray);
    ASSERT_TRUE(empty->setLength(globalObject(), 10, true));
    EXPECT_EQ(shapeOf(empty), UndecidedShape);
    EXPECT_EQ(empty->length(), 10u);
    ASSERT_TRUE(empty->setLength(globalObject(), 20, true));
    EXPECT_EQ(empty->length(), 20u);
}

// Shrinking a dense array clears the slots past the new length, so growing
// it back reads holes (through to the prototype), never the old elements.
TEST_F(JSArrayTest, ShrinkingThenGrowingBackBringsNoOldElementsBack)
{
    struct Case {
        const char* label;
        IndexingType shape;
        JSValue element;
    };
    const Case cases[] = {
        { "int32", Int32Shape, jsNumber(7) },
        { "double", DoubleShape, jsNumber(7.5) },
        { "contiguous", ContiguousShape, JSValue(string("old")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JSValue values[6];
        for (JSValue& value : values)
            value = c.element;
        JSArray* array = constructArray(globalObject(), structureFor(IsArray | UndecidedShape), values, 6);
        ASSERT_EQ(shapeOf(array), c.shape);
        for (unsigned newLength : { 2u, 0u }) {
            ASSERT_TRUE(array->setLength(globalObject(), newLength, true));
            ASSERT_TRUE(array->setLength(globalObject(), 6, true));
            EXPECT_EQ(array->length(), 6u);
            ASSERT_EQ(shapeOf(array), c.shape);
            for (unsigned index = 0; index < 6; ++index) {
                SCOPED_TRACE(index);
                EXPECT_EQ(hasIndex(array, index), index < newLength);
                EXPECT_EQ(array->get(globalObject(), index), index < newLength ? c.element : jsUndefined());
            }
        }
    }
}

TEST_F(JSArrayTest, CreationSizesVectorsToTheSizeClasses)
{
    struct Case {
        unsigned hint;
        uint32_t vectorLength;
    };
    const Case cases[] = { { 0, 5 }, { 1, 3 }, { 3, 3 }, { 4, 5 }, { 5, 5 }, { 6, 7 }, { 7, 7 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        JSArray* array = JSArray::tryCreate(vm(), structureFor(IsArray | DoubleShape), 0, c.hint);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->butterfly()->vectorLength(), c.vectorLength);
        EXPECT_EQ(array->length(), 0u);
        for (uint32_t i = 0; i < c.vectorLength; ++i)
            EXPECT_EQ(bits(array->butterfly()->contiguousDouble()[i]), doubleHoleBits);
    }

    JSArray* storage = JSArray::tryCreate(vm(), structureFor(IsArray | ArrayStorageShape), 10, 10);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->butterfly()->vectorLength(), 4u);
    EXPECT_EQ(storage->length(), 10u);
    EXPECT_EQ(storage->butterfly()->arrayStorage()->sparseMap(), nullptr);

    EXPECT_EQ(JSArray::tryCreate(vm(), structureFor(IsArray | ContiguousShape), 0, 268435457), nullptr);
    ObjectInitializationScope scope(vm());
    EXPECT_EQ(JSArray::tryCreateUninitialized(scope, nullptr, structureFor(IsArray | ContiguousShape), 268435457), nullptr);
}

TEST_F(JSArrayTest, FailedButterflyAllocationGivesNullOrOutOfMemory)
{
    failNextButterflyAllocationsForTesting(1);
    EXPECT_EQ(JSArray::tryCreate(vm(), structureFor(IsArray | ContiguousShape), 0, 3), nullptr);
    failNextButterflyAllocationsForTesting(1);
    EXPECT_EQ(createTuple(globalObject(), jsNumber(1), jsNumber(2)), nullptr);
    EXPECT_EQ(exceptionMessage(), "Out of memory");
    vm().clearPendingException();
}

TEST_F(JSArrayTest, ConstructArrayOfLengthPicksArrayStorageForHugeLengths)
{
    JSArray* huge = constructArrayOfLength(globalObject(), 134217728);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(shapeOf(huge), ArrayStorageShape);
    EXPECT_EQ(huge->length(), 134217728u);
    JSArray* small = constructArrayOfLength(globalObject(), 3);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->structure(), structureFor(IsArray | UndecidedShape));
    EXPECT_EQ(small->length(), 3u);
}

TEST_F(JSArrayTest, InitializedValuesChooseTheShape)
{
    struct Case {
        const char* label;
        std::vector<JSValue> values;
        IndexingType shape;
    };
    const Case cases[] = {
        { "int32", { jsNumber(1), jsNumber(2) }, Int32Shape },
        { "double", { jsNumber(1), jsNumber(1.5) }, DoubleShape },
        { "NaN", { jsNumber(1.5), jsNumber(std::numeric_limits<double>::quiet_NaN()) }, ContiguousShape },
        { "string", { jsNumber(1), JSValue(string("x")) }, ContiguousShape },
        { "empty", {}, UndecidedShape },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JSArray* array = constructArray(globalObject(), structureFor(IsArray | UndecidedShape), c.values.data(), static_cast<unsigned>(c.values.size()));
        EXPECT_EQ(shapeOf(array), c.shape);
        ASSERT_EQ(array->length(), c.values.size());
        for (unsigned i = 0; i < c.values.size(); ++i) {
            JSValue read = array->tryGetIndexQuickly(i);
            ASSERT_TRUE(read) << i;
            if (c.values[i].isNumber())
                EXPECT_TRUE(read.asNumber() == c.values[i].asNumber() || (std::isnan(read.asNumber()) && std::isnan(c.values[i].asNumber())));
            else
                EXPECT_EQ(read, c.values[i]);
        }
    }

    // Without the double shape a fraction goes to contiguous storage.
    bool saved = Options::allowDoubleShape();
    Options::allowDoubleShape() = false;
    JSValue fraction = jsNumber(1.5);
    JSArray* array = constructArray(globalObject(), structureFor(IsArray | UndecidedShape), &fraction, 1);
    Options::allowDoubleShape() = saved;
    EXPECT_EQ(shapeOf(array), ContiguousShape);

    JSArray* pair = createTuple(globalObject(), jsNumber(1), jsNumber(2));
    EXPECT_EQ(shapeOf(pair), ContiguousShape);
    EXPECT_EQ(pair->length(), 2u);
}

TEST_F(JSArrayTest, DescendingValuesAreReadBackwards)
{
    JSValue values[] = { jsNumber(3), jsNumber(2), jsNumber(1) };
    JSArray* array = constructArrayFromDescendingValues(globalObject(), structureFor(IsArray | UndecidedShape), &values[2], 3);
    ASSERT_NE(array, nullptr);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(array->tryGetIndexQuickly(i), jsNumber(static_cast<int32_t>(i + 1)));
}

TEST_F(JSArrayTest, HolesReadThroughThePrototypeChain)
{
    JSArray* array = arrayOf({ jsNumber(1), jsNumber(2), jsNumber(3) });
    array->setIndexQuickly(vm(), 1, jsNumber(2));
    array->butterfly()->contiguous()[1] = JSValue();
    EXPECT_EQ(array->get(globalObject(), static_cast<uint64_t>(1)), jsUndefined());
    EXPECT_FALSE(array->getIfPresent(globalObject(), static_cast<uint64_t>(1)));
    EXPECT_EQ(array->getIfPresent(globalObject(), static_cast<uint64_t>(2)), jsNumber(3));
    EXPECT_FALSE(JSArray::holesReachPrototype(array->structure(), array));

    CountingIndexObject::lookups = 0;
    JSObject* prototype = CountingIndexObject::create(vm(), CountingIndexObject::createStructure(vm(), globalObject(), globalObject()->objectPrototype()));
    array->setPrototypeDirect(vm(), prototype);
    EXPECT_EQ(array->get(globalObject(), static_cast<uint64_t>(1)), jsNumber(1));
    EXPECT_TRUE(JSArray::holesReachPrototype(array->structure(), array) || !prototype->structure()->indexingModeIncludingHistory());
}

TEST_F(JSArrayTest, CopyingToRegistersAndArgumentLists)
{
    JSArray* array = arrayOf({ jsNumber(0), jsNumber(1), jsNumber(2), jsNumber(3), jsNumber(4) });
    JSValue registers[4] = { jsNull(), jsNull(), jsNull(), jsNull() };
    array->copyElementsToRegisters(globalObject(), registers, 2, 3);
    EXPECT_EQ(registers[0], jsNumber(2));
    EXPECT_EQ(registers[1], jsNumber(3));
    EXPECT_EQ(registers[2], jsNumber(4));
    EXPECT_EQ(registers[3], jsNull());

    JSArray* doubles = arrayOf({ jsNumber(0.5), jsNumber(1.5) });
    MarkedArgumentBuffer buffer;
    doubles->appendElementsToArgumentList(globalObject(), buffer);
    ASSERT_EQ(buffer.size(), 2u);
    EXPECT_EQ(buffer.at(1), jsDoubleNumber(1.5));

    // Array storage is read up to its first hole, and from there through
    // get, which finds the hole's value on the prototype.
    JSArray* stored = arrayOf({ jsNumber(10), jsNumber(11), jsNumber(12), jsNumber(13) });
    ArrayStorage* storage = stored->ensureArrayStorage(vm())->arrayStorage();
    storage->vector()[2] = JSValue();
    storage->setNumValuesInVector(3);
    stored->setPrototypeDirect(vm(), CountingIndexObject::create(vm(), CountingIndexObject::createStructure(vm(), globalObject(), globalObject()->objectPrototype())));
    ASSERT_TRUE(hasAnyArrayStorage(stored->indexingMode()));
    CountingIndexObject::lookups = 0;
    MarkedArgumentBuffer elements;
    stored->appendElementsToArgumentList(globalObject(), elements);
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements.at(1), jsNumber(11));
    EXPECT_EQ(elements.at(2), jsNumber(2));
    EXPECT_EQ(elements.at(3), jsNumber(13));
    EXPECT_EQ(CountingIndexObject::lookups, 1u);
    JSValue window[3] = { jsNull(), jsNull(), jsNull() };
    stored->copyElementsToRegisters(globalObject(), window, 1, 3);
    EXPECT_EQ(window[0], jsNumber(11));
    EXPECT_EQ(window[1], jsNumber(2));
    EXPECT_EQ(window[2], jsNumber(13));
}

TEST_F(JSArrayTest, AppendingStopsAtTheFirstOverflow)
{
    // A length-(2^32 - 1) array of holes whose prototype answers every
    // index: once the buffer has overflowed, no further element is read.
    JSArray* array = newArray(IsArray);
    ASSERT_TRUE(array->setLength(globalObject(), 4294967295u, true));
    CountingIndexObject::lookups = 0;
    array->setPrototypeDirect(vm(), CountingIndexObject::create(vm(), CountingIndexObject::createStructure(vm(), globalObject(), globalObject()->objectPrototype())));
    MarkedArgumentBuffer buffer;
    buffer.setOverflowed(true);
    array->appendElementsToArgumentList(globalObject(), buffer);
    EXPECT_TRUE(buffer.hasOverflowed());
    EXPECT_EQ(CountingIndexObject::lookups, 1u);

    // Without overflow every element is read once.
    JSArray* holes = newArray(IsArray);
    ASSERT_TRUE(holes->setLength(globalObject(), 6, true));
    holes->setPrototypeDirect(vm(), CountingIndexObject::create(vm(), CountingIndexObject::createStructure(vm(), globalObject(), globalObject()->objectPrototype())));
    CountingIndexObject::lookups = 0;
    MarkedArgumentBuffer full;
    holes->appendElementsToArgumentList(globalObject(), full);
    EXPECT_EQ(CountingIndexObject::lookups, 6u);
    ASSERT_EQ(full.size(), 6u);
    EXPECT_EQ(full.at(5), jsNumber(5));
}

TEST_F(JSArrayTest, FastCopiesFillHoles)
{
    JSArray* withHole = arrayOf({ jsNumber(1), jsNumber(2), jsNumber(3) });
    withHole->butterfly()->contiguous()[1] = JSValue();
    JSArray* copy = tryCopyArrayFast(globalObject(), withHole);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(shapeOf(copy), ContiguousShape);
    EXPECT_EQ(copy->tryGetIndexQuickly(1), jsUndefined());
    EXPECT_EQ(copy->tryGetIndexQuickly(2), jsNumber(3));

    JSArray* ints = arrayOf({ jsNumber(1), jsNumber(2) });
    JSArray* intCopy = tryCopyArrayFast(globalObject(), ints);
    ASSERT_NE(intCopy, nullptr);
    EXPECT_EQ(shapeOf(intCopy), Int32Shape);
    EXPECT_NE(intCopy, ints);

    JSArray* doubles = arrayOf({ jsNumber(1.5), jsNumber(2.5) });
    doubles->butterfly()->contiguousDouble()[0] = std::bit_cast<double>(doubleHoleBits);
    JSArray* doubleCopy = tryCopyArrayFast(globalObject(), doubles);
    ASSERT_NE(doubleCopy, nullptr);
    EXPECT_EQ(shapeOf(doubleCopy), ContiguousShape);
    EXPECT_EQ(doubleCopy->tryGetIndexQuickly(0), jsUndefined());
    EXPECT_EQ(doubleCopy->tryGetIndexQuickly(1), jsDoubleNumber(2.5));

    // An own Symbol.iterator makes iteration observable.
    JSArray* custom = arrayOf({ jsNumber(1) });
    custom->putDirect(vm(), vm().propertyNames->symbolIterator, jsUndefined());
    EXPECT_FALSE(JSArray::hasUnobservableIteration(custom));
    EXPECT_EQ(tryCopyArrayFast(globalObject(), custom), nullptr);
    EXPECT_EQ(vm().exception(), nullptr);
}

} // namespace ZVN
