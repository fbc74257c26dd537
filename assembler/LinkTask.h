#pragma once

// Callbacks that run when assembled code is linked: they patch calls, jumps
// and constants once the code's final address is known. Counted, because the
// link buffer takes them over from the assembler.

#include "ktl/core/Allocation.h"

#include <cstdint>

namespace ZVN {

class LinkBuffer;

// The count is atomic: tasks may be released on another thread than the one
// that made them.
class LinkTask {
public:
    virtual ~LinkTask() = default;
    virtual void run(LinkBuffer&) = 0;

    void ref() const { __atomic_fetch_add(&m_refCount, 1, __ATOMIC_RELAXED); }
    void deref() const
    {
        if (__atomic_sub_fetch(&m_refCount, 1, __ATOMIC_ACQ_REL))
            return;
        delete this;
    }
    uint32_t refCount() const { return __atomic_load_n(&m_refCount, __ATOMIC_RELAXED); }

private:
    mutable uint32_t m_refCount { 1 };
};

// Where the link buffer placed the code; the tasks below patch through it.
// Defined with the link buffer.
void* linkBufferCodeStart(LinkBuffer&);

// The two tasks the assembler makes itself: a jump or near call whose target
// is a fixed address.
class FixedTargetLinkTask final : public LinkTask {
    KTL_MAKE_FAST_ALLOCATED;

public:
    enum class Kind : uint8_t { Jump,
        NearCall };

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
