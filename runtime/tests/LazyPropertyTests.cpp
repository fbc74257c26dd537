#include "ObjectModelTestSupport.h"

#include "heap/HeapCrash.h"
#include "ktl/core/Assertions.h"
#include "runtime/global/LazyCellProperty.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/tests/CrashReasonTestSupport.h"
#include "runtime/vm/VM.h"

#include <vector>

namespace ZVN {
namespace {

class LazyProperties : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        s_calls = 0;
        s_nestedRead = reinterpret_cast<JSCell*>(1);
        s_deferralDepthInBody = 0;
    }

    static inline unsigned s_calls = 0;
    static inline JSCell* s_nestedRead = nullptr;
    static inline unsigned s_deferralDepthInBody = 0;

    // A class with its own prototype over Object.prototype.
    static JSObject* makeClass(LazyClassSlot::Initializer& init)
    {
        JSObject* prototype = plainObject(JSValue(globalObject()->objectPrototype()));
        init.setPrototype(prototype);
        init.setStructure(JSObject::createStructure(init.vm, init.global, JSValue(prototype)));
        JSObject* constructor = plainObject(JSValue(globalObject()->functionPrototype()));
        init.setConstructor(constructor);
        return constructor;
    }
};

// Collects what marking would be handed.
struct AppendRecorder {
    std::vector<JSCell*> appended;
    void append(JSCell* cell) { appended.push_back(cell); }
};

using CrashReasonTestSupport::printCrashReason;

TEST_F(LazyProperties, FirstGetRunsTheInitializerOnceAndLaterGetsReadTheWord)
{
    static constexpr LazyCellProperty::Constant constant { [](const LazyCellProperty::Initializer& init) {
        ++s_calls;
        s_deferralDepthInBody = init.vm.terminationDeferralDepth();
        EXPECT_TRUE(init.property.isInitializing());
        init.set(plainObject(jsNull()));
    } };
    LazyCellProperty property;
    EXPECT_EQ(property.get(globalObject()), nullptr);
    AppendRecorder visitor;
    property.visit(visitor);

    property.initLater(constant);
    EXPECT_EQ(property.rawWord(), reinterpret_cast<uintptr_t>(&constant) + 1);
    property.visit(visitor);
    EXPECT_TRUE(visitor.appended.empty());

    unsigned depthBefore = vm().terminationDeferralDepth();
    JSCell* first = property.get(globalObject());
    ASSERT_TRUE(first);
    EXPECT_EQ(s_calls, 1u);
    EXPECT_EQ(s_deferralDepthInBody, depthBefore + 1);
    EXPECT_EQ(vm().terminationDeferralDepth(), depthBefore);
    EXPECT_EQ(property.get(globalObject()), first);
    EXPECT_EQ(s_calls, 1u);
    EXPECT_EQ(property.rawWord(), reinterpret_cast<uintptr_t>(first));

    property.visit(visitor);
    EXPECT_EQ(visitor.appended, std::vector<JSCell*> { first });
}

// Two properties, the second read from inside the first's initializer.
struct Realm {
    LazyCellProperty outer;
    LazyCellProperty inner;
};
Realm s_realm;

TEST_F(LazyProperties, AGetFromInsideItsOwnInitializerGivesNull)
{
    static constexpr LazyCellProperty::Constant constant { [](const LazyCellProperty::Initializer& init) {
        ++s_calls;
        s_nestedRead = init.property.get(init.owner);
        EXPECT_TRUE(init.property.isInitializing());
        init.set(plainObject(jsNull()));
    } };
    LazyCellProperty property;
    property.initLater(constant);
    JSCell* value = property.get(globalObject());
    EXPECT_TRUE(value);
    EXPECT_EQ(s_nestedRead, nullptr);
    EXPECT_EQ(s_calls, 1u);
    EXPECT_TRUE(property.isInitialized());

    // Initializers nest when they read other lazy properties.
    static constexpr LazyCellProperty::Constant inner { [](const LazyCellProperty::Initializer& init) {
        init.set(plainObject(jsNull()));
    } };
    static constexpr LazyCellProperty::Constant outer { [](const LazyCellProperty::Initializer& init) {
        JSCell* innerValue = s_realm.inner.get(init.owner);
        ASSERT_TRUE(innerValue);
        init.set(innerValue);
    } };
    s_realm.inner.initLater(inner);
    s_realm.outer.initLater(outer);
    EXPECT_EQ(s_realm.outer.get(globalObject()), s_realm.inner.get(globalObject()));
}

TEST_F(LazyProperties, ABodyThatThrowsLeavesThePropertyLazy)
{
    static constexpr LazyCellProperty::Constant constant { [](const LazyCellProperty::Initializer& init) {
                                                              ++s_calls;
                                                              if (s_calls == 1) {
                                                                  DECLARE_THROW_SCOPE(init.vm);
                                                                  throwTypeError(globalObject(), throwScope, "no formatter"_s);
                                                                  return;
                                                              }
                                                              init.set(plainObject(jsNull()));
                                                          },
        true };
    LazyCellProperty property;
    property.initLater(constant);
    EXPECT_EQ(property.get(globalObject()), nullptr);
    EXPECT_EQ(exceptionMessage(), "no formatter");
    EXPECT_EQ(property.rawWord(), reinterpret_cast<uintptr_t>(&constant) + 1);
    vm().clearPendingException();
    EXPECT_TRUE(property.get(globalObject()));
    EXPECT_EQ(s_calls, 2u);
}

