#include "runtime/object/InferredValue.h"

#include "heap/DeferGC.h"
#include "runtime/vm/VM.h"

namespace ZVN {

static constexpr uintptr_t valueMask = ~static_cast<uintptr_t>(7);

InferredValue::~InferredValue()
{
    if (!isFat())
        return;
    fat()->set->deref();
    delete fat();
}

WatchpointState InferredValue::state() const
{
    if (isFat())
        return fat()->state;
    return static_cast<WatchpointState>((m_data >> 1) & 3);
}

JSCell* InferredValue::value() const
{
    if (state() != IsWatched)
        return nullptr;
    if (isFat())
        return fat()->value;
    return reinterpret_cast<JSCell*>(m_data & valueMask);
}

void InferredValue::notifyWrite(VM& vm, JSCell* owner, JSCell* value, const FireDetail& detail)
{
    if (!isFat()) {
        switch (state()) {
        case ClearWatchpoint:
            m_data = thin(IsWatched, value);
            if (owner && value)
                vm.writeBarrier(owner);
            return;
        case IsWatched:
            // No watchpoints can hang on a thin word.
            if (this->value() != value)
                m_data = thin(IsInvalidated);
            return;
        case IsInvalidated:
            return;
        }
        return;
    }
    FatRecord* record = fat();
    switch (record->state) {
    case ClearWatchpoint:
        record->value = value;
        if (owner && value)
            vm.writeBarrier(owner);
        record->state = IsWatched;
        return;
    case IsWatched: {
        if (record->value == value)
            return;
        record->value = nullptr;
        record->state = IsInvalidated;
        DeferGC deferGC(vm.heap);
        record->set->fireAll(vm, detail);
        return;
    }
    case IsInvalidated:
        return;
    }
}

void InferredValue::add(Watchpoint* watchpoint)
{
    if (!isFat()) {
        WatchpointState current = state();
        auto* record = new FatRecord { WatchpointSet::create(ClearWatchpoint), current == IsWatched ? value() : nullptr, current };
        m_data = reinterpret_cast<uintptr_t>(record);
    }
    if (fat()->state != IsInvalidated)
        fat()->set->add(watchpoint);
}

} // namespace ZVN
