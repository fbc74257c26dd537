#include "ObjectModelTestSupport.h"
#include "RecordingVisitor.h"

#include "runtime/bigint/JSBigInt.h"
#include "runtime/function/CallData.h"
#include "runtime/function/JSRemoteFunction.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Symbol.h"

#include <cmath>
#include <limits>
#include <new>
#include <optional>

namespace ZVN {
namespace {

// A callable object of a test class: its own "length" and "name" are data
// properties, or "name" is an accessor that throws (a TypeError, or the
// termination).
class CallableObject : public JSObject {
public:
    DECLARE_INFO;

    enum class NameGetter : uint8_t { None,
        ThrowsTypeError,
        Terminates };

    static CallableObject* create(VM& vm, JSGlobalObject* realm, std::optional<JSValue> length, std::optional<JSValue> name, NameGetter getter = NameGetter::None)
    {
        Structure* structure = Structure::create(vm, realm, realm->functionPrototype(), TypeInfo(ObjectType, 0x04 | HasCustomGetOwnProperty), info(), NonArray, 4);
        PropertyOffset lengthOffset = invalidOffset;
        PropertyOffset nameOffset = invalidOffset;
        if (length)
            structure = Structure::addPropertyTransition(vm, structure, vm.propertyNames->length, 0, lengthOffset);
        if (name)
            structure = Structure::addPropertyTransition(vm, structure, Identifier::fromString(vm, "name"), 0, nameOffset);
        void* memory = vm.heap.cellSpace.allocate(allocationSize(4) + 8, AllocationFailureMode::Assert);
        auto* object = new (memory) CallableObject(vm, structure, getter);
        if (length)
            object->putDirectOffset(vm, lengthOffset, *length);
        if (name)
            object->putDirectOffset(vm, nameOffset, *name);
        return object;
    }

    static void callTargetFor(JSCell*, CallData& callData) { callData.type = CallData::Type::Native; }

    static bool getOwnProperty(JSObject* object, JSGlobalObject* realm, PropertyName name, PropertySlot& slot)
    {
        auto* callable = static_cast<CallableObject*>(object);
        if (callable->m_getter != NameGetter::None && name.uid() == Identifier::fromString(realm->vm(), "name").impl()) {
            slot.setCustom(object, 0, callable->m_getter == NameGetter::Terminates ? terminatingGetter : throwingGetter, nullptr, invalidOffset);
            return true;
        }
        return JSObject::getOwnProperty(object, realm, name, slot);
    }

private:
    CallableObject(VM& vm, Structure* structure, NameGetter getter)
        : JSObject(vm, structure)
        , m_getter(getter)
    {
    }

    static EncodedJSValue throwingGetter(JSGlobalObject* realm, EncodedJSValue, PropertyName)
    {
        ThrowScope scope(realm->vm());
        throwTypeError(realm, scope, "name getter failed"_s);
        return JSValue::encode(JSValue());
    }
    static EncodedJSValue terminatingGetter(JSGlobalObject* realm, EncodedJSValue, PropertyName)
    {
        realm->vm().throwException(realm, realm->vm().terminationException());
        return JSValue::encode(JSValue());
    }

    JSValue m_inlineSlots[4];
    NameGetter m_getter;
};

const ClassInfo CallableObject::s_info = ZVN_CLASS_INFO("CallableObject", &JSObject::s_info, nullptr, noCellTypeRange(), CallableObject);

class RemoteFunctions : public ObjectModelTest {
protected:
    void TearDown() override { vm().clearPendingException(); }

