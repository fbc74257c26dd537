#pragma once

// ScopedLambda: a callback handed down the stack as a function pointer and a
// context pointer. It does not own the callable it refers to, so it must not
// outlive it; it only ever lives on the caller's stack, for the length of the
// call it is passed to. Calling it costs one indirect call and no allocation.

#include "ktl/core/Compiler.h"

#include <type_traits>
#include <utility>

namespace KTL {

template<typename Signature>
class ScopedLambda;

template<typename Result, typename... Arguments>
class ScopedLambda<Result(Arguments...)> {
public:
    using Implementation = Result (*)(void* context, Arguments...);

    ScopedLambda(Implementation implementation, void* context)
        : m_implementation(implementation)
        , m_context(context)
    {
    }

    // Refers to a callable that the caller keeps alive. Only lvalues are
    // accepted, so a temporary cannot be captured by a longer-lived ScopedLambda.
    template<typename Functor, typename = std::enable_if_t<!std::is_same_v<std::remove_cv_t<Functor>, ScopedLambda>>>
    explicit ScopedLambda(Functor& functor)
        : m_implementation(&callFunctor<Functor>)
        , m_context(const_cast<void*>(static_cast<const void*>(&functor)))
    {
    }

    ScopedLambda(const ScopedLambda&) = default;
    ScopedLambda& operator=(const ScopedLambda&) = default;

    ALWAYS_INLINE Result operator()(Arguments... arguments) const
    {
        return m_implementation(m_context, std::forward<Arguments>(arguments)...);
    }

private:
    template<typename Functor>
    static Result callFunctor(void* context, Arguments... arguments)
    {
        return (*static_cast<Functor*>(context))(std::forward<Arguments>(arguments)...);
    }

    Implementation m_implementation;
    void* m_context;
};

template<typename Signature, typename Functor>
ALWAYS_INLINE ScopedLambda<Signature> scopedLambdaRef(Functor& functor)
{
    return ScopedLambda<Signature>(functor);
}

} // namespace KTL

using KTL::ScopedLambda;
using KTL::scopedLambdaRef;
