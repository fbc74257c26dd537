#include "StructureTestSupport.h"

#include "ktl/threading/ParkingLotScopedLambda.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/StructureTransitionTable.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/TransitionKind.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

class Transitions : public StructureTest {
protected:
    static Structure* addMany(Structure* structure, unsigned count, const char* prefix = "p")
    {
        for (unsigned i = 0; i < count; ++i)
            structure = add(structure, prefix + std::to_string(i));
        return structure;
    }

    static PropertyOffset offsetOf(Structure* structure, const std::string& text, unsigned* attributesOut = nullptr)
    {
        unsigned attributes = 0;
        PropertyOffset offset = structure->get(vm(), key(text).impl(), attributes);
        if (attributesOut)
            *attributesOut = attributes;
        return offset;
    }

    static TransitionKind kindOf(Structure* structure) { return static_cast<TransitionKind>(structure->transitionKind()); }
};

TEST_F(Transitions, TheSamePathReachesTheSameStructures)
{
    Structure* root = fresh();
    PropertyOffset offset;
    Structure* x = add(root, "x", 0, &offset);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(kindOf(x), TransitionKind::PropertyAddition);
    // One transition lives in the word itself.
    EXPECT_EQ(root->transitionTableWord(), reinterpret_cast<uintptr_t>(x) | 1);
    Structure* xy = add(x, "y", 0, &offset);
    EXPECT_EQ(offset, 1);

    EXPECT_EQ(add(root, "x"), x);
    EXPECT_EQ(add(add(root, "x"), "y", 0, &offset), xy);
    EXPECT_EQ(offset, 1);

    Structure* hiddenX = add(root, "x", PropertyAttribute::DontEnum);
    EXPECT_NE(hiddenX, x);
    // The second distinct transition turns the word into a map holding both.
    uint64_t word = root->transitionTableWord();
    ASSERT_TRUE(StructureTransitionTable::isMap(word));
    StructureTransitionMap* map = StructureTransitionTable::map(word);
    EXPECT_EQ(map->size(), 2u);
    EXPECT_TRUE(vm().heap.isWeakMapRegistered(map));
    EXPECT_EQ(add(root, "x"), x);
    EXPECT_EQ(add(root, "x", PropertyAttribute::DontEnum), hiddenX);
    EXPECT_EQ(map->size(), 2u);

    unsigned attributes = 0;
    EXPECT_EQ(offsetOf(xy, "x"), 0);
    EXPECT_EQ(offsetOf(xy, "y"), 1);
    EXPECT_EQ(offsetOf(hiddenX, "x", &attributes), 0);
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    EXPECT_EQ(offsetOf(x, "y"), invalidOffset);
    EXPECT_FALSE(hiddenX->hasFlag(StructureFlag::OnlyEnumerableStringKeys));
    EXPECT_TRUE(x->hasFlag(StructureFlag::OnlyEnumerableStringKeys));
}

TEST_F(Transitions, PropertyFlagsFollowTheAttributesAndSpecialNames)
{
    struct Case {
        const char* name;
        unsigned attributes;
        uint32_t set, cleared;
    } cases[] = {
        { "plain", 0, 0, StructureFlag::HasNonEnumerableProperties | StructureFlag::HasNonDeletableProperties },
        { "hidden", PropertyAttribute::DontEnum, StructureFlag::HasNonEnumerableProperties, StructureFlag::OnlyEnumerableStringKeys },
        { "fixed", PropertyAttribute::DontDelete, StructureFlag::HasNonDeletableProperties, StructureFlag::HasNonDeletableReadOnlyOrAccessorProperties },
        { "fixedConstant", PropertyAttribute::DontDelete | PropertyAttribute::ReadOnly,
            StructureFlag::HasNonDeletableProperties | StructureFlag::HasNonDeletableReadOnlyOrAccessorProperties | StructureFlag::HasReadOnlyOrAccessorProperties, 0 },
        { "__proto__", 0, StructureFlag::HasProtoProperty, StructureFlag::HasThenProperty },
        { "then", 0, StructureFlag::HasThenProperty, StructureFlag::HasProtoProperty },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Structure* target = add(fresh(), c.name, c.attributes);
        EXPECT_EQ(target->bitField() & c.set, c.set);
        EXPECT_EQ(target->bitField() & c.cleared, 0u);
    }
}

