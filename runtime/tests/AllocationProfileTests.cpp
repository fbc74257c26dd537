#include "heap/LocalAllocator.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/options/Options.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

// Records the details its firings carry.
class RecordingWatchpoint final : public AdaptivePropertyValueWatchpoint {
public:
    explicit RecordingWatchpoint(std::vector<std::string>& details)
        : AdaptivePropertyValueWatchpoint(ObjectPropertyCondition {})
        , m_details(details)
    {
    }
    void handleFire(VM&, const FireDetail& detail) override
    {
        StringPrintStream text;
        detail.dump(text);
        CString printed = text.toCString();
        m_details.emplace_back(printed.data(), printed.length());
    }
    Watchpoint* watchpoint() { return &structureWatchpoint(); }

private:
    std::vector<std::string>& m_details;
};

EncodedJSValue returnsNothing(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsUndefined()); }

class AllocationProfileTest : public ObjectModelTest {
protected:
    static unsigned capacity(JSObject* prototype, unsigned inferred, bool isPolyProto = false)
    {
        return FunctionRareData::inlineCapacityBeforeSlack(vm(), globalObject(), prototype, inferred, isPolyProto);
    }
    static FunctionRareData* rareData()
    {
        return JSFunction::create(vm(), globalObject(), 0, String("F"), returnsNothing, 0, 0, notAConstructorHostFunction)->ensureRareData(vm());
    }
    static JSFunction* scriptFunction(const char* name)
    {
        UnlinkedFunctionExecutable* unlinked = UnlinkedFunctionExecutable::create(vm(), SourceParseMode::NormalFunctionMode, String::fromUTF8(name), 0);
        return JSFunction::create(vm(), FunctionExecutable::create(vm(), unlinked, false), plainObject(jsNull()), globalObject());
    }
    static JSObject* withDataProperties(unsigned count)
    {
        JSObject* object = plainObject(jsNull());
        const char* keys[] = { "a", "b", "c", "d" };
        for (unsigned i = 0; i < count; ++i)
            object->putDirect(vm(), name(keys[i]), jsNumber(i));
        return object;
    }
    // The capacity a profile ends with: the rule's, then the size class's
    // slack, at most 62.
    static unsigned withSlack(unsigned beforeSlack)
    {
        size_t size = JSObject::allocationSize(beforeSlack);
        size_t cellSize = vm().heap.cellSpace.allocatorForSize(size)->cellSize();
        return std::min<unsigned>(beforeSlack + (cellSize - size) / 8, FunctionRareData::maxProfiledInlineCapacity);
    }
};

TEST_F(AllocationProfileTest, InlineCapacityBeforeSlack)
{
    JSObject* twoData = plainObject(jsNull());
    twoData->putDirect(vm(), name("a"), jsNumber(1));
    twoData->putDirect(vm(), name("b"), jsNumber(2));
    // Methods of the prototype do not raise the capacity.
    twoData->putDirect(vm(), name("method"), JSValue(JSFunction::create(vm(), globalObject(), 0, String("method"), returnsNothing, 0, 0, notAConstructorHostFunction)));
    EXPECT_EQ(capacity(twoData, 1), 3u);
    EXPECT_EQ(capacity(twoData, 1, true), 4u);

    EXPECT_EQ(capacity(plainObject(jsNull()), 0), 6u);
    JSObject* objectPrototype = globalObject()->objectPrototype();
    if (objectPrototype) {
        EXPECT_EQ(capacity(objectPrototype, 0), 6u);
    }

    JSObject* manyData = plainObject(jsNull(), 8);
    for (const char* key : { "p", "q", "r", "s", "t", "u", "v" })
        manyData->putDirect(vm(), name(key), jsNumber(0));
    EXPECT_EQ(capacity(manyData, 2), 6u);

    EXPECT_EQ(capacity(twoData, 15), 15u);
    EXPECT_EQ(capacity(twoData, 80), 62u);
    EXPECT_EQ(capacity(twoData, 80, true), 62u);
}

TEST_F(AllocationProfileTest, ProfileGivesAllocatorStructureAndPrototypeWithTheSlackAsSlots)
{
    struct Case {
        const char* label;
        unsigned dataProperties;
        unsigned inferred;
        unsigned beforeSlack;
    };
    const Case cases[] = {
        { "two data properties, inferred 1", 2, 1, 3 },
        { "empty prototype, inferred 0", 0, 0, 6 },
        { "inferred 15", 1, 15, 15 },
        { "inferred 80", 0, 80, 62 },
    };
    for (const Case& c : cases) {
        FunctionRareData* data = rareData();
        JSObject* prototype = withDataProperties(c.dataProperties);
        EXPECT_EQ(data->allocationProfileWatchpointSet().state(), ClearWatchpoint) << c.label;
        data->setUpObjectAllocationProfile(vm(), globalObject(), prototype, c.inferred, nullptr);

        Structure* structure = data->objectAllocationStructure();
        ASSERT_NE(structure, nullptr) << c.label;
        EXPECT_EQ(data->objectAllocationPrototype(), prototype) << c.label;
        EXPECT_EQ(structure->typeInfoType(), FinalObjectType) << c.label;
        EXPECT_EQ(structure->storedPrototype(), JSValue(prototype)) << c.label;
        unsigned expected = withSlack(c.beforeSlack);
        EXPECT_GE(expected, c.beforeSlack) << c.label;
        EXPECT_EQ(structure->inlineCapacity(), expected) << c.label;
        ASSERT_NE(data->allocator(), nullptr) << c.label;
        EXPECT_GE(data->allocator()->cellSize(), JSObject::allocationSize(expected)) << c.label;
        EXPECT_EQ(data->allocationProfileWatchpointSet().state(), IsWatched) << c.label;
    }
}

