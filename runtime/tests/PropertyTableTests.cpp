#include "ObjectModelTestSupport.h"

#include "ktl/text/SymbolImpl.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/TransitionKind.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

class PropertyTables : public ObjectModelTest {
protected:
    static StringImpl* key(const char* text)
    {
        // Identifiers of the same text share one atom, kept alive here.
        static std::vector<Identifier>* keep = new std::vector<Identifier>;
        keep->push_back(name(text));
        return keep->back().impl();
    }

    static std::vector<std::string> keysInOrder(const PropertyTable& table)
    {
        std::vector<std::string> keys;
        table.forEachProperty([&](const PropertyMapEntry& entry) {
            CString text = String(entry.key).utf8();
            keys.emplace_back(text.data(), text.length());
            return true;
        });
        return keys;
    }

    static void addKeys(PropertyTable* table, unsigned count, PropertyOffset firstOffset = 0)
    {
        for (unsigned i = 0; i < count; ++i) {
            std::string text = "k" + std::to_string(i);
            table->add(vm(), { key(text.c_str()), static_cast<PropertyOffset>(firstOffset + i), 0 });
        }
    }
};

TEST_F(PropertyTables, IndexSizeAndFormFollowTheCapacity)
{
    struct Case {
        unsigned capacity, indexSize;
        bool compact;
    } cases[] = {
        { 0, 16, true },
        { 7, 16, true },
        { 8, 32, true },
        { 15, 32, true },
        { 16, 64, true },
        { 127, 256, true },
        { 128, 512, false },
        { 255, 512, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        EXPECT_EQ(PropertyTable::sizeForCapacity(c.capacity), c.indexSize);
        PropertyTable* table = PropertyTable::create(vm(), c.capacity);
        EXPECT_EQ(table->indexSize(), c.indexSize);
        EXPECT_EQ(table->indexMask(), c.indexSize - 1);
        EXPECT_EQ(table->isCompact(), c.compact);
        EXPECT_EQ(table->size(), 0u);
        EXPECT_EQ(table->get(key("anything")).offset, invalidOffset);
        EXPECT_EQ(table->remove(vm(), key("anything")).offset, invalidOffset);
    }
    EXPECT_EQ(PropertyTable::create(vm(), 0)->dataSize(), 16u + 8 * 9);
    EXPECT_EQ(PropertyTable::create(vm(), 128)->dataSize(), 4u * 512 + 16 * 257);
}

TEST_F(PropertyTables, TheNinthEntryGrowsSixteenSlotsToThirtyTwoKeepingOrder)
{
    PropertyTable* table = PropertyTable::create(vm(), 0);
    addKeys(table, 8);
    EXPECT_EQ(table->indexSize(), 16u);
    table->add(vm(), { key("k8"), 8, PropertyAttribute::DontEnum });
    EXPECT_EQ(table->indexSize(), 32u);
    EXPECT_TRUE(table->isCompact());
    EXPECT_EQ(keysInOrder(*table), (std::vector<std::string> { "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8" }));
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(table->get(key(("k" + std::to_string(i)).c_str())).offset, static_cast<PropertyOffset>(i));
    PropertyTableLookup found = table->get(key("k8"));
    EXPECT_EQ(found.offset, 8);
    EXPECT_EQ(found.attributes, PropertyAttribute::DontEnum);

    // Adding a present key answers the entry already there.
    PropertyTableAddResult again = table->add(vm(), { key("k3"), 40, PropertyAttribute::ReadOnly });
    EXPECT_FALSE(again.isNewEntry);
    EXPECT_EQ(again.offset, 3);
    EXPECT_EQ(again.attributes, 0u);
    EXPECT_EQ(table->size(), 9u);
}

TEST_F(PropertyTables, DeletionsMarkEntriesUntilTheFourthRehashesTheTable)
{
    PropertyTable* table = PropertyTable::create(vm(), 0);
    addKeys(table, 6);

    PropertyTableLookup removed = table->remove(vm(), key("k0"));
    EXPECT_EQ(removed.offset, 0);
    EXPECT_EQ(table->remove(vm(), key("k0")).offset, invalidOffset);
    // Re-adding puts the key last in enumeration order.
    table->add(vm(), { key("k0"), 6, 0 });
    EXPECT_EQ(keysInOrder(*table), (std::vector<std::string> { "k1", "k2", "k3", "k4", "k5", "k0" }));

    table->remove(vm(), key("k1"));
    table->remove(vm(), key("k2"));
    EXPECT_EQ(table->deletedCount(), 3u);
    table->remove(vm(), key("k3"));
    EXPECT_EQ(table->deletedCount(), 0u);
    EXPECT_EQ(table->indexSize(), 16u);
    EXPECT_EQ(table->size(), 3u);
    EXPECT_EQ(keysInOrder(*table), (std::vector<std::string> { "k4", "k5", "k0" }));
    EXPECT_EQ(table->get(key("k0")).offset, 6);
    EXPECT_EQ(table->get(key("k5")).offset, 5);
    EXPECT_EQ(table->get(key("k3")).offset, invalidOffset);
}

TEST_F(PropertyTables, AnOffsetOfThreeHundredTurnsACompactTableFull)
{
    PropertyTable* table = PropertyTable::create(vm(), 0);
    addKeys(table, 3);
    table->add(vm(), { key("far"), 300, PropertyAttribute::DontDelete });
    EXPECT_FALSE(table->isCompact());
    EXPECT_EQ(table->indexSize(), 16u);
    EXPECT_EQ(table->get(key("far")).offset, 300);
    EXPECT_EQ(table->get(key("far")).attributes, PropertyAttribute::DontDelete);
    EXPECT_EQ(table->get(key("k2")).offset, 2);
    EXPECT_EQ(keysInOrder(*table), (std::vector<std::string> { "k0", "k1", "k2", "far" }));
    // Once full, a table never returns to the compact form.
    table->remove(vm(), key("far"));
    for (int i = 0; i < 4; ++i)
        table->remove(vm(), key(("k" + std::to_string(i)).c_str()));
    EXPECT_FALSE(table->isCompact());
    EXPECT_FALSE(PropertyTable::cloneWithCapacity(vm(), 2, *table)->isCompact());
}

TEST_F(PropertyTables, SymbolsAndStringsOfTheSameTextAreDifferentKeys)
{
    PropertyTable* table = PropertyTable::create(vm(), 0);
    Ref<KTL::SymbolStringImpl> symbol = KTL::SymbolStringImpl::create(*key("twin"));
    table->add(vm(), { key("twin"), 0, 0 });
    EXPECT_EQ(table->get(symbol.ptr()).offset, invalidOffset);
    table->add(vm(), { symbol.ptr(), 1, 0 });
    EXPECT_EQ(table->get(key("twin")).offset, 0);
    EXPECT_EQ(table->get(symbol.ptr()).offset, 1);
    EXPECT_EQ(table->size(), 2u);
}

TEST_F(PropertyTables, ClonesHoldTheirOwnKeyReferencesAndDestroyReleasesThem)
{
    String text = String::fromUTF8("counted key");
    Identifier identifier = Identifier::fromString(vm(), text);
    StringImpl* impl = identifier.impl();
    uint32_t before = impl->refCount();

    PropertyTable* table = PropertyTable::create(vm(), 0);
    table->add(vm(), { impl, 0, 0 });
    table->add(vm(), { key("gone"), 1, 0 });
    table->remove(vm(), key("gone"));
    table->addDeletedOffset(1);
    EXPECT_EQ(impl->refCount(), before + 2);

    PropertyTable* copy = PropertyTable::clone(vm(), *table);
    PropertyTable* larger = PropertyTable::cloneWithCapacity(vm(), 40, *table);
    EXPECT_EQ(impl->refCount(), before + 6);
    EXPECT_EQ(copy->indexSize(), 16u);
    EXPECT_EQ(copy->deletedCount(), 1u);
    EXPECT_EQ(larger->indexSize(), 128u);
    EXPECT_EQ(larger->deletedCount(), 0u);
    for (PropertyTable* clone : { copy, larger }) {
        EXPECT_EQ(clone->get(impl).offset, 0);
        EXPECT_EQ(clone->deletedOffsetCount(), 1u);
        EXPECT_NE(clone->deletedOffsets(), table->deletedOffsets());
    }
    // The copies are independent of their source.
    copy->add(vm(), { key("only in copy"), 2, 0 });
    EXPECT_EQ(table->get(key("only in copy")).offset, invalidOffset);

    PropertyTable::destroy(copy);
    PropertyTable::destroy(larger);
    PropertyTable::destroy(table);
    EXPECT_EQ(impl->refCount(), before);
}

TEST_F(PropertyTables, SealAndFreezeSkipPrivateNamesAndKeepAccessorsWritable)
{
    Ref<KTL::SymbolStringImpl> privateName = KTL::SymbolStringImpl::createPrivate(*key("#secret"));
    PropertyTable* table = PropertyTable::create(vm(), 0);
    table->add(vm(), { key("data"), 0, 0 });
    table->add(vm(), { key("getter"), 1, PropertyAttribute::Accessor });
    table->add(vm(), { privateName.ptr(), 2, 0 });
    EXPECT_FALSE(table->isSealed());

    table->seal();
    EXPECT_TRUE(table->isSealed());
    EXPECT_FALSE(table->isFrozen());
    EXPECT_EQ(table->get(key("data")).attributes, PropertyAttribute::DontDelete);

    table->freeze();
    EXPECT_TRUE(table->isFrozen());
    EXPECT_EQ(table->get(key("data")).attributes, PropertyAttribute::DontDelete | PropertyAttribute::ReadOnly);
    EXPECT_EQ(table->get(key("getter")).attributes, PropertyAttribute::DontDelete | PropertyAttribute::Accessor);
    EXPECT_EQ(table->get(privateName.ptr()).attributes, 0u);

    PropertyTable* empty = PropertyTable::create(vm(), 0);
    EXPECT_TRUE(empty->isSealed());
    EXPECT_TRUE(empty->isFrozen());
}

TEST_F(PropertyTables, CompactingOffsetsRenumbersInTableOrderAndCollectsValues)
{
    JSObject* object = plainObject(jsNull(), 2);
    PropertyTable* table = PropertyTable::create(vm(), 0);
    table->add(vm(), { key("first"), 1, 0 });
    table->add(vm(), { key("dead"), 0, 0 });
    table->add(vm(), { key("second"), 0, 0 });
    table->remove(vm(), key("dead"));
    table->addDeletedOffset(0);
    object->putDirectOffset(vm(), 1, jsNumber(11));
    object->putDirectOffset(vm(), 0, jsNumber(22));

    Vector<JSValue> values;
    values.reserveInitialCapacity(2);
    EXPECT_EQ(table->compactOffsets(object, 1, values), 64);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], jsNumber(11));
    EXPECT_EQ(values[1], jsNumber(22));
    EXPECT_EQ(table->get(key("first")).offset, 0);
    EXPECT_EQ(table->get(key("second")).offset, 64);
    EXPECT_EQ(table->deletedOffsets(), nullptr);

    Vector<JSValue> none;
    EXPECT_EQ(PropertyTable::create(vm(), 0)->compactOffsets(object, 1, none), invalidOffset);
}

