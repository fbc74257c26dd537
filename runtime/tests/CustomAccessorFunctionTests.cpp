#include "FunctionTestSupport.h"

#include "heap/HeapCrash.h"
#include "interpreter/CallFrame.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSCustomGetterFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/CustomGetterSetter.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/Symbol.h"
#include "runtime/tests/CrashReasonTestSupport.h"

#include <algorithm>
#include <cmath>

namespace ZVN {
namespace {

// What the native routines last saw.
struct NativeCallRecord {
    EncodedJSValue thisValue { 0 };
    EncodedJSValue value { 0 };
    std::string name;
    unsigned calls { 0 };
};
NativeCallRecord lastCall;

std::string nameText(PropertyName name)
{
    if (!name.uid())
        return "(none)";
    CString text = String(name.uid()).utf8();
    return std::string(text.data(), text.length());
}

EncodedJSValue recordingGetter(JSGlobalObject*, EncodedJSValue thisValue, PropertyName name)
{
    lastCall = { thisValue, 0, nameText(name), lastCall.calls + 1 };
    return JSValue::encode(jsNumber(42));
}

EncodedJSValue otherGetter(JSGlobalObject*, EncodedJSValue, PropertyName)
{
    return JSValue::encode(jsNumber(1));
}

bool recordingSetter(JSGlobalObject*, EncodedJSValue thisValue, EncodedJSValue value, PropertyName name)
{
    lastCall = { thisValue, value, nameText(name), lastCall.calls + 1 };
    return true;
}

class CustomAccessorFunctions : public FunctionTest {
protected:
    void SetUp() override
    {
        FunctionTest::SetUp();
        lastCall = {};
    }

    // Calls a host function with a frame of this and the given arguments.
    static JSValue callHost(NativeFunction function, JSObject* callee, JSValue thisValue, std::initializer_list<JSValue> arguments)
    {
        uint64_t registers[CallFrame::headerSizeInRegisters + 8] = {};
        registers[CallFrame::calleeSlot] = JSValue::encode(JSValue(callee));
        registers[CallFrame::argumentCountIncludingThisSlot] = arguments.size() + 1;
        registers[CallFrame::thisArgumentSlot] = JSValue::encode(thisValue);
        unsigned i = 0;
        for (JSValue argument : arguments)
            registers[CallFrame::firstArgumentSlot + i++] = JSValue::encode(argument);
        return JSValue::decode(function(globalObject(), CallFrame::fromRegisters(registers)));
    }

    static JSValue call(JSFunction* function, JSValue thisValue, std::initializer_list<JSValue> arguments = {})
    {
        return callHost(function->nativeExecutable()->function(), function, thisValue, arguments);
    }

    static std::string functionName(JSValue function)
    {
        unsigned attributes = 0;
        return stringValue(own(asObject(function), "name", attributes));
    }

    // The descriptor script would get for an own property.
    static PropertyDescriptor descriptorOf(JSObject* object, PropertyName key)
    {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        PropertyDescriptor descriptor;
        EXPECT_TRUE(object->methodTable()->getOwnProperty(object, globalObject(), key, slot));
        EXPECT_TRUE(fillPropertyDescriptorFromSlot(descriptor, globalObject(), key, slot));
        return descriptor;
    }

