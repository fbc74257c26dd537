// The VM's small registries: scratch buffers, checkpoint exit states,
// property-name watchpoint sets, loop-hint counters, the parser's caches per
// source provider, the decoded-code registry and the primitive gigacage's
// watchpoint set.

#include "heap/HeapCrash.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"
#include "parser/SourceProvider.h"
#include "parser/SourceProviderCache.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/regexp/RegExpBytecodePool.h"
#include "runtime/regexp/RegExpCache.h"
#include "runtime/vm/DecodedCodeRegistry.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMObserver.h"

#include <limits>

namespace ZVN {

ScratchBufferRecord* VM::scratchBufferForSize(size_t size)
{
    if (!size)
        return nullptr;
    Locker locker { m_scratchBufferLock };
    if (m_sizeOfLastScratchBuffer < size) {
        // Twice the request, so that a growing series of requests makes few
        // buffers.
        RELEASE_ASSERT(size <= (std::numeric_limits<size_t>::max() - sizeof(ScratchBufferRecord)) / 2);
        m_sizeOfLastScratchBuffer = size * 2;
        auto* buffer = static_cast<ScratchBufferRecord*>(KTL::mallocOrCrash(sizeof(ScratchBufferRecord) + m_sizeOfLastScratchBuffer));
        buffer->activeLength = 0;
        m_scratchBuffers.append(buffer);
    }
    return m_scratchBuffers.last();
}

void VM::reportScratchBufferRanges(void (*report)(void* begin, void* end, void* data), void* data)
{
    {
        Locker locker { m_scratchBufferLock };
        for (ScratchBufferRecord* buffer : m_scratchBuffers) {
            if (buffer->activeLength) {
                char* begin = static_cast<char*>(buffer->data());
                report(begin, begin + buffer->activeLength, data);
            }
        }
    }
    for (CheckpointOSRExitState* state : m_checkpointOSRExitStates)
        report(state->temporaries, state->temporaries + 4, data);
}

CheckpointOSRExitState& VM::pushCheckpointOSRExitState(CallFrame* callFrame)
{
    auto* state = new CheckpointOSRExitState;
    state->callFrame = callFrame;
    m_checkpointOSRExitStates.append(state);
    return *state;
}

void VM::popCheckpointOSRExitStatesAbove(void* limit)
{
    if (!limit)
        return;
    uintptr_t stackEnd = reinterpret_cast<uintptr_t>(KTL::Thread::current().stackEnd());
    while (!m_checkpointOSRExitStates.isEmpty()) {
        uintptr_t frame = reinterpret_cast<uintptr_t>(m_checkpointOSRExitStates.last()->callFrame);
        if (frame > reinterpret_cast<uintptr_t>(limit) || frame <= stackEnd)
            break;
        delete m_checkpointOSRExitStates.takeLast();
    }
    m_checkpointOSRExitStates.shrinkToFit();
}

WatchpointSet* VM::ensurePropertyWatchpointSet(StringImpl* uid)
{
    auto found = m_propertyWatchpointSets.find(uid);
    if (found != m_propertyWatchpointSets.end())
        return found->value;
    WatchpointSet* set = WatchpointSet::create(IsWatched);
    uid->ref();
    m_propertyWatchpointSets.set(uid, set);
    return set;
}

void VM::registerLoopHintCounter(const void* instruction)
{
    Locker locker { m_loopHintCounterLock };
    auto found = m_loopHintCounters.find(instruction);
    if (found != m_loopHintCounters.end()) {
        ++found->value.refCount;
        return;
    }
    m_loopHintCounters.set(instruction, LoopHintCounter { 1, new uint64_t(0) });
}

uint64_t* VM::loopHintCounter(const void* instruction)
{
    Locker locker { m_loopHintCounterLock };
    auto found = m_loopHintCounters.find(instruction);
    RELEASE_ASSERT(found != m_loopHintCounters.end());
    return found->value.counter;
}

void VM::unregisterLoopHintCounter(const void* instruction)
{
    Locker locker { m_loopHintCounterLock };
    auto found = m_loopHintCounters.find(instruction);
    RELEASE_ASSERT(found != m_loopHintCounters.end());
    if (!found->value.refCount)
        crashWithReason(2143);
    if (--found->value.refCount)
        return;
    delete found->value.counter;
    m_loopHintCounters.remove(found);
}

DecodedCodeRegistry& VM::ensureDecodedCodeRegistry()
{
    if (!m_decodedCodeRegistry) {
        auto* registry = new DecodedCodeRegistry(*this);
        heap.addClient(registry);
        m_decodedCodeRegistry.reset(registry);
    }
    return *m_decodedCodeRegistry;
}

void VM::DecodedCodeRegistryDeleter::operator()(DecodedCodeRegistry* registry) const
{
    // The heap must never consult a registry that is gone.
    registry->vm().heap.removeClient(registry);
    delete registry;
}

SourceProviderCache* VM::ensureSourceProviderCache(SourceProvider* provider)
{
    auto result = m_sourceProviderCaches.add(provider, nullptr);
    if (result.isNewEntry) {
        provider->ref();
        result.iterator->value = &SourceProviderCache::create(provider->source().length()).leakRef();
    }
    SourceProviderCache* cache = result.iterator->value;
    cache->setUsed();
    return cache;
}

void VM::pruneSourceProviderCaches()
{
    // Unused since the last collection: the parser will not want it back
    // soon, and a provider held only here dies with its entry.
    m_sourceProviderCaches.removeIf([](auto& entry) {
        if (entry.value->takeUsed())
            return false;
        entry.value->deref();
        entry.key->deref();
        return true;
    });
}

InlineWatchpointSet& VM::primitiveDizizuviWatchpoint()
{
    return InlineWatchpointSet::fromWord(m_primitiveDizizuviWatchpointWord);
}

} // namespace ZVN

namespace ZVN {

void addVMObserver(VM& vm, VMObserver* observer)
{
    vm.observers.append(observer);
}

void removeVMObserver(VM& vm, VMObserver* observer)
{
    vm.observers.removeFirst(observer);
}

RegExpBytecodePool& VM::regExpPool()
{
    if (!m_regExpPool)
        m_regExpPool = std::make_unique<RegExpBytecodePool>();
    return *m_regExpPool;
}

void VM::shrinkRegExpPool()
{
    // No pattern may point into the pool once it is rewound.
    m_regExpCache->discardCompiledCode();
    if (m_regExpPool)
        m_regExpPool->shrink();
}

} // namespace ZVN
