#pragma once

// The trap word through which other threads and deferred events interrupt
// running script. The same word carries the pending-exception bit, so one
// test after a call catches both.
//
// Stand-in until the traps are built: the word and its bits exist, and
// handleTraps services nothing yet (a requested trap stays set).

#include "ktl/core/Compiler.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

class VMTraps {
public:
    using BitField = uint32_t;
    static constexpr BitField TimeoutHookTrap = 0x01;
    static constexpr BitField TerminationTrap = 0x02;
    static constexpr BitField WatchdogTrap = 0x04;
    static constexpr BitField NoticeTrap = 0x08;
    static constexpr BitField StopTrap = 0x10;
    static constexpr BitField ExceptionTrap = 0x20;
    static constexpr BitField AsyncTrapMask = 0x17;

    BitField trapBits() const { return m_trapBits.load(std::memory_order_relaxed); }
    bool needHandling(BitField mask) const { return trapBits() & mask; }
    void setTrapBit(BitField bit) { m_trapBits.fetch_or(bit); }
    void clearTrapBit(BitField bit) { m_trapBits.fetch_and(~bit); }

    // Services the pending traps the mask selects. Asking to service a
    // pending exception is an internal error.
    void handleTraps(BitField mask);

    static constexpr ptrdiff_t offsetOfTrapBits() { return 0; }

private:
    std::atomic<BitField> m_trapBits { 0 };
};

} // namespace ZVN
