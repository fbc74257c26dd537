#include "ObjectModelTestSupport.h"

#include "heap/StructureHeap.h"
#include "ktl/os/OSMemory.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/StructureRareData.h"

#include <cstdlib>

namespace ZVN {
namespace {

class Structures : public ObjectModelTest {
protected:
    static Structure* objectStructure(unsigned inlineCapacity = 6)
    {
        return JSObject::createStructure(vm(), globalObject(), jsNull(), inlineCapacity);
    }
};

TEST_F(Structures, AFreshStructureHasNoPropertiesAndAnInlineWatchedSet)
{
    Structure* structure = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(ObjectType, ImplementsOrdinaryHasInstance, OverridesHasInstance),
        JSObject::info(), IsArray | Int32Shape, 5);
    EXPECT_EQ(structure->rawMaxOffset(), 0xfffe);
    EXPECT_EQ(structure->rawTransitionOffset(), 0xfffe);
    EXPECT_EQ(structure->maxOffset(), invalidOffset);
    EXPECT_EQ(structure->transitionOffset(), invalidOffset);
    EXPECT_EQ(structure->inlineSize(), 0u);
    EXPECT_EQ(structure->outOfLineCapacity(), 0u);
    EXPECT_EQ(structure->bitField(), StructureFlag::OnlyEnumerableStringKeys);
    EXPECT_EQ(structure->transitionWatchpointSetWord(), 3u);
    EXPECT_EQ(structure->transitionTableWord(), 1u);
    EXPECT_EQ(structure->transitionKind(), 0u);
    EXPECT_EQ(structure->inlineCapacity(), 5u);
    EXPECT_EQ(structure->outOfLineTypeFlags(), OverridesHasInstance);
    EXPECT_EQ(structure->previous(), nullptr);
    // Bytes 8-11 are the header word given to new cells: mode, type, flags, colour 1.
    EXPECT_EQ(structure->headerWordForCells(), (IsArray | Int32Shape) | (ObjectType << 8) | (ImplementsOrdinaryHasInstance << 16) | (1u << 24));
    // Plain structures come from the structure region.
    uintptr_t address = reinterpret_cast<uintptr_t>(structure);
    EXPECT_GE(address, g_config.structureHeapBase);
    EXPECT_LT(address, g_config.structureHeapBase + g_config.structureHeapSize);
    EXPECT_EQ(address % 16, 0u);
    EXPECT_EQ(JSCell::memoryFootprint(structure), 112u);
}

TEST_F(Structures, SlotCountsFollowTheLargestOffset)
{
    struct Case {
        unsigned inlineCapacity;
        PropertyOffset maxOffset;
        unsigned slots, inlineSize, outOfLineSize, outOfLineCapacity;
    } cases[] = {
        { 64, invalidOffset, 0, 0, 0, 0 },
        { 64, 0, 1, 1, 0, 0 },
        { 64, 63, 64, 64, 0, 0 },
        { 64, 64, 65, 64, 1, 4 },
        { 64, 67, 68, 64, 4, 4 },
        { 64, 68, 69, 64, 5, 8 },
        { 6, 5, 6, 6, 0, 0 },
        { 6, 64, 7, 6, 1, 4 },
        { 0, 64 + 16, 17, 0, 17, 32 },
        { 0, 64 + 15, 16, 0, 16, 16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inlineCapacity << "/" << c.maxOffset);
        Structure* structure = objectStructure(c.inlineCapacity);
        structure->setMaxOffset(vm(), c.maxOffset);
        EXPECT_EQ(structure->numberOfSlotsForMaxOffset(), c.slots);
        EXPECT_EQ(structure->inlineSize(), c.inlineSize);
        EXPECT_EQ(structure->outOfLineSize(), c.outOfLineSize);
        EXPECT_EQ(structure->outOfLineCapacity(), c.outOfLineCapacity);
    }
}

TEST_F(Structures, OffsetsAreHandedOutInlineFirst)
{
    struct Case {
        unsigned number, inlineCapacity;
        PropertyOffset offset;
    } cases[] = {
        { 0, 6, 0 },
        { 5, 6, 5 },
        { 6, 6, 64 },
        { 7, 6, 65 },
        { 0, 0, 64 },
        { 63, 64, 63 },
        { 64, 64, 64 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(offsetForPropertyNumber(c.number, c.inlineCapacity), c.offset);
    EXPECT_EQ(inlineSlotByteOffset(3), 40);
    EXPECT_EQ(outOfLineSlotByteOffset(64), -16);
    EXPECT_EQ(outOfLineSlotByteOffset(66), -32);
}

TEST_F(Structures, OffsetsBeyondSixteenBitsLiveInTheRareData)
{
    Structure* previous = objectStructure();
    Structure* structure = Structure::createSuccessor(vm(), previous);
    EXPECT_FALSE(structure->hasRareData());

    structure->setMaxOffset(vm(), 70000);
    EXPECT_EQ(structure->rawMaxOffset(), 0xffff);
    EXPECT_EQ(structure->maxOffset(), 70000);
    ASSERT_TRUE(structure->hasRareData());
    // The rare data takes over the link to the previous structure.
    EXPECT_EQ(structure->previous(), previous);
    EXPECT_EQ(structure->rareData()->previousID(), previous);
    // 96 bytes, exactly the cells of its class's own space.
    EXPECT_EQ(JSCell::memoryFootprint(structure->rareData()), 96u);

    structure->setMaxOffset(vm(), 80000);
    EXPECT_EQ(structure->rawMaxOffset(), 0xffff);
    EXPECT_EQ(structure->maxOffset(), 80000);
    structure->setTransitionOffset(vm(), 0xfffe);
    EXPECT_EQ(structure->rawTransitionOffset(), 0xffff);
    EXPECT_EQ(structure->transitionOffset(), 0xfffe);
    structure->setTransitionOffset(vm(), 0xfffd);
    EXPECT_EQ(structure->rawTransitionOffset(), 0xfffd);
    EXPECT_EQ(structure->transitionOffset(), 0xfffd);
    structure->setMaxOffset(vm(), invalidOffset);
    EXPECT_EQ(structure->rawMaxOffset(), 0xfffe);
}

// Class records whose static tables announce kinds of entries.
const StaticPropertyTable readOnlyTable { 0, 0, StaticPropertyTable::HasReadOnlyEntries, nullptr, nullptr, nullptr };
const StaticPropertyTable accessorTable { 0, 0, 0x10, nullptr, nullptr, nullptr };
const StaticPropertyTable hiddenTable { 0, 0, StaticPropertyTable::HasNonEnumerableEntries, nullptr, nullptr, nullptr };
const StaticPropertyTable permanentTable { 0, 0, StaticPropertyTable::HasNonDeletableEntries, nullptr, nullptr, nullptr };
const ClassInfo readOnlyInfo = ZVN_CLASS_INFO("ReadOnly", &JSObject::s_info, &readOnlyTable, noCellTypeRange(), JSObject);
const ClassInfo inheritsReadOnlyInfo = ZVN_CLASS_INFO("InheritsReadOnly", &readOnlyInfo, nullptr, noCellTypeRange(), JSObject);
const ClassInfo accessorInfo = ZVN_CLASS_INFO("Accessor", &readOnlyInfo, &accessorTable, noCellTypeRange(), JSObject);
const ClassInfo hiddenInfo = ZVN_CLASS_INFO("Hidden", &JSObject::s_info, &hiddenTable, noCellTypeRange(), JSObject);
const ClassInfo permanentInfo = ZVN_CLASS_INFO("Permanent", &JSObject::s_info, &permanentTable, noCellTypeRange(), JSObject);

TEST_F(Structures, ConstructionFlagsComeFromTheClassRecordsAndTheShape)
{
    using namespace StructureFlag;
    constexpr uint32_t enumerable = OnlyEnumerableStringKeys;
    constexpr uint32_t nonDeletable = HasNonDeletableProperties | HasNonDeletableReadOnlyOrAccessorProperties;
    struct Case {
        const char* what;
        const ClassInfo* info;
        TypeInfo typeInfo;
        IndexingType indexing;
        uint32_t bits;
    } cases[] = {
        { "plain", JSObject::info(), TypeInfo(ObjectType), NonArray, enumerable },
        { "read-only entries", &readOnlyInfo, TypeInfo(ObjectType), NonArray, enumerable | HasReadOnlyOrAccessorProperties },
        { "inherited read-only entries", &inheritsReadOnlyInfo, TypeInfo(ObjectType), NonArray, enumerable | HasReadOnlyOrAccessorProperties },
        { "accessor entries", &accessorInfo, TypeInfo(ObjectType), NonArray, enumerable | HasAccessorProperties | HasReadOnlyOrAccessorProperties },
        { "non-enumerable entries", &hiddenInfo, TypeInfo(ObjectType), NonArray, enumerable | HasNonEnumerableProperties },
        { "non-deletable entries", &permanentInfo, TypeInfo(ObjectType), NonArray, enumerable | nonDeletable },
        { "array storage", JSObject::info(), TypeInfo(ObjectType), ArrayStorageShape, enumerable | HasNonEnumerableProperties | nonDeletable },
        { "slow-put array storage", JSObject::info(), TypeInfo(ArrayType), IsArray | SlowPutArrayStorageShape, enumerable | HasNonEnumerableProperties | nonDeletable },
        { "custom getOwnProperty", JSObject::info(), TypeInfo(ObjectType, HasCustomGetOwnProperty), NonArray, enumerable | HasNonEnumerableProperties | nonDeletable },
        { "custom getOwnProperty on an array", JSObject::info(), TypeInfo(ArrayType, HasCustomGetOwnProperty), IsArray, enumerable | HasNonEnumerableProperties | HasNonDeletableProperties },
        { "starts non-extensible", JSObject::info(), TypeInfo(ObjectType, 0, StartsWithExtensionsPrevented), NonArray, enumerable | ExtensionsPrevented },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Structure* structure = Structure::create(vm(), globalObject(), jsNull(), c.typeInfo, c.info, c.indexing, 0);
        EXPECT_EQ(structure->bitField(), c.bits);
    }
}

TEST_F(Structures, ASuccessorCopiesItsPredecessorAndInvalidatesItsTransitionSet)
{
    JSObject* prototype = plainObject(jsNull());
    Structure* previous = Structure::create(vm(), globalObject(), prototype, TypeInfo(ObjectType, ImplementsOrdinaryHasInstance, OverridesHasInstance),
        &readOnlyInfo, ContiguousShape, 4);
    previous->setFlag(StructureFlag::MayBePrototype | StructureFlag::HasThenProperty | StructureFlag::PropertyTablePinned
            | StructureFlag::HasReplacementWatchpoints | (3u << StructureFlag::TransitionKindShift),
        true);
    previous->addSeenProperty(name("a").impl(), 0x1234);
    previous->setMaxOffset(vm(), 2);

    Structure* successor = Structure::createSuccessor(vm(), previous);
    EXPECT_EQ(successor->previous(), previous);
    EXPECT_EQ(successor->realm(), previous->realm());
    EXPECT_EQ(successor->storedPrototype(), JSValue(prototype));
    EXPECT_EQ(successor->classInfoForCells(), &readOnlyInfo);
    EXPECT_EQ(successor->inlineCapacity(), 4u);
    EXPECT_EQ(successor->headerWordForCells(), previous->headerWordForCells());
    EXPECT_EQ(successor->outOfLineTypeFlags(), OverridesHasInstance);
    EXPECT_EQ(successor->seenProperties(), previous->seenProperties());
    EXPECT_EQ(successor->propertyHash(), 0x1234u);
    EXPECT_TRUE(successor->mayHaveSeen(name("a").impl()));
    // Inherited bits stay; the table pin, replacement watchpoints and the
    // transition kind start again; the successor is marked as made by a transition.
    EXPECT_EQ(successor->bitField(), StructureFlag::OnlyEnumerableStringKeys | StructureFlag::HasReadOnlyOrAccessorProperties | StructureFlag::MayBePrototype | StructureFlag::HasThenProperty | StructureFlag::CreatedByTransition);
    EXPECT_EQ(successor->maxOffset(), invalidOffset);
    EXPECT_EQ(successor->transitionWatchpointSetWord(), 3u);
    EXPECT_EQ(previous->transitionWatchpointSetWord(), 5u);
    EXPECT_EQ(successor->variant(), StructureVariant::Plain);
}

TEST_F(Structures, AnIDWithTheNukedBitDecodesToTheSameStructure)
{
    Structure* structure = objectStructure();
    StructureID id = structure->id();
    EXPECT_FALSE(id.isNuked());
    EXPECT_EQ(id.decode(), structure);
    EXPECT_TRUE(id.nuke().isNuked());
    EXPECT_EQ(id.nuke().decode(), structure);
    EXPECT_EQ(id.nuke().decontaminate(), id);
    EXPECT_EQ(StructureID().decode(), nullptr);

    JSObject* object = JSObject::create(vm(), structure);
    object->setStructureIDDirectly(id.nuke());
    EXPECT_EQ(object->structure(), structure);
    EXPECT_EQ(object->classInfo(), JSObject::info());
}

TEST_F(Structures, DumpNamesTheShape)
{
    Structure* structure = Structure::create(vm(), globalObject(), JSValue(), TypeInfo(ObjectType), JSObject::info(), IsArray | ContiguousShape, 2);
    std::string text = printed(*structure);
    char address[KTL::pointerTextBufferSize];
    KTL::formatPointerWithPrefix(address, structure);
    char id[KTL::pointerTextBufferSize];
    KTL::formatPointerWithPrefix(id, reinterpret_cast<void*>(uintptr_t { structure->id().bits() }));
    EXPECT_EQ(text, std::string(address) + ":[" + id + "/" + std::to_string(structure->id().bits()) + ", Object, (0/2, 0/0){}, ArrayWithContiguous, Unknown, PolyProto offset:0, Leaf]");
}

// A structure region smaller than 4 GiB whose base has bit 31 set: IDs have
// bit 31 set too, and adding the base itself would decode them 2 GiB too high.
TEST(StructureRegion, DecodingIsRightInARegionWhoseBaseHasBit31Set)
{
    EXPECT_EXIT({
        constexpr uint64_t fourGiB = uint64_t(4) << 30;
        char* reservation = static_cast<char*>(KTL::SystemMemory::reserveAligned(fourGiB, fourGiB, nullptr, true, false));
        if (!reservation)
            exit(3);
        uint64_t base = reinterpret_cast<uintptr_t>(reservation) + fourGiB / 2;
        g_config.structureHeapBase = base;
        g_config.structureIDBase = base & ~uint64_t(0xffffffff);
        g_config.structureHeapSize = fourGiB / 2;
        std::unique_ptr<VM> vm = VM::create();
        JSGlobalObject* realm = JSGlobalObject::create(*vm);
        Structure* structure = JSObject::createStructure(*vm, realm, jsNull());
        uintptr_t address = reinterpret_cast<uintptr_t>(structure);
        if (address < base || address >= base + fourGiB / 2 || !(structure->id().bits() & 0x80000000u))
            exit(4);
        JSObject* object = JSObject::create(*vm, structure);
        if (object->structure() != structure || structure->id().nuke().decode() != structure)
            exit(5);
        if (object->get(realm, Identifier::fromString(*vm, "x")) != jsUndefined())
            exit(6);
        exit(0);
    },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace ZVN
