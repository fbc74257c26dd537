#include "IndexedStorageTestSupport.h"
#include "interpreter/CallFrame.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/tests/HostFunctionStubs.h"

#include <functional>
#include <limits>
#include <string>

namespace ZVN {
namespace {

using namespace PropertyAttribute;

EncodedJSValue answersNothing(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsUndefined());
}

using HostFunctionStubs::g_setterThis;
using HostFunctionStubs::g_setterValue;
using HostFunctionStubs::recordsSet;

class PropertyDefinitionTest : public IndexedStorageTest {
protected:
    static JSObject* function() { return JSFunction::create(vm(), globalObject(), 0, String("f"), answersNothing); }
    static PropertyDescriptor data(JSValue value, unsigned attributes) { return PropertyDescriptor(value, attributes); }
    static PropertyDescriptor accessor(JSValue getter, JSValue setter, bool configurable)
    {
        PropertyDescriptor descriptor;
        if (getter)
            descriptor.setGetter(getter);
        if (setter)
            descriptor.setSetter(setter);
        descriptor.setConfigurable(configurable);
        descriptor.setEnumerable(true);
        return descriptor;
    }
    static PropertyDescriptor only(std::function<void(PropertyDescriptor&)> fill)
    {
        PropertyDescriptor descriptor;
        fill(descriptor);
        return descriptor;
    }
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One row per refusal: the current property, the new descriptor, the message.
struct Refusal {
    const char* message;
    PropertyDescriptor current;
    PropertyDescriptor change;
    bool extensible { true };
};

std::vector<Refusal> refusals(JSObject* getter, JSObject* setter, JSObject* otherGetter, JSObject* otherSetter)
{
    auto give = [](std::function<void(PropertyDescriptor&)> fill) {
        PropertyDescriptor descriptor;
        fill(descriptor);
        return descriptor;
    };
    PropertyDescriptor fixedAccessor;
    fixedAccessor.setGetter(getter);
    fixedAccessor.setSetter(setter);
    fixedAccessor.setConfigurable(false);
    fixedAccessor.setEnumerable(true);
    return {
        { "Attempting to define property on object that is not extensible.", PropertyDescriptor(), PropertyDescriptor(jsNumber(1), 0), false },
        { "Attempting to change configurable attribute of unconfigurable property.", PropertyDescriptor(jsNumber(1), DontDelete), give([](auto& d) { d.setConfigurable(true); }) },
        { "Attempting to change enumerable attribute of unconfigurable property.", PropertyDescriptor(jsNumber(1), DontDelete), give([](auto& d) { d.setEnumerable(false); }) },
        { "Attempting to change access mechanism for an unconfigurable property.", PropertyDescriptor(jsNumber(1), DontDelete), give([&](auto& d) { d.setGetter(getter); }) },
        { "Attempting to change writable attribute of unconfigurable property.", PropertyDescriptor(jsNumber(1), DontDelete | ReadOnly), give([](auto& d) { d.setWritable(true); }) },
        { "Attempting to change value of a readonly property.", PropertyDescriptor(jsNumber(0), DontDelete | ReadOnly), give([](auto& d) { d.setValue(jsNumber(-0.0)); }) },
        { "Attempting to change the setter of an unconfigurable property.", fixedAccessor, give([&](auto& d) { d.setGetter(otherGetter); d.setSetter(otherSetter); }) },
        { "Attempting to change the getter of an unconfigurable property.", fixedAccessor, give([&](auto& d) { d.setGetter(otherGetter); }) },
    };
}

TEST_F(PropertyDefinitionTest, NamedRefusalsThrowOnlyWhenAsked)
{
    JSObject *getter = function(), *setter = function(), *otherGetter = function(), *otherSetter = function();
    Identifier key = name("p");
    for (const Refusal& row : refusals(getter, setter, otherGetter, otherSetter)) {
        for (bool shouldThrow : { true, false }) {
            JSObject* object = finalObject(6);
            if (!row.current.isEmpty()) {
                ASSERT_TRUE(object->defineOwnNonIndexProperty(globalObject(), key, row.current, true)) << row.message;
            }
            if (!row.extensible)
                JSObject::preventExtensions(object, globalObject());
            EXPECT_FALSE(object->defineOwnNonIndexProperty(globalObject(), key, row.change, shouldThrow)) << row.message;
            EXPECT_EQ(exceptionMessage(), shouldThrow ? row.message : "") << row.message;
            vm().clearPendingException();
        }
    }
}

TEST_F(PropertyDefinitionTest, IndexedRefusalsThrowOnlyWhenAsked)
{
    JSObject *getter = function(), *setter = function(), *otherGetter = function(), *otherSetter = function();
    for (const Refusal& row : refusals(getter, setter, otherGetter, otherSetter)) {
        for (bool shouldThrow : { true, false }) {
            JSObject* object = finalObject();
            if (!row.current.isEmpty()) {
                ASSERT_TRUE(object->defineOwnIndexedProperty(globalObject(), 0, row.current, true)) << row.message;
            }
            if (!row.extensible)
                JSObject::preventExtensions(object, globalObject());
            EXPECT_FALSE(object->defineOwnIndexedProperty(globalObject(), 0, row.change, shouldThrow)) << row.message;
            EXPECT_EQ(exceptionMessage(), shouldThrow ? row.message : "") << row.message;
            vm().clearPendingException();
        }
    }
}

TEST_F(PropertyDefinitionTest, ImmutablePropertiesRefuseOnlyChanges)
{
    JSObject* object = finalObject(6);
    object->putDirect(vm(), name("p"), jsNumber(1), 0);
    object->structure()->setFlag(StructureFlag::MadePropertiesImmutable, true);
    EXPECT_TRUE(object->defineOwnNonIndexProperty(globalObject(), name("p"), only([](auto& d) { d.setValue(jsNumber(1)); d.setEnumerable(true); }), true));
    EXPECT_FALSE(object->defineOwnNonIndexProperty(globalObject(), name("p"), only([](auto& d) { d.setValue(jsNumber(2)); }), true));
    EXPECT_EQ(exceptionMessage(), "Attempting to define property on object with immutable properties.");
}

TEST_F(PropertyDefinitionTest, SameValueRedefinitionsOfFixedProperties)
{
    struct Case {
        double current;
        double given;
        bool allowed;
    };
    for (const Case& row : { Case { nan, nan, true }, Case { 0.0, 0.0, true }, Case { 0.0, -0.0, false }, Case { -0.0, 0.0, false }, Case { 1.5, 1.5, true } }) {
        JSObject* object = finalObject(6);
        ASSERT_TRUE(object->defineOwnNonIndexProperty(globalObject(), name("p"), data(jsNumber(row.current), DontDelete | ReadOnly), true));
        ASSERT_TRUE(object->defineOwnIndexedProperty(globalObject(), 7, data(jsNumber(row.current), DontDelete | ReadOnly), true));
        PropertyDescriptor change = only([&](auto& d) { d.setValue(jsNumber(row.given)); });
        EXPECT_EQ(object->defineOwnNonIndexProperty(globalObject(), name("p"), change, false), row.allowed) << row.current << " over " << row.given;
        EXPECT_EQ(object->defineOwnIndexedProperty(globalObject(), 7, change, false), row.allowed) << row.current << " over " << row.given;
        EXPECT_EQ(vm().exception(), nullptr);
    }
}

TEST_F(PropertyDefinitionTest, ApplyingKeepsWhatTheDescriptorLeavesOut)
{
    JSObject* object = finalObject(6);
    Identifier key = name("p");
    // A fresh accessor whose getter is not an object stores a null getter.
    ASSERT_TRUE(object->defineOwnNonIndexProperty(globalObject(), key, only([](auto& d) { d.setGetter(jsUndefined()); d.setConfigurable(true); }), true));
    unsigned attributes = 0;
    JSValue stored = object->getDirect(vm(), key, attributes);
    ASSERT_TRUE(stored.isCell() && stored.asCell()->type() == GetterSetterType);
    EXPECT_EQ(static_cast<GetterSetter*>(stored.asCell())->getter(), globalObject()->nullGetterFunction());
    EXPECT_EQ(attributes & (Accessor | DontDelete), Accessor);

    // A configurable accessor turned into data without a value: read-only undefined.
    ASSERT_TRUE(object->defineOwnNonIndexProperty(globalObject(), key, only([](auto& d) { d.setWritable(false); }), true));
    EXPECT_EQ(object->getDirect(vm(), key, attributes), jsUndefined());
    EXPECT_EQ(attributes & (ReadOnly | Accessor), ReadOnly);

    // Only enumerable=false on a fixed, already hidden property.
    ASSERT_TRUE(object->defineOwnNonIndexProperty(globalObject(), name("q"), data(jsNumber(1), DontDelete | DontEnum), true));
    EXPECT_TRUE(object->defineOwnNonIndexProperty(globalObject(), name("q"), only([](auto& d) { d.setEnumerable(false); }), true));

    // Validation without an object stores nothing.
    PropertyDescriptor none;
    EXPECT_TRUE(validateAndApplyPropertyDescriptor(globalObject(), nullptr, name("r"), true, data(jsNumber(1), 0), false, none, true));
    EXPECT_EQ(object->getDirect(vm(), name("r")), JSValue());
}

TEST_F(PropertyDefinitionTest, IndexDefinitionsOnAPlainArray)
{
    // Every attribute true: an ordinary element.
    JSObject* plainElements = int32Array({ 1, 2, 3 });
    EXPECT_TRUE(plainElements->defineOwnIndexedProperty(globalObject(), 5, data(jsNumber(9), 0), true));
    EXPECT_EQ(plainElements->butterfly()->publicLength(), 6u);
    EXPECT_EQ(plainElements->tryGetIndexQuickly(5), jsNumber(9));
    EXPECT_FALSE(hasAnyArrayStorage(plainElements->indexingMode()));

    // Only a value: a read-only, hidden, fixed entry of the sparse map.
    JSObject* sparse = int32Array({ 1, 2, 3 });
    EXPECT_TRUE(sparse->defineOwnIndexedProperty(globalObject(), 5, only([](auto& d) { d.setValue(jsNumber(9)); }), true));
    ASSERT_TRUE(hasAnyArrayStorage(sparse->indexingMode()));
    ArrayStorage* storage = sparse->butterfly()->arrayStorage();
    ASSERT_NE(storage->sparseMap(), nullptr);
    SparseMapEntry* entry = storage->sparseMap()->find(5);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value, jsNumber(9));
    EXPECT_EQ(entry->attributes, ReadOnly | DontEnum | DontDelete);
    EXPECT_EQ(storage->length(), 6u);
    EXPECT_TRUE(sparse->indexingMode() & MayHaveIndexedAccessors);