// Structures made by hand the way transitions record them.
class Materialisation : public PropertyTables {
protected:
    static Structure* step(Structure* from, TransitionKind kind, const char* text, PropertyOffset offset, PropertyOffset maxOffset, unsigned attributes = 0)
    {
        Structure* structure = Structure::createSuccessor(vm(), from);
        structure->setTransitionKind(static_cast<unsigned>(kind));
        structure->setTransitionPropertyName(key(text));
        structure->setTransitionPropertyAttributes(attributes);
        structure->setTransitionOffset(vm(), offset);
        structure->setMaxOffset(vm(), maxOffset);
        structure->addSeenProperty(key(text), key(text)->existingSymbolAwareHash());
        return structure;
    }
};

TEST_F(Materialisation, ReplayReusesDeletedOffsetsAndLeavesNoneBehind)
{
    Structure* root = JSObject::createStructure(vm(), globalObject(), jsNull(), 6);
    Structure* withA = step(root, TransitionKind::PropertyAddition, "a", 0, 0);
    Structure* withoutA = step(withA, TransitionKind::PropertyDeletion, "a", 0, 0);
    Structure* withB = step(withoutA, TransitionKind::PropertyAddition, "b", 0, 0, PropertyAttribute::ReadOnly);

    EXPECT_EQ(root->ensurePropertyTableIfNotEmpty(vm()), nullptr);
    PropertyTable* table = withB->ensurePropertyTableIfNotEmpty(vm());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(withB->propertyTableOrNull(), table);
    EXPECT_EQ(table->get(key("b")).offset, 0);
    EXPECT_EQ(table->get(key("b")).attributes, PropertyAttribute::ReadOnly);
    EXPECT_EQ(table->get(key("a")).offset, invalidOffset);
    EXPECT_EQ(table->deletedOffsetCount(), 0u);

    unsigned attributes = 0;
    EXPECT_EQ(withA->get(vm(), key("a"), attributes), 0);
    EXPECT_EQ(withoutA->get(vm(), key("a"), attributes), invalidOffset);
    EXPECT_EQ(withoutA->propertyTableOrNull()->deletedOffsetCount(), 1u);

    // An attribute change replays onto a clone of the nearest table.
    Structure* changed = step(withB, TransitionKind::PropertyAttributeChange, "b", 0, 0, PropertyAttribute::DontEnum);
    EXPECT_EQ(changed->get(vm(), key("b"), attributes), 0);
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    EXPECT_EQ(withB->propertyTableOrNull()->get(key("b")).attributes, PropertyAttribute::ReadOnly);
}

