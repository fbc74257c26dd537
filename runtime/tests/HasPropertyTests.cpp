#include "runtime/tests/ObjectModelTestSupport.h"

#include <map>
#include <new>
#include <string>
#include <vector>

namespace ZVN {
namespace {

// The own properties a fake object reports, by name, with their attributes;
// what it was asked; and whether its lookups throw.
struct OwnProperties {
    std::map<std::string, unsigned> attributes;
    std::vector<std::string> askedNames;
    std::vector<uint32_t> askedIndices;
    std::vector<PropertySlot::InternalMethodType> askedKinds;
    bool throws { false };
};

class FakeObject : public JSObject {
public:
    DECLARE_INFO;

    static FakeObject* create(VM& vm, JSGlobalObject* realm, OwnProperties& properties, JSValue prototype)
    {
        Structure* structure = Structure::create(vm, realm, prototype, TypeInfo(ObjectType, HasCustomGetOwnProperty), info(), NonArray, 0);
        void* memory = vm.heap.cellSpace.allocate(sizeof(FakeObject), AllocationFailureMode::Assert);
        return new (memory) FakeObject(vm, structure, properties);
    }

    static bool getOwnProperty(JSObject* object, JSGlobalObject* realm, PropertyName name, PropertySlot& slot)
    {
        CString utf8 = String(name.uid()).utf8();
        std::string key(utf8.data(), utf8.length());
        static_cast<FakeObject*>(object)->m_properties->askedNames.push_back(key);
        return answer(object, realm, key, slot);
    }

    static bool getOwnIndex(JSObject* object, JSGlobalObject* realm, uint32_t index, PropertySlot& slot)
    {
        static_cast<FakeObject*>(object)->m_properties->askedIndices.push_back(index);
        return answer(object, realm, std::to_string(index), slot);
    }

private:
    FakeObject(VM& vm, Structure* structure, OwnProperties& properties)
        : JSObject(vm, structure)
        , m_properties(&properties)
    {
    }

    static bool answer(JSObject* object, JSGlobalObject* realm, const std::string& key, PropertySlot& slot)
    {
        OwnProperties& properties = *static_cast<FakeObject*>(object)->m_properties;
        properties.askedKinds.push_back(slot.internalMethodType());
        if (properties.throws) {
            ThrowScope scope(realm->vm());
            throwTypeError(realm, scope, "lookup failed"_s);
            return false;
        }
        auto found = properties.attributes.find(key);
        if (found == properties.attributes.end())
            return false;
        slot.setValue(object, found->second, jsNumber(1), invalidOffset);
        return true;
    }

