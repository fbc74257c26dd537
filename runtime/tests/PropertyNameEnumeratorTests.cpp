#include "ObjectModelTestSupport.h"
#include "RecordingVisitor.h"

#include "runtime/iterator/JSPropertyNameEnumerator.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyNameArray.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace ZVN {
namespace {

using Names = std::vector<std::string>;

class PropertyNameEnumerator : public ObjectModelTest {
protected:
    // A plain object with the named properties (values 1, 2, ...), each with
    // the given attributes.
    static JSObject* objectWith(JSValue prototype, std::initializer_list<const char*> names, unsigned attributes = 0)
    {
        Structure* structure = JSObject::createStructure(vm(), globalObject(), prototype, 6);
        std::vector<PropertyOffset> offsets;
        for (const char* text : names) {
            PropertyOffset offset;
            structure = Structure::addPropertyTransition(vm(), structure, name(text), attributes, offset);
            offsets.push_back(offset);
        }
        JSObject* object = JSObject::create(vm(), structure);
        for (size_t i = 0; i < offsets.size(); ++i)
            object->putDirectOffset(vm(), offsets[i], jsNumber(static_cast<int32_t>(i + 1)));
        return object;
    }

    static JSPropertyNameEnumerator* enumeratorFor(JSObject* object, uint32_t indexLength = 0)
    {
        PropertyNameArray names(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
        uint32_t endStructurePropertyIndex = 0;
        JSPropertyNameEnumerator::gatherForInNames(globalObject(), object, names, indexLength, endStructurePropertyIndex);
        if (vm().hasPendingException())
            return nullptr;
        return JSPropertyNameEnumerator::create(vm(), object->structure(), indexLength, endStructurePropertyIndex, names);
    }

    static std::string text(JSString* string)
    {
        CString utf8 = string->value(globalObject()).utf8();
        return std::string(utf8.data(), utf8.length());
    }

    // Runs the loop to its end, recording the mode after each name.
    static Names walk(JSPropertyNameEnumerator* enumerator, JSObject* object, std::vector<ForInMode>* modes = nullptr)
    {
        Names result;
        uint32_t index = 0;
        ForInMode mode = ForInMode::Initial;
        while (JSString* name = enumerator->nextName(globalObject(), object, index, mode, true)) {
            result.push_back(text(name));
            if (modes)
                modes->push_back(mode);
        }
        return result;
    }

    static void deleteNamed(JSObject* object, const char* text)
    {
        DeletePropertySlot slot;
        ASSERT_TRUE(object->methodTable()->deleteProperty(object, globalObject(), name(text), slot));
    }
};

TEST_F(PropertyNameEnumerator, AnUnchangedObjectYieldsStructureNamesThenInheritedOnes)
{
    JSObject* prototype = objectWith(jsNull(), { "x", "b", "y" });
    JSObject* object = objectWith(prototype, { "a", "b", "c" });
    JSPropertyNameEnumerator* enumerator = enumeratorFor(object);
    ASSERT_TRUE(enumerator);
    EXPECT_EQ(enumerator->cachedStructureID(), object->structureID());
    EXPECT_EQ(enumerator->cachedInlineCapacity(), 6u);
    EXPECT_EQ(enumerator->indexLength(), 0u);
    EXPECT_EQ(enumerator->endStructurePropertyIndex(), 3u);
    EXPECT_EQ(enumerator->endGenericPropertyIndex(), 5u);
    EXPECT_EQ(enumerator->flags(), JSPropertyNameEnumerator::hasStructureNamesFlag | JSPropertyNameEnumerator::hasGenericNamesFlag);

    std::vector<ForInMode> modes;
    // "b" is inherited too, but occurs once, at its own position.
    EXPECT_EQ(walk(enumerator, object, &modes), (Names { "a", "b", "c", "x", "y" }));
    EXPECT_EQ(modes, (std::vector<ForInMode> { ForInMode::StructureNames, ForInMode::StructureNames, ForInMode::StructureNames, ForInMode::GenericNames, ForInMode::GenericNames }));
    // The loop can start again from the same enumerator.
    EXPECT_EQ(walk(enumerator, object), (Names { "a", "b", "c", "x", "y" }));
}

TEST_F(PropertyNameEnumerator, NamesGoneOrHiddenSinceCreationAreSkipped)
{
    JSObject* prototype = objectWith(jsNull(), { "inherited", "gone" });
    JSObject* object = objectWith(prototype, { "a", "b", "c", "d" });
    JSPropertyNameEnumerator* enumerator = enumeratorFor(object);
    ASSERT_TRUE(enumerator);

    deleteNamed(object, "b");
    deleteNamed(prototype, "gone");
    Structure* hidden = Structure::attributeChangeTransition(vm(), object->structure(), name("c"), PropertyAttribute::DontEnum);
    object->setStructureAfterTransition(vm(), hidden);
    EXPECT_NE(object->structureID(), enumerator->cachedStructureID());

    EXPECT_EQ(walk(enumerator, object), (Names { "a", "d", "inherited" }));
}

TEST_F(PropertyNameEnumerator, ObjectsWithHiddenPropertiesListAllNamesGenerically)
{
    JSObject* object = objectWith(jsNull(), { "hidden" }, PropertyAttribute::DontEnum);
    Structure* structure = object->structure();
    PropertyOffset offset;
    structure = Structure::addPropertyTransition(vm(), structure, name("shown"), 0, offset);
    object->setStructureAfterTransition(vm(), structure);
    object->putDirectOffset(vm(), offset, jsNumber(2));

    PropertyNameArray names(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    uint32_t indexLength = 5;
    uint32_t endStructurePropertyIndex = 0;
    JSPropertyNameEnumerator::gatherForInNames(globalObject(), object, names, indexLength, endStructurePropertyIndex);
    // The class's own keys served every name, indices included.
    EXPECT_EQ(indexLength, 0u);
    EXPECT_EQ(endStructurePropertyIndex, 0u);
    JSPropertyNameEnumerator* enumerator = JSPropertyNameEnumerator::create(vm(), object->structure(), indexLength, endStructurePropertyIndex, names);
    EXPECT_EQ(enumerator->flags(), JSPropertyNameEnumerator::hasGenericNamesFlag);
    std::vector<ForInMode> modes;
    EXPECT_EQ(walk(enumerator, object, &modes), (Names { "shown" }));
    EXPECT_EQ(modes, (std::vector<ForInMode> { ForInMode::GenericNames }));
}

TEST_F(PropertyNameEnumerator, PrototypeChainsEndAt40000)
{
    JSObject* object = objectWith(jsNull(), { "deep" });
    for (unsigned i = 0; i < JSPropertyNameEnumerator::maximumPrototypeChainLength; ++i)
        object = plainObject(object);
    JSPropertyNameEnumerator* enumerator = enumeratorFor(object);
    EXPECT_FALSE(vm().hasPendingException());
    ASSERT_TRUE(enumerator);
    EXPECT_EQ(walk(enumerator, object), (Names { "deep" }));

    object = plainObject(object);
    EXPECT_EQ(enumeratorFor(object), nullptr);
    EXPECT_EQ(exceptionMessage(), "Maximum call stack size exceeded.");
}

TEST_F(PropertyNameEnumerator, IndexedStepsComeFirstAndMayLeaveTheStringToTheCaller)
{
    JSObject* object = objectWith(jsNull(), { "a" });
    PropertyNameArray names(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    names.add(name("a"));
    // Three indices to try; the object has none of them.
    JSPropertyNameEnumerator* enumerator = JSPropertyNameEnumerator::create(vm(), object->structure(), 3, 1, names);
    EXPECT_EQ(enumerator->flags(), JSPropertyNameEnumerator::hasIndexedNamesFlag | JSPropertyNameEnumerator::hasStructureNamesFlag);
    uint32_t index = 0;
    ForInMode mode = ForInMode::Initial;
    JSString* first = enumerator->nextName(globalObject(), object, index, mode, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(text(first), "a");
    EXPECT_EQ(mode, ForInMode::StructureNames);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(enumerator->nextName(globalObject(), object, index, mode, false), nullptr);
}

TEST_F(PropertyNameEnumerator, AnEnumeratorWithoutNamesEndsAtOnce)
{
    JSPropertyNameEnumerator* empty = vm().emptyPropertyNameEnumerator();
    EXPECT_EQ(empty, vm().emptyPropertyNameEnumerator());
    EXPECT_EQ(empty->cachedPropertyNamesVector(), nullptr);
    EXPECT_FALSE(empty->cachedStructureID());
    EXPECT_EQ(empty->flags(), 0u);
    uint32_t index = 0;
    ForInMode mode = ForInMode::Initial;
    EXPECT_EQ(empty->nextName(globalObject(), plainObject(jsNull()), index, mode, true), nullptr);

    JSPropertyNameEnumerator* none = enumeratorFor(plainObject(plainObject(jsNull())));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->endGenericPropertyIndex(), 0u);
    EXPECT_EQ(walk(none, plainObject(jsNull())), Names {});
}

TEST_F(PropertyNameEnumerator, NamesBecomeStringCellsAndAreTraced)
{
    JSObject* object = objectWith(jsNull(), { "k", "", "long name" });
    JSPropertyNameEnumerator* enumerator = enumeratorFor(object);
    ASSERT_TRUE(enumerator);
    ASSERT_EQ(enumerator->endGenericPropertyIndex(), 3u);
    // One-character and empty names are the VM's shared cells.
    EXPECT_EQ(enumerator->nameAt(0), vm().smallStrings.singleCharacterString('k'));
    EXPECT_EQ(enumerator->nameAt(1), vm().smallStrings.emptyString());
    EXPECT_EQ(text(enumerator->nameAt(2)), "long name");
    // The long name shares the key's characters.
    EXPECT_EQ(enumerator->nameAt(2)->tryGetValueImpl(), name("long name").impl());

    RecordingVisitor visitor;
    JSPropertyNameEnumerator::visitChildren(enumerator, visitor);
    EXPECT_EQ(visitor.cells, (std::vector<const JSCell*> { enumerator->structure(), enumerator->nameAt(0), enumerator->nameAt(1), enumerator->nameAt(2), object->structure() }));
    EXPECT_EQ(visitor.auxiliary, (std::vector<const void*> { enumerator->cachedPropertyNamesVector() }));

    RecordingVisitor emptyVisitor;
    JSPropertyNameEnumerator::visitChildren(vm().emptyPropertyNameEnumerator(), emptyVisitor);
    EXPECT_EQ(emptyVisitor.cells, (std::vector<const JSCell*> { vm().emptyPropertyNameEnumerator()->structure() }));
    EXPECT_TRUE(emptyVisitor.auxiliary.empty());
}

} // namespace
} // namespace ZVN

namespace ZVN {
namespace {

using PropertyNameEnumeratorDeathTest = PropertyNameEnumerator;

TEST_F(PropertyNameEnumeratorDeathTest, AnUnknownModeIsFatal)
{
    JSObject* object = objectWith(jsNull(), { "a" });
    JSPropertyNameEnumerator* enumerator = enumeratorFor(object);
    ASSERT_TRUE(enumerator);
    EXPECT_DEATH(
        {
            uint32_t index = 0;
            ForInMode mode = static_cast<ForInMode>(3);
            enumerator->nextName(globalObject(), object, index, mode, true);
        },
        "");
}

} // namespace
} // namespace ZVN
