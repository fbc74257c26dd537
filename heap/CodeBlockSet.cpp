#include "heap/CodeBlockSet.h"

#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "ktl/threading/Locker.h"

namespace ZVN {

void CodeBlockSet::add(JSCell* codeBlock)
{
    Locker locker { m_lock };
    m_codeBlocks.add(codeBlock);
}

void CodeBlockSet::remove(JSCell* codeBlock)
{
    Locker locker { m_lock };
    m_codeBlocks.remove(codeBlock);
}

void CodeBlockSet::addCurrentlyExecuting(JSCell* codeBlock)
{
    Locker locker { m_lock };
    m_currentlyExecuting.add(codeBlock);
}

bool CodeBlockSet::contains(const AbstractLocker&, void* candidate)
{
    if (!m_lock.isHeld())
        crashWithReason(44);
    if (!candidate || candidate == reinterpret_cast<void*>(~uintptr_t(0)))
        return false;
    return m_codeBlocks.contains(candidate);
}

void CodeBlockSet::removeDeadCodeBlocks(Heap& heap)
{
    Locker locker { m_lock };
    m_currentlyExecuting.clear();
    m_codeBlocks.removeIf([&](void* codeBlock) { return !heap.isMarked(codeBlock); });
}

} // namespace ZVN
