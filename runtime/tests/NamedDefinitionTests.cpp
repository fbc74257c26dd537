#include "ObjectModelTestSupport.h"

#include "runtime/object/Butterfly.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/TransitionKind.h"

#include <string>

namespace ZVN {
namespace {

class NamedDefinition : public ObjectModelTest {
protected:
    static std::string message(ASCIILiteral literal) { return literal.isNull() ? std::string() : std::string(literal.characters()); }

    static JSObject* dictionaryObject()
    {
        JSObject* object = plainObject(jsNull());
        object->setStructure(vm(), Structure::toDictionaryTransition(vm(), object->structure(), DictionaryKind::Dictionary));
        return object;
    }
};

constexpr const char* readOnlyMessage = "Attempting to change value of a readonly property.";
constexpr const char* notExtensibleMessage = "Attempting to define property on object that is not extensible.";

TEST_F(NamedDefinition, DefinitionOverwritesReadOnlyWhileAssignmentRefuses)
{
    for (bool dictionary : { false, true }) {
        SCOPED_TRACE(dictionary ? "dictionary" : "transitions");
        JSObject* object = dictionary ? dictionaryObject() : plainObject(jsNull());
        ASSERT_TRUE(object->putDirect(vm(), name("fixed"), jsNumber(1), PropertyAttribute::ReadOnly));

        PutPropertySlot refused { JSValue(object) };
        EXPECT_EQ(message(object->putDirectInternal(vm(), name("fixed"), jsNumber(2), 0, refused)), readOnlyMessage);
        EXPECT_EQ(object->getDirect(vm(), name("fixed")), jsNumber(1));
        EXPECT_FALSE(refused.isCacheable());

        PutPropertySlot defined { JSValue(object) };
        EXPECT_EQ(message(object->putDirect(vm(), name("fixed"), jsNumber(3), PropertyAttribute::ReadOnly, defined)), "");
        EXPECT_EQ(object->getDirect(vm(), name("fixed")), jsNumber(3));
        EXPECT_EQ(defined.type(), PutPropertySlot::ExistingProperty);
        EXPECT_EQ(defined.base(), object);
        EXPECT_TRUE(object->structure()->hasFlag(StructureFlag::HasReadOnlyOrAccessorProperties));
    }
}

TEST_F(NamedDefinition, AssignmentOverwritesWritableAndAddsWithSlotKinds)
{
    JSObject* object = plainObject(jsNull());
    PutPropertySlot added { JSValue(object) };
    EXPECT_EQ(message(object->putDirectInternal(vm(), name("a"), jsNumber(1), 0, added)), "");
    EXPECT_EQ(added.type(), PutPropertySlot::NewProperty);
    EXPECT_EQ(added.cachedOffset(), object->getDirectOffset(vm(), name("a")));

    PutPropertySlot replaced { JSValue(object) };
    EXPECT_EQ(message(object->putDirectInternal(vm(), name("a"), jsNumber(2), 0, replaced)), "");
    EXPECT_EQ(replaced.type(), PutPropertySlot::ExistingProperty);
    EXPECT_EQ(object->getDirect(vm(), name("a")), jsNumber(2));
    EXPECT_EQ(object->getDirectOffset(vm(), name("absent")), invalidOffset);

    // An accessor value can not be overwritten by an assignment either.
    ASSERT_TRUE(object->putDirect(vm(), name("g"), JSValue(string("stand-in accessor")), PropertyAttribute::Accessor));
    PutPropertySlot accessor { JSValue(object) };
    EXPECT_EQ(message(object->putDirectInternal(vm(), name("g"), jsNumber(1), 0, accessor)), readOnlyMessage);
}

TEST_F(NamedDefinition, NewNameOnNonExtensibleObjectIsRefused)
{
    for (bool dictionary : { false, true }) {
        SCOPED_TRACE(dictionary ? "dictionary" : "transitions");
        JSObject* object = dictionary ? dictionaryObject() : plainObject(jsNull());
        ASSERT_TRUE(object->putDirect(vm(), name("kept"), jsNumber(1)));
        ASSERT_TRUE(object->putDirect(vm(), name("locked"), jsNumber(1), PropertyAttribute::ReadOnly));
        JSObject::preventExtensions(object, globalObject());
        ASSERT_EQ(object->structure()->dictionaryKind() != DictionaryKind::None, dictionary);
        Structure* before = object->structure();

        PutPropertySlot slot { JSValue(object) };
        EXPECT_EQ(message(object->putDirectInternal(vm(), name("fresh"), jsNumber(2), 0, slot)), notExtensibleMessage);
        EXPECT_EQ(object->getDirectOffset(vm(), name("fresh")), invalidOffset);
        EXPECT_EQ(object->structure(), before);

        PutPropertySlot existing { JSValue(object) };
        EXPECT_EQ(message(object->putDirectInternal(vm(), name("kept"), jsNumber(5), 0, existing)), "");
        EXPECT_EQ(object->getDirect(vm(), name("kept")), jsNumber(5));
        PutPropertySlot locked { JSValue(object) };
        EXPECT_EQ(message(object->putDirectInternal(vm(), name("locked"), jsNumber(5), 0, locked)), readOnlyMessage);
    }
}

TEST_F(NamedDefinition, SameNamesAndAttributesShareStructures)
{
    JSObject* first = plainObject(jsNull());
    JSObject* second = JSObject::create(vm(), first->structure());
    JSObject* third = JSObject::create(vm(), first->structure());
    for (const char* key : { "x", "y" }) {
        first->putDirect(vm(), name(key), jsNumber(1));
        PutPropertySlot slot { JSValue(second) };
        EXPECT_EQ(message(second->putDirect(vm(), name(key), jsNumber(2), 0, slot)), "");
        EXPECT_EQ(slot.type(), PutPropertySlot::NewProperty);
        EXPECT_EQ(first->structure(), second->structure());
    }
    third->putDirect(vm(), name("x"), jsNumber(1), PropertyAttribute::DontEnum);
    EXPECT_NE(third->structure(), Structure::existingPropertyAdditionTransition(first->structure()->previous(), name("x"), 0));
    EXPECT_EQ(third->getDirect(vm(), name("x")), jsNumber(1));

    // Redefinition with an accessor bit changes the structure and leaves the
    // slot uncacheable even though nothing else differs.
    Structure* before = first->structure();
    PutPropertySlot slot { JSValue(first) };
    EXPECT_EQ(message(first->putDirect(vm(), name("y"), JSValue(string("accessor")), PropertyAttribute::Accessor, slot)), "");
    EXPECT_NE(first->structure(), before);
    EXPECT_FALSE(slot.isCacheable());
    EXPECT_EQ(static_cast<TransitionKind>(first->structure()->transitionKind()), TransitionKind::PropertyAttributeChange);
}

TEST_F(NamedDefinition, FifthOutOfLinePropertyReplacesTheButterfly)
{
    for (bool dictionary : { false, true }) {
        SCOPED_TRACE(dictionary ? "dictionary" : "transitions");
        JSObject* object = plainObject(jsNull(), 0);
        if (dictionary)
            object->setStructure(vm(), Structure::toDictionaryTransition(vm(), object->structure(), DictionaryKind::Dictionary));
        const char* keys[] = { "p0", "p1", "p2", "p3", "p4" };
        for (unsigned i = 0; i < 4; ++i)
            ASSERT_TRUE(object->putDirect(vm(), name(keys[i]), jsNumber(i)));
        EXPECT_EQ(object->structure()->outOfLineCapacity(), 4u);
        Butterfly* before = object->butterfly();
        ASSERT_NE(before, nullptr);

        ASSERT_TRUE(object->putDirect(vm(), name(keys[4]), jsNumber(4)));
        EXPECT_EQ(object->structure()->outOfLineCapacity(), 8u);
        EXPECT_NE(object->butterfly(), before);
        EXPECT_FALSE(object->structureID().isNuked());
        EXPECT_EQ(object->structureID(), object->structure()->id());
        for (unsigned i = 0; i < 5; ++i)
            EXPECT_EQ(object->getDirect(vm(), name(keys[i])), jsNumber(i)) << keys[i];
    }
}

TEST_F(NamedDefinition, DictionaryAdditionNotesThenAndProto)
{
    JSObject* withThen = dictionaryObject();
    ASSERT_TRUE(withThen->putDirect(vm(), name("then"), jsNumber(1)));
    EXPECT_TRUE(withThen->structure()->hasFlag(StructureFlag::HasThenProperty));
    EXPECT_FALSE(withThen->structure()->hasFlag(StructureFlag::HasProtoProperty));
    EXPECT_TRUE(withThen->structure()->isPinnedPropertyTable());
    EXPECT_EQ(withThen->structure()->previous(), nullptr);

    JSObject* withProto = dictionaryObject();
    ASSERT_TRUE(withProto->putDirect(vm(), name("__proto__"), jsNumber(1)));
    EXPECT_TRUE(withProto->structure()->hasFlag(StructureFlag::HasProtoProperty));
    EXPECT_FALSE(withProto->structure()->hasFlag(StructureFlag::HasThenProperty));
}

TEST_F(NamedDefinition, ImmutableStructureAcceptsDefinitionsOnlyWhileReifying)
{
    JSObject* object = plainObject(jsNull());
    ASSERT_TRUE(object->putDirect(vm(), name("a"), jsNumber(1)));
    object->setStructure(vm(), Structure::nonPropertyTransition(vm(), object->structure(), TransitionKind::MakePropertiesImmutable));
    ASSERT_TRUE(object->structure()->hasFlag(StructureFlag::MadePropertiesImmutable));

    PutPropertySlot slot { JSValue(object) };
    EXPECT_EQ(message(object->putDirect(vm(), name("a"), jsNumber(2), 0, slot)), readOnlyMessage);
    object->putDirectWithoutTransition(vm(), name("b"), jsNumber(2), 0);
    EXPECT_EQ(object->getDirectOffset(vm(), name("b")), invalidOffset);

    ++vm().reificationDepth;
    EXPECT_EQ(message(object->putDirect(vm(), name("a"), jsNumber(2), 0, slot)), "");
    EXPECT_EQ(message(object->putDirectInternal(vm(), name("a"), jsNumber(3), 0, slot)), readOnlyMessage);
    object->putDirectWithoutTransition(vm(), name("b"), jsNumber(2), 0);
    --vm().reificationDepth;
    EXPECT_EQ(object->getDirect(vm(), name("a")), jsNumber(2));
    EXPECT_EQ(object->getDirect(vm(), name("b")), jsNumber(2));
}

TEST_F(NamedDefinition, ChangesToPossiblePrototypesMoveTheMegamorphicEpoch)
{
    JSObject* prototype = plainObject(jsNull());
    JSObject* ordinary = plainObject(jsNull());
    prototype->markAsPrototype(vm());
    uint16_t epoch = vm().megamorphicCacheEpoch;
    ASSERT_TRUE(ordinary->putDirect(vm(), name("a"), jsNumber(1)));
    EXPECT_EQ(vm().megamorphicCacheEpoch, epoch);
    ASSERT_TRUE(prototype->putDirect(vm(), name("a"), jsNumber(1)));
    EXPECT_EQ(vm().megamorphicCacheEpoch, static_cast<uint16_t>(epoch + 1));
    ASSERT_TRUE(prototype->putDirect(vm(), name("a"), jsNumber(1), PropertyAttribute::DontEnum));
    EXPECT_EQ(vm().megamorphicCacheEpoch, static_cast<uint16_t>(epoch + 2));
    // Overwriting a value changes no structure.
    ASSERT_TRUE(prototype->putDirect(vm(), name("a"), jsNumber(2), PropertyAttribute::DontEnum));
    EXPECT_EQ(vm().megamorphicCacheEpoch, static_cast<uint16_t>(epoch + 2));
}

TEST_F(NamedDefinition, AccessorDefinitionsMarkTheStructure)
{
    JSObject* object = plainObject(jsNull());
    JSCell* accessor = string("stand-in accessor");
    EXPECT_TRUE(object->putDirectAccessor(globalObject(), name("__proto__"), accessor, PropertyAttribute::Accessor));
    EXPECT_TRUE(object->structure()->hasFlag(StructureFlag::HasAccessorProperties));
    EXPECT_FALSE(object->structure()->hasFlag(StructureFlag::HasReadOnlyOrAccessorProperties));

    EXPECT_TRUE(object->putDirectCustomAccessor(vm(), name("custom"), accessor, 0));
    unsigned attributes = 0;
    EXPECT_NE(object->getDirectOffsetAndAttributes(vm(), name("custom"), attributes), invalidOffset);
    EXPECT_EQ(attributes, PropertyAttribute::CustomValue);
    EXPECT_TRUE(object->structure()->hasFlag(StructureFlag::HasReadOnlyOrAccessorProperties));

    JSObject* setup = plainObject(jsNull());
    setup->putDirectAccessorWithoutTransition(vm(), name("g"), accessor, PropertyAttribute::Accessor);
    EXPECT_EQ(setup->getDirect(vm(), name("g")), JSValue(accessor));
    EXPECT_TRUE(setup->structure()->hasFlag(StructureFlag::HasAccessorProperties));
}

} // namespace
} // namespace ZVN