    // An empty descriptor on the existing entry changes nothing.
    EXPECT_TRUE(sparse->defineOwnIndexedProperty(globalObject(), 5, PropertyDescriptor(), true));
    EXPECT_EQ(storage->sparseMap()->find(5)->attributes, ReadOnly | DontEnum | DontDelete);
}

TEST_F(PropertyDefinitionTest, IndexedAccessorEntriesHoldPairs)
{
    JSObject* object = finalObject();
    JSObject* getter = function();
    ASSERT_TRUE(object->defineOwnIndexedProperty(globalObject(), 2, only([&](auto& d) { d.setGetter(getter); d.setConfigurable(true); }), true));
    SparseMapEntry* entry = object->butterfly()->arrayStorage()->sparseMap()->find(2);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->value.asCell()->type(), GetterSetterType);
    EXPECT_EQ(static_cast<GetterSetter*>(entry->value.asCell())->getter(), getter);
    EXPECT_EQ(entry->attributes & (Accessor | ReadOnly | DontDelete), Accessor);

    // Adding a setter keeps the getter.
    JSObject* setter = function();
    ASSERT_TRUE(object->defineOwnIndexedProperty(globalObject(), 2, only([&](auto& d) { d.setSetter(setter); }), true));
    entry = object->butterfly()->arrayStorage()->sparseMap()->find(2);
    EXPECT_EQ(static_cast<GetterSetter*>(entry->value.asCell())->getter(), getter);
    EXPECT_EQ(static_cast<GetterSetter*>(entry->value.asCell())->setter(), setter);
}