TEST_F(AllocationProfileTest, SettingUpForAnotherPrototypeFiresTheProfileSet)
{
    FunctionRareData* data = rareData();
    JSObject* first = withDataProperties(1);
    JSObject* second = withDataProperties(1);
    data->setUpObjectAllocationProfile(vm(), globalObject(), first, 0, nullptr);
    Structure* firstStructure = data->objectAllocationStructure();

    std::vector<std::string> details;
    RecordingWatchpoint watcher(details);
    data->allocationProfileWatchpointSet().add(watcher.watchpoint());

    // The same prototype again gives the same structure: nothing fires.
    data->setUpObjectAllocationProfile(vm(), globalObject(), first, 0, nullptr);
    EXPECT_EQ(data->objectAllocationStructure(), firstStructure);
    EXPECT_TRUE(details.empty());
    EXPECT_EQ(data->allocationProfileWatchpointSet().state(), IsWatched);

    data->setUpObjectAllocationProfile(vm(), globalObject(), second, 0, nullptr);
    EXPECT_NE(data->objectAllocationStructure(), firstStructure);
    EXPECT_EQ(data->objectAllocationPrototype(), second);
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0], "Clearing to be safe because structure has changed");
    EXPECT_TRUE(data->allocationProfileWatchpointSet().hasBeenInvalidated());

    // An invalidated set stays invalidated when the profile is made again.
    data->setUpObjectAllocationProfile(vm(), globalObject(), first, 0, nullptr);
    EXPECT_TRUE(data->allocationProfileWatchpointSet().hasBeenInvalidated());
    EXPECT_EQ(details.size(), 1u);
}

TEST_F(AllocationProfileTest, ClearingEmptiesTheProfileButKeepsTheBoundFunctionStructure)
{
    FunctionRareData* data = rareData();
    JSObject* prototype = withDataProperties(2);
    data->setUpObjectAllocationProfile(vm(), globalObject(), prototype, 1, nullptr);
    Structure* structure = data->objectAllocationStructure();
    data->setBoundFunctionStructureID(structure->id().bits());
    data->setInternalFunctionAllocationStructureID(structure->id());

    std::vector<std::string> details;
    RecordingWatchpoint watcher(details);
    data->allocationProfileWatchpointSet().add(watcher.watchpoint());
    data->clearAllocationProfiles(vm(), "prototype was stored");

    EXPECT_EQ(data->allocator(), nullptr);
    EXPECT_EQ(data->objectAllocationStructure(), nullptr);
    EXPECT_EQ(data->objectAllocationPrototype(), nullptr);
    EXPECT_FALSE(data->internalFunctionAllocationStructureID());
    EXPECT_EQ(data->boundFunctionStructureID(), structure->id().bits());
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0], "prototype was stored");
    EXPECT_TRUE(data->allocationProfileWatchpointSet().hasBeenInvalidated());

    // Set up again after clearing: a new profile, the set stays invalidated.
    data->setUpObjectAllocationProfile(vm(), globalObject(), prototype, 1, nullptr);
    EXPECT_EQ(data->objectAllocationStructure(), structure);
    EXPECT_TRUE(data->allocationProfileWatchpointSet().hasBeenInvalidated());

    // A set never watched stays clear when cleared.
    FunctionRareData* fresh = rareData();
    fresh->clearAllocationProfiles(vm(), "nothing to clear");
    EXPECT_EQ(fresh->allocationProfileWatchpointSet().state(), ClearWatchpoint);
}

TEST_F(AllocationProfileTest, ForcedPolyProtoCachesTheStructureOnTheExecutable)
{
    Options::forcePolyProto() = true;
    JSFunction* constructor = scriptFunction("C");
    FunctionRareData* data = constructor->ensureRareData(vm());
    JSObject* prototype = withDataProperties(2);
    data->setUpObjectAllocationProfile(vm(), globalObject(), prototype, 1, constructor);
    Options::forcePolyProto() = false;

    Structure* structure = data->objectAllocationStructure();
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(data->allocator(), nullptr);
    EXPECT_EQ(structure->inlineCapacity(), withSlack(4));
    FunctionExecutable* executable = constructor->jsExecutable();
    ASSERT_NE(executable->rareData(), nullptr);
    EXPECT_EQ(executable->rareData()->polyProtoStructure, structure->id().bits());

    // A second set-up, even for another prototype, reuses the cached
    // structure, without the option now.
    JSObject* other = withDataProperties(1);
    data->setUpObjectAllocationProfile(vm(), globalObject(), other, 0, constructor);
    EXPECT_EQ(data->objectAllocationStructure(), structure);
    EXPECT_EQ(data->objectAllocationPrototype(), other);
    EXPECT_EQ(data->allocator(), nullptr);

    // Without the option and without a cached structure the profile is
    // not poly-proto.
    JSFunction* plain = scriptFunction("D");
    FunctionRareData* plainData = plain->ensureRareData(vm());
    plainData->setUpObjectAllocationProfile(vm(), globalObject(), prototype, 1, plain);
    EXPECT_NE(plainData->allocator(), nullptr);
    EXPECT_EQ(plainData->objectAllocationStructure()->inlineCapacity(), withSlack(3));
}

} // namespace
} // namespace ZVN
