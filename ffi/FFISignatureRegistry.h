#pragma once

// The process-wide registry that interns FFI signatures: one object per
// distinct (return type, argument list), kept for the life of the process.

#include "ffi/FFISignature.h"
#include "ktl/containers/HashSet.h"
#include "ktl/core/Ref.h"

namespace ZVN::FFI {

class SignatureRegistry {
public:
    static SignatureRegistry& singleton();

    // The registry's signature for exactly these types, made when absent.
    // Validates nothing; Signature::tryCreate does.
    Ref<Signature> intern(std::span<const Type> arguments, Type returnType);

    unsigned sizeForTesting();

private:
    struct SignatureHash {
        static unsigned hash(const RefPtr<Signature>& signature) { return signature->hash(); }
        static bool equal(const RefPtr<Signature>& a, const RefPtr<Signature>& b) { return a == b; }
        static constexpr bool safeToCompareToEmptyOrDeleted = false;
    };

    KTL::Lock m_lock;
    KTL::HashSet<RefPtr<Signature>, SignatureHash> m_signatures;
};

} // namespace ZVN::FFI
