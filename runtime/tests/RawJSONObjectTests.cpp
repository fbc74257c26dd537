#include "ObjectModelTestSupport.h"

#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/JSRawJSONObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyNameArray.h"

namespace ZVN {
namespace {

class RawJSONObjects : public ObjectModelTest { };

TEST_F(RawJSONObjects, AreFrozenNullPrototypeObjectsWithOneProperty)
{
    JSString* text = string("[1,2]");
    JSRawJSONObject* object = JSRawJSONObject::create(vm(), globalObject()->rawJSONObjectStructure(), text);
    Structure* structure = object->structure();
    EXPECT_EQ(structure, globalObject()->rawJSONObjectStructure());
    EXPECT_EQ(object->type(), ObjectType);
    EXPECT_STREQ(object->classInfo()->className, "Object");
    EXPECT_TRUE(object->getPrototypeDirect().isNull());
    EXPECT_EQ(structure->inlineCapacity(), 0u);
    EXPECT_FALSE(object->methodTable()->isExtensible(object, globalObject()));

    PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
    object->methodTable()->ownKeys(object, globalObject(), names, DontEnumPropertiesMode::Include);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], name("rawJSON").impl());

    unsigned attributes = 0;
    EXPECT_EQ(structure->get(vm(), name("rawJSON").impl(), attributes), 64);
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete);
    PropertySlot slot(object, PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(object->methodTable()->getOwnProperty(object, globalObject(), name("rawJSON"), slot));
    EXPECT_EQ(slot.plainValue(), JSValue(text));
    EXPECT_EQ(object->get(globalObject(), name("rawJSON")), JSValue(text));
    EXPECT_EQ(object->rawJSON(), JSValue(text));
    // The value sits in the first out-of-line slot, just below the indexing
    // header.
    const JSValue* slot64 = reinterpret_cast<const JSValue*>(reinterpret_cast<const char*>(object->butterfly()) - 16);
    EXPECT_EQ(*slot64, JSValue(text));

    DeletePropertySlot deleteSlot;
    EXPECT_FALSE(object->methodTable()->deleteProperty(object, globalObject(), name("rawJSON"), deleteSlot));
    EXPECT_EQ(object->get(globalObject(), name("rawJSON")), JSValue(text));
}

TEST_F(RawJSONObjects, ShareTheirRealmsStructure)
{
    JSString* firstText = string("1");
    JSString* secondText = string("\"two\"");
    JSRawJSONObject* first = JSRawJSONObject::create(vm(), globalObject()->rawJSONObjectStructure(), firstText);
    JSRawJSONObject* second = JSRawJSONObject::create(vm(), globalObject()->rawJSONObjectStructure(), secondText);
    EXPECT_EQ(first->structure(), second->structure());
    EXPECT_NE(first->butterfly(), second->butterfly());
    EXPECT_EQ(first->rawJSON(), JSValue(firstText));
    EXPECT_EQ(second->rawJSON(), JSValue(secondText));
    EXPECT_TRUE(first->structure()->hasFlag(StructureFlag::ExtensionsPrevented));

    // Another realm has its own.
    JSGlobalObject* other = JSGlobalObject::create(vm());
    EXPECT_NE(other->rawJSONObjectStructure(), globalObject()->rawJSONObjectStructure());
    EXPECT_EQ(other->rawJSONObjectStructure()->realm(), other);
}

} // namespace
} // namespace ZVN
