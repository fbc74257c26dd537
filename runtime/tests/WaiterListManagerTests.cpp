#include "ktl/tests/TestWaiting.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/buffers/WaiterListManager.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

namespace ZVN {
namespace {

constexpr double forever = std::numeric_limits<double>::infinity();

class WaiterListTest : public ObjectModelTest {
protected:
    WaiterListManager& manager() { return WaiterListManager::singleton(); }
};

// Threads that wait on one address, each started once the previous one is on
// the list, so that their order in the list is known. Each waits for a VM of
// its own, since a VM blocks through its one waiter.
struct Sleepers {
    std::vector<std::thread> threads;
    std::vector<std::atomic<int>> results;
    std::vector<VM*> vms;

    explicit Sleepers(size_t count)
        : results(count)
    {
        for (auto& result : results)
            result = -1;
        for (size_t i = 0; i < count; ++i)
            vms.push_back(VM::create(VMType::Default, HeapType::Small, nullptr, nullptr));
    }
    ~Sleepers()
    {
        for (VM* vm : vms)
            vm->deref();
    }

    void start(WaiterListManager& manager, int32_t* address, int32_t expected)
    {
        for (size_t i = 0; i < results.size(); ++i) {
            threads.emplace_back([&, i] {
                results[i] = static_cast<int>(manager.waitSync(*vms[i], address, expected, forever));
            });
            EXPECT_TRUE(TestWaiting::eventually([&] { return manager.waiterCountForTesting(address) == i + 1; }));
        }
    }

    bool finished(size_t i) const { return results[i].load() != -1; }

