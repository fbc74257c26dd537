#pragma once

// The callable that `String::splitWithCallback` and its empty-entries form
// hand each piece to: a polymorphic object whose first virtual operation is
// its destructor and whose second is the call with the piece's view. Any
// callable taking a `StringView` can be passed to the split members directly;
// they wrap it in a `SplitCallbackAdapter` on the stack.
//
// Kept apart from String.h so that the string header stays small; it needs
// nothing but a declaration of `StringView`.

#include <type_traits>

namespace KTL {

class StringView;

class SplitCallback {
public:
    virtual ~SplitCallback() = default;
    virtual void operator()(StringView piece) = 0;
};

// Refers to a callable that the caller keeps alive for the length of the
// split; owns nothing. `Piece` is always `StringView`; as a template
// parameter it lets the call be defined here, where the view's class is only
// declared.
template<typename Functor, typename Piece = StringView>
class SplitCallbackAdapter final : public SplitCallback {
public:
    explicit SplitCallbackAdapter(Functor& functor)
        : m_functor(functor)
    {
    }

    void operator()(Piece piece) final { m_functor(piece); }

private:
    Functor& m_functor;
};

template<typename Functor>
concept SplitFunctor = !std::is_base_of_v<SplitCallback, std::remove_cvref_t<Functor>>;

} // namespace KTL

using KTL::SplitCallback;
