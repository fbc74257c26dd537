#pragma once

// Names of thunks by the address of their code, recorded when the code is
// linked so that tools can label addresses inside generated code. One
// process-wide registry, made on first use, guarded by its own lock; entries
// stay for the life of the process.

#include "ktl/containers/HashMap.h"
#include "ktl/text/CString.h"
#include "ktl/threading/Lock.h"

#include <cstdint>

namespace ZVN {

class ThunkLabelRegistry {
public:
    static ThunkLabelRegistry& singleton();

    // A later name for the same address replaces the earlier one.
    void add(const void* code, const KTL::CString& name);
    // A copy of the label of code, or the null CString.
    KTL::CString labelFor(const void* code);

private:
    ThunkLabelRegistry() = default;

    KTL::Lock m_lock;
    KTL::HashMap<uint64_t, KTL::CString> m_labels;
};

} // namespace ZVN
