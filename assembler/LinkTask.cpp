#include "assembler/LinkTask.h"

#include "ktl/core/Assertions.h"

#include <cstring>

namespace ZVN {

void FixedTargetLinkTask::run(LinkBuffer& linkBuffer)
{
    apply(static_cast<uint8_t*>(linkBufferCodeStart(linkBuffer)));
}

void FixedTargetLinkTask::apply(uint8_t* codeStart) const
{
    uint8_t* end = codeStart + m_offset;
    if (m_kind == Kind::NearCall && !(m_callFlags & 2)) {
        // The immediate of the 10-byte move into r11 before a 3-byte call r11.
        uint64_t target = reinterpret_cast<uintptr_t>(m_target);
        memcpy(end - 11, &target, 8);
        return;
    }
    intptr_t distance = reinterpret_cast<intptr_t>(m_target) - reinterpret_cast<intptr_t>(end);
    // A target out of rel32 reach would silently become a wrong one.
    RELEASE_ASSERT(distance == static_cast<int32_t>(distance));
    int32_t displacement = static_cast<int32_t>(distance);
    memcpy(end - 4, &displacement, 4);
}

} // namespace ZVN
