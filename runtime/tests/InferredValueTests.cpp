#include "ObjectModelTestSupport.h"

#include "runtime/object/InferredValue.h"
#include "runtime/object/Watchpoint.h"

namespace ZVN {
namespace {

class CountingWatchpoint final : public AdaptivePropertyValueWatchpoint {
public:
    CountingWatchpoint()
        : AdaptivePropertyValueWatchpoint(ObjectPropertyCondition {})
    {
    }
    void handleFire(VM&, const FireDetail&) override { ++fires; }
    Watchpoint* watchpoint() { return &structureWatchpoint(); }
    unsigned fires { 0 };
};

using InferredValueTest = ObjectModelTest;

TEST_F(InferredValueTest, ThinWordRecordsOneValueThenInvalidates)
{
    JSObject* owner = plainObject(JSValue(globalObject()->objectPrototype()));
    JSCell* first = string("first");
    JSCell* second = string("second");
    TextFireDetail detail("Allocating an async function");
    InferredValue slot;
    EXPECT_EQ(slot.state(), ClearWatchpoint);
    slot.notifyWrite(vm(), owner, first, detail);
    slot.notifyWrite(vm(), owner, first, detail);
    EXPECT_EQ(slot.state(), IsWatched);
    EXPECT_EQ(slot.value(), first);
    EXPECT_FALSE(slot.isFat());
    slot.notifyWrite(vm(), owner, second, detail);
    EXPECT_EQ(slot.state(), IsInvalidated);
    EXPECT_EQ(slot.value(), nullptr);
    slot.notifyWrite(vm(), owner, first, detail);
    EXPECT_EQ(slot.state(), IsInvalidated);
}

TEST_F(InferredValueTest, FatRecordFiresItsWatchpointsOnceOnASecondValue)
{
    JSObject* owner = plainObject(JSValue(globalObject()->objectPrototype()));
    JSCell* first = string("first");
    JSCell* second = string("second");
    TextFireDetail detail("Allocating an async function");
    InferredValue slot;
    slot.notifyWrite(vm(), owner, first, detail);
    CountingWatchpoint watchpoint;
    slot.add(watchpoint.watchpoint());
    EXPECT_TRUE(slot.isFat());
    EXPECT_EQ(slot.state(), IsWatched);
    EXPECT_EQ(slot.value(), first);

    slot.notifyWrite(vm(), owner, first, detail);
    EXPECT_EQ(watchpoint.fires, 0u);
    slot.notifyWrite(vm(), owner, second, detail);
    EXPECT_EQ(slot.state(), IsInvalidated);
    EXPECT_EQ(watchpoint.fires, 1u);
    slot.notifyWrite(vm(), owner, first, detail);
    EXPECT_EQ(watchpoint.fires, 1u);

    // A fat record made while clear records the first value it sees.
    InferredValue fresh;
    CountingWatchpoint other;
    fresh.add(other.watchpoint());
    EXPECT_EQ(fresh.state(), ClearWatchpoint);
    fresh.notifyWrite(vm(), owner, second, detail);
    EXPECT_EQ(fresh.state(), IsWatched);
    EXPECT_EQ(fresh.value(), second);
    EXPECT_EQ(other.fires, 0u);
}

} // namespace
} // namespace ZVN
