#include "assembler/ThunkLabelRegistry.h"

#include "ktl/core/Allocation.h"
#include "ktl/threading/Locker.h"

#include <new>

namespace ZVN {

ThunkLabelRegistry& ThunkLabelRegistry::singleton()
{
    // Made on first use, never destroyed.
    static ThunkLabelRegistry* registry = new (KTL::mallocOrCrash(sizeof(ThunkLabelRegistry))) ThunkLabelRegistry;
    return *registry;
}

// Labels are copied in and out: a CString's count is not atomic, so no buffer
// is shared between threads.
void ThunkLabelRegistry::add(const void* code, const KTL::CString& name)
{
    KTL::CString copy(name.data(), name.length());
    KTL::Locker locker { m_lock };
    m_labels.set(reinterpret_cast<uint64_t>(code), std::move(copy));
}

KTL::CString ThunkLabelRegistry::labelFor(const void* code)
{
    KTL::Locker locker { m_lock };
    auto iterator = m_labels.find(reinterpret_cast<uint64_t>(code));
    if (iterator == m_labels.end())
        return KTL::CString();
    return KTL::CString(iterator->value.data(), iterator->value.length());
}

} // namespace ZVN