TEST_F(Materialisation, TablesMoveToTheNewestStructureUnlessPinned)
{
    Structure* root = JSObject::createStructure(vm(), globalObject(), jsNull(), 6);
    Structure* withX = step(root, TransitionKind::PropertyAddition, "x", 0, 0);
    PropertyTable* table = withX->ensurePropertyTableIfNotEmpty(vm());

    PropertyTable* handed = withX->takeOrClonePropertyTable(vm());
    EXPECT_EQ(handed, table);
    EXPECT_EQ(withX->propertyTableOrNull(), nullptr);
    // Without a table of its own the structure builds one that it does not keep.
    PropertyTable* built = withX->takeOrClonePropertyTable(vm());
    EXPECT_NE(built, table);
    EXPECT_EQ(withX->propertyTableOrNull(), nullptr);
    EXPECT_EQ(built->get(key("x")).offset, 0);

    withX->setPropertyTable(vm(), table);
    withX->setFlag(StructureFlag::PropertyTablePinned, true);
    PropertyTable* clone = withX->takeOrClonePropertyTable(vm());
    EXPECT_NE(clone, table);
    EXPECT_EQ(withX->propertyTableOrNull(), table);
    EXPECT_EQ(clone->get(key("x")).offset, 0);
}

TEST_F(Materialisation, AnInconsistentTableIsReportedAndEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Structure* root = JSObject::createStructure(vm(), globalObject(), jsNull(), 6);
    // Claims four slots while the transitions account for one.
    Structure* broken = step(root, TransitionKind::PropertyAddition, "p", 0, 3);
    EXPECT_DEATH(broken->ensurePropertyTableIfNotEmpty(vm()),
        "Detected offset inconsistency: numberOfSlotsForMaxOffset doesn't match totalSize!\n"
        "this = 0x[0-9A-F]+\n"
        "transitionOffset = 0\n"
        "maxOffset = 3\n"
        "m_inlineCapacity = 6\n"
        "propertyTable = 0x[0-9A-F]+\n"
        "numberOfSlotsForMaxOffset = 4\n"
        "totalSize = 1\n"
        "inlineOverflowAccordingToTotalSize = 0\n"
        "numberOfOutOfLineSlotsForMaxOffset = 0\n"
        "Detected in materializePropertyTable.\n"
        "Found structure = 0x0000000000000000\n"
        "structures = 0x[0-9A-F]+, 0x[0-9A-F]+\n");
}

} // namespace
} // namespace ZVN