TEST_F(Transitions, OffsetsOverflowTheInlineSlotsAndTheTableMovesForward)
{
    Structure* root = fresh(2);
    PropertyOffset offset;
    Structure* a = add(root, "a");
    Structure* ab = add(a, "b");
    Structure* abc = add(ab, "c", 0, &offset);
    EXPECT_EQ(offset, 64);
    EXPECT_EQ(abc->maxOffset(), 64);
    EXPECT_EQ(abc->outOfLineCapacity(), 4u);
    // Only the newest structure of the chain keeps a table; older ones rebuild.
    EXPECT_NE(abc->propertyTableOrNull(), nullptr);
    EXPECT_EQ(a->propertyTableOrNull(), nullptr);
    EXPECT_EQ(offsetOf(ab, "b"), 1);
    EXPECT_EQ(offsetOf(ab, "c"), invalidOffset);
    EXPECT_EQ(offsetOf(abc, "c"), 64);
}

TEST_F(Transitions, DeletionAndAttributeChangeTransitionsAreSharedToo)
{
    Structure* ab = add(add(fresh(), "a"), "b");
    PropertyOffset offset;
    Structure* withoutA = Structure::removePropertyTransition(vm(), ab, key("a"), offset);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(kindOf(withoutA), TransitionKind::PropertyDeletion);
    EXPECT_EQ(Structure::removePropertyTransition(vm(), ab, key("a"), offset), withoutA);
    EXPECT_EQ(offsetOf(withoutA, "a"), invalidOffset);
    // The freed offset is taken by the next addition.
    Structure* withC = add(withoutA, "c", 0, &offset);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(withC->maxOffset(), 1);

    Structure* readOnlyB = Structure::attributeChangeTransition(vm(), ab, key("b"), PropertyAttribute::ReadOnly);
    EXPECT_EQ(kindOf(readOnlyB), TransitionKind::PropertyAttributeChange);
    EXPECT_EQ(Structure::attributeChangeTransition(vm(), ab, key("b"), PropertyAttribute::ReadOnly), readOnlyB);
    unsigned attributes = 0;
    EXPECT_EQ(offsetOf(readOnlyB, "b", &attributes), 1);
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly);
    EXPECT_TRUE(readOnlyB->hasFlag(StructureFlag::HasReadOnlyOrAccessorProperties));
    EXPECT_EQ(offsetOf(ab, "b", &attributes), 1);
    EXPECT_EQ(attributes, 0u);
}

