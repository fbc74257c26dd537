#pragma once

// The process-wide set of native callees whose code is ready, guarded by one
// lock: callees join when their code is installed and leave when they die;
// the WebAssembly fault handler walks it to find the callee of a faulting
// instruction.

#include "ktl/containers/HashSet.h"
#include "ktl/threading/Lock.h"

namespace ZVN {

class NativeCallee;

class NativeCalleeRegistry {
public:
    static NativeCalleeRegistry& singleton();

    KTL::Lock& getLock() { return m_lock; }

    // Each takes the lock.
    void registerCallee(NativeCallee*);
    void unregisterCallee(NativeCallee*);

    // With the lock held; functor(callee) answers true to stop the walk.
    template<typename Functor>
    NativeCallee* findCallee(const Functor& functor)
    {
        for (NativeCallee* callee : m_callees) {
            if (functor(callee))
                return callee;
        }
        return nullptr;
    }

private:
    NativeCalleeRegistry() = default;

    KTL::Lock m_lock;
    KTL::HashSet<NativeCallee*> m_callees;
};

} // namespace ZVN