    static JSGlobalObject* shadowRealm()
    {
        static JSGlobalObject* realm = realmKeptForTheProcess();
        return realm;
    }
    static CallableObject* callable(std::optional<JSValue> length = std::nullopt, std::optional<JSValue> name = std::nullopt)
    {
        return CallableObject::create(vm(), globalObject(), length, name);
    }
    static JSRemoteFunction* wrap(JSObject* target) { return JSRemoteFunction::create(shadowRealm(), vm(), target); }
};

TEST_F(RemoteFunctions, AWrapperOfAWrapperTargetsTheInnermostFunction)
{
    CallableObject* target = callable(jsNumber(2), JSValue(string("f")));
    JSRemoteFunction* first = wrap(target);
    JSRemoteFunction* second = JSRemoteFunction::create(globalObject(), vm(), first);
    EXPECT_EQ(first->targetFunction(), target);
    EXPECT_EQ(second->targetFunction(), target);
    EXPECT_EQ(first->scope(), shadowRealm());
    EXPECT_EQ(second->scope(), globalObject());
    EXPECT_EQ(first->structure(), shadowRealm()->remoteFunctionStructure());
    EXPECT_EQ(first->type(), JSFunctionType);
    EXPECT_STREQ(first->classInfo()->className, "Function");
    EXPECT_EQ(first->getPrototypeDirect(), JSValue(shadowRealm()->functionPrototype()));
    EXPECT_TRUE(isRemoteFunction(first));
    EXPECT_FALSE(isRemoteFunction(target));
    EXPECT_FALSE(isRemoteFunction(jsNumber(1)));
    EXPECT_EQ(second->length(), 2);
    EXPECT_EQ(second->nameMayBeNull(), first->nameMayBeNull());
}

TEST_F(RemoteFunctions, LengthIsANonNegativeIntegerOrInfinity)
{
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::optional<JSValue> length;
        double expected;
    };
    const Case cases[] = {
        { "-5", jsNumber(-5), 0 },
        { "Infinity", jsDoubleNumber(infinity), infinity },
        { "-Infinity", jsDoubleNumber(-infinity), 0 },
        { "none", std::nullopt, 0 },
        { "3.7", jsDoubleNumber(3.7), 3 },
        { "NaN", jsDoubleNumber(std::nan("")), 0 },
        { "\"4\"", JSValue(string("4")), 4 },
        { "undefined", jsUndefined(), 0 },
    };
    for (const Case& c : cases) {
        JSRemoteFunction* wrapper = wrap(callable(c.length));
        EXPECT_FALSE(vm().hasPendingException()) << c.name;
        EXPECT_EQ(wrapper->length(), c.expected) << c.name;
    }
}

TEST_F(RemoteFunctions, OnlyAStringNameIsKept)
{
    JSString* name = string("target");
    EXPECT_EQ(wrap(callable(std::nullopt, JSValue(name)))->nameMayBeNull(), name);
    EXPECT_EQ(wrap(callable(std::nullopt, JSValue(name)))->name(vm()), name);
    JSRemoteFunction* numeric = wrap(callable(std::nullopt, jsNumber(42)));
    EXPECT_EQ(numeric->nameMayBeNull(), nullptr);
    EXPECT_EQ(numeric->name(vm()), vm().smallStrings.emptyString());
    EXPECT_EQ(wrap(callable())->name(vm()), vm().smallStrings.emptyString());
    EXPECT_FALSE(vm().hasPendingException());
}

TEST_F(RemoteFunctions, AThrowingNameGetterMakesWrappingThrow)
{
    CallableObject* target = CallableObject::create(vm(), globalObject(), jsNumber(1), std::nullopt, CallableObject::NameGetter::ThrowsTypeError);
    JSRemoteFunction* wrapper = wrap(target);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->targetFunction(), target);
    EXPECT_EQ(exceptionMessage(), "wrapping returned function throws an error");

    // The termination is left in place.
    vm().clearPendingException();
    wrap(CallableObject::create(vm(), globalObject(), std::nullopt, std::nullopt, CallableObject::NameGetter::Terminates));
    EXPECT_TRUE(vm().isTerminationException(vm().exception()));
}

TEST_F(RemoteFunctions, OnlyPrimitivesAndCallablesCrossRealms)
{
    Symbol* symbol = asSymbol(callSymbol(globalObject(), string("s")));
    const JSValue unchanged[] = { jsNumber(1), jsUndefined(), jsNull(), jsBoolean(true), JSValue(string("text")), JSValue(symbol), JSValue(vm().heapBigIntConstantZero) };
    for (JSValue value : unchanged)
        EXPECT_EQ(wrapValueForRealm(shadowRealm(), globalObject(), value), value);

    CallableObject* target = callable();
    JSValue wrapped = wrapValueForRealm(shadowRealm(), globalObject(), target);
    ASSERT_TRUE(isRemoteFunction(wrapped));
    EXPECT_EQ(jsCast<JSRemoteFunction>(wrapped.asCell())->targetFunction(), target);
    EXPECT_EQ(jsCast<JSRemoteFunction>(wrapped.asCell())->scope(), shadowRealm());

    EXPECT_TRUE(wrapValueForRealm(shadowRealm(), globalObject(), plainObject(jsNull())).isEmpty());
    EXPECT_EQ(exceptionMessage(), "value passing between realms must be callable or primitive");
}

