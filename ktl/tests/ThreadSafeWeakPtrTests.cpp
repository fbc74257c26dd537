#include "ktl/threading/ThreadSafeWeakPtr.h"

#include "ktl/core/Ref.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

class Tracked : public ThreadSafeWeakRefCounted<Tracked> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<Tracked> create() { return adoptRef(*new Tracked); }
};

TEST(ThreadSafeWeakPtr, SetReplacesBlockAndValueAndReleasesTheOldBlock)
{
    RefPtr<Tracked> first = Tracked::create();
    RefPtr<Tracked> second = Tracked::create();
    ThreadSafeWeakPtr reference;
    EXPECT_EQ(reference.get<Tracked>(), nullptr);

    reference.set(*first, 7);
    WeakPtrControlBlock& firstBlock = first->controlBlock();
    EXPECT_EQ(firstBlock.weakCount(), 1u);
    uint16_t value = 0;
    EXPECT_EQ(reference.get<Tracked>(&value), first);
    EXPECT_EQ(value, 7);

    reference.set(*second, 9);
    EXPECT_EQ(firstBlock.weakCount(), 0u);
    EXPECT_EQ(second->controlBlock().weakCount(), 1u);
    EXPECT_EQ(reference.get<Tracked>(&value), second);
    EXPECT_EQ(value, 9);

    // What the engine's callers do: a null block and 0 clear the reference.
    reference.set(nullptr, 0);
    EXPECT_EQ(second->controlBlock().weakCount(), 0u);
    EXPECT_EQ(reference.get<Tracked>(&value), nullptr);
    EXPECT_EQ(value, 0);
}

TEST(ThreadSafeWeakPtr, AnswersNullOnceTheObjectDiedAndKeepsTheBlockAlive)
{
    RefPtr<Tracked> object = Tracked::create();
    ThreadSafeWeakPtr reference;
    reference.set(*object, 3);
    object = nullptr;
    uint16_t value = 0;
    EXPECT_EQ(reference.get<Tracked>(&value), nullptr);
    EXPECT_EQ(value, 3);
    // Destroying the reference releases the last weak count and frees the block.
}

// The counting base comes after another base here, so the address the block
// keeps is not the object's own.
struct Preceding {
    virtual ~Preceding() = default;
    uint64_t marker { 0x5151 };
};

class SecondBase : public Preceding, public ThreadSafeWeakRefCounted<SecondBase> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<SecondBase> create() { return adoptRef(*new SecondBase); }
};

TEST(ThreadSafeWeakPtr, AnswersTheWholeObjectWhenTheCountingBaseIsNotFirst)
{
    RefPtr<SecondBase> object = SecondBase::create();
    ASSERT_NE(static_cast<void*>(object.get()), static_cast<void*>(static_cast<KTL::ThreadSafeWeakRefCountedBase*>(object.get())));
    ThreadSafeWeakPtr reference;
    reference.set(*object, 1);
    RefPtr<SecondBase> seen = reference.get<SecondBase>();
    EXPECT_EQ(seen, object);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->marker, 0x5151u);
}

TEST(ThreadSafeWeakPtr, ReadersSeeBlockAndValueChangeTogether)
{
    // Each object is published with a value that identifies it, so a reader
    // that sees a block from one set and the value of another catches a torn update.
    RefPtr<Tracked> objects[2] = { Tracked::create(), Tracked::create() };
    ThreadSafeWeakPtr reference;
    reference.set(*objects[0], 0);
    std::atomic<bool> stop { false };
    std::atomic<unsigned> torn { 0 };
    std::thread reader([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            uint16_t value = 0;
            RefPtr<Tracked> seen = reference.get<Tracked>(&value);
            if (seen && seen != objects[value])
                ++torn;
        }
    });
    for (unsigned i = 0; i < 20000; ++i)
        reference.set(*objects[i & 1], static_cast<uint16_t>(i & 1));
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
}

} // namespace
