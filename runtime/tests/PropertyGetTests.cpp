#include "ObjectModelTestSupport.h"

#include "runtime/object/CustomGetterSetter.h"

#include <map>
#include <new>
#include <vector>

namespace ZVN {
namespace {

// What a test object answers and what it was asked.
struct Behavior {
    std::vector<std::string> askedNames;
    std::vector<uint32_t> askedIndices;
    std::map<std::string, JSValue> answers;
    bool throws { false };
    bool opaque { false };
    JSValue hookPrototype;
};

std::string text(PropertyName name)
{
    CString utf8 = String(name.uid()).utf8();
    return std::string(utf8.data(), utf8.length());
}

// An object whose class overrides getOwnProperty and getOwnIndex (and
// getPrototypeOf, for structures whose flags say so).
class TestObject : public JSObject {
public:
    DECLARE_INFO;

    static TestObject* create(VM& vm, JSGlobalObject* realm, Behavior& behavior, JSValue prototype,
        JSType type = ObjectType, uint8_t extraFlags = 0)
    {
        Structure* structure = Structure::create(vm, realm, prototype, TypeInfo(type, HasCustomGetOwnProperty | extraFlags), info(), NonArray, 0);
        void* memory = vm.heap.cellSpace.allocate(sizeof(TestObject), AllocationFailureMode::Assert);
        return new (memory) TestObject(vm, structure, behavior);
    }

    static bool getOwnProperty(JSObject* object, JSGlobalObject* realm, PropertyName name, PropertySlot& slot)
    {
        Behavior& behavior = *static_cast<TestObject*>(object)->m_behavior;
        std::string key = text(name);
        behavior.askedNames.push_back(key);
        return answer(object, realm, behavior, key, slot);
    }

    static bool getOwnIndex(JSObject* object, JSGlobalObject* realm, uint32_t index, PropertySlot& slot)
    {
        Behavior& behavior = *static_cast<TestObject*>(object)->m_behavior;
        behavior.askedIndices.push_back(index);
        return answer(object, realm, behavior, std::to_string(index), slot);
    }

    static JSValue getPrototypeOf(JSObject* object, JSGlobalObject*)
    {
        return static_cast<TestObject*>(object)->m_behavior->hookPrototype;
    }

private:
    TestObject(VM& vm, Structure* structure, Behavior& behavior)
        : JSObject(vm, structure)
        , m_behavior(&behavior)
    {
    }

    static bool answer(JSObject* object, JSGlobalObject* realm, Behavior& behavior, const std::string& key, PropertySlot& slot)
    {
        if (behavior.throws) {
            ThrowScope scope(realm->vm());
            throwTypeError(realm, scope, "boom"_s);
            return false;
        }
        if (behavior.opaque)
            slot.setIsOpaque();
        auto found = behavior.answers.find(key);
        if (found == behavior.answers.end())
            return false;
        slot.setValue(object, PropertyAttribute::DontEnum, found->second, invalidOffset);
        return true;
    }

