// What a live object keeps alive through its structure across a collection.

#include "ObjectModelTestSupport.h"

#include "heap/Heap.h"
#include "heap/tests/DeadStack.h"
#include "runtime/iterator/JSPropertyNameEnumerator.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureChain.h"
#include "runtime/vm/ApiLock.h"

namespace ZVN {
namespace {

constexpr uintptr_t hidingKey = 0x5a5a5a5a5a5a5a50;

class StructureMarking : public ObjectModelTest {
protected:
    static const void* unhide(uintptr_t hidden) { return reinterpret_cast<const void*>(hidden ^ hidingKey); }

    // Garbage on both sides of a full collection, so that dead cells are
    // swept and their memory handed out again.
    static void collectAmidGarbage()
    {
        for (unsigned i = 0; i < 2000; ++i)
            plainObject(jsNull());
        clearDeadStack();
        vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        for (unsigned i = 0; i < 2000; ++i)
            plainObject(jsNull());
    }
};

// An object and a prototype reachable from nothing but the object's
// structure; the prototype carries the property "kept" with value 41.
NEVER_INLINE static JSObject* objectOverHiddenPrototype(VM& vm, JSGlobalObject* globalObject, const Identifier& name, uintptr_t& hiddenPrototype)
{
    JSObject* prototype = JSObject::create(vm, JSObject::createStructure(vm, globalObject, jsNull(), 6));
    prototype->putDirect(vm, name, jsNumber(41));
    hiddenPrototype = reinterpret_cast<uintptr_t>(prototype) ^ hidingKey;
    return JSObject::create(vm, JSObject::createStructure(vm, globalObject, prototype, 6));
}

TEST_F(StructureMarking, AnObjectKeepsItsPrototypeThroughItsStructure)
{
    ApiLockHolder holder(vm());
    Identifier kept = name("kept");
    uintptr_t hiddenPrototype = 0;
    JSObject* object = objectOverHiddenPrototype(vm(), globalObject(), kept, hiddenPrototype);
    collectAmidGarbage();
    EXPECT_TRUE(vm().heap.isMarked(object->structure()));
    EXPECT_TRUE(vm().heap.isMarked(unhide(hiddenPrototype)));
    ASSERT_EQ(object->getPrototypeDirect(), JSValue(static_cast<JSCell*>(const_cast<void*>(unhide(hiddenPrototype)))));
    PropertySlot slot(object, PropertySlot::InternalMethodType::Get);
    ASSERT_TRUE(object->getPropertySlot(globalObject(), kept, slot));
    EXPECT_EQ(slot.getValue(globalObject(), kept), jsNumber(41));
}

// The structures a transition came from stay while the newest lives: a
// table is rebuilt from them.
NEVER_INLINE static Structure* structureAfterTransitions(VM& vm, JSGlobalObject* globalObject, uintptr_t& hiddenFirst)
{
    Structure* first = JSObject::createStructure(vm, globalObject, jsNull(), 6);
    hiddenFirst = reinterpret_cast<uintptr_t>(first) ^ hidingKey;
    Structure* structure = first;
    for (const char* text : { "a", "b", "c" }) {
        PropertyOffset offset;
        structure = Structure::addPropertyTransition(vm, structure, Identifier::fromString(vm, text), 0, offset);
    }
    return structure;
}

TEST_F(StructureMarking, AStructureKeepsTheStructuresBeforeIt)
{
    ApiLockHolder holder(vm());
    uintptr_t hiddenFirst = 0;
    Structure* structure = structureAfterTransitions(vm(), globalObject(), hiddenFirst);
    collectAmidGarbage();
    EXPECT_TRUE(vm().heap.isMarked(unhide(hiddenFirst)));
    unsigned length = 0;
    for (Structure* previous = structure->previous(); previous; previous = previous->previous()) {
        EXPECT_TRUE(vm().heap.isMarked(previous));
        ++length;
    }
    EXPECT_EQ(length, 3u);
    unsigned attributes = 0;
    for (const char* text : { "a", "b", "c" })
        EXPECT_NE(structure->get(vm(), name(text).impl(), attributes), invalidOffset) << text;
}

// A prototype chain's vector and the structures it names stay with the
// chain, after the objects that had them are gone.
NEVER_INLINE static StructureChain* chainOfHiddenObjects(VM& vm, JSGlobalObject* globalObject, uintptr_t (&hiddenStructures)[2])
{
    JSObject* prototype = JSObject::create(vm, JSObject::createStructure(vm, globalObject, jsNull(), 5));
    JSObject* head = JSObject::create(vm, JSObject::createStructure(vm, globalObject, prototype, 4));
    hiddenStructures[0] = reinterpret_cast<uintptr_t>(head->structure()) ^ hidingKey;
    hiddenStructures[1] = reinterpret_cast<uintptr_t>(prototype->structure()) ^ hidingKey;
    return StructureChain::create(vm, head);
}

TEST_F(StructureMarking, AChainKeepsItsVectorAndStructures)
{
    ApiLockHolder holder(vm());
    uintptr_t hiddenStructures[2] = {};
    StructureChain* chain = chainOfHiddenObjects(vm(), globalObject(), hiddenStructures);
    collectAmidGarbage();
    EXPECT_TRUE(vm().heap.isMarked(chain->head()));
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_TRUE(vm().heap.isMarked(unhide(hiddenStructures[i]))) << i;
        EXPECT_EQ(chain->head()[i].decode(), unhide(hiddenStructures[i])) << i;
    }
    EXPECT_FALSE(chain->head()[2]);
}

// An enumerator keeps its names, which live nowhere else.
NEVER_INLINE static JSPropertyNameEnumerator* enumeratorOfFreshNames(VM& vm, JSGlobalObject* globalObject)
{
    Structure* structure = JSObject::createStructure(vm, globalObject, jsNull(), 6);
    JSObject* object = JSObject::create(vm, structure);
    PropertyNameArray names(vm, PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    for (const char* text : { "enumerated one", "enumerated two" }) {
        Identifier name = Identifier::fromString(vm, text);
        object->putDirect(vm, name, jsNumber(1));
        names.add(name);
    }
    return JSPropertyNameEnumerator::create(vm, object->structure(), 0, 2, names);
}

TEST_F(StructureMarking, AnEnumeratorKeepsItsNames)
{
    ApiLockHolder holder(vm());
    JSPropertyNameEnumerator* enumerator = enumeratorOfFreshNames(vm(), globalObject());
    collectAmidGarbage();
    ASSERT_EQ(enumerator->endGenericPropertyIndex(), 2u);
    EXPECT_TRUE(vm().heap.isMarked(enumerator->cachedPropertyNamesVector()));
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_TRUE(vm().heap.isMarked(enumerator->nameAt(i))) << i;
    EXPECT_EQ(enumerator->nameAt(0)->value(globalObject()), String::fromUTF8("enumerated one"));
    EXPECT_EQ(enumerator->nameAt(1)->value(globalObject()), String::fromUTF8("enumerated two"));
}

} // namespace
} // namespace ZVN