TEST_F(Transitions, LimitsTurnObjectsIntoDictionaries)
{
    Structure* full = addMany(fresh(6), 128);
    ASSERT_EQ(full->numberOfSlotsForMaxOffset(), 128u);
    Structure* next = add(full, "p128");
    EXPECT_EQ(kindOf(next), TransitionKind::PropertyAddition);
    EXPECT_EQ(next->dictionaryKind(), DictionaryKind::None);

    PropertyOffset offset;
    Structure* dictionary = add(next, "p129", 0, &offset);
    EXPECT_EQ(dictionary->dictionaryKind(), DictionaryKind::Dictionary);
    EXPECT_TRUE(dictionary->hasFlag(StructureFlag::HasBeenDictionary));
    EXPECT_TRUE(dictionary->isPinnedPropertyTable());
    EXPECT_EQ(dictionary->previous(), nullptr);
    EXPECT_EQ(offsetOf(dictionary, "p129"), offset);
    EXPECT_EQ(offsetOf(dictionary, "p0"), 0);
    // Context 1 raises the limit.
    Structure* roomy = Structure::addNewPropertyTransition(vm(), next, key("p129"), 0, offset, 1);
    EXPECT_EQ(roomy->dictionaryKind(), DictionaryKind::None);

    // 128 structures before it: no deletion transition can be cached.
    ASSERT_EQ(full->previousChainLength(), 128u);
    Structure* uncacheable = Structure::removePropertyTransition(vm(), full, key("p5"), offset);
    EXPECT_EQ(uncacheable->dictionaryKind(), DictionaryKind::UncacheableDictionary);
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(offsetOf(uncacheable, "p5"), invalidOffset);
    EXPECT_EQ(offsetOf(uncacheable, "p6"), 64);
    // An uncacheable dictionary changes attributes in place.
    EXPECT_EQ(Structure::attributeChangeTransition(vm(), uncacheable, key("p6"), PropertyAttribute::DontEnum), uncacheable);

    // Dictionaries never record property transitions.
    uint64_t word = dictionary->transitionTableWord();
    Structure* afterDictionary = add(dictionary, "extra");
    EXPECT_EQ(dictionary->transitionTableWord(), word);
    EXPECT_EQ(afterDictionary->dictionaryKind(), DictionaryKind::Dictionary);
    EXPECT_NE(add(dictionary, "extra"), afterDictionary);
}

TEST_F(Transitions, PrototypeChangesAreCachedExceptFromGlobalObjects)
{
    JSObject* prototype = plainObject(jsNull());
    Structure* root = fresh();
    Structure* changed = Structure::changePrototypeTransition(vm(), root, prototype);
    EXPECT_EQ(changed->storedPrototype(), JSValue(prototype));
    EXPECT_EQ(changed->previous(), nullptr);
    EXPECT_EQ(Structure::changePrototypeTransition(vm(), root, prototype), changed);
    EXPECT_EQ(Structure::changePrototypeTransition(vm(), root, jsNull())->storedPrototype(), jsNull());

    Structure* global = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(GlobalObjectType), JSObject::info());
    Structure* first = Structure::changePrototypeTransition(vm(), global, prototype);
    Structure* second = Structure::changePrototypeTransition(vm(), global, prototype);
    EXPECT_NE(first, second);
    EXPECT_EQ(global->transitionTableWord(), Structure::emptyTransitionTableWord);
}

TEST_F(Transitions, BrandsAreSharedPerBrandAndChainThroughBrandedStructures)
{
    Symbol* first = Symbol::createWithDescription(vm(), String("#first"), nullptr);
    Symbol* second = Symbol::createWithDescription(vm(), String("#second"), nullptr);
    Structure* root = add(fresh(), "a");

    Structure* branded = Structure::setBrandTransition(vm(), root, first);
    ASSERT_EQ(branded->variant(), StructureVariant::Branded);
    auto* asBranded = static_cast<BrandedStructure*>(branded);
    EXPECT_EQ(asBranded->brand(), &first->uid());
    EXPECT_EQ(asBranded->parentBrandStructureID(), StructureID());
    EXPECT_EQ(kindOf(branded), TransitionKind::SetBrand);
    EXPECT_EQ(branded->previous(), root);
    EXPECT_EQ(branded->maxOffset(), root->maxOffset());
    EXPECT_EQ(offsetOf(branded, "a"), 0);
    EXPECT_EQ(Structure::setBrandTransition(vm(), root, first), branded);
    EXPECT_EQ(Structure::findSetBrandTransition(root, &first->uid()), branded);
    EXPECT_EQ(Structure::findSetBrandTransition(root, &second->uid()), nullptr);
    Structure* other = Structure::setBrandTransition(vm(), root, second);
    EXPECT_NE(other, branded);
    EXPECT_EQ(Structure::setBrandTransition(vm(), root, first), branded);

    // A brand on a branded structure remembers the one before; the brand is
    // no property.
    Structure* twice = Structure::setBrandTransition(vm(), branded, second);
    EXPECT_EQ(static_cast<BrandedStructure*>(twice)->parentBrandStructureID(), branded->id());
    Structure* withB = add(twice, "b");
    withB->setPropertyTable(vm(), nullptr);
    unsigned attributes = 0;
    EXPECT_EQ(withB->getConcurrently(&second->uid(), attributes), invalidOffset);
    EXPECT_EQ(withB->getPropertiesConcurrently().size(), 2u);

    // From a dictionary nothing is remembered and the new structure starts
    // its own chain.
    Structure* dictionary = Structure::toDictionaryTransition(vm(), root, DictionaryKind::Dictionary);
    Structure* fromDictionary = Structure::setBrandTransition(vm(), dictionary, first);
    EXPECT_EQ(fromDictionary->previous(), nullptr);
    EXPECT_EQ(fromDictionary->transitionPropertyName(), nullptr);
    EXPECT_TRUE(fromDictionary->isPinnedPropertyTable());
    EXPECT_EQ(offsetOf(fromDictionary, "a"), 0);
    EXPECT_EQ(Structure::findSetBrandTransition(dictionary, &first->uid()), nullptr);
    EXPECT_NE(Structure::setBrandTransition(vm(), dictionary, first), fromDictionary);
}