// A wrapper has the type flags of every function: its put runs for heirs,
// which get the stored properties, and instanceof is the ordinary one, which
// finds no "prototype" on it.
TEST_F(RemoteFunctions, WrappersAndTheirHeirsStoreDefineAndAnswerInstanceof)
{
    JSRemoteFunction* wrapper = wrap(callable(jsNumber(1), JSValue(string("f"))));
    EXPECT_EQ(wrapper->structure()->typeInfoInlineFlags(), 0x0e);
    EXPECT_EQ(wrapper->structure()->outOfLineTypeFlags(), 0x0405);

    JSObject* heir = plainObject(JSValue(wrapper));
    PutPropertySlot heirSlot(JSValue(heir), true);
    EXPECT_TRUE(heir->methodTable()->put(heir, globalObject(), name("x"), jsNumber(5), heirSlot));
    EXPECT_EQ(heir->getDirect(vm(), name("x")), jsNumber(5));
    EXPECT_FALSE(wrapper->getDirect(vm(), name("x")));
    EXPECT_TRUE(heir->methodTable()->defineOwnProperty(heir, globalObject(), name("y"), PropertyDescriptor(jsNumber(6), 0), true));
    EXPECT_EQ(heir->get(globalObject(), name("y")), jsNumber(6));

    // Stored on the wrapper itself, read back through the heir.
    PutPropertySlot wrapperSlot(JSValue(wrapper), true);
    EXPECT_TRUE(wrapper->methodTable()->put(wrapper, globalObject(), name("z"), jsNumber(7), wrapperSlot));
    EXPECT_TRUE(wrapper->methodTable()->defineOwnProperty(wrapper, globalObject(), name("w"), PropertyDescriptor(jsNumber(8), PropertyAttribute::ReadOnly), true));
    EXPECT_EQ(heir->get(globalObject(), name("z")), jsNumber(7));
    EXPECT_EQ(heir->get(globalObject(), name("w")), jsNumber(8));
    // The inherited read-only property refuses the heir's store.
    PutPropertySlot refused(JSValue(heir), false);
    EXPECT_FALSE(heir->methodTable()->put(heir, globalObject(), name("w"), jsNumber(9), refused));
    EXPECT_FALSE(vm().hasPendingException());
    EXPECT_FALSE(heir->getDirect(vm(), name("w")));

    wrapper->freeze(vm());
    PutPropertySlot frozen(JSValue(wrapper), true);
    EXPECT_FALSE(wrapper->methodTable()->put(wrapper, globalObject(), name("z"), jsNumber(1), frozen));
    vm().clearPendingException();
    EXPECT_EQ(wrapper->get(globalObject(), name("z")), jsNumber(7));

    EXPECT_FALSE(wrapper->hasInstance(globalObject(), jsNumber(1), jsUndefined()));
    EXPECT_FALSE(vm().hasPendingException());
    EXPECT_FALSE(wrapper->hasInstance(globalObject(), JSValue(heir), jsUndefined()));
    EXPECT_EQ(exceptionMessage(), "instanceof called on an object with an invalid prototype property.");
}

TEST_F(RemoteFunctions, TracingVisitsTheFunctionPartTargetAndName)
{
    JSString* name = string("traced");
    CallableObject* target = callable(std::nullopt, JSValue(name));
    JSRemoteFunction* wrapper = wrap(target);
    RecordingVisitor visitor;
    JSRemoteFunction::visitChildren(wrapper, visitor);
    EXPECT_EQ(visitor.cells, (std::vector<const JSCell*> { wrapper->structure(), shadowRealm(), target, name }));
}

} // namespace
} // namespace ZVN