TEST_F(PropertyDefinitionTest, HoleStoresAskTheChainsSparseElements)
{
    JSObject* prototype = finalObject();
    JSObject* setter = JSFunction::create(vm(), globalObject(), 1, String("set"), recordsSet);
    ASSERT_TRUE(prototype->defineOwnIndexedProperty(globalObject(), 4, only([&](auto& d) { d.setSetter(setter); }), true));
    ASSERT_TRUE(prototype->defineOwnIndexedProperty(globalObject(), 6, data(jsNumber(1), ReadOnly), true));
    JSObject* receiver = plainObject(plainObject(prototype));

    bool result = false;
    EXPECT_TRUE(JSObject::interceptIndexedPutOnHole(asObject(receiver->getPrototypeDirect()), globalObject(), receiver, 4, jsNumber(8), true, result));
    EXPECT_TRUE(result);
    EXPECT_EQ(g_setterThis, JSValue(receiver));
    EXPECT_EQ(g_setterValue, jsNumber(8));

    for (bool shouldThrow : { false, true }) {
        result = true;
        EXPECT_TRUE(JSObject::interceptIndexedPutOnHole(prototype, globalObject(), receiver, 6, jsNumber(8), shouldThrow, result));
        EXPECT_FALSE(result);
        EXPECT_EQ(exceptionMessage(), shouldThrow ? "Attempted to assign to readonly property." : "");
        vm().clearPendingException();
    }

    // Nothing on the chain at that index, or a plain chain: not taken over.
    EXPECT_FALSE(JSObject::interceptIndexedPutOnHole(prototype, globalObject(), receiver, 5, jsNumber(8), true, result));
    EXPECT_FALSE(JSObject::interceptIndexedPutOnHole(plainObject(plainObject(jsNull())), globalObject(), receiver, 4, jsNumber(8), true, result));
    EXPECT_EQ(vm().exception(), nullptr);
}

} // namespace
} // namespace ZVN
