#pragma once

// Data that embedders and engine services attach to an owner (a VM) under a
// key, kept in one process-wide registry. A VM that stored data there says
// so with its flag, and its destruction removes all of it.

#include "ktl/containers/HashMap.h"
#include "ktl/core/Allocation.h"
#include "ktl/threading/Lock.h"

#include <cstddef>
#include <memory>

namespace ZVN {

class PerOwnerData {
public:
    virtual ~PerOwnerData();
};

class PerOwnerDataRegistry {
public:
    static PerOwnerDataRegistry& singleton();

    // Replaces (destroying) the data already stored under the key.
    void set(const void* owner, const void* key, std::unique_ptr<PerOwnerData>);
    PerOwnerData* get(const void* owner, const void* key);
    // Destroys every data object of the owner and forgets the owner.
    void removeAll(const void* owner);

    size_t ownerCount();
    unsigned removeAllCallCountForTesting() const { return m_removeAllCalls; }

private:
    PerOwnerDataRegistry() = default;

    using InnerMap = HashMap<const void*, PerOwnerData*>;

    Lock m_lock;
    HashMap<const void*, InnerMap*> m_owners;
    unsigned m_removeAllCalls { 0 };
};

} // namespace ZVN
