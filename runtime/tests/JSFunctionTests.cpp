#include "FunctionTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/Symbol.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

EncodedJSValue returnsSeven(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(7)); }
EncodedJSValue constructsNothing(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsUndefined()); }

class FunctionObjects : public FunctionTest {
protected:
    static JSFunction* nativeFunction(const char* name, unsigned length = 2, NativeFunction constructor = notAConstructorHostFunction)
    {
        return JSFunction::create(vm(), globalObject(), length, String::fromUTF8(name), returnsSeven, 0, 0, constructor);
    }
};

TEST_F(FunctionObjects, NativeFunctionsShareTheRealmsHostFunctionStructure)
{
    JSFunction* f = nativeFunction("f");
    JSFunction* g = nativeFunction("g");
    EXPECT_EQ(f->structure(), globalObject()->hostFunctionStructure());
    EXPECT_EQ(g->structure(), f->structure());
    EXPECT_EQ(f->type(), JSFunctionType);
    EXPECT_TRUE(f->inherits(JSCallee::info()));
    EXPECT_EQ(f->scope(), globalObject());
    EXPECT_EQ(f->getPrototypeDirect(), JSValue(globalObject()->functionPrototype()));
    EXPECT_TRUE(f->isHostFunction());
    EXPECT_EQ(f->nativeExecutable()->length(), 2u);
    EXPECT_EQ(f->rareData(), nullptr);
    EXPECT_EQ(f->structure()->inlineCapacity(), 0u);
}

TEST_F(FunctionObjects, CallAndConstructTargets)
{
    JSFunction* plain = nativeFunction("plain");
    CallData call;
    plain->methodTable()->callTargetFor(plain, call);
    ASSERT_EQ(call.type, CallData::Type::Native);
    EXPECT_EQ(call.native.function, returnsSeven);
    EXPECT_FALSE(call.native.isBoundFunction);
    EXPECT_FALSE(call.native.isWasm);

    CallData construct;
    construct.type = CallData::Type::JS;
    plain->methodTable()->constructTargetFor(plain, construct);
    EXPECT_EQ(construct.type, CallData::Type::None);

    JSFunction* constructor = nativeFunction("Thing", 0, constructsNothing);
    constructor->methodTable()->constructTargetFor(constructor, construct);
    ASSERT_EQ(construct.type, CallData::Type::Native);
    EXPECT_EQ(construct.native.function, constructsNothing);

    // The targets survive the move of the executable into rare data.
    constructor->ensureRareData(vm());
    constructor->methodTable()->callTargetFor(constructor, call);
    EXPECT_EQ(call.native.function, returnsSeven);
}

TEST_F(FunctionObjects, ConstructingANonConstructorThrowsATypeError)
{
    JSFunction* f = nativeFunction("f");
    // A frame of `new f(1)`: header, this, one argument.
    uint64_t registers[7] = {};
    registers[CallFrame::calleeSlot] = JSValue::encode(JSValue(f));
    registers[CallFrame::argumentCountIncludingThisSlot] = 2;
    registers[CallFrame::thisArgumentSlot] = JSValue::encode(jsUndefined());
    registers[CallFrame::firstArgumentSlot] = JSValue::encode(jsNumber(1));
    EncodedJSValue result = f->nativeExecutable()->constructor()(globalObject(), CallFrame::fromRegisters(registers));
    EXPECT_TRUE(JSValue::decode(result).isEmpty());
    ASSERT_TRUE(vm().exception());
    auto* error = jsDynamicCast<ErrorInstance>(vm().exception()->value().asCell());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorType(), ErrorType::TypeError);
    EXPECT_EQ(exceptionMessage(), "f is not a constructor");
}

TEST_F(FunctionObjects, LengthAndNameAreMadeOnFirstObservation)
{
    JSFunction* f = nativeFunction("sum", 3);
    EXPECT_TRUE(f->structure()->isEmpty());

    JSValue length = f->get(globalObject(), name("length"));
    EXPECT_EQ(length, jsNumber(3));
    ASSERT_TRUE(f->rareData());
    EXPECT_TRUE(f->rareData()->hasFlag(FunctionRareData::hasReifiedLength));
    EXPECT_FALSE(f->rareData()->hasFlag(FunctionRareData::hasReifiedName));

    JSValue first = f->get(globalObject(), name("name"));
    EXPECT_EQ(stringValue(first), "sum");
    EXPECT_EQ(f->get(globalObject(), name("name")), first);

    unsigned attributes = 0;
    EXPECT_EQ(f->getDirect(vm(), name("length"), attributes), jsNumber(3));
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    EXPECT_EQ(f->getDirect(vm(), name("name"), attributes), first);
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    EXPECT_FALSE(f->getDirect(vm(), name("prototype")));
    EXPECT_FALSE(f->get(globalObject(), name("prototype")).isObject());

    // Other names are not lazy.
    EXPECT_EQ(f->reifyLazyPropertyIfNeeded(vm(), globalObject(), name("other")), JSFunction::PropertyStatus::NotLazy);
    EXPECT_EQ(f->reifyLazyPropertyIfNeeded(vm(), globalObject(), name("length")), JSFunction::PropertyStatus::Lazy);
}

TEST_F(FunctionObjects, LengthsBeyondInt32AreDoubles)
{
    JSFunction* f = nativeFunction("big", 0xffffffffu);
    JSValue length = f->get(globalObject(), name("length"));
    EXPECT_TRUE(length.isDouble());
    EXPECT_EQ(length.asNumber(), 4294967295.0);
}

