#pragma once

// A cell created on first use: one word inside its owner cell (the realm)
// that is, in turn,
//   0                                   empty: no initializer yet, reads as null
//   constant address | lazyBit          lazy: not created yet
//   lazy word | initializingBit         the initializer is running
//   cell pointer                        created
// The constant is a read-only record holding the initializer's entry, one per
// initializer: the word points at it rather than at code so that the two tag
// bits never collide with a function's address.
//
// A read of a created property is one load and one bit test; the first read
// runs the initializer, whose body must end by storing the value with set.
// Reading the property from inside its own initializer gives null. A body
// that returns without storing ends the process, with one exception: a body
// whose constant says it may throw (the default Intl formatters, whose
// initialisation can fail on a termination request or an odd locale
// environment) may return with an exception pending; the word stays lazy,
// the read gives null with the exception still pending, and the next read
// tries again. Words in the lazy or initializing state are never handed to
// the marking visitor.

#include "ktl/core/Compiler.h"
#include "runtime/object/JSCell.h"

#include <cstdint>

namespace ZVN {

class LazyCellProperty {
public:
    static constexpr uintptr_t lazyBit = 1;
    static constexpr uintptr_t initializingBit = 2;

    // What an initializer's body receives.
    struct Initializer {
        VM& vm;
        JSCell* owner;
        LazyCellProperty& property;

        // Stores the created cell: never null (reason 67), never tagged
        // (reason 60); with the write barrier on the owner.
        void set(JSCell* value) const { property.set(vm, owner, value); }
    };

    using Body = void (*)(const Initializer&);
    struct alignas(8) Constant {
        Body body;
        // The body may return with an exception pending instead of storing.
        bool mayThrow { false };
    };

    // Stand-in initializer of a member whose maker is not built yet: its
    // first read ends the process.
    static const Constant notBuiltYet;

    // Registers the initializer; the word must be empty. No write barrier:
    // the word holds no cell.
    void initLater(const Constant& constant)
    {
        m_word = reinterpret_cast<uintptr_t>(&constant) | lazyBit;
        ++t_registrationCount;
    }

    // Registrations made on this thread so far: realm set-up checks each
    // group of registrations against the count it expects.
    static unsigned registrationCount() { return t_registrationCount; }

    ALWAYS_INLINE JSCell* get(const JSCell* owner) const
    {
        uintptr_t word = m_word;
        if (UNLIKELY(word & lazyBit))
            return const_cast<LazyCellProperty*>(this)->initialize(const_cast<JSCell*>(owner));
        return reinterpret_cast<JSCell*>(word);
    }
    template<typename T>
    ALWAYS_INLINE T* get(const JSCell* owner) const { return static_cast<T*>(get(owner)); }

    // The created cell, or null while none is.
    JSCell* getInitializedOnMainThread() const { return m_word & lazyBit ? nullptr : reinterpret_cast<JSCell*>(m_word); }
    bool isInitialized() const { return m_word && !(m_word & lazyBit); }
    bool isInitializing() const { return m_word & initializingBit; }
    uintptr_t rawWord() const { return m_word; }

    void set(VM&, JSCell* owner, JSCell* value);

    // Hands the created cell, and nothing else, to the marking visitor.
    template<typename Visitor>
    void visit(Visitor& visitor) const
    {
        uintptr_t word = m_word;
        if (word && !(word & lazyBit))
            visitor.append(reinterpret_cast<JSCell*>(word));
    }

    static constexpr ptrdiff_t offsetOfWord() { return 0; }

private:
    friend class LazyClassSlot;

    // The initializer's entry frame around its body.
    NEVER_INLINE JSCell* initialize(JSCell* owner);
    JSCell* runInitializer(VM&, JSCell* owner);

    uintptr_t m_word { 0 };
    static inline thread_local unsigned t_registrationCount { 0 };
};
static_assert(sizeof(LazyCellProperty) == 8);

} // namespace ZVN