    OwnProperties* m_properties;
};

const ClassInfo FakeObject::s_info = ZVN_CLASS_INFO("FakeObject", &JSObject::s_info, nullptr, noCellTypeRange(), FakeObject);

class HasProperty : public ObjectModelTest {
protected:
    static FakeObject* fake(OwnProperties& properties, JSValue prototype = jsNull())
    {
        return FakeObject::create(vm(), globalObject(), properties, prototype);
    }
};

TEST_F(HasProperty, IndexNamesTakeTheIndexWalk)
{
    OwnProperties properties;
    properties.attributes = { { "0", 0 }, { "00", 0 }, { "01", 0 }, { "4294967295", 0 }, { "", 0 } };
    FakeObject* object = fake(properties);
    struct Case {
        const char* name;
        bool isIndex;
    };
    const Case cases[] = { { "0", true }, { "00", false }, { "01", false }, { "4294967295", false }, { "", false }, { "4294967294", true } };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        properties.askedNames.clear();
        properties.askedIndices.clear();
        bool found = object->hasProperty(globalObject(), name(testCase.name));
        if (testCase.isIndex) {
            EXPECT_EQ(properties.askedIndices.size(), 1u);
            EXPECT_TRUE(properties.askedNames.empty());
        } else {
            EXPECT_TRUE(found);
            EXPECT_EQ(properties.askedNames, std::vector<std::string> { testCase.name });
            EXPECT_TRUE(properties.askedIndices.empty());
        }
    }
    EXPECT_TRUE(object->hasProperty(globalObject(), name("0")));
    EXPECT_EQ(properties.askedKinds.back(), PropertySlot::InternalMethodType::HasProperty);
}

TEST_F(HasProperty, WalksThePrototypeChain)
{
    OwnProperties protoProperties;
    protoProperties.attributes = { { "inherited", 0 }, { "7", 0 } };
    OwnProperties ownProperties;
    FakeObject* object = fake(ownProperties, fake(protoProperties, plainObject(jsNull())));
    EXPECT_TRUE(object->hasProperty(globalObject(), name("inherited")));
    EXPECT_TRUE(object->hasPropertyAtIndex(globalObject(), 7));
    EXPECT_FALSE(object->hasProperty(globalObject(), name("missing")));
    EXPECT_FALSE(object->hasPropertyAtIndex(globalObject(), 8));

    // Above the largest index the key is the number's text.
    protoProperties.attributes = { { "4294967295", 0 }, { "9007199254740992", 0 } };
    EXPECT_TRUE(object->hasPropertyAt64BitIndex(globalObject(), 4294967295ull));
    EXPECT_TRUE(object->hasPropertyAt64BitIndex(globalObject(), 1ull << 53));
    EXPECT_EQ(protoProperties.askedNames.back(), "9007199254740992");
}

TEST_F(HasProperty, EnumerableAnswersStopAtTheFirstHolder)
{
    OwnProperties protoProperties;
    protoProperties.attributes = { { "name", 0 }, { "3", 0 } };
    OwnProperties ownProperties;
    ownProperties.attributes = { { "name", PropertyAttribute::DontEnum }, { "3", PropertyAttribute::DontEnum } };
    FakeObject* prototype = fake(protoProperties);
    FakeObject* object = fake(ownProperties, prototype);
    EXPECT_FALSE(object->hasEnumerableProperty(globalObject(), name("name")));
    EXPECT_FALSE(object->hasEnumerablePropertyAtIndex(globalObject(), 3));
    EXPECT_TRUE(protoProperties.askedNames.empty());
    EXPECT_TRUE(protoProperties.askedIndices.empty());
    EXPECT_EQ(ownProperties.askedKinds.back(), PropertySlot::InternalMethodType::GetOwnProperty);
    EXPECT_TRUE(object->hasProperty(globalObject(), name("name")));

    ownProperties.attributes.clear();
    EXPECT_TRUE(object->hasEnumerableProperty(globalObject(), name("name")));
    EXPECT_TRUE(object->hasEnumerablePropertyAtIndex(globalObject(), 3));
    EXPECT_FALSE(object->hasEnumerableProperty(globalObject(), name("absent")));
}

TEST_F(HasProperty, AnExceptionInALookupAnswersFalseAndStaysPending)
{
    OwnProperties protoProperties;
    protoProperties.attributes = { { "name", 0 }, { "1", 0 } };
    OwnProperties throwing;
    throwing.throws = true;
    FakeObject* object = fake(throwing, fake(protoProperties));
    using Query = bool (*)(FakeObject*);
    const Query queries[] = {
        [](FakeObject* o) { return o->hasProperty(globalObject(), name("name")); },
        [](FakeObject* o) { return o->hasPropertyAtIndex(globalObject(), 1); },
        [](FakeObject* o) { return o->hasEnumerableProperty(globalObject(), name("name")); },
        [](FakeObject* o) { return o->hasEnumerablePropertyAtIndex(globalObject(), 1); },
    };
    for (Query query : queries) {
        EXPECT_FALSE(query(object));
        EXPECT_EQ(exceptionMessage(), "lookup failed");
        vm().clearPendingException();
    }
    EXPECT_TRUE(protoProperties.askedNames.empty());
    EXPECT_TRUE(protoProperties.askedIndices.empty());
}

} // namespace
} // namespace ZVN
