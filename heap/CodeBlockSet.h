#pragma once

// Every code block of a heap, and those executing now. The sampling
// profiler checks pointers it found on a stack against the set; the end of
// every collection forgets the code blocks marking did not reach.

#include "ktl/containers/HashSet.h"
#include "ktl/threading/Lock.h"

namespace ZVN {

class Heap;
class JSCell;

class CodeBlockSet {
    KTL_MAKE_FAST_ALLOCATED;

public:
    Lock& getLock() { return m_lock; }

    void add(JSCell* codeBlock);
    void remove(JSCell* codeBlock);
    void addCurrentlyExecuting(JSCell* codeBlock);

    // The caller holds the lock (the process ends otherwise). The empty and
    // deleted values are never members.
    bool contains(const AbstractLocker&, void* candidate);

    // With the world stopped, after marking: clears the executing set and
    // removes every code block that is not marked.
    void removeDeadCodeBlocks(Heap&);

    template<typename Func>
    void forEachCurrentlyExecuting(const Func& func)
    {
        Locker locker { m_lock };
        for (void* codeBlock : m_currentlyExecuting)
            func(static_cast<JSCell*>(codeBlock));
    }

    unsigned size() const { return m_codeBlocks.size(); }
    unsigned capacity() const { return m_codeBlocks.capacity(); }
    unsigned currentlyExecutingCount() const { return m_currentlyExecuting.size(); }

private:
    HashSet<void*> m_codeBlocks;
    HashSet<void*> m_currentlyExecuting;
    Lock m_lock;
};

} // namespace ZVN
