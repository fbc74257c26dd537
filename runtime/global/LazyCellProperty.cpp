#include "runtime/global/LazyCellProperty.h"

#include "heap/HeapCrash.h"
#include "runtime/vm/VM.h"

namespace ZVN {

static void memberNotBuiltYet(const LazyCellProperty::Initializer&)
{
    RELEASE_ASSERT_WITH_MESSAGE(false, "This realm member is not built yet");
    RELEASE_ASSERT_NOT_REACHED();
}

const LazyCellProperty::Constant LazyCellProperty::notBuiltYet { memberNotBuiltYet };

JSCell* LazyCellProperty::initialize(JSCell* owner)
{
    return runInitializer(owner->vm(), owner);
}

JSCell* LazyCellProperty::runInitializer(VM& vm, JSCell* owner)
{
    // Read from inside its own initializer: nothing yet.
    if (m_word & initializingBit)
        return nullptr;
    DeferTerminationScope deferTermination(vm);
    auto* constant = reinterpret_cast<const Constant*>(m_word & ~(lazyBit | initializingBit));
    m_word |= initializingBit;
    constant->body(Initializer { vm, owner, *this });
    if (m_word & lazyBit) {
        // The one way out without a value: a body allowed to throw threw.
        if (constant->mayThrow && vm.hasPendingException()) {
            m_word &= ~initializingBit;
            return nullptr;
        }
        crashWithReason(105);
    }
    if (m_word & initializingBit)
        crashWithReason(106);
    return reinterpret_cast<JSCell*>(m_word);
}

void LazyCellProperty::set(VM& vm, JSCell* owner, JSCell* value)
{
    if (!value)
        crashWithReason(67);
    uintptr_t word = reinterpret_cast<uintptr_t>(value);
    if (word & lazyBit)
        crashWithReason(60);
    m_word = word;
    if (owner)
        vm.writeBarrier(owner);
}

} // namespace ZVN
