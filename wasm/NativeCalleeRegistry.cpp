#include "wasm/NativeCalleeRegistry.h"

#include "ktl/core/Allocation.h"
#include "ktl/threading/Locker.h"

#include <new>

namespace ZVN {

NativeCalleeRegistry& NativeCalleeRegistry::singleton()
{
    // Made on first use, never destroyed.
    static NativeCalleeRegistry* registry = new (KTL::mallocOrCrash(sizeof(NativeCalleeRegistry))) NativeCalleeRegistry;
    return *registry;
}

void NativeCalleeRegistry::registerCallee(NativeCallee* callee)
{
    KTL::Locker locker { m_lock };
    m_callees.add(callee);
}

void NativeCalleeRegistry::unregisterCallee(NativeCallee* callee)
{
    KTL::Locker locker { m_lock };
    m_callees.remove(callee);
}

} // namespace ZVN