TEST_F(Transitions, AdditionsInPlaceStartANewChainThatKeepsThem)
{
    Structure* ab = add(add(fresh(2), "a"), "b");
    Structure* before = ab->previous();
    struct Room {
        PropertyOffset offset;
        PropertyOffset newMaxOffset;
        bool locked;
    };
    std::vector<Room> calls;
    auto makeRoom = [&](const AbstractLocker&, PropertyOffset offset, PropertyOffset newMaxOffset) {
        calls.push_back({ offset, newMaxOffset, ab->lock().isHeld() });
    };
    PropertyOffset offset = ab->addPropertyWithoutTransition(vm(), key("c"), PropertyAttribute::DontEnum, Structure::StorageForAddition(makeRoom));
    EXPECT_EQ(offset, 64);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].offset, 64);
    EXPECT_EQ(calls[0].newMaxOffset, 64);
    EXPECT_TRUE(calls[0].locked);
    EXPECT_TRUE(ab->isPinnedPropertyTable());
    EXPECT_EQ(ab->previous(), nullptr);
    EXPECT_EQ(ab->transitionPropertyName(), nullptr);
    EXPECT_TRUE(ab->hasFlag(StructureFlag::HasNonEnumerableProperties));
    EXPECT_EQ(ab->maxOffset(), 64);

    // A transition from it takes a copy: the in-place name stays here, and
    // the older structure never learns of it.
    Structure* withD = add(ab, "d", 0, &offset);
    EXPECT_EQ(offset, 65);
    EXPECT_EQ(offsetOf(ab, "c"), 64);
    EXPECT_EQ(offsetOf(withD, "c"), 64);
    EXPECT_EQ(offsetOf(before, "c"), invalidOffset);
    withD->setPropertyTable(vm(), nullptr);
    EXPECT_EQ(offsetOf(withD, "c"), 64);

    // A freed offset is taken first, and the name's flags are noted.
    JSObject* object = plainObject(jsNull());
    object->putDirectWithoutTransition(vm(), key("then"), jsNumber(1), 0);
    EXPECT_TRUE(object->structure()->hasFlag(StructureFlag::HasThenProperty));
    EXPECT_EQ(object->get(globalObject(), key("then")), jsNumber(1));
}

