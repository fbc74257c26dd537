#include "heap/WarmBlockStock.h"

#include "heap/HeapCrash.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/threading/AutomaticThread.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"
#include "runtime/options/Options.h"

namespace ZVN {

class BlockWarmUpThread final : public KTL::AutomaticThread {
public:
    BlockWarmUpThread(const AbstractLocker& locker, WarmBlockStock& stock)
        : AutomaticThread(locker, *stock.m_lock, Ref<KTL::AutomaticThreadCondition>(*stock.m_condition), 0, Options::warmUpMarkedBlockIdleTimeout())
        , m_stock(stock)
    {
    }

    ASCIILiteral name() const final { return "ZVNWarmUp"; }

private:
    PollResult poll(const AbstractLocker&) final
    {
        if (!m_stock.m_lock)
            crashWithReason(68);
        if (m_stock.m_shutdown)
            return PollResult::Stop;
        if (m_stock.m_state != WarmBlockStock::Running)
            return PollResult::Wait;
        if (m_stock.m_refillRequested)
            return PollResult::Work;
        return m_stock.m_stock.size() * 4 < Options::warmUpMarkedBlockCount() ? PollResult::Work : PollResult::Wait;
    }

    WorkResult work() final
    {
        unsigned target = Options::warmUpMarkedBlockCount();
        size_t want = 0;
        {
            Locker locker { m_stock.m_lock->lock };
            m_stock.m_refillRequested = 0;
            if (m_stock.m_state == WarmBlockStock::Running && m_stock.m_stock.size() < target)
                want = target - m_stock.m_stock.size();
        }
        // The allocations and page touching run without the lock, so a
        // mutator taking a block never waits for them.
        Vector<void*, WarmBlockStock::inlineCapacity> fresh;
        bool failed = false;
        size_t page = KTL::pageSize();
        for (size_t i = 0; i < want; ++i) {
            auto* block = static_cast<volatile char*>(KTL::tryAlignedMalloc(WarmBlockStock::blockSize, WarmBlockStock::blockSize).get());
            if (!block) {
                failed = true;
                break;
            }
            for (size_t offset = 0; offset < WarmBlockStock::blockSize; offset += page)
                block[offset] = 0;
            fresh.append(const_cast<char*>(block));
        }
        Locker locker { m_stock.m_lock->lock };
        m_stock.m_stock.appendVector(fresh);
        if (failed)
            m_stock.m_state = WarmBlockStock::GivenUp;
        m_stock.changed();
        return WorkResult::Continue;
    }

    void onThreadStart() final
    {
        Locker locker { m_stock.m_lock->lock };
        m_stock.m_state = WarmBlockStock::Running;
        m_stock.changed();
    }

    void onThreadStop(const AbstractLocker&) final
    {
        m_stock.m_state = WarmBlockStock::NotRunning;
        m_stock.freeAll();
        m_stock.changed();
    }

    bool maySleep(const AbstractLocker&) final
    {
        if (m_stock.m_shutdown)
            return true;
        if (m_stock.m_usedSinceTimeout) {
            m_stock.m_usedSinceTimeout = 0;
            return false;
        }
        return true;
    }

    WarmBlockStock& m_stock;
};

WarmBlockStock& WarmBlockStock::singleton()
{
    static WarmBlockStock* stock = new WarmBlockStock;
    return *stock;
}

WarmBlockStock::WarmBlockStock() = default;

WarmBlockStock::~WarmBlockStock()
{
    if (!isCreated())
        return;
    {
        Locker locker { m_lock->lock };
        m_shutdown = true;
        m_condition->notifyAll(locker);
    }
    // The notification starts a thread that had exited; either way it
    // stops for good at its next poll.
    m_thread->join();
    {
        Locker locker { m_lock->lock };
        freeAll();
    }
    // The thread leaves its condition under the lock.
    m_thread = nullptr;
}

bool WarmBlockStock::qualifies(uint64_t alignment, uint64_t size)
{
    return alignment == blockSize && size == blockSize && Options::useWarmUpMarkedBlocks() && Options::warmUpMarkedBlockCount()
        && Options::useJIT() && !Options::forceMiniVMMode();
}

void WarmBlockStock::create()
{
    m_lock = KTL::AutomaticThreadLock::create();
    m_condition = KTL::AutomaticThreadCondition::create();
    Locker locker { m_lock->lock };
    m_thread = adoptRef(*new BlockWarmUpThread(locker, *this));
    m_created.store(true);
}

void* WarmBlockStock::take(uint64_t alignment, uint64_t size)
{
    if (!qualifies(alignment, size))
        return nullptr;
    if (!m_countingDone.load(std::memory_order_relaxed)) {
        if (m_requestCount.fetch_add(1) + 1 < Options::warmUpMarkedBlockStartAfterBlocks())
            return nullptr;
        m_countingDone.store(1, std::memory_order_relaxed);
    }
    std::call_once(m_once, [this] { create(); });

    Locker locker { m_lock->lock };
    void* block = nullptr;
    m_refillRequested = 1;
    m_usedSinceTimeout = 1;
    if (!m_stock.isEmpty()) {
        block = m_stock.takeLast();
        if (m_state == Running && m_stock.size() * 4 < Options::warmUpMarkedBlockCount()) {
            ++m_notifyCount;
            m_condition->notifyOne(locker);
        }
    } else if (m_state != GivenUp) {
        ++m_notifyCount;
        m_condition->notifyOne(locker);
    }
    return block;
}

void WarmBlockStock::freeAll()
{
    for (void* block : m_stock)
        KTL::freeMemory(block);
    m_stock.clear();
}

size_t WarmBlockStock::count()
{
    if (!isCreated())
        return 0;
    Locker locker { m_lock->lock };
    return m_stock.size();
}

WarmBlockStock::State WarmBlockStock::state()
{
    if (!isCreated())
        return NotRunning;
    Locker locker { m_lock->lock };
    return m_state;
}

uint64_t WarmBlockStock::notifyCount()
{
    if (!isCreated())
        return 0;
    Locker locker { m_lock->lock };
    return m_notifyCount;
}

void WarmBlockStock::waitUntil(const std::function<bool(size_t, State)>& predicate)
{
    Locker locker { m_lock->lock };
    while (!predicate(m_stock.size(), m_state))
        m_changed.wait(m_lock->lock);
}

} // namespace ZVN