    Behavior* m_behavior;
};

const ClassInfo TestObject::s_info = ZVN_CLASS_INFO("TestObject", &JSObject::s_info, nullptr, noCellTypeRange(), TestObject);

class PropertyGet : public ObjectModelTest {
protected:
    static TestObject* testObject(Behavior& behavior, JSValue prototype = jsNull(), JSType type = ObjectType, uint8_t extraFlags = 0)
    {
        return TestObject::create(vm(), globalObject(), behavior, prototype, type, extraFlags);
    }
};

TEST_F(PropertyGet, ArrayIndexNamesAreExactlyTheCanonicalDecimalsUpTo4294967294)
{
    struct Case {
        const char* name;
        std::optional<uint32_t> index;
    } cases[] = {
        { "0", 0u },
        { "2", 2u },
        { "10", 10u },
        { "4294967294", 4294967294u },
        { "4294967295", std::nullopt },
        { "4294967296", std::nullopt },
        { "9999999999", std::nullopt },
        { "42949672950", std::nullopt },
        { "02", std::nullopt },
        { "00", std::nullopt },
        { "", std::nullopt },
        { "-1", std::nullopt },
        { "1.5", std::nullopt },
        { "1a", std::nullopt },
        { " 1", std::nullopt },
        { "+1", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseIndex(name(c.name)), c.index);
        // 16-bit bodies parse the same way.
        std::u16string wide(c.name, c.name + strlen(c.name));
        String wideName = StringImpl::create(std::span<const UChar>(wide.data(), wide.size()));
        ASSERT_TRUE(wideName.isNull() || wideName.impl()->isEmpty() || !wideName.impl()->is8Bit());
        if (!wideName.isNull()) {
            EXPECT_EQ(parseIndex(*wideName.impl()), c.index);
        }
    }
    EXPECT_EQ(parseIndex(vm().propertyNames->symbolIterator), std::nullopt);
}

TEST_F(PropertyGet, StringsAnswerLengthAndTheirIndicesThemselves)
{
    JSString* abc = string("abc");
    PropertySlot indexSlot(abc, PropertySlot::InternalMethodType::Get);
    ASSERT_TRUE(JSValue(abc).getPropertySlot(globalObject(), name("2"), indexSlot));
    EXPECT_EQ(stringText(indexSlot.getValue(globalObject(), name("2"))), "c");
    EXPECT_EQ(indexSlot.attributes(), 10u);
    EXPECT_EQ(indexSlot.slotBase(), nullptr);
    EXPECT_FALSE(indexSlot.isCacheable());
    // Characters below 256 come from the VM's shared cells.
    EXPECT_EQ(indexSlot.plainValue(), JSValue(vm().smallStrings.singleCharacterString('c')));

    PropertySlot lengthSlot(abc, PropertySlot::InternalMethodType::Get);
    ASSERT_TRUE(JSValue(abc).getPropertySlot(globalObject(), vm().propertyNames->length, lengthSlot));
    EXPECT_EQ(lengthSlot.plainValue(), jsNumber(3));
    EXPECT_EQ(lengthSlot.attributes(), 14u);
    EXPECT_EQ(lengthSlot.slotBase(), nullptr);
    EXPECT_FALSE(lengthSlot.isCacheable());

    // Past the end, a leading zero and the largest 32-bit value go on to
    // String.prototype, which has none of them.
    for (const char* other : { "3", "02", "4294967295", "length2" }) {
        SCOPED_TRACE(other);
        PropertySlot slot(abc, PropertySlot::InternalMethodType::Get);
        EXPECT_FALSE(JSValue(abc).getPropertySlot(globalObject(), name(other), slot));
        EXPECT_EQ(JSValue(abc).get(globalObject(), name(other)), jsUndefined());
    }
    EXPECT_FALSE(vm().hasPendingException());
}

TEST_F(PropertyGet, IndexNamesGoToTheIndexedOperationAndOthersToTheNamedOne)
{
    Behavior behavior;
    JSObject* object = plainObject(testObject(behavior));
    for (const char* key : { "7", "02", "4294967295", "4294967294", "x" })
        EXPECT_EQ(object->get(globalObject(), name(key)), jsUndefined());
    EXPECT_EQ(behavior.askedIndices, (std::vector<uint32_t> { 7, 4294967294u }));
    EXPECT_EQ(behavior.askedNames, (std::vector<std::string> { "02", "4294967295", "x" }));
}

TEST_F(PropertyGet, SixtyFourBitIndicesAboveTheLargestIndexBecomeNames)
{
    Behavior behavior;
    behavior.answers["4294967295"] = jsNumber(1);
    behavior.answers["9007199254740992"] = jsNumber(2);
    behavior.answers["4294967294"] = jsNumber(3);
    JSObject* object = plainObject(testObject(behavior));
    EXPECT_EQ(object->get(globalObject(), uint64_t { 4294967295u }), jsNumber(1));
    // Beyond 2^53 the index is first rounded as a double.
    EXPECT_EQ(object->get(globalObject(), uint64_t { 9007199254740993ull }), jsNumber(2));
    EXPECT_EQ(object->get(globalObject(), uint64_t { 4294967294u }), jsNumber(3));
    EXPECT_EQ(behavior.askedNames, (std::vector<std::string> { "4294967295", "9007199254740992" }));
    EXPECT_EQ(behavior.askedIndices, (std::vector<uint32_t> { 4294967294u }));
    // The name is made from the exact 32-bit value, an atom like every key.
    EXPECT_TRUE(Identifier::from(vm(), 4294967295u).impl()->isAtom());
}

TEST_F(PropertyGet, AnObjectWhoseStructureStoresNoPrototypeTakesInlineSlotZero)
{
    Behavior behavior;
    behavior.answers["p"] = jsNumber(42);
    TestObject* prototype = testObject(behavior);
    Structure* polyProto = JSObject::createStructure(vm(), globalObject(), JSValue(), 1);
    EXPECT_TRUE(polyProto->hasPolyProto());
    JSObject* object = JSObject::create(vm(), polyProto);
    object->putDirectOffset(vm(), 0, prototype);

    EXPECT_EQ(object->getPrototypeDirect(), JSValue(prototype));
    EXPECT_EQ(object->get(globalObject(), name("p")), jsNumber(42));
    PropertySlot slot(object, PropertySlot::InternalMethodType::Get);
    ASSERT_TRUE(object->getPropertySlot(globalObject(), name("p"), slot));
    EXPECT_EQ(slot.slotBase(), prototype);
    EXPECT_EQ(slot.thisValue(), JSValue(object));
}

TEST_F(PropertyGet, AThrowingGetOwnPropertyEndsTheWalkWithTheExceptionPending)
{
    Behavior throwing;
    throwing.throws = true;
    Behavior behind;
    behind.answers["x"] = jsNumber(1);
    JSObject* object = plainObject(testObject(throwing, testObject(behind)));

    PropertySlot slot(object, PropertySlot::InternalMethodType::Get);
    EXPECT_FALSE(object->getPropertySlot(globalObject(), name("x"), slot));
    EXPECT_TRUE(vm().hasPendingException());
    EXPECT_EQ(exceptionMessage(), "boom");
    EXPECT_TRUE(behind.askedNames.empty());

    vm().clearPendingException();
    EXPECT_EQ(object->get(globalObject(), name("x")), jsUndefined());
    EXPECT_TRUE(vm().hasPendingException());
    EXPECT_TRUE(vm().traps().needHandling(VMTraps::ExceptionTrap));
    vm().clearPendingException();
    EXPECT_FALSE(vm().traps().needHandling(VMTraps::ExceptionTrap));

    // The indexed walk stops the same way.
    EXPECT_EQ(object->get(globalObject(), name("5")), jsUndefined());
    EXPECT_TRUE(vm().hasPendingException());
    EXPECT_TRUE(behind.askedIndices.empty());
}

TEST_F(PropertyGet, AFoundPropertyNamesItsHolder)
{
    Behavior behavior;
    behavior.answers["x"] = jsNumber(5);
    TestObject* holder = testObject(behavior);
    JSObject* object = plainObject(plainObject(holder));
    PropertySlot slot(object, PropertySlot::InternalMethodType::Get);
    ASSERT_TRUE(object->getPropertySlot(globalObject(), name("x"), slot));
    EXPECT_EQ(slot.slotBase(), holder);
    EXPECT_EQ(slot.attributes(), PropertyAttribute::DontEnum);
    EXPECT_EQ(slot.getValue(globalObject(), name("x")), jsNumber(5));
    // A number walks from its realm's Number.prototype, which has no "x".
    EXPECT_EQ(jsNumber(1).get(globalObject(), name("x")), jsUndefined());
}

TEST_F(PropertyGet, OpaqueObjectsStopOnlyInquiriesThatMayRunNoScript)
{
    Behavior behind;
    behind.answers["x"] = jsNumber(1);
    Behavior opaque;
    opaque.opaque = true;
    JSObject* object = testObject(opaque, testObject(behind));

    PropertySlot inquiry(object, PropertySlot::InternalMethodType::VMInquiry);
    EXPECT_FALSE(object->getPropertySlot(globalObject(), name("x"), inquiry));
    EXPECT_TRUE(behind.askedNames.empty());

    PropertySlot get(object, PropertySlot::InternalMethodType::Get);
    EXPECT_TRUE(object->getPropertySlot(globalObject(), name("x"), get));
    EXPECT_EQ(behind.askedNames.size(), 1u);
}

TEST_F(PropertyGet, AProxyEndsAHasPropertyWalk)
{
    Behavior behind;
    behind.answers["x"] = jsNumber(1);
    behind.answers["3"] = jsNumber(2);
    Behavior proxy;
    JSObject* object = testObject(proxy, testObject(behind), ProxyObjectType);

    for (const char* key : { "x", "3" }) {
        SCOPED_TRACE(key);
        PropertySlot has(object, PropertySlot::InternalMethodType::HasProperty);
        EXPECT_FALSE(object->getPropertySlot(globalObject(), name(key), has));
        PropertySlot get(object, PropertySlot::InternalMethodType::Get);
        EXPECT_TRUE(object->getPropertySlot(globalObject(), name(key), get));
    }
    EXPECT_EQ(behind.askedNames.size(), 1u);
    EXPECT_EQ(behind.askedIndices.size(), 1u);
}

TEST_F(PropertyGet, ATypedArrayEndsTheWalkForCanonicalNumericNames)
{
    Behavior behind;
    Behavior typedArray;
    JSObject* object = testObject(typedArray, testObject(behind), Int8ArrayType);
    for (const char* key : { "-0", "1.5", "NaN", "Infinity", "-Infinity", "-5", "1e+21", "0.000001", "1e-7" }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(object->get(globalObject(), name(key)), jsUndefined());
    }
    EXPECT_TRUE(behind.askedNames.empty());
    for (const char* key : { "1.50", "01.5", "+1", "1e21", "0x10", "-", "-a", "Infinity ", "-0.0", "1.", ".5", "nan", "NaN1" }) {
        SCOPED_TRACE(key);
        behind.askedNames.clear();
        EXPECT_EQ(object->get(globalObject(), name(key)), jsUndefined());
        EXPECT_EQ(behind.askedNames, std::vector<std::string> { key });
    }
}

// Typed arrays end index walks by their length, which a test object of a
// typed-array type does not have: real views show that stop
// (TypedArrayAndProxyOnChainTests.cpp).
TEST_F(PropertyGet, OpaqueObjectsEndIndexWalksToo)
{
    Behavior behind;
    behind.answers["3"] = jsNumber(1);
    Behavior opaque;
    opaque.opaque = true;
    JSObject* behindOpaque = testObject(opaque, testObject(behind));
    PropertySlot inquiry(behindOpaque, PropertySlot::InternalMethodType::VMInquiry);
    EXPECT_FALSE(behindOpaque->getPropertySlot(globalObject(), 3u, inquiry));
    EXPECT_TRUE(behind.askedIndices.empty());
}

TEST_F(PropertyGet, ACustomPrototypeHookServesEveryWalkButEngineInquiries)
{
    Behavior stored;
    stored.answers["x"] = jsNumber(1);
    Behavior hooked;
    hooked.answers["x"] = jsNumber(2);
    Behavior behavior;
    behavior.hookPrototype = testObject(hooked);
    JSObject* object = testObject(behavior, testObject(stored), ObjectType, HasCustomGetPrototype);

    EXPECT_EQ(object->get(globalObject(), name("x")), jsNumber(2));
    EXPECT_EQ(object->getPrototype(globalObject()), behavior.hookPrototype);
    PropertySlot inquiry(object, PropertySlot::InternalMethodType::VMInquiry);
    ASSERT_TRUE(object->getPropertySlot(globalObject(), name("x"), inquiry));
    EXPECT_EQ(inquiry.plainValue(), jsNumber(1));
}

TEST_F(PropertyGet, NullAndUndefinedBasesThrow)
{
    struct Case {
        JSValue base;
        const char* message;
    } cases[] = {
        { jsNull(), "null is not an object" },
        { jsUndefined(), "undefined is not an object" },
    };
    for (const Case& c : cases) {
        PropertySlot slot(c.base, PropertySlot::InternalMethodType::Get);
        EXPECT_FALSE(c.base.getPropertySlot(globalObject(), name("x"), slot));
        EXPECT_EQ(exceptionMessage(), c.message);
        vm().clearPendingException();
        EXPECT_EQ(c.base.get(globalObject(), name("x")), jsUndefined());
        EXPECT_TRUE(vm().hasPendingException());
        vm().clearPendingException();
    }
}

TEST_F(PropertyGet, GetDirectIndexReadsOnlyTheObjectItself)
{
    Behavior own;
    own.answers["4"] = jsNumber(9);
    Behavior behind;
    behind.answers["5"] = jsNumber(10);
    JSObject* object = testObject(own, testObject(behind));
    EXPECT_EQ(object->getDirectIndex(globalObject(), 4), jsNumber(9));
    EXPECT_EQ(object->getDirectIndex(globalObject(), 5), JSValue());
    EXPECT_TRUE(behind.askedIndices.empty());
    EXPECT_EQ(object->get(globalObject(), uint64_t { 5 }), jsNumber(10));
}

// A custom accessor cell: the header, then its getter and setter; the
// DOM-attribute kind adds the class the receiver must have and a spare word.
struct CustomAccessorCell : JSCell {
    CustomAccessorCell(VM& vm, Structure* structure, GetValueFunc getter)
        : JSCell(vm, structure)
        , getter(getter)
    {
    }
    GetValueFunc getter;
    PutValueFunc setter { nullptr };
    const ClassInfo* domClass { nullptr };
    const void* extra { nullptr };
    static const ClassInfo s_customInfo;
};
const ClassInfo CustomAccessorCell::s_customInfo = ZVN_CLASS_INFO("CustomGetterSetter", nullptr, nullptr, noCellTypeRange(), CustomAccessorCell);

EncodedJSValue receiverGetter(JSGlobalObject*, EncodedJSValue thisValue, PropertyName)
{
    return thisValue;
}

TEST_F(PropertyGet, CustomAccessorsReceiveTheBaseOrTheThisValueAndCheckTheirDOMClass)
{
    auto makeAccessor = [&](const ClassInfo* info, const ClassInfo* domClass) {
        Structure* structure = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(CustomGetterSetterType), info);
        void* memory = vm().heap.cellSpace.allocate(sizeof(CustomAccessorCell), AllocationFailureMode::Assert);
        auto* cell = new (memory) CustomAccessorCell(vm(), structure, receiverGetter);
        cell->domClass = domClass;
        return cell;
    };
    JSObject* base = plainObject(jsNull());
    JSObject* receiver = plainObject(jsNull());

