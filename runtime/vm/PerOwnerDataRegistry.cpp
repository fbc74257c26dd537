#include "runtime/vm/PerOwnerDataRegistry.h"

#include "ktl/threading/Locker.h"

#include <mutex>

namespace ZVN {

PerOwnerData::~PerOwnerData() = default;

PerOwnerDataRegistry& PerOwnerDataRegistry::singleton()
{
    static PerOwnerDataRegistry* registry;
    static std::once_flag once;
    std::call_once(once, [] { registry = new PerOwnerDataRegistry; });
    return *registry;
}

void PerOwnerDataRegistry::set(const void* owner, const void* key, std::unique_ptr<PerOwnerData> data)
{
    PerOwnerData* replaced = nullptr;
    {
        Locker locker { m_lock };
        auto ownerEntry = m_owners.add(owner, nullptr);
        if (ownerEntry.isNewEntry)
            ownerEntry.iterator->value = new InnerMap;
        InnerMap& inner = *ownerEntry.iterator->value;
        auto entry = inner.add(key, nullptr);
        replaced = entry.iterator->value;
        entry.iterator->value = data.release();
    }
    delete replaced;
}

PerOwnerData* PerOwnerDataRegistry::get(const void* owner, const void* key)
{
    Locker locker { m_lock };
    auto iterator = m_owners.find(owner);
    if (iterator == m_owners.end())
        return nullptr;
    return iterator->value->get(key);
}

void PerOwnerDataRegistry::removeAll(const void* owner)
{
    InnerMap* inner;
    {
        Locker locker { m_lock };
        ++m_removeAllCalls;
        auto iterator = m_owners.find(owner);
        if (iterator == m_owners.end())
            return;
        inner = iterator->value;
        // The outer table halves when less than a sixth full.
        m_owners.remove(iterator);
    }
    for (auto& entry : *inner)
        delete entry.value;
    delete inner;
}

size_t PerOwnerDataRegistry::ownerCount()
{
    Locker locker { m_lock };
    return m_owners.size();
}

} // namespace ZVN