TEST_F(Transitions, FreezingAndSealingSetTheirBits)
{
    constexpr uint32_t frozenBits = StructureFlag::HasReadOnlyOrAccessorProperties | StructureFlag::HasNonEnumerableProperties
        | StructureFlag::ExtensionsPrevented | StructureFlag::HasNonDeletableProperties | StructureFlag::HasNonDeletableReadOnlyOrAccessorProperties;
    static_assert(frozenBits == ((1u << 4) | (1u << 6) | (1u << 20) | (1u << 29) | (1u << 30)));

    Structure* withProperties = add(add(fresh(), "a"), "b");
    Structure* frozen = Structure::nonPropertyTransition(vm(), withProperties, TransitionKind::Freeze);
    EXPECT_EQ(frozen->bitField() & frozenBits, frozenBits);
    EXPECT_TRUE(frozen->isFrozen(vm()));
    EXPECT_TRUE(frozen->isPinnedPropertyTable());
    unsigned attributes = 0;
    EXPECT_EQ(offsetOf(frozen, "b", &attributes), 1);
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete);
    EXPECT_FALSE(withProperties->isFrozen(vm()));
    EXPECT_EQ(Structure::nonPropertyTransition(vm(), withProperties, TransitionKind::Freeze), frozen);

    Structure* emptyFrozen = Structure::nonPropertyTransition(vm(), fresh(), TransitionKind::Freeze);
    EXPECT_EQ(emptyFrozen->bitField() & frozenBits, frozenBits & ~StructureFlag::HasReadOnlyOrAccessorProperties);

    Structure* sealed = Structure::nonPropertyTransition(vm(), withProperties, TransitionKind::Seal);
    EXPECT_TRUE(sealed->isSealed(vm()));
    EXPECT_FALSE(sealed->isFrozen(vm()));
    EXPECT_FALSE(Structure::nonPropertyTransition(vm(), withProperties, TransitionKind::PreventExtensions)->isSealed(vm()));
}

TEST_F(Transitions, IndexingTransitionsRewriteTheShape)
{
    struct Case {
        IndexingType from;
        TransitionKind kind;
        IndexingType to;
    } cases[] = {
        { NonArray, TransitionKind::AllocateUndecided, UndecidedShape },
        { IsArray | UndecidedShape, TransitionKind::AllocateInt32, IsArray | Int32Shape },
        { IsArray | Int32Shape, TransitionKind::AllocateDouble, IsArray | DoubleShape },
        { IsArray | DoubleShape | MayHaveIndexedAccessors, TransitionKind::AllocateContiguous, IsArray | ContiguousShape | MayHaveIndexedAccessors },
        { IsArray | ContiguousShape, TransitionKind::SwitchToSlowPutArrayStorage, IsArray | SlowPutArrayStorageShape },
        { NonArray, TransitionKind::AddIndexedAccessors, MayHaveIndexedAccessors },
        { IsArray | Int32Shape, TransitionKind::MakePropertiesImmutable, IsArray | Int32Shape | CopyOnWrite },
        { ArrayStorageShape, TransitionKind::MakePropertiesImmutable, ArrayStorageShape },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Structure* source = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(ObjectType), JSObject::info(), c.from, 4);
        Structure* target = Structure::nonPropertyTransition(vm(), source, c.kind);
        EXPECT_EQ(target->indexingModeIncludingHistory(), c.to);
        EXPECT_EQ(kindOf(target), c.kind);
    }
    Structure* storage = Structure::nonPropertyTransition(vm(), fresh(), TransitionKind::AllocateArrayStorage);
    EXPECT_TRUE(storage->hasFlag(StructureFlag::HasNonDeletableReadOnlyOrAccessorProperties));

    // A property addition drops the copy-on-write bit.
    Structure* copyOnWrite = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(ObjectType), JSObject::info(), IsArray | ContiguousShape | CopyOnWrite, 4);
    EXPECT_EQ(add(copyOnWrite, "length")->indexingModeIncludingHistory(), IsArray | ContiguousShape);
}