    CustomAccessorCell* custom = makeAccessor(&CustomAccessorCell::s_customInfo, nullptr);
    PropertySlot baseSlot(receiver, PropertySlot::InternalMethodType::Get);
    baseSlot.setFromStoredValue(base, PropertyAttribute::DontEnum, custom, 3);
    EXPECT_TRUE(baseSlot.isCustom());
    EXPECT_TRUE(baseSlot.isCacheable());
    EXPECT_FALSE(baseSlot.isDOMAttribute());
    EXPECT_EQ(baseSlot.getValue(globalObject(), name("x")), JSValue(base));

    PropertySlot thisSlot(receiver, PropertySlot::InternalMethodType::Get);
    thisSlot.setFromStoredValue(base, PropertySlot::CustomAccessorReceivesThis, custom, 3);
    EXPECT_EQ(thisSlot.getValue(globalObject(), name("x")), JSValue(receiver));

    CustomAccessorCell* dom = makeAccessor(DOMAttributeGetterSetter::info(), JSString::info());
    PropertySlot domSlot(receiver, PropertySlot::InternalMethodType::Get);
    domSlot.setFromStoredValue(base, PropertySlot::CustomAccessorReceivesThis, dom, 3);
    EXPECT_TRUE(domSlot.isDOMAttribute());
    // The read gives what was thrown.
    JSValue thrown = domSlot.getValue(globalObject(), name("size"));
    ASSERT_TRUE(vm().exception());
    EXPECT_EQ(thrown, JSValue(vm().exception()));
    EXPECT_EQ(exceptionMessage(), "The string.size getter can only be used on instances of string");
    vm().clearPendingException();

    // Plain values, cells included, fill value slots.
    PropertySlot valueSlot(receiver, PropertySlot::InternalMethodType::Get);
    valueSlot.setFromStoredValue(base, 0, base, 1);
    EXPECT_TRUE(valueSlot.isValue());
    EXPECT_EQ(valueSlot.cachedOffset(), 1);
}

TEST_F(PropertyGet, SlotsThatForbidScriptCountInTheVM)
{
    unsigned before = vm().disallowVMEntryCount;
    {
        PropertySlot slot(jsUndefined(), PropertySlot::InternalMethodType::VMInquiry, vm());
        EXPECT_EQ(vm().disallowVMEntryCount, before + 1);
    }
    EXPECT_EQ(vm().disallowVMEntryCount, before);
    EXPECT_DEATH({
        auto* slot = new PropertySlot(jsUndefined(), PropertySlot::InternalMethodType::VMInquiry, vm());
        vm().disallowVMEntryCount = 0;
        delete slot;
    },
        "");
}

} // namespace
} // namespace ZVN
