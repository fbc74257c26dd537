#pragma once

// The realm's weak set of deferred-work tickets. The realm makes it on first
// use and adds to it under its cell lock; the deferred-work timer may read it
// from another thread, so the set also has a lock of its own. It never keeps
// a ticket alive (the timer and the ticket's owner do); entries of dead
// tickets go when the set's operation count passes twice the number of
// entries left by the previous pruning, and whenever the live ones are
// copied out.

#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Ref.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/ThreadSafeWeakSet.h"
#include "runtime/vm/DeferredWorkTimer.h"

#include <utility>

namespace ZVN {

class TicketSet final : public ThreadSafeWeakSet<DeferredWorkTimer::Ticket> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    using Ticket = DeferredWorkTimer::Ticket;

    // Appends a counted reference to each live ticket and prunes the dead
    // entries. The caller drops the references after releasing its locks:
    // the last one destroys its ticket.
    void copyLive(Vector<Ref<Ticket>>& out)
    {
        Locker locker { lock() };
        takeLiveReferences(locker, [&](Ref<Ticket>&& ticket) { out.append(std::move(ticket)); });
    }
};

} // namespace ZVN
