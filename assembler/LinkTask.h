#pragma once

// Callbacks that run when assembled code is linked: they patch calls, jumps
// and constants once the code's final address is known. Counted, because the
// link buffer takes them over from the assembler.

#include "ktl/threading/ThreadSafeRefCounted.h"

#include <cstdint>

namespace ZVN {

class LinkBuffer;

class LinkTask : public KTL::ThreadSafeRefCounted<LinkTask> {
public:
    virtual ~LinkTask() = default;
    virtual void run(LinkBuffer&) = 0;
};

// Where the link buffer placed the code; the tasks below patch through it.
// Defined with the link buffer.
void* linkBufferCodeStart(LinkBuffer&);

// The two tasks the assembler makes itself: a jump or near call whose target
// is a fixed address.
class FixedTargetLinkTask final : public LinkTask {
    KTL_MAKE_FAST_ALLOCATED;

public:
    enum class Kind : uint8_t { Jump, NearCall };

    FixedTargetLinkTask(Kind kind, uint32_t offset, uint32_t callFlags, const void* target)
        : m_target(target)
        , m_offset(offset)
        , m_callFlags(callFlags)
        , m_kind(kind)
    {
    }

    void run(LinkBuffer&) override;
    // Patches code that starts at codeStart.
    void apply(uint8_t* codeStart) const;

    Kind kind() const { return m_kind; }
    uint32_t offset() const { return m_offset; }
    uint32_t callFlags() const { return m_callFlags; }
    const void* target() const { return m_target; }

private:
    const void* m_target;
    uint32_t m_offset;
    uint32_t m_callFlags;
    Kind m_kind;
};

} // namespace ZVN
