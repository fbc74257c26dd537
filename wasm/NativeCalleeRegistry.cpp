#include "wasm/NativeCalleeRegistry.h"

#include "ktl/core/Allocation.h"
#include "ktl/threading/Locker.h"

#include <mutex>
#include <new>

namespace ZVN {

NativeCalleeRegistry& NativeCalleeRegistry::singleton()
{
    static std::once_flag once;
    static NativeCalleeRegistry* registry;
    std::call_once(once, [] {
        registry = new (KTL::mallocOrCrash(sizeof(NativeCalleeRegistry))) NativeCalleeRegistry;
    });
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