    void join()
    {
        for (auto& thread : threads)
            thread.join();
    }
};

TEST_F(WaiterListTest, NotifyWakesTheOldestWaitersInOrder)
{
    alignas(8) int32_t element = 5;
    Sleepers sleepers(3);
    sleepers.start(manager(), &element, 5);

    EXPECT_EQ(manager().notify(&element, 0), 0u);
    EXPECT_EQ(manager().waiterCountForTesting(&element), 3u);

    EXPECT_EQ(manager().notify(&element, 2), 2u);
    EXPECT_TRUE(TestWaiting::eventually([&] { return sleepers.finished(0) && sleepers.finished(1); }));
    EXPECT_EQ(sleepers.results[0].load(), static_cast<int>(WaitResult::ok));
    EXPECT_EQ(sleepers.results[1].load(), static_cast<int>(WaitResult::ok));
    // The youngest still sleeps on the list.
    EXPECT_FALSE(sleepers.finished(2));
    EXPECT_EQ(manager().waiterCountForTesting(&element), 1u);

    EXPECT_EQ(manager().notify(&element, 5), 1u);
    sleepers.join();
    EXPECT_EQ(sleepers.results[2].load(), static_cast<int>(WaitResult::ok));
    EXPECT_EQ(manager().notify(&element, 1), 0u);
}

TEST_F(WaiterListTest, SynchronousAnswersWithoutSleeping)
{
    alignas(8) int32_t element32 = 7;
    alignas(8) int64_t element64 = int64_t(1) << 40;
    EXPECT_EQ(manager().waitSync(vm(), &element32, 7, 0), WaitResult::timedOut);
    EXPECT_EQ(manager().waitSync(vm(), &element32, 8, forever), WaitResult::notEqual);
    EXPECT_EQ(manager().waitSync(vm(), &element64, int64_t(1) << 40, 0), WaitResult::timedOut);
    // The full width is compared.
    EXPECT_EQ(manager().waitSync(vm(), &element64, 0, forever), WaitResult::notEqual);
    // Each wait made a list, now empty.
    EXPECT_TRUE(manager().hasListForTesting(&element32));
    EXPECT_EQ(manager().waiterCountForTesting(&element32), 0u);
    EXPECT_EQ(manager().waiterCountForTesting(&element64), 0u);
    EXPECT_STREQ(waitResultName(WaitResult::timedOut), "timed-out");
}

TEST_F(WaiterListTest, AShortTimeOutEndsTheWait)
{
    alignas(8) int32_t element = 1;
    EXPECT_EQ(manager().waitSync(vm(), &element, 1, 0.02), WaitResult::timedOut);
    EXPECT_EQ(manager().waiterCountForTesting(&element), 0u);
}

TEST_F(WaiterListTest, NotifyOnAnUnusedAddressMakesNoList)
{
    alignas(8) int32_t element = 0;
    EXPECT_EQ(manager().notify(&element, 10), 0u);
    EXPECT_FALSE(manager().hasListForTesting(&element));
}

TEST_F(WaiterListTest, UnregisteringAVMTakesItsWaitersOff)
{
    alignas(8) int32_t element = 3;
    std::atomic<int> result { -1 };
    std::thread thread([&] {
        result = static_cast<int>(manager().waitSync(vm(), &element, 3, 0.2));
    });
    EXPECT_TRUE(TestWaiting::eventually([&] { return manager().waiterCountForTesting(&element) == 1; }));
    manager().unregister(vm());
    EXPECT_EQ(manager().waiterCountForTesting(&element), 0u);
    thread.join();
    // Taken off its list, the waiter reports ok when it next looks (at its
    // time-out at the latest); the list stays in the map.
    EXPECT_EQ(result.load(), static_cast<int>(WaitResult::ok));
    EXPECT_TRUE(manager().hasListForTesting(&element));
}

TEST_F(WaiterListTest, DroppingSharedContentsRemovesExactlyTheListsInsideIt)
{
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(64, 1);
    ASSERT_TRUE(buffer);
    buffer->ensureShared(true);
    auto* data = static_cast<int32_t*>(buffer->data());
    alignas(8) int32_t outside = 0;
    // The first and last elements, and one outside.
    EXPECT_EQ(manager().waitSync(vm(), data, 1, 0), WaitResult::notEqual);
    EXPECT_EQ(manager().waitSync(vm(), data + 15, 1, 0), WaitResult::notEqual);
    EXPECT_EQ(manager().waitSync(vm(), &outside, 1, 0), WaitResult::notEqual);
    auto* past = data + 16;
    EXPECT_EQ(manager().notify(past, 1), 0u);

    buffer = nullptr;
    EXPECT_FALSE(manager().hasListForTesting(data));
    EXPECT_FALSE(manager().hasListForTesting(data + 15));
    EXPECT_TRUE(manager().hasListForTesting(&outside));
}

TEST_F(WaiterListTest, WaitAsyncGivesItsSynchronousAnswers)
{
    alignas(8) int32_t element = 4;
    auto field = [&](JSValue result, const char* name) {
        return asObject(result.asCell())->get(globalObject(), Identifier::fromString(vm(), name));
    };
    auto stringOf = [&](JSValue value) {
        CString text = static_cast<JSString*>(value.asCell())->value(globalObject()).utf8();
        return std::string(text.data(), text.length());
    };

    // The comparison comes first.
    JSValue notEqual = manager().waitAsync(globalObject(), vm(), &element, 5, 0);
    ASSERT_TRUE(notEqual.isObject());
    EXPECT_EQ(field(notEqual, "async"), jsBoolean(false));
    EXPECT_EQ(stringOf(field(notEqual, "value")), "not-equal");

    JSValue timedOut = manager().waitAsync(globalObject(), vm(), &element, 4, 0);
    EXPECT_EQ(field(timedOut, "async"), jsBoolean(false));
    EXPECT_EQ(stringOf(field(timedOut, "value")), "timed-out");
    EXPECT_EQ(manager().waiterCountForTesting(&element), 0u);

    // A wait that needs a promise is refused until promises exist.
    EXPECT_TRUE(manager().waitAsync(globalObject(), vm(), &element, 4, 1).isEmpty());
    EXPECT_TRUE(vm().hasPendingException());
    vm().clearPendingException();
    EXPECT_EQ(manager().waiterCountForTesting(&element), 0u);
}

} // namespace
} // namespace ZVN

namespace ZVN {
namespace {

// A termination request ends the wait with terminated and leaves the VM's
// termination exception pending; inside a deferral scope it does not.
TEST(WaiterListTermination, ARequestEndsTheWaitUnlessDeferred)
{
    std::unique_ptr<VM> owner = VM::create();
    VM& vm = *owner;
    alignas(8) int32_t element = 9;
    {
        DeferTerminationScope deferral(vm);
        vm.traps().requestTrap(VMTraps::TerminationTrap);
        EXPECT_EQ(WaiterListManager::singleton().waitSync(vm, &element, 9, 0.01), WaitResult::timedOut);
    }
    if (!vm.traps().needHandling(VMTraps::TerminationTrap))
        vm.traps().requestTrap(VMTraps::TerminationTrap);
    EXPECT_EQ(WaiterListManager::singleton().waitSync(vm, &element, 9, forever), WaitResult::terminated);
    EXPECT_TRUE(vm.isTerminationException(vm.exception()));
    EXPECT_EQ(WaiterListManager::singleton().waiterCountForTesting(&element), 0u);
}

} // namespace
} // namespace ZVN
