#include "runtime/vm/JSRunLoopTimer.h"

#include "ktl/core/Assertions.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/RunLoop.h"
#include "ktl/threading/RunLoopTimer.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/VM.h"

#include <mutex>

namespace ZVN {

class JSRunLoopTimer::Manager::PerVMData {
    KTL_MAKE_FAST_ALLOCATED;

public:
    class Timer final : public KTL::RunLoopTimer {
    public:
        Timer(RunLoop& runLoop, Manager& manager)
            : RunLoopTimer(Ref<RunLoop>(runLoop), "JSRunLoopTimer::Manager::PerVMData::Timer"_s)
            , m_manager(manager)
        {
            m_manager.noteTimerCallbackCreated();
        }
        ~Timer() final { m_manager.noteTimerCallbackDestroyed(); }

        void fired() final { m_manager.fireDueTimers(); }

        // One-shot; the manager never stops it, it only moves it.
        void arm(Seconds delay)
        {
            m_armedDelay = delay;
            startOneShot(delay);
        }
        Seconds armedDelay() const { return m_armedDelay; }

    private:
        Manager& m_manager;
        Seconds m_armedDelay { 0 };
    };

    PerVMData(VM& vm, Manager& manager)
        : apiLock(&vm.apiLock())
        , runLoop(&vm.runLoop())
        , timer(new Timer(vm.runLoop(), manager))
    {
    }

    // The run-loop timer is destroyed on its own thread; the scheduled timers
    // are let go here.
    ~PerVMData()
    {
        Timer* ownedTimer = std::exchange(timer, nullptr);
        runLoop->dispatch([ownedTimer] { delete ownedTimer; });
    }

    // Arms the run-loop timer for the earliest fire time, or for the idle
    // delay when earliest is empty.
    void rearm(MonotonicTime now, std::optional<MonotonicTime> earliest)
    {
        Seconds delay = idleDelay;
        if (earliest) {
            delay = *earliest - now;
            if (!(delay.value() > 0))
                delay = Seconds(0);
        }
        timer->arm(delay);
    }

