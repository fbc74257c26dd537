#pragma once

// A counted piece of work made from a function, shared between the thread
// that hands it over and the threads that run it.

#include "ktl/core/Allocation.h"
#include "ktl/core/Ref.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <type_traits>
#include <utility>

namespace KTL {

class SharedTask : public ThreadSafeRefCounted<SharedTask> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    virtual ~SharedTask() = default;
    virtual void run() = 0;
};

template<typename Function>
Ref<SharedTask> createSharedTask(Function&& function)
{
    class FunctionTask final : public SharedTask {
    public:
        explicit FunctionTask(Function&& function)
            : m_function(std::forward<Function>(function))
        {
        }
        void run() final { m_function(); }

    private:
        std::decay_t<Function> m_function;
    };
    return adoptRef(*static_cast<SharedTask*>(new FunctionTask(std::forward<Function>(function))));
}

} // namespace KTL
