#pragma once

// A marking constraint whose bodies are two function objects, one for each
// kind of visitor; the heap's core constraints are made this way.

#include "heap/MarkingConstraint.h"

#include <functional>
#include <utility>

namespace ZVN {

class FunctionMarkingConstraint final : public MarkingConstraint {
public:
    using Body = std::function<void(SlotVisitor&)>;
    using AbstractBody = std::function<void(AbstractSlotVisitor&)>;

    FunctionMarkingConstraint(const void* owner, String&& name, String&& shortName, Body&& body, AbstractBody&& abstractBody, ConstraintVolatility volatility, ConstraintConcurrency concurrency = ConstraintConcurrency::Concurrent, ConstraintParallelism parallelism = ConstraintParallelism::Sequential)
        : MarkingConstraint(owner, std::move(name), std::move(shortName), volatility, concurrency, parallelism)
        , m_body(std::move(body))
        , m_abstractBody(std::move(abstractBody))
    {
    }

    void executeImpl(SlotVisitor& visitor) final { m_body(visitor); }
    void executeImplAbstract(AbstractSlotVisitor& visitor) final { m_abstractBody(visitor); }

private:
    Body m_body;
    AbstractBody m_abstractBody;
};

} // namespace ZVN
