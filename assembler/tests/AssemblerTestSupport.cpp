#include "AssemblerTestSupport.h"

#include "ktl/os/OSMemory.h"

#include <cstring>
#include <gtest/gtest.h>

namespace ZVN {

ExecutablePage::ExecutablePage()
    : m_memory(KTL::SystemMemory::reserveAndCommit(size, nullptr, true, true))
{
}

ExecutablePage::~ExecutablePage()
{
    KTL::SystemMemory::releaseReservation(m_memory, size);
}

void ExecutablePage::copy(const MacroAssembler& masm)
{
    RELEASE_ASSERT(masm.codeSize() <= size);
    memcpy(m_memory, masm.codeBytes(), masm.codeSize());
}

} // namespace ZVN