    static JSObject* objectWithCustomAccessor(PropertyName key, GetValueFunc getter, PutValueFunc setter, unsigned attributes = PropertyAttribute::CustomAccessor)
    {
        JSObject* object = plainObject(JSValue(globalObject()->objectPrototype()));
        object->putDirectCustomAccessor(vm(), key, CustomGetterSetter::create(vm(), getter, setter), attributes);
        return object;
    }
};

TEST_F(CustomAccessorFunctions, GetterFunctionIsNamedNotAConstructorAndCallsTheRoutineWithThis)
{
    JSCustomGetterFunction* getter = JSCustomGetterFunction::create(vm(), globalObject(), name("size"), recordingGetter);
    EXPECT_EQ(getter->classInfo()->className, std::string("Function"));
    EXPECT_EQ(getter->structure()->realm(), globalObject());
    EXPECT_EQ(getter->getPrototypeDirect(), JSValue(globalObject()->functionPrototype()));

    unsigned attributes = 0;
    EXPECT_EQ(stringValue(own(getter, "name", attributes)), "get size");
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    EXPECT_EQ(getter->nativeExecutable()->constructor(), &notAConstructorHostFunction);

    // [[Construct]] throws.
    callHost(getter->nativeExecutable()->constructor(), getter, jsUndefined(), {});
    EXPECT_NE(exceptionMessage().find("is not a constructor"), std::string::npos) << exceptionMessage();
    vm().clearPendingException();

    JSObject* receiver = plainObject(jsNull());
    EXPECT_EQ(call(getter, JSValue(receiver)), jsNumber(42));
    EXPECT_EQ(lastCall.thisValue, JSValue::encode(JSValue(receiver)));
    EXPECT_EQ(lastCall.name, "size");
}

TEST_F(CustomAccessorFunctions, SetterPassesUndefinedWithoutAnArgumentAndReturnsUndefined)
{
    JSCustomSetterFunction* setter = JSCustomSetterFunction::create(vm(), globalObject(), name("size"), recordingSetter);
    EXPECT_EQ(functionName(setter), "set size");

    struct Case {
        std::initializer_list<JSValue> arguments;
        JSValue expected;
    };
    JSValue seven = jsNumber(7);
    const Case cases[] = {
        { {}, jsUndefined() },
        { { seven }, seven },
        { { seven, jsNumber(8) }, seven },
    };
    for (const Case& c : cases) {
        lastCall = {};
        EXPECT_EQ(call(setter, jsNumber(3), c.arguments), jsUndefined());
        EXPECT_EQ(lastCall.calls, 1u);
        EXPECT_EQ(lastCall.value, JSValue::encode(c.expected)) << c.arguments.size();
        EXPECT_EQ(lastCall.thisValue, JSValue::encode(jsNumber(3)));
        EXPECT_EQ(lastCall.name, "size");
    }
}

TEST_F(CustomAccessorFunctions, DOMAttributeGetterChecksTheReceiverClass)
{
    JSCustomGetterFunction::DOMAttribute attribute { JSFunction::info(), nullptr };
    JSCustomGetterFunction* getter = JSCustomGetterFunction::create(vm(), globalObject(), name("size"), recordingGetter, &attribute);
    EXPECT_TRUE(getter->hasDOMAttribute());

    for (JSValue wrong : { jsNumber(1), JSValue(string("text")), JSValue(plainObject(jsNull())) }) {
        call(getter, wrong);
        EXPECT_EQ(exceptionMessage(), "The Function.size getter can only be used on instances of Function");
        vm().clearPendingException();
    }
    EXPECT_EQ(lastCall.calls, 0u);

    // A subclass instance passes the check.
    EXPECT_EQ(call(getter, JSValue(getter)), jsNumber(42));
    EXPECT_EQ(lastCall.calls, 1u);
}

TEST_F(CustomAccessorFunctions, SymbolKeysGivePrefixOnlyNames)
{
    Symbol* symbol = Symbol::create(vm());
    PropertyName key = symbol->propertyName();
    EXPECT_EQ(functionName(JSCustomGetterFunction::create(vm(), globalObject(), key, recordingGetter)), "get ");
    EXPECT_EQ(functionName(JSCustomSetterFunction::create(vm(), globalObject(), key, recordingSetter)), "set ");
}

TEST_F(CustomAccessorFunctions, DescriptorOfCustomAccessorHasCachedNamedFunctions)
{
    Identifier x = name("x");
    JSObject* object = objectWithCustomAccessor(x, recordingGetter, recordingSetter, PropertyAttribute::CustomAccessor | PropertyAttribute::DontEnum);
    PropertyDescriptor first = descriptorOf(object, x);
    ASSERT_TRUE(first.isAccessorDescriptor());
    EXPECT_FALSE(first.value());
    EXPECT_FALSE(first.enumerable());
    EXPECT_TRUE(first.configurable());
    EXPECT_TRUE(first.enumerablePresent() && first.configurablePresent());
    EXPECT_FALSE(first.writablePresent());
    ASSERT_TRUE(first.getter().isObject());
    ASSERT_TRUE(first.setter().isObject());
    EXPECT_EQ(functionName(first.getter()), "get x");
    EXPECT_EQ(functionName(first.setter()), "set x");

    // Asking again, or on another object of the realm with the same
    // routines, gives the identical functions.
    PropertyDescriptor second = descriptorOf(object, x);
    EXPECT_EQ(second.getter(), first.getter());
    EXPECT_EQ(second.setter(), first.setter());
    JSObject* other = objectWithCustomAccessor(x, recordingGetter, recordingSetter);
    EXPECT_EQ(descriptorOf(other, x).getter(), first.getter());

    // Another name or another routine makes another function.
    Identifier y = name("y");
    EXPECT_NE(descriptorOf(objectWithCustomAccessor(y, recordingGetter, recordingSetter), y).getter(), first.getter());
    EXPECT_NE(descriptorOf(objectWithCustomAccessor(x, otherGetter, recordingSetter), x).getter(), first.getter());

    // The synthesised getter reads through the routine.
    EXPECT_EQ(call(static_cast<JSFunction*>(asObject(first.getter())), JSValue(object)), jsNumber(42));
}

TEST_F(CustomAccessorFunctions, MissingNativeHalvesReadAsUndefined)
{
    Identifier x = name("x");
    PropertyDescriptor getterOnly = descriptorOf(objectWithCustomAccessor(x, recordingGetter, nullptr), x);
    EXPECT_TRUE(getterOnly.getter().isObject());
    EXPECT_TRUE(getterOnly.setter().isUndefined());
    PropertyDescriptor setterOnly = descriptorOf(objectWithCustomAccessor(x, nullptr, recordingSetter), x);
    EXPECT_TRUE(setterOnly.getter().isUndefined());
    EXPECT_TRUE(setterOnly.setter().isObject());
}

TEST_F(CustomAccessorFunctions, CustomValueDescribesAsDataProperty)
{
    Identifier x = name("x");
    JSObject* object = objectWithCustomAccessor(x, recordingGetter, recordingSetter, 0);
    PropertyDescriptor descriptor = descriptorOf(object, x);
    EXPECT_FALSE(descriptor.isAccessorDescriptor());
    EXPECT_EQ(descriptor.value(), jsNumber(42));
    EXPECT_TRUE(descriptor.writablePresent());
    EXPECT_EQ(descriptor.attributes() & PropertyAttribute::CustomValue, 0u);
}

TEST_F(CustomAccessorFunctions, NullGetterOfAnAccessorPairReadsAsUndefined)
{
    Identifier x = name("x");
    JSObject* object = plainObject(jsNull());
    JSFunction* setter = JSCustomSetterFunction::create(vm(), globalObject(), x, recordingSetter);
    object->putDirectAccessor(globalObject(), x, GetterSetter::create(vm(), globalObject(), nullptr, setter), PropertyAttribute::Accessor);
    PropertyDescriptor descriptor = descriptorOf(object, x);
    EXPECT_TRUE(descriptor.getter().isUndefined());
    EXPECT_EQ(descriptor.setter(), JSValue(setter));
    EXPECT_EQ(descriptor.attributes() & PropertyAttribute::ReadOnly, 0u);
}

TEST_F(CustomAccessorFunctions, DescriptorEqualityUsesSameValue)
{
    struct Case {
        JSValue a;
        JSValue b;
        bool equal;
    };
    const Case cases[] = {
        { jsDoubleNumber(std::nan("")), jsDoubleNumber(std::nan("")), true },
        { jsNumber(0), jsDoubleNumber(-0.0), false },
        { jsDoubleNumber(0.0), jsNumber(0), true },
        { jsNumber(1), jsDoubleNumber(1.0), true },
        { JSValue(string("ab")), JSValue(string("ab")), true },
        { jsUndefined(), jsNull(), false },
    };
    for (const Case& c : cases) {
        PropertyDescriptor a;
        a.setValue(c.a);
        PropertyDescriptor b;
        b.setValue(c.b);
        EXPECT_EQ(a.equals(globalObject(), b), c.equal);
    }
    // Presence of fields and the booleans both give count.
    PropertyDescriptor valueOnly;
    valueOnly.setValue(jsNumber(1));
    PropertyDescriptor writable;
    writable.setValue(jsNumber(1));
    writable.setWritable(true);
    PropertyDescriptor readOnly;
    readOnly.setValue(jsNumber(1));
    readOnly.setWritable(false);
    EXPECT_TRUE(valueOnly.equals(globalObject(), writable));
    EXPECT_FALSE(writable.equals(globalObject(), readOnly));
    PropertyDescriptor getter;
    getter.setGetter(jsUndefined());
    EXPECT_FALSE(valueOnly.equals(globalObject(), getter));
}

// Custom accessor functions are functions like script ones: their lazy
// "length" is settled before a store or a definition, and their put runs
// for heirs, which get the new properties.
TEST_F(CustomAccessorFunctions, FunctionsAndTheirHeirsStoreDefineAndListProperties)
{
    auto put = [](JSObject* object, const char* key, JSValue value, bool strict) {
        PutPropertySlot slot(JSValue(object), strict);
        return object->methodTable()->put(object, globalObject(), name(key), value, slot);
    };
    struct Case {
        const char* what;
        JSFunction* (*make)();
        unsigned length;
    };
    const Case cases[] = {
        { "getter", [] { return static_cast<JSFunction*>(JSCustomGetterFunction::create(vm(), globalObject(), name("size"), recordingGetter)); }, 0 },
        { "setter", [] { return static_cast<JSFunction*>(JSCustomSetterFunction::create(vm(), globalObject(), name("size"), recordingSetter)); }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JSFunction* function = c.make();
        EXPECT_EQ(function->structure()->typeInfoInlineFlags(), 0x0e);
        EXPECT_EQ(function->structure()->outOfLineTypeFlags(), 0x0405);

        // The keys list the still lazy "length" beside the made "name".
        std::vector<std::string> keys = ownNames(function, DontEnumPropertiesMode::Include);
        EXPECT_NE(std::find(keys.begin(), keys.end(), "length"), keys.end());
        EXPECT_NE(std::find(keys.begin(), keys.end(), "name"), keys.end());

        // An heir: a new name lands on the heir; the function's lazy "length",
        // never asked for, is made by the store, refuses it, and the heir
        // gets none.
        JSObject* heir = plainObject(JSValue(function));
        EXPECT_TRUE(put(heir, "x", jsNumber(5), true));
        EXPECT_EQ(heir->getDirect(vm(), name("x")), jsNumber(5));
        EXPECT_FALSE(function->getDirect(vm(), name("x")));
        EXPECT_FALSE(function->getDirect(vm(), name("length")));
        EXPECT_FALSE(put(heir, "length", jsNumber(9), false));
        EXPECT_FALSE(vm().exception());
        EXPECT_EQ(function->getDirect(vm(), name("length")), jsNumber(c.length));
        EXPECT_FALSE(heir->getDirect(vm(), name("length")));
        EXPECT_EQ(heir->get(globalObject(), name("length")), jsNumber(c.length));
        EXPECT_FALSE(put(heir, "name", jsNumber(9), true));
        EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
        vm().clearPendingException();
        EXPECT_TRUE(heir->methodTable()->defineOwnProperty(heir, globalObject(), name("y"), PropertyDescriptor(jsNumber(6), 0), true));
        EXPECT_EQ(heir->get(globalObject(), name("y")), jsNumber(6));
        EXPECT_EQ(heir->get(globalObject(), name("x")), jsNumber(5));

        // The function itself: a new property, and a value-only definition
        // of "length" that keeps it read-only.
        EXPECT_TRUE(put(function, "z", jsNumber(7), true));
        EXPECT_EQ(function->get(globalObject(), name("z")), jsNumber(7));
        PropertyDescriptor value;
        value.setValue(jsNumber(3));
        EXPECT_TRUE(function->methodTable()->defineOwnProperty(function, globalObject(), name("length"), value, true));
        unsigned attributes = 0;
        EXPECT_EQ(own(function, "length", attributes), jsNumber(3));
        EXPECT_TRUE(attributes & PropertyAttribute::ReadOnly);
        EXPECT_EQ(heir->get(globalObject(), name("length")), jsNumber(3));
        EXPECT_EQ(ownNames(function, DontEnumPropertiesMode::Exclude), std::vector<std::string> { "z" });
    }
}

using CrashReasonTestSupport::printCrashReason;

// The value cells of custom accessors are never objects: the object
// operations that could treat one as such end the process, each with its
// own reason.
TEST_F(CustomAccessorFunctions, CustomAccessorCellsRefuseObjectOperations)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CustomGetterSetter* cell = CustomGetterSetter::create(vm(), recordingGetter, recordingSetter);
    ASSERT_TRUE(cell->inherits(CustomGetterSetter::info()));
    const CellOperations* operations = cell->methodTable();
    JSObject* asObjectCell = reinterpret_cast<JSObject*>(cell);
    Identifier x = name("x");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        PutPropertySlot slot { JSValue(cell) };
        operations->put(cell, globalObject(), x, jsNumber(1), slot);
    },
        "crash reason 65");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        operations->putIndex(cell, globalObject(), 0, jsNumber(1), false);
    },
        "crash reason 66");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        DeletePropertySlot slot;
        operations->deleteProperty(cell, globalObject(), x, slot);
    },
        "crash reason 69");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        PropertySlot slot(JSValue(cell), PropertySlot::InternalMethodType::GetOwnProperty);
        operations->getOwnProperty(asObjectCell, globalObject(), x, slot);
    },
        "crash reason 64");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        operations->defineOwnProperty(asObjectCell, globalObject(), x, PropertyDescriptor(jsNumber(1), 0), false);
    },
        "crash reason 68");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        operations->setPrototypeOf(asObjectCell, globalObject(), jsNull(), false);
    },
        "crash reason 67");

    // The DOM-attribute kind inherits the refusals.
    DOMAttributeGetterSetter* dom = DOMAttributeGetterSetter::create(vm(), recordingGetter, nullptr, JSFunction::info(), nullptr);
    EXPECT_TRUE(dom->inherits(CustomGetterSetter::info()));
    EXPECT_EQ(dom->methodTable()->put, operations->put);
}

} // namespace
} // namespace ZVN