TEST_F(LazyProperties, BrokenBodiesEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        LazyCellProperty::Body body;
        const char* reason;
    };
    const Case cases[] = {
        { [](const LazyCellProperty::Initializer&) {}, "crash reason 105" },
        { [](const LazyCellProperty::Initializer& init) { init.set(nullptr); }, "crash reason 67" },
        // Only bodies marked as throwing may leave with an exception.
        { [](const LazyCellProperty::Initializer& init) {
             DECLARE_THROW_SCOPE(init.vm);
             throwTypeError(globalObject(), throwScope, "unexpected"_s);
         },
            "crash reason 105" },
        { [](const LazyCellProperty::Initializer& init) { init.set(reinterpret_cast<JSCell*>(reinterpret_cast<uintptr_t>(plainObject(jsNull())) | 1)); }, "crash reason 60" },
    };
    for (const Case& test : cases) {
        LazyCellProperty::Constant constant { test.body };
        EXPECT_DEATH({
            setCrashReasonObserverForTesting(printCrashReason);
            LazyCellProperty property;
            property.initLater(constant);
            property.get(globalObject());
        },
            test.reason);
    }
}

TEST_F(LazyProperties, AClassIsMadeWhenItsConstructorIsFirstAskedFor)
{
    static constexpr LazyClassSlot::Constant constant = LazyClassSlot::makeConstant([](LazyClassSlot::Initializer& init) {
        ++s_calls;
        // The slot is still being made: its constructor reads as null.
        s_nestedRead = init.slot.constructor(init.global);
        makeClass(init);
    });
    LazyClassSlot slot;
    slot.initLater(constant);
    AppendRecorder visitor;
    slot.visit(visitor);
    EXPECT_TRUE(visitor.appended.empty());

    JSObject* constructor = slot.constructor(globalObject());
    ASSERT_TRUE(constructor);
    EXPECT_EQ(s_calls, 1u);
    EXPECT_EQ(s_nestedRead, nullptr);
    EXPECT_EQ(slot.constructor(globalObject()), constructor);
    EXPECT_EQ(s_calls, 1u);

    JSObject* prototype = slot.prototype(globalObject());
    ASSERT_TRUE(prototype);
    EXPECT_EQ(slot.structure(globalObject())->storedPrototype(), JSValue(prototype));
    unsigned attributes = 0;
    EXPECT_EQ(prototype->getDirect(vm(), name("constructor"), attributes), JSValue(constructor));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);

    slot.visit(visitor);
    EXPECT_EQ(visitor.appended, (std::vector<JSCell*> { slot.structure(globalObject()), constructor }));
}

TEST_F(LazyProperties, TheStructuresPrototypeStandsInForAMissingOne)
{
    static constexpr LazyClassSlot::Constant constant = LazyClassSlot::makeConstant([](LazyClassSlot::Initializer& init) {
        JSObject* prototype = plainObject(jsNull());
        init.setStructure(JSObject::createStructure(init.vm, init.global, JSValue(prototype)));
        EXPECT_EQ(init.prototype, prototype);
        init.setConstructor(plainObject(jsNull()));
    });
    LazyClassSlot slot;
    slot.initLater(constant);
    EXPECT_TRUE(slot.constructor(globalObject()));
    EXPECT_TRUE(slot.structure(globalObject()));
}

TEST_F(LazyProperties, ClassBodiesOutOfOrderEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        LazyClassSlot::Body body;
        const char* reason;
    };
    const Case cases[] = {
        { [](LazyClassSlot::Initializer& init) {
             Structure* structure = JSObject::createStructure(init.vm, init.global, jsNull());
             init.setStructure(structure);
             init.setStructure(structure);
         },
            "crash reason 53" },
        { [](LazyClassSlot::Initializer& init) {
             init.constructor = plainObject(jsNull());
             init.setStructure(JSObject::createStructure(init.vm, init.global, jsNull()));
         },
            "crash reason 54" },
        { [](LazyClassSlot::Initializer& init) { init.setConstructor(plainObject(jsNull())); }, "crash reason 65" },
        { [](LazyClassSlot::Initializer& init) {
             init.setStructure(JSObject::createStructure(init.vm, init.global, jsNull()));
             init.setConstructor(plainObject(jsNull()));
         },
            "crash reason 66" },
        { [](LazyClassSlot::Initializer& init) {
             JSObject* constructor = makeClass(init);
             init.setConstructor(constructor);
         },
            "crash reason 67" },
    };
    for (const Case& test : cases) {
        LazyClassSlot::Constant constant = LazyClassSlot::makeConstant(test.body);
        EXPECT_DEATH({
            setCrashReasonObserverForTesting(printCrashReason);
            LazyClassSlot slot;
            slot.initLater(constant);
            slot.constructor(globalObject());
        },
            test.reason);
    }
}

TEST_F(LazyProperties, DeferTerminationScopesNest)
{
    unsigned before = vm().terminationDeferralDepth();
    {
        DeferTerminationScope outer(vm());
        DeferTerminationScope inner(vm());
        EXPECT_EQ(vm().terminationDeferralDepth(), before + 2);
    }
    EXPECT_EQ(vm().terminationDeferralDepth(), before);
}

} // namespace
} // namespace ZVN