TEST_F(FunctionObjects, OwnPropertyNames)
{
    JSFunction* f = nativeFunction("f");
    using Names = std::vector<std::string>;
    EXPECT_EQ(ownNames(f, DontEnumPropertiesMode::Include), (Names { "length", "name" }));
    // Listing enumerable names reifies both and finds them not enumerable.
    EXPECT_EQ(ownNames(f, DontEnumPropertiesMode::Exclude), Names {});
    EXPECT_EQ(ownNames(f, DontEnumPropertiesMode::Include), (Names { "length", "name" }));

    JSFunction* g = nativeFunction("g");
    DeletePropertySlot slot;
    EXPECT_TRUE(g->methodTable()->deleteProperty(g, globalObject(), name("length"), slot));
    EXPECT_EQ(ownNames(g, DontEnumPropertiesMode::Include), Names { "name" });
    // The length read now is Function.prototype's.
    EXPECT_EQ(g->get(globalObject(), name("length")), jsNumber(0));
    // Deletion is not undone by later lookups.
    EXPECT_EQ(ownNames(g, DontEnumPropertiesMode::Include), Names { "name" });

    // Properties added later come after the lazy ones.
    JSFunction* h = nativeFunction("h");
    h->putDirect(vm(), name("extra"), jsNumber(1), 0);
    EXPECT_EQ(ownNames(h, DontEnumPropertiesMode::Include), (Names { "length", "name", "extra" }));
    EXPECT_EQ(ownNames(h, DontEnumPropertiesMode::Exclude), Names { "extra" });
}

TEST_F(FunctionObjects, NamesAndDisplayNames)
{
    JSFunction* f = nativeFunction("f");
    EXPECT_EQ(f->name(vm()), String("f"));
    EXPECT_TRUE(f->displayName(vm()).isNull());
    EXPECT_EQ(f->bestDisplayName(vm()), String("f"));
    EXPECT_EQ(displayNameOfObject(vm(), f), String("f"));

    f->putDirect(vm(), name("displayName"), JSValue(string("shown")), 0);
    EXPECT_EQ(f->displayName(vm()), String("shown"));
    EXPECT_EQ(f->bestDisplayName(vm()), String("shown"));
    EXPECT_EQ(displayNameOfObject(vm(), f), String("shown"));

    // A display name that is not a string is ignored.
    JSFunction* g = nativeFunction("g");
    g->putDirect(vm(), name("displayName"), jsNumber(1), 0);
    EXPECT_EQ(g->bestDisplayName(vm()), String("g"));

    EXPECT_EQ(displayNameOfObject(vm(), plainObject(jsNull())), String(""));
}

TEST_F(FunctionObjects, ComputedNames)
{
    struct Case {
        JSValue key;
        const char* expected;
    };
    const Case cases[] = {
        { JSValue(string("method")), "method" },
        { JSValue(string("")), "" },
        { JSValue(string("m")), "m" },
        { JSValue(Symbol::createWithDescription(vm(), String("tag"), string("tag"))), "[tag]" },
        { JSValue(Symbol::create(vm())), "" },
    };
    for (const Case& test : cases) {
        JSFunction* f = nativeFunction("native");
        f->setFunctionName(globalObject(), test.key);
        EXPECT_FALSE(vm().exception());
        unsigned attributes = 0;
        EXPECT_EQ(stringValue(f->getDirect(vm(), name("name"), attributes)), test.expected);
        EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    }

    // Short names use the VM's small strings.
    JSFunction* single = nativeFunction("native");
    single->setFunctionName(globalObject(), JSValue(string("m")));
    EXPECT_EQ(single->getDirect(vm(), name("name")), JSValue(vm().smallStrings.singleCharacterString('m')));

    // A name that exists already stays.
    JSFunction* named = nativeFunction("kept");
    named->get(globalObject(), name("name"));
    named->setFunctionName(globalObject(), JSValue(string("other")));
    EXPECT_EQ(stringValue(named->getDirect(vm(), name("name"))), "kept");
}

TEST_F(FunctionObjects, DirectReadsAndDefinitions)
{
    // Out-of-line storage grows as properties are added to a function,
    // which has no inline slots.
    JSFunction* f = nativeFunction("f");
    for (int i = 0; i < 20; ++i) {
        std::string key = "p" + std::to_string(i);
        f->putDirect(vm(), name(key.c_str()), jsNumber(i), 0);
    }
    for (int i = 0; i < 20; ++i) {
        std::string key = "p" + std::to_string(i);
        EXPECT_EQ(f->getDirect(vm(), name(key.c_str())), jsNumber(i)) << key;
    }
    // Updating keeps the slot and may change the attributes.
    f->putDirect(vm(), name("p3"), jsNumber(33), PropertyAttribute::DontEnum);
    unsigned attributes = 0;
    EXPECT_EQ(f->getDirect(vm(), name("p3"), attributes), jsNumber(33));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);

    // A name the structure never saw, and the null name, read as empty.
    EXPECT_TRUE(f->getDirect(vm(), name("neverSeen")).isEmpty());
    EXPECT_TRUE(f->getDirect(vm(), PropertyName(nullptr)).isEmpty());

    JSObject* object = plainObject(jsNull(), 1);
    object->putDirectWithoutTransition(vm(), name("a"), jsNumber(1), 0);
    object->putDirectWithoutTransition(vm(), name("b"), jsNumber(2), PropertyAttribute::DontEnum);
    EXPECT_EQ(object->getDirect(vm(), name("a")), jsNumber(1));
    EXPECT_EQ(object->getDirect(vm(), name("b"), attributes), jsNumber(2));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
}

} // namespace
} // namespace ZVN
