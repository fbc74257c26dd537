#include "heap/WeakBlock.h"
#include "ktl/text/AtomString.h"
#include "runtime/buffers/ArrayBufferWrapperController.h"
#include "runtime/bytecode/MegamorphicCache.h"
#include "runtime/object/JSString.h"
#include "runtime/vm/MarkedVector.h"
#include "runtime/vm/PerOwnerDataRegistry.h"
#include "runtime/vm/VM.h"

#include <gtest/gtest.h>

#include <memory>

namespace ZVN {
namespace {

// One VM for the whole process; its cells stand in for any cell.
VM& sharedVM()
{
    static VM* vm = VM::create().release();
    return *vm;
}

JSCell* someCell(const char* text = "marked vector cell")
{
    return JSString::create(sharedVM(), String::fromUTF8(text));
}

} // namespace

TEST(MarkedVector, NonCellValuesNeverRegister)
{
    auto& markSet = sharedVM().heap.markedVectorSet();
    MarkedVector<8> vector;
    for (int i = 0; i < 100; ++i)
        vector.append(jsNumber(i));
    EXPECT_EQ(vector.size(), 100u);
    EXPECT_EQ(vector.capacity(), 128u);
    EXPECT_FALSE(vector.isInline());
    EXPECT_FALSE(vector.isRegistered());
    EXPECT_FALSE(markSet.contains(&vector));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(vector.at(i), jsNumber(i));
}

TEST(MarkedVector, RegistersAtTheFirstCellOutOfLineAndUnregistersWhenDestroyed)
{
    auto& markSet = sharedVM().heap.markedVectorSet();
    JSCell* cell = someCell();
    {
        MarkedVector<8> vector;
        for (int i = 0; i < 9; ++i)
            vector.append(jsNumber(i));
        EXPECT_EQ(vector.capacity(), 16u);
        EXPECT_FALSE(vector.isRegistered());
        vector.append(JSValue(cell));
        EXPECT_TRUE(vector.isRegistered());
        EXPECT_TRUE(markSet.contains(&vector));
        EXPECT_EQ(vector.at(9), JSValue(cell));
    }
    EXPECT_TRUE(markSet.isEmpty());

    // A cell stored inline is not lost when the values move off the stack.
    {
        MarkedVector<2> vector;
        vector.append(JSValue(cell));
        vector.append(jsNumber(1));
        EXPECT_FALSE(vector.isRegistered());
        vector.append(jsNumber(2));
        EXPECT_TRUE(vector.isRegistered());
        EXPECT_TRUE(markSet.contains(&vector));
    }
    EXPECT_TRUE(markSet.isEmpty());
}

TEST(MarkedVector, AppendingToAFullVectorOf2To30EntriesOverflows)
{
    MarkedVector<8> vector;
    vector.setSizeAndCapacityForTesting(1u << 30, 1u << 30);
    EXPECT_FALSE(vector.hasOverflowed());
    vector.append(jsNumber(1));
    EXPECT_TRUE(vector.hasOverflowed());
    EXPECT_EQ(vector.size(), size_t(1) << 30);
    vector.setSizeAndCapacityForTesting(0, 8);
}

TEST(MegamorphicCache, EdenCollectionsClearEntriesOnlyWhenTheEpochWraps)
{
    auto cache = std::make_unique<MegamorphicCache>();
    EXPECT_EQ(cache->epoch(), 1);
    RefPtr<StringImpl> uid = AtomString("megamorphicKey").impl();
    uint32_t references = uid->refCount();
    auto fill = [&] {
        auto& load = cache->loadPrimary(7);
        load.uid = uid.get();
        uid->ref();
        load.epoch = cache->epoch();
        auto& store = cache->storeSecondary(511);
        store.uid = uid.get();
        uid->ref();
        store.epoch = cache->epoch();
        cache->hasPrimary(0).epoch = cache->epoch();
        cache->getterSecondary(63).epoch = cache->epoch();
    };
    fill();
    for (unsigned i = 1; i < 65535; ++i)
        cache->age(CollectionScope::Eden);
    EXPECT_EQ(cache->epoch(), 65535);
    EXPECT_EQ(cache->loadPrimary(7).uid, uid.get());
    EXPECT_EQ(cache->loadPrimary(7).epoch, 1);

    // The 65,535th wraps to 0: every entry is cleared and the epoch is 1.
    cache->age(CollectionScope::Eden);
    EXPECT_EQ(cache->epoch(), 1);
    EXPECT_EQ(cache->loadPrimary(7).uid, nullptr);
    EXPECT_EQ(cache->loadPrimary(7).epoch, 0);
    EXPECT_EQ(cache->storeSecondary(511).uid, nullptr);
    EXPECT_EQ(cache->storeSecondary(511).epoch, 0);
    EXPECT_EQ(cache->hasPrimary(0).epoch, 0);
    EXPECT_EQ(cache->getterSecondary(63).epoch, 0);
    EXPECT_EQ(uid->refCount(), references);

    // A full collection clears whatever the epoch.
    fill();
    cache->age(CollectionScope::Full);
    EXPECT_EQ(cache->epoch(), 2);
    EXPECT_EQ(cache->loadPrimary(7).uid, nullptr);
    EXPECT_EQ(cache->hasPrimary(0).epoch, 0);
    EXPECT_EQ(uid->refCount(), references);

    // The cache lets go of its uids when it goes.
    fill();
    cache.reset();
    EXPECT_EQ(uid->refCount(), references);
}

namespace {

class CountedData final : public PerOwnerData {
public:
    explicit CountedData(int& destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~CountedData() final { ++m_destroyed; }

private:
    int& m_destroyed;
};

int firstKey;
int secondKey;

} // namespace

TEST(PerOwnerDataRegistry, AVMTakesItsDataAlongWhenItGoes)
{
    auto& registry = PerOwnerDataRegistry::singleton();
    int destroyed = 0;
    size_t owners = registry.ownerCount();
    {
        std::unique_ptr<VM> vm = VM::create();
        registry.set(vm.get(), &firstKey, std::make_unique<CountedData>(destroyed));
        registry.set(vm.get(), &secondKey, std::make_unique<CountedData>(destroyed));
        // Replacing destroys the data replaced.
        registry.set(vm.get(), &secondKey, std::make_unique<CountedData>(destroyed));
        EXPECT_EQ(destroyed, 1);
        EXPECT_TRUE(registry.get(vm.get(), &firstKey));
        vm->hasPerOwnerData = true;
        EXPECT_EQ(registry.ownerCount(), owners + 1);
    }
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(registry.ownerCount(), owners);

    // A VM that never stored data does not touch the registry.
    unsigned calls = registry.removeAllCallCountForTesting();
    VM::create().reset();
    EXPECT_EQ(registry.removeAllCallCountForTesting(), calls);
}

TEST(PerOwnerDataRegistry, RemovingOwnersShrinksTheTable)
{
    auto& registry = PerOwnerDataRegistry::singleton();
    int destroyed = 0;
    static char owners[64];
    for (char& owner : owners)
        registry.set(&owner, &firstKey, std::make_unique<CountedData>(destroyed));
    for (char& owner : owners)
        registry.removeAll(&owner);
    EXPECT_EQ(destroyed, 64);
    EXPECT_EQ(registry.get(&owners[0], &firstKey), nullptr);
    registry.removeAll(&owners[0]);
}

TEST(ArrayBufferWrapperController, WrapperReferenceIsAWeakHandleReplacedOnReregistration)
{
    VM& vm = sharedVM();
    ArrayBufferWrapperController controller(true);
    EXPECT_TRUE(controller.allowsAtomicsWait());
    JSCell* first = someCell("first wrapper");
    JSCell* second = someCell("second wrapper");
    WeakHandleSlot* reference = nullptr;
    uint64_t allocated = vm.heap.allocatedBytes();

    controller.setWrapperReference(vm, first, reference);
    ASSERT_TRUE(reference);
    WeakHandleSlot* firstHandle = reference;
    EXPECT_EQ(ArrayBufferWrapperController::wrapperFromReference(reference), first);
    EXPECT_EQ(reference->owner(), &controller.owner());
    EXPECT_EQ(reference->context, nullptr);
    WeakBlock* block = WeakBlock::blockFor(reference);
    EXPECT_EQ(block->liveHandles(), 1u);
    EXPECT_GE(vm.heap.allocatedBytes(), allocated + 24);

    controller.setWrapperReference(vm, second, reference);
    EXPECT_EQ(ArrayBufferWrapperController::wrapperFromReference(reference), second);
    // The old handle was given back and heads the block's free list.
    EXPECT_EQ(firstHandle->state(), WeakHandleState::Deallocated);
    EXPECT_EQ(block->handlesInUse(), 1u);
    EXPECT_EQ(block->liveHandles(), 1u);

    // A dead wrapper reads as none.
    reference->setState(WeakHandleState::Dead);
    EXPECT_EQ(ArrayBufferWrapperController::wrapperFromReference(reference), nullptr);
    reference->setState(WeakHandleState::Live);
    WeakBlock::deallocateHandle(reference);
    for (JSCell* wrapper : { first, second }) {
        WeakSet& set = WeakBlock::weakSetOf(WeakBlock::containerFor(wrapper));
        set.sweep();
        EXPECT_FALSE(set.hasWeakBlocks());
    }
}

} // namespace ZVN
