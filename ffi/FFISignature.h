#pragma once

// FFI::Signature: one native function type, a return type and up to 32
// argument types. Signatures are interned by the process-wide registry
// (FFISignatureRegistry.h), so equal signatures are one object and what is
// expensive to derive from a signature, its invoke thunk, is built once and
// cached in it.

#include "assembler/ExecutableAllocator.h"
#include "ffi/FFIType.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace KTL {
class String;
}

namespace ZVN::FFI {

class SignatureRegistry;
struct SignatureKeyTranslator;

class Signature final : public KTL::ThreadSafeRefCounted<Signature> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr unsigned maximumArgumentCount = 32;

    // The interned signature, or null when it is refused: more than 32
    // arguments, a return type that may not be returned, or an argument of
    // type void or the reserved code. A refusal reports nothing.
    static RefPtr<Signature> tryCreate(std::span<const Type> arguments, Type returnType);

    ~Signature();

    unsigned argumentCount() const { return m_arguments ? m_arguments->count : 0; }
    Type argumentType(unsigned index) const
    {
        ASSERT(index < argumentCount());
        return m_arguments->types()[index];
    }
    std::span<const Type> arguments() const
    {
        if (!m_arguments)
            return {};
        return { m_arguments->types(), m_arguments->count };
    }
    Type returnType() const { return m_returnType; }
    // One 64-bit slot per argument and one for the result.
    unsigned slotCount() const { return argumentCount() + 1; }
    uint64_t slotBufferBytes() const { return static_cast<uint64_t>(slotCount()) * 8; }
    unsigned hash() const { return m_hash; }

    // "f64(i32,f64)": canonical names, no blanks.
    KTL::String toString() const;

    // The compiled invoke thunk's entry, or null until it is published.
    void* invokeEntry() const { return m_invokeEntry.load(std::memory_order_acquire); }
    // The invoke thunk's entry, compiled on first use under the signature's
    // lock; null when compilation failed (a later call tries again). The
    // published entry is read without a lock.
    ALWAYS_INLINE void* ensureInvokeThunk()
    {
        if (void* entry = invokeEntry(); LIKELY(entry))
            return entry;
        return ensureInvokeThunkSlow();
    }

    // The hash of a signature with these types; the registry's probe start.
    static unsigned computeHash(std::span<const Type> arguments, Type returnType);

    friend bool operator==(const Signature& a, const Signature& b)
    {
        return a.m_returnType == b.m_returnType && a.hasArguments(b.arguments());
    }

    bool hasArguments(std::span<const Type> arguments) const;

private:
    friend class SignatureRegistry;
    friend struct SignatureKeyTranslator;

    // A 32-bit count followed by one code per argument.
    struct ArgumentList {
        uint32_t count;
        Type* types() { return reinterpret_cast<Type*>(this + 1); }
        const Type* types() const { return reinterpret_cast<const Type*>(this + 1); }
    };
    static_assert(sizeof(ArgumentList) == 4);

    Signature(std::span<const Type> arguments, Type returnType, unsigned hash);
    NEVER_INLINE void* ensureInvokeThunkSlow();

    ArgumentList* m_arguments { nullptr };
    Type m_returnType;
    unsigned m_hash;
    // Serialises the compilation of the invoke thunk.
    KTL::Lock m_lock;
    // The thunk's code and the memory that holds it, for the signature's life.
    CodeRef m_invokeThunk;
    // Published with release once the thunk is complete.
    std::atomic<void*> m_invokeEntry { nullptr };
};

} // namespace ZVN::FFI