    RefPtr<ApiLock> apiLock;
    RefPtr<RunLoop> runLoop;
    Timer* timer;
    Vector<std::pair<RefPtr<JSRunLoopTimer>, MonotonicTime>> scheduledTimers;
};

JSRunLoopTimer::Observer::~Observer() = default;

JSRunLoopTimer::JSRunLoopTimer(VM& vm)
    : m_apiLock(&vm.apiLock())
{
}

JSRunLoopTimer::~JSRunLoopTimer() = default;

void JSRunLoopTimer::schedule(Seconds delay)
{
    {
        Locker locker { m_lock };
        m_isScheduled = true;
        Manager::instance().scheduleTimer(*this, delay);
    }
    Locker locker { m_observersLock };
    for (auto& observer : m_observers)
        observer->notify();
}

void JSRunLoopTimer::cancel()
{
    Locker locker { m_lock };
    m_isScheduled = false;
    Manager::instance().cancelTimer(*this);
}

bool JSRunLoopTimer::isScheduled()
{
    Locker locker { m_lock };
    return m_isScheduled;
}

std::optional<Seconds> JSRunLoopTimer::remainingTime()
{
    return Manager::instance().remainingTime(*this);
}

void JSRunLoopTimer::addObserver(Ref<Observer>&& observer)
{
    Locker locker { m_observersLock };
    m_observers.add(RefPtr<Observer>(std::move(observer)));
}

void JSRunLoopTimer::removeObserver(Observer& observer)
{
    Locker locker { m_observersLock };
    m_observers.remove(RefPtr<Observer>(&observer));
}

JSRunLoopTimer::Manager& JSRunLoopTimer::Manager::instance()
{
    static Manager* manager;
    static std::once_flag once;
    std::call_once(once, [] { manager = new Manager; });
    return *manager;
}

void JSRunLoopTimer::Manager::noteTimerCallbackDestroyed()
{
    RELEASE_ASSERT(m_timerCallbackCount.fetch_sub(1, std::memory_order_relaxed) > 0);
}

JSRunLoopTimer::Manager::PerVMData& JSRunLoopTimer::Manager::perVMData(ApiLock& apiLock)
{
    auto iterator = m_map.find(&apiLock);
    RELEASE_ASSERT(iterator != m_map.end());
    return *iterator->value;
}

void JSRunLoopTimer::Manager::addVM(VM& vm)
{
    auto* data = new PerVMData(vm, *this);
    Locker locker { m_lock };
    RELEASE_ASSERT(m_map.add(&vm.apiLock(), data).isNewEntry);
}

bool JSRunLoopTimer::Manager::hasVM(ApiLock& apiLock)
{
    Locker locker { m_lock };
    return m_map.contains(&apiLock);
}

void JSRunLoopTimer::Manager::removeVM(VM& vm)
{
    PerVMData* data;
    {
        Locker locker { m_lock };
        auto iterator = m_map.find(&vm.apiLock());
        RELEASE_ASSERT(iterator != m_map.end());
        data = iterator->value;
        m_map.remove(iterator);
    }
    delete data;
}

void JSRunLoopTimer::Manager::scheduleTimer(JSRunLoopTimer& timer, Seconds delay)
{
    MonotonicTime now = MonotonicTime::now();
    MonotonicTime fireTime = now + delay;
    Locker locker { m_lock };
    PerVMData& data = perVMData(*timer.m_apiLock);
    MonotonicTime earliest = fireTime;
    bool found = false;
    for (auto& entry : data.scheduledTimers) {
        if (entry.first.get() == &timer) {
            entry.second = fireTime;
            found = true;
        }
        if (entry.second < earliest)
            earliest = entry.second;
    }
    if (!found)
        data.scheduledTimers.append({ RefPtr<JSRunLoopTimer>(&timer), fireTime });
    data.rearm(now, earliest);
}

void JSRunLoopTimer::Manager::cancelTimer(JSRunLoopTimer& timer)
{
    Locker locker { m_lock };
    auto iterator = m_map.find(timer.m_apiLock.get());
    if (iterator == m_map.end())
        return;
    PerVMData& data = *iterator->value;
    MonotonicTime now = MonotonicTime::now();
    if (data.scheduledTimers.isEmpty()) {
        data.rearm(now, std::nullopt);
        return;
    }
    MonotonicTime earliest = now + idleDelay;
    auto& timers = data.scheduledTimers;
    for (size_t i = 0; i < timers.size();) {
        if (timers[i].first.get() != &timer) {
            if (timers[i].second < earliest)
                earliest = timers[i].second;
            ++i;
            continue;
        }
        // Whoever cancels holds the timer besides the list.
        RELEASE_ASSERT(timer.refCount() >= 2);
        std::swap(timers[i], timers.last());
        timers.removeLast();
    }
    data.rearm(now, earliest);
}

std::optional<Seconds> JSRunLoopTimer::Manager::remainingTime(JSRunLoopTimer& timer)
{
    Locker locker { m_lock };
    PerVMData& data = perVMData(*timer.m_apiLock);
    for (auto& entry : data.scheduledTimers) {
        if (entry.first.get() == &timer)
            return entry.second - MonotonicTime::now();
    }
    return std::nullopt;
}

void JSRunLoopTimer::Manager::fireDueTimers()
{
    Vector<RefPtr<JSRunLoopTimer>> dueTimers;
    {
        Locker locker { m_lock };
        if (m_map.isEmpty())
            return;
        RunLoop* current = &RunLoop::current();
        MonotonicTime now = MonotonicTime::now();
        for (auto& entry : m_map) {
            PerVMData& data = *entry.value;
            if (data.runLoop.get() != current)
                continue;
            MonotonicTime earliest = now + idleDelay;
            auto& timers = data.scheduledTimers;
            for (size_t i = 0; i < timers.size();) {
                if (timers[i].second <= now) {
                    std::swap(timers[i], timers.last());
                    dueTimers.append(std::move(timers.last().first));
                    timers.removeLast();
                    continue;
                }
                if (timers[i].second < earliest)
                    earliest = timers[i].second;
                ++i;
            }
            if (timers.isEmpty())
                data.rearm(now, std::nullopt);
            else
                data.rearm(now, earliest);
        }
    }

    for (auto& timer : dueTimers) {
        if (!timer->isScheduled())
            continue;
        ApiLock& apiLock = *timer->m_apiLock;
        apiLock.lock(1);
        // The stand-in VM is not counted; the API lock leads to it until its
        // destruction begins.
        if (VM* vm = apiLock.vm())
            timer->doWork(*vm);
        apiLock.unlock();
    }
}

Seconds JSRunLoopTimer::Manager::armedDelayForTesting(VM& vm)
{
    Locker locker { m_lock };
    return perVMData(vm.apiLock()).timer->armedDelay();
}

size_t JSRunLoopTimer::Manager::scheduledTimerCountForTesting(VM& vm)
{
    Locker locker { m_lock };
    return perVMData(vm.apiLock()).scheduledTimers.size();
}

bool JSRunLoopTimer::Manager::isArmedForTesting(VM& vm)
{
    Locker locker { m_lock };
    return perVMData(vm.apiLock()).timer->isActive();
}

} // namespace ZVN
