#include "TypedArrayTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/typedarray/TypedArrayIndexNames.h"

namespace ZVN {
namespace {

using TypedArrayProperties = TypedArrayTest;

// What the valueOf actions below act on.
RefPtr<ArrayBuffer>* actionBuffer;
size_t shrinkTo;
unsigned valueOfCalls;

EncodedJSValue detachBuffer(JSGlobalObject* globalObject, CallFrame*)
{
    ++valueOfCalls;
    (*actionBuffer)->detach(globalObject->vm());
    return JSValue::encode(jsNumber(42));
}

EncodedJSValue shrinkBuffer(JSGlobalObject* globalObject, CallFrame*)
{
    ++valueOfCalls;
    EXPECT_TRUE((*actionBuffer)->resize(globalObject->vm(), shrinkTo).has_value());
    return JSValue::encode(jsNumber(42));
}

EncodedJSValue countCall(JSGlobalObject*, CallFrame*)
{
    ++valueOfCalls;
    return JSValue::encode(jsNumber(42));
}

TEST_F(TypedArrayProperties, NamesAreClassifiedByTheirCanonicalForm)
{
    struct Case {
        const char* name;
        TypedArrayNameKind kind;
        uint64_t index;
    };
    const Case cases[] = {
        { "0", TypedArrayNameKind::ArrayIndex, 0 },
        { "1", TypedArrayNameKind::ArrayIndex, 1 },
        { "4294967294", TypedArrayNameKind::ArrayIndex, 4294967294u },
        { "4294967295", TypedArrayNameKind::LargeIndex, 4294967295u },
        { "4294967296", TypedArrayNameKind::LargeIndex, 4294967296u },
        { "9007199254740992", TypedArrayNameKind::LargeIndex, 9007199254740992u },
        { "01", TypedArrayNameKind::Ordinary, 0 },
        { "1.0", TypedArrayNameKind::Ordinary, 0 },
        { "1.", TypedArrayNameKind::Ordinary, 0 },
        { "1e21", TypedArrayNameKind::Ordinary, 0 },
        { "+1", TypedArrayNameKind::Ordinary, 0 },
        { " 1", TypedArrayNameKind::Ordinary, 0 },
        { "0x10", TypedArrayNameKind::Ordinary, 0 },
        { "Infinite", TypedArrayNameKind::Ordinary, 0 },
        { "infinity", TypedArrayNameKind::Ordinary, 0 },
        { "+Infinity", TypedArrayNameKind::Ordinary, 0 },
        { "Nan", TypedArrayNameKind::Ordinary, 0 },
        { "x", TypedArrayNameKind::Ordinary, 0 },
        { "-", TypedArrayNameKind::Ordinary, 0 },
        { "-x", TypedArrayNameKind::Ordinary, 0 },
        { "-00", TypedArrayNameKind::Ordinary, 0 },
        { "-0", TypedArrayNameKind::InvalidNumeric, 0 },
        { "-1", TypedArrayNameKind::InvalidNumeric, 0 },
        { "-12", TypedArrayNameKind::InvalidNumeric, 0 },
        { "1.5", TypedArrayNameKind::InvalidNumeric, 0 },
        { "-1.5", TypedArrayNameKind::InvalidNumeric, 0 },
        { "1e-7", TypedArrayNameKind::InvalidNumeric, 0 },
        { "1e+21", TypedArrayNameKind::InvalidNumeric, 0 },
        { "NaN", TypedArrayNameKind::InvalidNumeric, 0 },
        { "Infinity", TypedArrayNameKind::InvalidNumeric, 0 },
        { "-Infinity", TypedArrayNameKind::InvalidNumeric, 0 },
        { "18446744073709552000", TypedArrayNameKind::InvalidNumeric, 0 },
    };
    for (const Case& c : cases) {
        TypedArrayName classified = classifyTypedArrayName(name(c.name));
        EXPECT_EQ(classified.kind, c.kind) << c.name;
        EXPECT_EQ(classified.index, c.index) << c.name;
        // The same answer for 16-bit names.
        std::u16string wide(c.name, c.name + strlen(c.name));
        Identifier wideName = Identifier::fromCharacters(vm(), std::span<const UChar>(reinterpret_cast<const UChar*>(wide.data()), wide.size()));
        EXPECT_EQ(classifyTypedArrayName(wideName).kind, c.kind) << c.name;
    }
    EXPECT_EQ(classifyTypedArrayName(vm().propertyNames->symbolIterator).kind, TypedArrayNameKind::Ordinary);
    EXPECT_EQ(classifyTypedArrayName(PropertyName(nullptr)).kind, TypedArrayNameKind::Ordinary);
    EXPECT_EQ(classifyTypedArrayName(name("")).kind, TypedArrayNameKind::Ordinary);
}

TEST_F(TypedArrayProperties, NumericNamesAreNeverOrdinaryProperties)
{
    JSArrayBufferView* view = make(TypeInt8, 2);
    // The prototype has "-0" and "5"; the view never inherits them.
    JSObject* prototype = asObject(view->getPrototypeDirect());
    prototype->putDirect(vm(), name("-0"), jsNumber(9));
    EXPECT_TRUE(put(view, "1", jsNumber(300)));
    EXPECT_EQ(getOwn(view, "1"), jsNumber(44));
    EXPECT_EQ(view->get(globalObject(), name("1")), jsNumber(44));
    EXPECT_EQ(view->get(globalObject(), name("-0")), jsUndefined());
    EXPECT_EQ(view->get(globalObject(), name("5")), jsUndefined());

    for (const char* key : { "-0", "1.5", "-1.5", "NaN", "Infinity", "-Infinity", "4294967294", "4294967295" }) {
        SCOPED_TRACE(key);
        valueOfCalls = 0;
        EXPECT_TRUE(put(view, key, JSValue(valueOfRunning(countCall)), JSValue(), true));
        EXPECT_EQ(valueOfCalls, 1u) << "the value is converted once";
        EXPECT_TRUE(getOwn(view, key).isEmpty());
        // Another receiver: nothing runs and nothing changes.
        JSObject* receiver = plainObject(jsNull());
        EXPECT_TRUE(put(view, key, JSValue(valueOfRunning(countCall)), JSValue(receiver)));
        EXPECT_EQ(valueOfCalls, 1u);
        EXPECT_TRUE(getOwn(receiver, key).isEmpty());
    }
    EXPECT_EQ(takeExceptionMessage(), "");

    // Ordinary names are ordinary properties of the view.
    for (const char* key : { "01", "1.0", "+1", " 1", "1e21" }) {
        EXPECT_TRUE(put(view, key, jsNumber(5)));
        EXPECT_EQ(getOwn(view, key), jsNumber(5)) << key;
    }
    EXPECT_EQ(getOwnIndex(view, 1), jsNumber(44));

    // The dropped conversion still throws.
    JSArrayBufferView* bigInts = make(TypeBigInt64, 1);
    EXPECT_TRUE(put(bigInts, "-0", jsNumber(1)));
    EXPECT_EQ(takeExceptionMessage(), "Invalid argument type in ToBigInt operation");
    EXPECT_TRUE(put(bigInts, "-0", JSValue(JSBigInt::createFrom(globalObject(), 1))));
    EXPECT_EQ(takeExceptionMessage(), "");
    EXPECT_TRUE(put(view, "-0", JSValue(JSBigInt::createFrom(globalObject(), 1))));
    EXPECT_EQ(takeExceptionMessage(), "Conversion from 'BigInt' to 'number' is not allowed.");
    EXPECT_TRUE(put(view, "1.5", JSValue(Symbol::create(vm()))));
    EXPECT_EQ(takeExceptionMessage(), "Cannot convert a symbol to a number");
}

TEST_F(TypedArrayProperties, APutThroughAnotherReceiverDefinesOnTheReceiver)
{
    JSArrayBufferView* view = make(TypeUint8, 2);
    JSObject* receiver = plainObject(jsNull());
    EXPECT_TRUE(put(view, "1", jsNumber(300), JSValue(receiver)));
    EXPECT_EQ(getOwnIndex(view, 1), jsNumber(0)) << "the typed array is unchanged";
    EXPECT_EQ(receiver->get(globalObject(), name("1")), jsNumber(300)) << "unconverted";
    // Out of bounds: nothing at all.
    JSObject* other = plainObject(jsNull());
    EXPECT_TRUE(put(view, "2", jsNumber(1), JSValue(other)));
    EXPECT_TRUE(getOwnIndex(other, 2).isEmpty());
    // A primitive receiver refuses, with a TypeError in strict code.
    EXPECT_FALSE(put(view, "0", jsNumber(1), jsNumber(3)));
    EXPECT_EQ(takeExceptionMessage(), "");
    EXPECT_FALSE(put(view, "0", jsNumber(1), jsNumber(3), true));
    EXPECT_EQ(takeExceptionMessage(), "Attempted to assign to readonly property.");
    // A receiver whose own property is read-only keeps it.
    JSObject* readOnly = plainObject(jsNull());
    EXPECT_TRUE(readOnly->putDirect(vm(), name("0"), jsNumber(7), PropertyAttribute::ReadOnly));
    EXPECT_FALSE(put(view, "0", jsNumber(1), JSValue(readOnly)));
    EXPECT_EQ(readOnly->get(globalObject(), name("0")), jsNumber(7));
    EXPECT_EQ(takeExceptionMessage(), "");
}

TEST_F(TypedArrayProperties, AConversionThatDetachesOrShrinksStoresNothing)
{
    // Detached during the store: done, nothing written, no exception.
    RefPtr<ArrayBuffer> fixed = ArrayBuffer::tryCreate(8, 1);
    actionBuffer = &fixed;
    JSArrayBufferView* view = over(TypeUint8, fixed, 0, 8);
    auto* uint8 = static_cast<JSUint8Array*>(view);
    EXPECT_TRUE(uint8->convertAndStore(globalObject(), 3, JSValue(valueOfRunning(detachBuffer))));
    EXPECT_EQ(takeExceptionMessage(), "");
    EXPECT_TRUE(view->isDetached());
    EXPECT_EQ(view->length(), 0u);
    EXPECT_TRUE(getOwnIndex(view, 3).isEmpty());

    // Shrunk below the index of a length-tracking view: false, no exception;
    // an index still in bounds is stored.
    RefPtr<ArrayBuffer> resizable = ArrayBuffer::tryCreate(16, 1, 64);
    ASSERT_TRUE(resizable);
    actionBuffer = &resizable;
    auto* tracking = static_cast<JSInt16Array*>(over(TypeInt16, resizable, 0, std::nullopt));
    shrinkTo = 6;
    EXPECT_FALSE(tracking->convertAndStore(globalObject(), 5, JSValue(valueOfRunning(shrinkBuffer))));
    EXPECT_EQ(takeExceptionMessage(), "");
    EXPECT_EQ(tracking->length(), 3u);
    shrinkTo = 4;
    EXPECT_TRUE(tracking->convertAndStore(globalObject(), 1, JSValue(valueOfRunning(shrinkBuffer))));
    EXPECT_EQ(getOwnIndex(tracking, 1), jsNumber(42));
    // The property operations answer true all the same.
    shrinkTo = 2;
    EXPECT_TRUE(put(tracking, "1", JSValue(valueOfRunning(shrinkBuffer)), JSValue(), true));
    EXPECT_EQ(takeExceptionMessage(), "");
    EXPECT_TRUE(getOwnIndex(tracking, 1).isEmpty());

    // defineOwnProperty checks bounds first, then converts and stores nothing.
    RefPtr<ArrayBuffer> another = ArrayBuffer::tryCreate(4, 1);
    actionBuffer = &another;
    JSArrayBufferView* defined = over(TypeUint8, another, 0, 4);
    PropertyDescriptor descriptor;
    descriptor.setValue(JSValue(valueOfRunning(detachBuffer)));
    EXPECT_TRUE(operations(defined).defineOwnProperty(defined, globalObject(), name("0"), descriptor, true));
    EXPECT_EQ(takeExceptionMessage(), "");
    EXPECT_TRUE(defined->isDetached());
}

TEST_F(TypedArrayProperties, QuickAccessLengthAndValidationByViewState)
{
    struct Row {
        const char* state;
        JSArrayBufferView* view;
        uint32_t index;
        bool quickTest;
        size_t length;
        const char* validation;
    };
    constexpr const char* ok = "";
    constexpr const char* notATypedArray = "Argument needs to be a typed array.";
    constexpr const char* detachedOrOutOfBounds = "Underlying ArrayBuffer has been detached from the view or out-of-bounds";

    JSArrayBufferView* int16 = make(TypeInt16, 4);
    putIndex(int16, 2, jsNumber(-5));
    JSArrayBufferView* bigInts = make(TypeBigInt64, 10);
    RefPtr<ArrayBuffer> toDetach = ArrayBuffer::tryCreate(8, 1);
    JSArrayBufferView* detached = over(TypeFloat32, toDetach, 0, 2);
    toDetach->detach(vm());
    // Length-tracking Int16 at offset 2 over a resizable buffer of 10 bytes.
    RefPtr<ArrayBuffer> resizable = ArrayBuffer::tryCreate(10, 1, 100);
    JSArrayBufferView* tracking = over(TypeInt16, resizable, 2, std::nullopt);
    JSArrayBufferView* fixedOverResizable = over(TypeInt32, resizable, 0, 2);
    putIndex(tracking, 3, jsNumber(77));
    RefPtr<ArrayBuffer> shrinking = ArrayBuffer::tryCreate(10, 1, 100);
    JSArrayBufferView* trackingBelowOffset = over(TypeInt16, shrinking, 4, std::nullopt);
    JSArrayBufferView* fixedShrunk = over(TypeInt32, shrinking, 0, 2);
    ASSERT_TRUE(shrinking->resize(vm(), 3).has_value());
    RefPtr<ArrayBuffer> growable = ArrayBuffer::tryCreateGrowableShared(&vm(), 8, 1, 64);
    ASSERT_TRUE(growable);
    JSArrayBufferView* fixedOverGrowable = over(TypeUint8, growable, 2, 3);
    putIndex(fixedOverGrowable, 2, jsNumber(9));
    RefPtr<ArrayBuffer> dataViewBuffer = ArrayBuffer::tryCreate(4, 1);
    JSArrayBufferView::ConstructionContext dataViewContext(vm(), globalObject()->structureForTypedArrayType(TypeDataView), dataViewBuffer, 0, 4);
    JSArrayBufferView* dataView = JSArrayBufferView::create(vm(), dataViewContext);

    const Row rows[] = {
        { "in bounds", int16, 2, true, 4, ok },
        { "at the length", int16, 4, false, 4, ok },
        { "BigInt element type", bigInts, 0, false, 10, ok },
        { "detached", detached, 0, false, 0, detachedOrOutOfBounds },
        { "length-tracking in bounds", tracking, 3, true, 4, ok },
        { "length-tracking past the end", tracking, 4, false, 4, ok },
        { "fixed length over a resizable buffer", fixedOverResizable, 1, true, 2, ok },
        { "length-tracking, buffer below the offset", trackingBelowOffset, 0, false, 0, detachedOrOutOfBounds },
        { "fixed length, buffer below its end", fixedShrunk, 0, false, 0, detachedOrOutOfBounds },
        { "fixed length over a growable shared buffer", fixedOverGrowable, 2, true, 3, ok },
        { "DataView", dataView, 0, false, 4, notATypedArray },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        EXPECT_EQ(JSObject::canReadTypedArrayElement(row.view, row.index), row.quickTest);
        EXPECT_EQ(row.view->length(), row.length);
        JSArrayBufferView* validated = validateTypedArray(globalObject(), row.view);
        EXPECT_EQ(takeExceptionMessage(), row.validation);
        EXPECT_EQ(validated, *row.validation ? nullptr : row.view);
        EXPECT_EQ(validateTypedArrayValue(globalObject(), JSValue(row.view)), validated);
        vm().clearPendingException();
    }
    EXPECT_EQ(JSObject::readTypedArrayElement(int16, 2), jsNumber(-5));
    EXPECT_EQ(JSObject::readTypedArrayElement(tracking, 3), jsNumber(77));
    EXPECT_EQ(JSObject::readTypedArrayElement(fixedOverGrowable, 2), jsNumber(9));
    // The shrunk buffer: a length-tracking view at offset 2 with 1 byte left
    // past it has no element, but is in bounds.
    ASSERT_TRUE(resizable->resize(vm(), 3).has_value());
    EXPECT_FALSE(JSObject::canReadTypedArrayElement(tracking, 0));
    EXPECT_EQ(tracking->length(), 0u);
    EXPECT_EQ(validateTypedArray(globalObject(), tracking), tracking);
    ASSERT_TRUE(resizable->resize(vm(), 1).has_value());
    EXPECT_EQ(validateTypedArray(globalObject(), tracking), nullptr);
    EXPECT_EQ(takeExceptionMessage(), detachedOrOutOfBounds);
    // Growing back brings the elements back.
    ASSERT_TRUE(resizable->resize(vm(), 12).has_value());
    EXPECT_EQ(tracking->length(), 5u);
    EXPECT_TRUE(JSObject::canReadTypedArrayElement(fixedOverResizable, 1));

    for (JSValue value : { jsNumber(1), JSValue(string("x")), JSValue(plainObject(jsNull())) }) {
        EXPECT_EQ(validateTypedArrayValue(globalObject(), value), nullptr);
        EXPECT_EQ(takeExceptionMessage(), notATypedArray);
    }
}

using TypedArrayPropertiesDeathTest = TypedArrayProperties;

TEST_F(TypedArrayPropertiesDeathTest, TheQuickReadCrashesWithoutAnElement)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(JSObject::readTypedArrayElement(make(TypeInt8, 2), 2), "quick typed-array read without an element");
    EXPECT_DEATH(JSObject::readTypedArrayElement(make(TypeBigInt64, 2), 0), "quick typed-array read without an element");
    EXPECT_DEATH(JSObject::readTypedArrayElement(plainObject(jsNull()), 0), "no typed array");
}

TEST_F(TypedArrayProperties, DeletionRefusesOnlyExistingElements)
{
    JSArrayBufferView* view = make(TypeInt8, 2);
    putIndex(view, 0, jsNumber(3));
    view->putDirect(vm(), name("01"), jsNumber(1));
    auto deleteName = [&](const char* key) {
        DeletePropertySlot slot;
        return operations(view).deleteProperty(view, globalObject(), name(key), slot);
    };
    for (const char* key : { "0", "1" })
        EXPECT_FALSE(deleteName(key)) << key;
    for (const char* key : { "2", "4294967294", "4294967295", "4294967296", "-0", "-1", "1.5", "NaN", "Infinity", "-Infinity" })
        EXPECT_TRUE(deleteName(key)) << key;
    EXPECT_EQ(getOwnIndex(view, 0), jsNumber(3));
    EXPECT_TRUE(deleteName("01"));
    EXPECT_TRUE(getOwn(view, "01").isEmpty());
    EXPECT_FALSE(operations(view).deleteIndex(view, globalObject(), 1));
    EXPECT_TRUE(operations(view).deleteIndex(view, globalObject(), 2));

    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(4, 1);
    JSArrayBufferView* detached = over(TypeUint8, buffer, 0, 4);
    buffer->detach(vm());
    EXPECT_TRUE(operations(detached).deleteIndex(detached, globalObject(), 0));
}

TEST_F(TypedArrayProperties, DefinitionAtAnIndexChecksInOrder)
{
    JSArrayBufferView* view = make(TypeUint8Clamped, 2);
    JSObject* getter = JSFunction::create(vm(), globalObject(), 0, String("get"), countCall);
    auto define = [&](const char* key, const PropertyDescriptor& descriptor, bool throwException) {
        return operations(view).defineOwnProperty(view, globalObject(), name(key), descriptor, throwException);
    };
    auto descriptorWith = [&](JSValue value, std::optional<bool> configurable, std::optional<bool> enumerable, std::optional<bool> writable, bool withGetter) {
        PropertyDescriptor descriptor;
        if (value)
            descriptor.setValue(value);
        if (configurable)
            descriptor.setConfigurable(*configurable);
        if (enumerable)
            descriptor.setEnumerable(*enumerable);
        if (writable)
            descriptor.setWritable(*writable);
        if (withGetter)
            descriptor.setGetter(JSValue(getter));
        return descriptor;
    };
    struct Case {
        const char* key;
        PropertyDescriptor descriptor;
        const char* message;
    };
    const Case refused[] = {
        { "5", descriptorWith(jsNumber(1), {}, {}, {}, false), "Attempting to store out-of-bounds property on a typed array at index: 5" },
        { "4294967295", descriptorWith(jsNumber(1), {}, {}, {}, false), "Attempting to store out-of-bounds property on a typed array at index: 4294967295" },
        { "-0", descriptorWith(jsNumber(1), {}, {}, {}, false), "Attempting to store canonical numeric string property on a typed array" },
        { "1.5", descriptorWith(jsNumber(1), {}, {}, {}, false), "Attempting to store canonical numeric string property on a typed array" },
        { "0", descriptorWith(JSValue(), {}, {}, {}, true), "Attempting to store accessor property on a typed array at index: 0" },
        { "0", descriptorWith(JSValue(), false, {}, {}, true), "Attempting to store accessor property on a typed array at index: 0" },
        { "1", descriptorWith(jsNumber(1), false, {}, {}, false), "Attempting to store non-configurable property on a typed array at index: 1" },
        { "1", descriptorWith(jsNumber(1), {}, false, {}, false), "Attempting to store non-enumerable property on a typed array at index: 1" },
        { "1", descriptorWith(jsNumber(1), {}, {}, false, false), "Attempting to store non-writable property on a typed array at index: 1" },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(define(c.key, c.descriptor, true));
        EXPECT_EQ(takeExceptionMessage(), c.message);
        EXPECT_FALSE(define(c.key, c.descriptor, false));
        EXPECT_EQ(takeExceptionMessage(), "");
    }
    EXPECT_EQ(getOwnIndex(view, 0), jsNumber(0));
    EXPECT_EQ(getOwnIndex(view, 1), jsNumber(0));

    EXPECT_TRUE(define("0", descriptorWith(jsNumber(300), true, true, true, false), true));
    EXPECT_EQ(getOwnIndex(view, 0), jsNumber(255));
    EXPECT_TRUE(define("1", PropertyDescriptor(), true));
    EXPECT_EQ(getOwnIndex(view, 1), jsNumber(0));
    EXPECT_TRUE(define("x", descriptorWith(jsNumber(7), {}, {}, {}, false), true));
    EXPECT_EQ(getOwn(view, "x"), jsNumber(7));

    // A conversion that throws: pending, nothing stored, still true.
    JSArrayBufferView* int8 = make(TypeInt8, 1);
    EXPECT_TRUE(operations(int8).defineOwnProperty(int8, globalObject(), name("0"), descriptorWith(JSValue(JSBigInt::createFrom(globalObject(), 1)), {}, {}, {}, false), true));
    EXPECT_EQ(takeExceptionMessage(), "Conversion from 'BigInt' to 'number' is not allowed.");
    EXPECT_EQ(getOwnIndex(int8, 0), jsNumber(0));

    // A detached view reports detachment, not the bounds.
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(4, 1);
    JSArrayBufferView* detached = over(TypeUint8, buffer, 0, 4);
    buffer->detach(vm());
    EXPECT_FALSE(operations(detached).defineOwnProperty(detached, globalObject(), name("0"), descriptorWith(jsNumber(1), {}, {}, {}, false), true));
    EXPECT_EQ(takeExceptionMessage(), "Underlying ArrayBuffer has been detached from the view or out-of-bounds");
}

TEST_F(TypedArrayProperties, OwnKeysListIndicesFirstInOrder)
{
    JSArrayBufferView* view = make(TypeFloat64, 3);
    view->putDirect(vm(), name("x"), jsNumber(1));
    view->putDirect(vm(), vm().propertyNames->symbolIterator, jsNumber(2));
    view->putDirect(vm(), name("hidden"), jsNumber(3), PropertyAttribute::DontEnum);
    auto keys = [&](JSObject* object, PropertyNameMode mode, DontEnumPropertiesMode dontEnum) {
        PropertyNameArray names(vm(), mode, PrivateSymbolMode::Exclude);
        operations(object).ownKeys(object, globalObject(), names, dontEnum);
        std::vector<std::string> result;
        for (size_t i = 0; i < names.size(); ++i)
            result.push_back(names[i]->isSymbol() ? "@symbol" : std::string(String(names[i]).utf8().data()));
        return result;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(keys(view, PropertyNameMode::StringsAndSymbols, DontEnumPropertiesMode::Include), (Names { "0", "1", "2", "x", "hidden", "@symbol" }));
    EXPECT_EQ(keys(view, PropertyNameMode::Strings, DontEnumPropertiesMode::Exclude), (Names { "0", "1", "2", "x" }));
    EXPECT_EQ(keys(view, PropertyNameMode::Symbols, DontEnumPropertiesMode::Include), (Names { "@symbol" }));

    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(8, 1, 64);
    JSArrayBufferView* tracking = over(TypeInt16, buffer, 4, std::nullopt);
    tracking->putDirect(vm(), name("y"), jsNumber(1));
    EXPECT_EQ(keys(tracking, PropertyNameMode::Strings, DontEnumPropertiesMode::Include), (Names { "0", "1", "y" }));
    ASSERT_TRUE(buffer->resize(vm(), 2).has_value());
    EXPECT_EQ(keys(tracking, PropertyNameMode::Strings, DontEnumPropertiesMode::Include), (Names { "y" }));
}

TEST_F(TypedArrayProperties, ResizableRecordsRefusePreventExtensionsWhileTheLengthCanChange)
{
    RefPtr<ArrayBuffer> resizable = ArrayBuffer::tryCreate(8, 1, 64);
    RefPtr<ArrayBuffer> growable = ArrayBuffer::tryCreateGrowableShared(&vm(), 8, 1, 64);
    RefPtr<ArrayBuffer> plain = ArrayBuffer::tryCreate(8, 1);
    struct Case {
        const char* label;
        JSArrayBufferView* view;
        bool answer;
    };
    const Case cases[] = {
        { "own storage", make(TypeInt8, 4), true },
        { "fixed buffer", over(TypeInt8, plain, 0, 4), true },
        { "fixed length over a growable shared buffer", over(TypeInt8, growable, 0, 4), true },
        { "length-tracking over a growable shared buffer", over(TypeInt8, growable, 0, std::nullopt), false },
        { "fixed length over a resizable buffer", over(TypeInt8, resizable, 0, 4), false },
        { "length-tracking over a resizable buffer", over(TypeInt8, resizable, 0, std::nullopt), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(operations(c.view).preventExtensions(c.view, globalObject()), c.answer);
        EXPECT_EQ(JSObject::isExtensible(c.view, globalObject()), !c.answer);
    }
    resizable->detach(vm());
    EXPECT_FALSE(operations(cases[4].view).preventExtensions(cases[4].view, globalObject()));
}

} // namespace
} // namespace ZVN