TEST_F(Transitions, FlatteningAnUncacheableDictionaryPacksItsValues)
{
    Structure* structure = addMany(fresh(6), 6, "f");
    Structure* dictionary = Structure::toDictionaryTransition(vm(), structure, DictionaryKind::UncacheableDictionary);
    JSObject* object = JSObject::create(vm(), dictionary);
    for (unsigned i = 0; i < 6; ++i)
        object->putDirectOffset(vm(), i, jsNumber(static_cast<int32_t>(100 + i)));
    for (const char* gone : { "f1", "f3", "f4" }) {
        EXPECT_NE(dictionary->remove(vm(), key(gone)), invalidOffset);
    }

    EXPECT_EQ(dictionary->flattenDictionaryStructure(vm(), object), dictionary);
    EXPECT_EQ(dictionary->dictionaryKind(), DictionaryKind::None);
    EXPECT_TRUE(dictionary->hasFlag(StructureFlag::FlattenedBefore));
    EXPECT_TRUE(dictionary->hasFlag(StructureFlag::HasBeenDictionary));
    EXPECT_EQ(object->structureID(), dictionary->id());
    EXPECT_EQ(dictionary->maxOffset(), 2);
    EXPECT_EQ(offsetOf(dictionary, "f0"), 0);
    EXPECT_EQ(offsetOf(dictionary, "f2"), 1);
    EXPECT_EQ(offsetOf(dictionary, "f5"), 2);
    EXPECT_EQ(object->getDirect(0), jsNumber(100));
    EXPECT_EQ(object->getDirect(1), jsNumber(102));
    EXPECT_EQ(object->getDirect(2), jsNumber(105));
    for (PropertyOffset slot = 3; slot < 6; ++slot)
        EXPECT_TRUE(object->getDirect(slot).isEmpty());
    EXPECT_EQ(dictionary->propertyTableOrNull()->deletedOffsets(), nullptr);

    // Out-of-line properties move inline, and the butterfly that held only
    // them goes.
    Structure* wide = fresh(6);
    JSObject* spread = JSObject::create(vm(), wide);
    for (unsigned i = 0; i < 13; ++i)
        spread->putDirect(vm(), key("w" + std::to_string(i)), jsNumber(static_cast<int32_t>(i)));
    Structure* wideDictionary = Structure::toDictionaryTransition(vm(), spread->structure(), DictionaryKind::UncacheableDictionary);
    spread->setStructure(vm(), wideDictionary);
    for (unsigned i = 0; i < 13; ++i) {
        if (i != 0 && i != 5 && i != 12)
            wideDictionary->remove(vm(), key("w" + std::to_string(i)));
    }
    ASSERT_EQ(offsetOf(wideDictionary, "w12"), 70);
    ASSERT_NE(spread->butterfly(), nullptr);
    wideDictionary->flattenDictionaryStructure(vm(), spread);
    EXPECT_EQ(offsetOf(wideDictionary, "w0"), 0);
    EXPECT_EQ(offsetOf(wideDictionary, "w5"), 1);
    EXPECT_EQ(offsetOf(wideDictionary, "w12"), 2);
    EXPECT_EQ(wideDictionary->outOfLineCapacity(), 0u);
    EXPECT_EQ(spread->butterfly(), nullptr);
    EXPECT_EQ(spread->get(globalObject(), key("w5")), jsNumber(5));
    EXPECT_EQ(spread->get(globalObject(), key("w12")), jsNumber(12));
    for (PropertyOffset slot = 3; slot < 6; ++slot)
        EXPECT_TRUE(spread->getDirect(slot).isEmpty());

    // A cacheable dictionary keeps its offsets.
    Structure* cacheable = Structure::toDictionaryTransition(vm(), add(add(fresh(), "a"), "b"), DictionaryKind::Dictionary);
    cacheable->remove(vm(), key("a"));
    JSObject* other = JSObject::create(vm(), cacheable);
    cacheable->flattenDictionaryStructure(vm(), other);
    EXPECT_EQ(cacheable->dictionaryKind(), DictionaryKind::None);
    EXPECT_EQ(offsetOf(cacheable, "b"), 1);
}

} // namespace
} // namespace ZVN
