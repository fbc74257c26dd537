#include "ObjectModelTestSupport.h"

#include "heap/CompleteSubspace.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/TransitionKind.h"

#include <string>

namespace ZVN {
namespace {

class ObjectOperations : public ObjectModelTest {
protected:
    // An object with "a" (deletable) and "fixed" (not deletable).
    static JSObject* objectWithProperties(JSValue prototype = jsNull())
    {
        Structure* structure = JSObject::createStructure(vm(), globalObject(), prototype, 6);
        PropertyOffset offset;
        structure = Structure::addPropertyTransition(vm(), structure, name("a"), 0, offset);
        structure = Structure::addPropertyTransition(vm(), structure, name("fixed"), PropertyAttribute::DontDelete, offset);
        JSObject* object = JSObject::create(vm(), structure);
        object->putDirectOffset(vm(), 0, jsNumber(1));
        object->putDirectOffset(vm(), 1, jsNumber(2));
        return object;
    }

    static bool deleteNamed(JSObject* object, const char* text, DeletePropertySlot& slot)
    {
        return object->methodTable()->deleteProperty(object, globalObject(), name(text), slot);
    }
};

TEST_F(ObjectOperations, DeletionAnswersByConfigurability)
{
    JSObject* object = objectWithProperties();
    Structure* before = object->structure();

    DeletePropertySlot fixed;
    EXPECT_FALSE(deleteNamed(object, "fixed", fixed));
    EXPECT_EQ(fixed.type(), DeletePropertySlot::Type::ConfigurableMiss);
    EXPECT_EQ(object->structure(), before);

    DeletePropertySlot absent;
    EXPECT_TRUE(deleteNamed(object, "nothing", absent));
    EXPECT_EQ(static_cast<int>(absent.type()), 2);

    DeletePropertySlot hit;
    EXPECT_TRUE(deleteNamed(object, "a", hit));
    EXPECT_EQ(hit.type(), DeletePropertySlot::Type::DeleteHit);
    EXPECT_EQ(hit.cachedOffset(), 0);
    EXPECT_NE(object->structure(), before);
    EXPECT_TRUE(object->getDirect(0).isEmpty());
    EXPECT_TRUE(object->get(globalObject(), name("a")).isUndefined());
    EXPECT_EQ(object->get(globalObject(), name("fixed")), jsNumber(2));
}

TEST_F(ObjectOperations, ImmutablePropertiesAreNeverDeleted)
{
    JSObject* object = objectWithProperties();
    object->setStructure(vm(), Structure::nonPropertyTransition(vm(), object->structure(), TransitionKind::MakePropertiesImmutable));
    Structure* immutable = object->structure();
    DeletePropertySlot slot;
    EXPECT_FALSE(deleteNamed(object, "a", slot));
    EXPECT_TRUE(deleteNamed(object, "missing", slot));
    EXPECT_EQ(object->structure(), immutable);
    EXPECT_EQ(object->getDirect(0), jsNumber(1));
}

TEST_F(ObjectOperations, IndexedDeletionLeavesHolesInEveryStorageShape)
{
    struct Case {
        const char* name;
        JSValue value;
    } cases[] = { { "int32", jsNumber(7) }, { "double", jsNumber(7.5) }, { "contiguous", JSValue(string("seven")) } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSObject* object = plainObject(jsNull());
        ASSERT_TRUE(object->putDirectIndex(globalObject(), 0, c.value));
        ASSERT_TRUE(object->putDirectIndex(globalObject(), 1, c.value));
        DeletePropertySlot slot;
        EXPECT_TRUE(deleteNamed(object, "0", slot));
        PropertySlot first(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        EXPECT_FALSE(object->methodTable()->getOwnIndex(object, globalObject(), 0, first));
        PropertySlot second(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        EXPECT_TRUE(object->methodTable()->getOwnIndex(object, globalObject(), 1, second));
        // Past the vector there is nothing to delete.
        EXPECT_TRUE(deleteNamed(object, "100", slot));
    }

    // No indexed storage at all.
    DeletePropertySlot slot;
    EXPECT_TRUE(deleteNamed(plainObject(jsNull()), "3", slot));

    // Sparse entries answer by their own configurability.
    JSObject* sparse = plainObject(jsNull());
    ASSERT_TRUE(sparse->putDirectIndex(globalObject(), 100000, jsNumber(1), PropertyAttribute::DontDelete));
    ASSERT_TRUE(sparse->putDirectIndex(globalObject(), 100001, jsNumber(2), PropertyAttribute::DontEnum));
    EXPECT_FALSE(deleteNamed(sparse, "100000", slot));
    EXPECT_TRUE(deleteNamed(sparse, "100001", slot));
    PropertySlot kept(JSValue(sparse), PropertySlot::InternalMethodType::GetOwnProperty);
    EXPECT_TRUE(sparse->methodTable()->getOwnIndex(sparse, globalObject(), 100000, kept));
    PropertySlot gone(JSValue(sparse), PropertySlot::InternalMethodType::GetOwnProperty);
    EXPECT_FALSE(sparse->methodTable()->getOwnIndex(sparse, globalObject(), 100001, gone));

    // An object whose properties are immutable keeps its elements.
    JSObject* frozen = plainObject(jsNull());
    ASSERT_TRUE(frozen->putDirectIndex(globalObject(), 0, jsNumber(1)));
    frozen->setStructure(vm(), Structure::nonPropertyTransition(vm(), frozen->structure(), TransitionKind::MakePropertiesImmutable));
    EXPECT_FALSE(deleteNamed(frozen, "0", slot));
    EXPECT_TRUE(deleteNamed(frozen, "1", slot));

    // 4294967295 is no index: it is deleted by name.
    JSObject* named = plainObject(jsNull());
    ASSERT_TRUE(named->putDirect(vm(), name("4294967295"), jsNumber(1)));
    EXPECT_TRUE(named->methodTable()->deleteIndex(named, globalObject(), 0xffffffffu));
    EXPECT_TRUE(named->getDirect(vm(), name("4294967295")).isEmpty());
}

TEST_F(ObjectOperations, PrototypeCyclesFailAndThrowOnlyWhenStrict)
{
    JSObject* first = plainObject(jsNull());
    JSObject* second = plainObject(first);
    const CellOperations* operations = first->methodTable();

    EXPECT_FALSE(operations->setPrototypeOf(first, globalObject(), second, false));
    EXPECT_FALSE(vm().hasPendingException());
    EXPECT_FALSE(operations->setPrototypeOf(first, globalObject(), second, true));
    EXPECT_EQ(exceptionMessage(), "cyclic __proto__ value");
    vm().clearPendingException();
    EXPECT_TRUE(first->getPrototypeDirect().isNull());

    EXPECT_FALSE(operations->setPrototypeOf(first, globalObject(), jsNumber(3), true));
    EXPECT_EQ(exceptionMessage(), "Prototype value can only be an object or null");
    vm().clearPendingException();

    JSObject* third = plainObject(jsNull());
    EXPECT_TRUE(operations->setPrototypeOf(first, globalObject(), third, true));
    EXPECT_EQ(first->getPrototypeDirect(), JSValue(third));
    EXPECT_TRUE(operations->setPrototypeOf(first, globalObject(), jsNull(), true));
    EXPECT_TRUE(first->getPrototypeDirect().isNull());
}

TEST_F(ObjectOperations, NonExtensibleObjectsKeepTheirPrototype)
{
    JSObject* prototype = plainObject(jsNull());
    JSObject* object = plainObject(prototype);
    const CellOperations* operations = object->methodTable();
    EXPECT_TRUE(operations->isExtensible(object, globalObject()));
    EXPECT_TRUE(operations->preventExtensions(object, globalObject()));
    EXPECT_FALSE(operations->isExtensible(object, globalObject()));
    Structure* nonExtensible = object->structure();
    EXPECT_TRUE(operations->preventExtensions(object, globalObject()));
    EXPECT_EQ(object->structure(), nonExtensible);

    EXPECT_TRUE(operations->setPrototypeOf(object, globalObject(), prototype, true));
    EXPECT_FALSE(operations->setPrototypeOf(object, globalObject(), plainObject(jsNull()), false));
    EXPECT_FALSE(vm().hasPendingException());
    EXPECT_FALSE(operations->setPrototypeOf(object, globalObject(), plainObject(jsNull()), true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
    EXPECT_EQ(object->getPrototypeDirect(), JSValue(prototype));
}

TEST_F(ObjectOperations, FootprintCountsEightBytesPerOutOfLineProperty)
{
    Structure* structure = JSObject::createStructure(vm(), globalObject(), jsNull(), 1);
    PropertyOffset offset;
    for (const char* text : { "p", "q", "r" })
        structure = Structure::addPropertyTransition(vm(), structure, name(text), 0, offset);
    JSObject* object = JSObject::create(vm(), structure);
    size_t cellSize = CompleteSubspace::cellSize(object);
    EXPECT_EQ(object->methodTable()->memoryFootprint(object), cellSize);
    // The footprint reads only the structure; any butterfly pointer will do.
    alignas(16) char storage[64];
    object->setButterflyDirectly(reinterpret_cast<Butterfly*>(storage + 48));
    EXPECT_EQ(object->methodTable()->memoryFootprint(object), cellSize + 2 * 8);
    object->setButterflyDirectly(nullptr);
}

} // namespace
} // namespace ZVN
