#pragma once

// A process-wide stock of 16 KB block memories whose pages were already
// touched, kept by the "ZVNWarmUp" thread, so that a new marked block is
// resident without waiting for page faults. Nothing happens before
// warmUpMarkedBlockStartAfterBlocks qualifying requests; then every request
// takes from the stock (last in, first out) and the thread refills it to
// warmUpMarkedBlockCount whenever blocks were taken while it ran low. A
// thread that sees no request for one idle time-out frees its stock and
// exits; one whose allocation fails gives up for good.

#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/Condition.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace KTL {
class AutomaticThreadCondition;
class AutomaticThreadLock;
} // namespace KTL

namespace ZVN {

class BlockWarmUpThread;

class WarmBlockStock {
public:
    static constexpr uint64_t blockSize = 16384;
    static constexpr unsigned inlineCapacity = 32;

    enum State : uint8_t {
        NotRunning = 0,
        Running = 1,
        GivenUp = 2,
    };

    // The stock the heap's default block allocator uses.
    static WarmBlockStock& singleton();

    // Tests make their own stocks; destroying one stops its thread and
    // frees its blocks.
    WarmBlockStock();
    ~WarmBlockStock();
    WarmBlockStock(const WarmBlockStock&) = delete;
    WarmBlockStock& operator=(const WarmBlockStock&) = delete;

    // Whether a request of this alignment and size may use the stock under
    // the current options.
    static bool qualifies(uint64_t alignment, uint64_t size);
    // A warm block for a qualifying request, or null: the caller allocates
    // the block itself.
    void* take(uint64_t alignment, uint64_t size);

    // Under the stock's lock, for tests.
    bool isCreated() const { return m_created.load(); }
    size_t count();
    State state();
    uint64_t notifyCount();
    // Blocks until the predicate of the stock's size and state holds
    // (checked under the lock whenever the thread changed either).
    void waitUntil(const std::function<bool(size_t count, State)>&);
    uint32_t requestCount() const { return m_requestCount.load(); }

private:
    friend class BlockWarmUpThread;

    void create();
    void changed() { m_changed.notifyAll(); }
    void freeAll();

    RefPtr<KTL::AutomaticThreadLock> m_lock;
    RefPtr<KTL::AutomaticThreadCondition> m_condition;
    RefPtr<BlockWarmUpThread> m_thread;
    Vector<void*, inlineCapacity> m_stock;
    State m_state { NotRunning };
    uint8_t m_refillRequested { 0 };
    uint8_t m_usedSinceTimeout { 0 };
    bool m_shutdown { false };
    std::once_flag m_once;
    std::atomic<bool> m_created { false };
    std::atomic<uint8_t> m_countingDone { 0 };
    std::atomic<uint32_t> m_requestCount { 0 };
    uint64_t m_notifyCount { 0 };
    KTL::Condition m_changed;
};

} // namespace ZVN
