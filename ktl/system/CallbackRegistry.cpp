#include "ktl/system/CallbackRegistry.h"

#include "ktl/containers/HashMap.h"
#include "ktl/core/Allocation.h"
#include "ktl/threading/Lock.h"

#include <new>

namespace KTL {

namespace {

using CallbackMap = HashMap<const void*, EpochCallback>;

Lock s_registryLock;

// Made on first use and never destroyed, so that registrations made while the
// process exits still find it.
CallbackMap& callbackMap(const AbstractLocker&)
{
    static CallbackMap* map = new (mallocOrCrash(sizeof(CallbackMap))) CallbackMap();
    return *map;
}

} // namespace

void registerEpochCallback(const void* key, EpochCallback callback)
{
    LockHolder locker(s_registryLock);
    callbackMap(locker).set(key, callback);
}

EpochCallback registeredEpochCallback(const void* key)
{
    LockHolder locker(s_registryLock);
    return callbackMap(locker).get(key);
}

size_t registeredEpochCallbackCount()
{
    LockHolder locker(s_registryLock);
    return callbackMap(locker).size();
}

} // namespace KTL
