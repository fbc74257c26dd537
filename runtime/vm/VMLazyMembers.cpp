// The creators of the VM's lazily made members. Each makes a record of its
// owner's size and initial content from the general allocator; the owners'
// classes read them through their own types.

#include "heap/HeapCrash.h"
#include "ktl/core/Allocation.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <cstring>

namespace ZVN {

void* VMLazySlot::create(VM& vm)
{
    const VMLazySlotCreator* creator = this->creator();
    m_word |= creatingBit;
    void* member = creator->make(vm);
    m_word = reinterpret_cast<uintptr_t>(member);
    if (m_word & pendingBit)
        crashWithReason(123);
    if (m_word & creatingBit)
        crashWithReason(124);
    return member;
}

static void freeLazyMember(void* member)
{
    KTL::freeMemory(member);
}

static void* makeOwnPropertyAnswerCache(VM&)
{
    return zeroedMallocOrCrash(VM::ownPropertyAnswerCacheSize);
}

static void* makeMegamorphicCache(VM&)
{
    auto* cache = static_cast<char*>(zeroedMallocOrCrash(VM::megamorphicCacheSize));
    // The epoch starts the last eight bytes.
    uint16_t epoch = 1;
    memcpy(cache + VM::megamorphicCacheSize - 8, &epoch, sizeof(epoch));
    return cache;
}

static void* makeSplitAndMatchCache(VM&)
{
    constexpr size_t prefix = 1536;
    constexpr size_t entrySize = 40;
    auto* cache = static_cast<char*>(zeroedMallocOrCrash(VM::splitAndMatchCacheSize));
    for (size_t entry = 0; entry < 256; ++entry) {
        int64_t minusOne = -1;
        memcpy(cache + prefix + entry * entrySize + 24, &minusOne, sizeof(minusOne));
    }
    return cache;
}

struct ShadowChickenLog {
    char* start;
    uint32_t logSize;
    char* current;
    char* end;
    uint64_t unused[2];
};
static_assert(sizeof(ShadowChickenLog) == 48);
static constexpr size_t shadowChickenPacketSize = 56;

static void* makeShadowChicken(VM&)
{
    uint32_t logSize = Options::shadowChickenLogSize();
    auto* log = static_cast<ShadowChickenLog*>(zeroedMallocOrCrash(sizeof(ShadowChickenLog)));
    log->start = static_cast<char*>(zeroedMallocOrCrash((static_cast<size_t>(logSize) + 1) * shadowChickenPacketSize));
    log->logSize = logSize;
    log->current = log->start;
    log->end = log->start + static_cast<size_t>(logSize) * shadowChickenPacketSize;
    return log;
}

static void destroyShadowChicken(void* member)
{
    auto* log = static_cast<ShadowChickenLog*>(member);
    KTL::freeMemory(log->start);
    KTL::freeMemory(log);
}

static void* makeInspectorHeapRecord(VM& vm)
{
    auto* record = static_cast<VM**>(zeroedMallocOrCrash(32));
    record[0] = &vm;
    return record;
}

static void* makeExpressionMatchScratch(VM&)
{
    return zeroedMallocOrCrash(VM::expressionMatchScratchSize);
}

const VMLazySlotCreator VM::s_lazySlotCreators[VM::lazySlotCount] = {
    { makeOwnPropertyAnswerCache, freeLazyMember },
    { makeMegamorphicCache, freeLazyMember },
    { makeSplitAndMatchCache, freeLazyMember },
    { makeShadowChicken, destroyShadowChicken },
    { makeInspectorHeapRecord, freeLazyMember },
    { makeExpressionMatchScratch, freeLazyMember },
};

void VM::destroyLazyMembers()
{
    VMLazySlot* slots[] = { &m_ownPropertyAnswerCache, &m_megamorphicCache, &m_splitAndMatchCache, &m_shadowChicken, &m_inspectorHeapRecord, &m_expressionMatchScratch };
    for (unsigned i = 0; i < lazySlotCount; ++i) {
        if (void* member = slots[i]->createdOrNull())
            s_lazySlotCreators[i].destroy(member);
    }
}

} // namespace ZVN
