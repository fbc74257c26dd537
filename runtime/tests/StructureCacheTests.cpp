#include "ObjectModelTestSupport.h"

#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/StructureCache.h"
#include "runtime/object/StructureChain.h"

namespace ZVN {
namespace {

class StructureCaches : public ObjectModelTest {
protected:
    static Structure* emptyStructure(StructureCache& cache, JSObject* prototype, unsigned inlineCapacity = 4, const ClassInfo* classInfo = JSObject::info())
    {
        return cache.createEmptyStructure(globalObject(), prototype, TypeInfo(ObjectType), classInfo, NonArray, inlineCapacity, false, nullptr);
    }
};

TEST_F(StructureCaches, ObjectsShareAStructureOnlyOnceThePrototypeIsMarked)
{
    StructureCache cache(vm());
    JSObject* prototype = plainObject(jsNull());
    EXPECT_FALSE(prototype->structure()->hasFlag(StructureFlag::MayBePrototype));

    Structure* first = emptyStructure(cache, prototype);
    // Making the first structure marked the prototype; the cache was not
    // consulted before that.
    EXPECT_TRUE(prototype->structure()->hasFlag(StructureFlag::MayBePrototype));
    EXPECT_EQ(emptyStructure(cache, prototype), first);
    EXPECT_EQ(first->storedPrototype(), JSValue(prototype));
    EXPECT_EQ(cache.emptyObjectStructureConcurrently(prototype, 4), first);

    EXPECT_NE(emptyStructure(cache, prototype, 5), first);
    EXPECT_NE(emptyStructure(cache, prototype, 4, JSGlobalObject::info()), first);
    EXPECT_NE(emptyStructure(cache, plainObject(jsNull())), first);

    // A structure made without storing it is not found later.
    JSObject* unmarked = plainObject(jsNull());
    Structure* unstored = cache.createEmptyStructure(globalObject(), unmarked, TypeInfo(ObjectType), JSObject::info(), NonArray, 4, false, nullptr, false);
    EXPECT_EQ(cache.emptyObjectStructureConcurrently(unmarked, 4), nullptr);
    EXPECT_NE(emptyStructure(cache, unmarked), unstored);

    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_NE(emptyStructure(cache, prototype), first);
}

TEST_F(StructureCaches, PolyProtoStructuresKeepThePrototypeInSlotZero)
{
    StructureCache cache(vm());
    int executable = 0;
    JSObject* prototype = plainObject(jsNull());
    Structure* structure = cache.createEmptyStructure(globalObject(), prototype, TypeInfo(ObjectType), JSObject::info(), NonArray, 4, true, &executable);
    EXPECT_TRUE(structure->hasPolyProto());
    EXPECT_EQ(JSValue::encode(structure->storedPrototype()), 0u);
    PropertyTable* table = structure->propertyTableOrNull();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->size(), 1u);
    PropertyTableLookup slot = table->get(vm().polyProtoName.get());
    EXPECT_EQ(slot.offset, 0);
    EXPECT_EQ(slot.attributes, PropertyAttribute::DontEnum);
    EXPECT_EQ(structure->outOfLineCapacity(), 0u);

    // Another prototype with the same executable shares it.
    EXPECT_EQ(cache.createEmptyStructure(globalObject(), plainObject(jsNull()), TypeInfo(ObjectType), JSObject::info(), NonArray, 4, true, &executable), structure);

    JSObject* object = JSObject::create(vm(), structure);
    object->putDirectOffset(vm(), 0, prototype);
    EXPECT_EQ(object->getPrototypeDirect(), JSValue(prototype));
}

TEST_F(StructureCaches, InterceptingPrototypesTurnArraysToSlowPutStorage)
{
    StructureCache cache(vm());
    Structure* arrayBase = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(ObjectType), JSObject::info(), IsArray | ContiguousShape, 0);
    JSObject* plain = plainObject(jsNull());
    EXPECT_EQ(cache.emptyStructureForPrototypeFromBaseStructure(globalObject(), plain, arrayBase)->indexingModeIncludingHistory(), IsArray | ContiguousShape);

    Structure* intercepting = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(ObjectType), JSObject::info(), MayHaveIndexedAccessors, 4);
    JSObject* withAccessors = JSObject::create(vm(), intercepting);
    JSObject* inheriting = plainObject(withAccessors);
    EXPECT_EQ(cache.emptyStructureForPrototypeFromBaseStructure(globalObject(), inheriting, arrayBase)->indexingModeIncludingHistory(), ArrayWithSlowPutArrayStorage);
}

TEST_F(StructureCaches, IndexedAccessesMayBeInterceptedAlongTheChain)
{
    Structure* intercepting = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(ObjectType), JSObject::info(), MayHaveIndexedAccessors, 4);
    JSObject* withStorage = plainObject(jsNull());
    ASSERT_TRUE(withStorage->putDirectIndex(globalObject(), 0, jsNumber(1)));
    ASSERT_NE(withStorage->indexingMode() & IndexingShapeMask, 0);
    struct Case {
        const char* what;
        JSObject* object;
        bool intercepts;
    } cases[] = {
        { "plain chain", plainObject(plainObject(jsNull())), false },
        { "own indexed accessors", JSObject::create(vm(), intercepting), true },
        { "a prototype with indexed accessors", plainObject(plainObject(JSObject::create(vm(), intercepting))), true },
        { "a prototype with indexed storage", plainObject(withStorage), true },
        // The object's own storage is no interception.
        { "own indexed storage", withStorage, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.object->structure()->anyObjectInChainMayInterceptIndexedAccesses(c.object), c.intercepts) << c.what;
}

TEST_F(StructureCaches, AChainListsTheStructuresFromTheHeadEndedByZero)
{
    JSObject* root = plainObject(jsNull());
    JSObject* middle = plainObject(root);
    JSObject* head = plainObject(middle);
    StructureChain* chain = StructureChain::create(vm(), head);
    const StructureID* ids = chain->head();
    EXPECT_EQ(ids[0], head->structureID());
    EXPECT_EQ(ids[1], middle->structureID());
    EXPECT_EQ(ids[2], root->structureID());
    EXPECT_EQ(ids[3].bits(), 0u);
    EXPECT_EQ(chain->structure(), vm().structureChainStructure);

    EXPECT_EQ(StructureChain::create(vm(), nullptr)->head()[0].bits(), 0u);
}

} // namespace
} // namespace ZVN
