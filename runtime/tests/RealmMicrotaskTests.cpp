#include "ObjectModelTestSupport.h"
#include "runtime/promise/JSMicrotaskDispatcher.h"
#include "runtime/promise/MicrotaskRunQueue.h"

namespace ZVN {
namespace {

class RealmMicrotasks : public ObjectModelTest { };

TEST_F(RealmMicrotasks, ADebuggerMakesTheTaskGoThroughADispatcher)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    MicrotaskRunQueue* queue = realm->microtaskQueue();
    ASSERT_TRUE(queue);
    size_t before = queue->size();
    std::array<JSValue, QueuedTask::maxArguments> arguments { jsNumber(1), jsNumber(2), jsUndefined(), jsNull() };

    realm->queueMicrotask(vm(), QueuedTask(realm, 3, 4, arguments));
    ASSERT_EQ(queue->size(), before + 1);
    const QueuedTask& plain = queue->task(before);
    EXPECT_FALSE(plain.hasDispatcher());
    EXPECT_EQ(plain.realm(), realm);

    int debugger = 0;
    realm->setDebugger(&debugger);
    realm->queueMicrotask(vm(), QueuedTask(realm, 3, 4, arguments));
    realm->setDebugger(nullptr);
    ASSERT_EQ(queue->size(), before + 2);
    const QueuedTask& dispatched = queue->task(before + 1);
    ASSERT_TRUE(dispatched.hasDispatcher());
    EXPECT_EQ(dispatched.dispatcher()->realm(), realm);
    EXPECT_TRUE(dispatched.dispatcher()->dispatcher().isDebuggerDispatcher());
    EXPECT_EQ(dispatched.jobKind(), 3);
    EXPECT_EQ(dispatched.secondJobByte(), 4);
    EXPECT_EQ(dispatched.arguments(), arguments);
    EXPECT_EQ(dispatched.taskRealm(), realm);
    queue->clear();
}

} // namespace
} // namespace ZVN
