#pragma once

// The one value a slot was ever written with, for code that may rely on it
// (a function executable's singleton function): clear, one value seen, or
// invalidated for good.
//
// One word: thin (bit 0 set, bits 1-2 the state, in state 1 the value's
// address above bit 2) until a watchpoint must be added; then a pointer to a
// fat record with the state, the value and a watchpoint set.

#include "runtime/object/Watchpoint.h"

#include <cstdint>

namespace ZVN {

class JSCell;
class VM;

class InferredValue {
public:
    InferredValue() = default;
    ~InferredValue();
    InferredValue(const InferredValue&) = delete;
    InferredValue& operator=(const InferredValue&) = delete;

    WatchpointState state() const;
    // The value seen in state 1, else null.
    JSCell* value() const;
    bool isFat() const { return !(m_data & 1); }

    // A write of value into the slot owned by owner: the first value is
    // recorded; a second, different one invalidates the slot and fires its
    // watchpoints with the detail.
    void notifyWrite(VM&, JSCell* owner, JSCell* value, const FireDetail&);
    // Inflates the word, keeping state and value.
    void add(Watchpoint*);

private:
    struct FatRecord {
        KTL_MAKE_FAST_ALLOCATED;

    public:
        // The set only holds the watchpoints: adding one watches it.
        WatchpointSet* set;
        JSCell* value;
        WatchpointState state;
    };

    static constexpr uintptr_t thin(WatchpointState state, JSCell* value = nullptr)
    {
        return reinterpret_cast<uintptr_t>(value) | (static_cast<uintptr_t>(state) << 1) | 1;
    }
    FatRecord* fat() const { return reinterpret_cast<FatRecord*>(m_data); }

    uintptr_t m_data { thin(ClearWatchpoint) };
};

} // namespace ZVN
