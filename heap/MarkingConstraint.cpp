#include "heap/MarkingConstraint.h"

#include "ktl/threading/Locker.h"

namespace ZVN {

MarkingConstraint::MarkingConstraint(const void* owner, String&& name, String&& shortName, ConstraintVolatility volatility, ConstraintConcurrency concurrency, ConstraintParallelism parallelism)
    : m_owner(owner)
    , m_name(std::move(name))
    , m_shortName(std::move(shortName))
    , m_volatility(volatility)
    , m_concurrency(concurrency)
    , m_parallelism(parallelism)
{
}

MarkingConstraint::~MarkingConstraint() = default;

} // namespace ZVN
