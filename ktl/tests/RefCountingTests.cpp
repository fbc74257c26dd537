#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_destroyedCounted;

class Counted : public ThreadSafeRefCounted<Counted> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<Counted> create() { return adoptRef(*new Counted); }
    ~Counted() { ++g_destroyedCounted; }
};

std::atomic<int> g_destroyedWeakCounted;

class WeakCounted : public ThreadSafeWeakRefCounted<WeakCounted> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<WeakCounted> create() { return adoptRef(*new WeakCounted); }
    ~WeakCounted() { ++g_destroyedWeakCounted; }
    int value { 42 };
};

TEST(RefPtr, CountsReferencesAndReleasesAtTheLast)
{
    g_destroyedCounted = 0;
    RefPtr<Counted> first = Counted::create();
    EXPECT_EQ(first->refCount(), 1u);
    {
        RefPtr<Counted> copy = first;
        Ref<Counted> ref = *first;
        EXPECT_EQ(first->refCount(), 3u);
        RefPtr<Counted> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(first->refCount(), 3u);
    }
    EXPECT_EQ(first->refCount(), 1u);
    first = first; // self-assignment keeps the object
    EXPECT_EQ(first->refCount(), 1u);
    EXPECT_EQ(g_destroyedCounted, 0);
    first = nullptr;
    EXPECT_EQ(g_destroyedCounted, 1);

    RefPtr<Counted> empty;
    EXPECT_TRUE(!empty);
    EXPECT_EQ(empty, nullptr);
    Ref<Counted> owned = Counted::create();
    RefPtr<Counted> fromRef = std::move(owned);
    Ref<Counted> back = fromRef.releaseNonNull();
    EXPECT_FALSE(fromRef);
    EXPECT_EQ(back->refCount(), 1u);
}

TEST(ThreadSafeRefCounted, ConcurrentRefAndDerefDestroyOnce)
{
    g_destroyedCounted = 0;
    Counted* object = &Counted::create().leakRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        object->ref();
        threads.emplace_back([object] {
            for (int i = 0; i < 20000; ++i) {
                object->ref();
                object->deref();
            }
            object->deref();
        });
    }
    object->deref();
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(g_destroyedCounted, 1);
}

TEST(ThreadSafeWeakRefCounted, ObjectWithoutWeakReferencesNeverMakesABlock)
{
    g_destroyedWeakCounted = 0;
    Ref<WeakCounted> object = WeakCounted::create();
    EXPECT_FALSE(object->hasControlBlock());
    EXPECT_EQ(object->strongCount(), 1u);
    {
        Ref<WeakCounted> second = object;
        EXPECT_EQ(object->strongCount(), 2u);
    }
    EXPECT_FALSE(object->hasControlBlock());
    {
        Ref<WeakCounted> last = std::move(object);
    }
    EXPECT_EQ(g_destroyedWeakCounted, 1);
}

TEST(ThreadSafeWeakRefCounted, BlockCarriesTheInlineCountAndOutlivesTheObject)
{
    g_destroyedWeakCounted = 0;
    RefPtr<WeakCounted> object = WeakCounted::create();
    RefPtr<WeakCounted> second = object;
    RefPtr<WeakCounted> third = object;
    WeakPtrControlBlock& block = object->controlBlock();
    EXPECT_TRUE(object->hasControlBlock());
    EXPECT_EQ(&object->controlBlock(), &block);
    EXPECT_EQ(block.strongCount(), 3u);
    EXPECT_EQ(object->strongCount(), 3u);

    block.weakRef();
    second = nullptr;
    third = nullptr;
    EXPECT_EQ(block.strongCount(), 1u);
    EXPECT_TRUE(block.objectIsAlive());

    // A strong reference taken through the block keeps the object alive.
    auto* revived = static_cast<WeakCounted*>(static_cast<KTL::ThreadSafeWeakRefCountedBase*>(block.tryStrongRef()));
    ASSERT_EQ(revived, object.get());
    RefPtr<WeakCounted> adopted = adoptRef(revived);
    object = nullptr;
    EXPECT_EQ(g_destroyedWeakCounted, 0);
    adopted = nullptr;
    EXPECT_EQ(g_destroyedWeakCounted, 1);

    // The block stays, with no object, until its last weak reference goes.
    EXPECT_FALSE(block.objectIsAlive());
    EXPECT_EQ(block.tryStrongRef(), nullptr);
    EXPECT_EQ(block.strongCount(), 0u);
    EXPECT_EQ(block.weakCount(), 1u);
    block.weakDeref(); // frees the block (a sanitizer would report a leak otherwise)
}

TEST(ThreadSafeWeakRefCounted, RacingBlockRequestsInstallOneBlockAndKeepTheCount)
{
    for (int round = 0; round < 50; ++round) {
        g_destroyedWeakCounted = 0;
        WeakCounted* object = &WeakCounted::create().leakRef();
        std::atomic<bool> go { false };
        WeakPtrControlBlock* seen[4] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) { }
                // Inline counting races with the move into the block.
                for (int i = 0; i < 100; ++i) {
                    object->ref();
                    if (i == 50)
                        seen[t] = &object->controlBlock();
                    object->deref();
                }
            });
        }
        go = true;
        for (auto& thread : threads)
            thread.join();
        for (int t = 1; t < 4; ++t)
            EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(&object->controlBlock(), seen[0]);
        EXPECT_EQ(object->strongCount(), 1u);
        object->deref();
        EXPECT_EQ(g_destroyedWeakCounted, 1);
    }
}

} // namespace
