#include "ffi/FFISignature.h"

#include "ffi/FFIDiagnostics.h"
#include "ffi/FFIInvokeThunk.h"
#include "ffi/FFISignatureRegistry.h"
#include "ktl/containers/HashFunctions.h"
#include "ktl/system/FreeSpaceAllocator.h"
#include "ktl/text/String.h"
#include "ktl/text/StringBuilder.h"

#include <cstring>
#include <mutex>
#include <new>

namespace ZVN::FFI {

unsigned Signature::computeHash(std::span<const Type> arguments, Type returnType)
{
    unsigned hash = pairIntHash(hashUint64(static_cast<uint8_t>(returnType)), static_cast<unsigned>(arguments.size()));
    for (Type type : arguments)
        hash = pairIntHash(hash, static_cast<uint8_t>(type));
    return hash;
}

Signature::Signature(std::span<const Type> arguments, Type returnType, unsigned hash)
    : m_returnType(returnType)
    , m_hash(hash)
{
    RELEASE_ASSERT(arguments.size() <= UINT32_MAX);
    if (arguments.empty())
        return;
    m_arguments = static_cast<ArgumentList*>(mallocOrCrash(sizeof(ArgumentList) + arguments.size()));
    m_arguments->count = static_cast<uint32_t>(arguments.size());
    memcpy(m_arguments->types(), arguments.data(), arguments.size());
}

Signature::~Signature()
{
    if (m_arguments)
        freeMemory(m_arguments);
}

bool Signature::hasArguments(std::span<const Type> arguments) const
{
    unsigned count = argumentCount();
    if (count != arguments.size())
        return false;
    return !count || !memcmp(m_arguments->types(), arguments.data(), count);
}

RefPtr<Signature> Signature::tryCreate(std::span<const Type> arguments, Type returnType)
{
    if (arguments.size() > maximumArgumentCount)
        return nullptr;
    if (!isValidReturnType(returnType))
        return nullptr;
    for (Type type : arguments) {
        if (!isValidArgumentType(type))
            return nullptr;
    }
    return SignatureRegistry::singleton().intern(arguments, returnType);
}

void* Signature::ensureInvokeThunkSlow()
{
    Locker locker { m_lock };
    if (void* entry = m_invokeThunk.code().untaggedPtr())
        return entry;
    // A failed earlier attempt left an empty reference; replacing it releases
    // nothing that was ever published.
    m_invokeThunk = generateInvokeThunk(*this);
    void* entry = m_invokeThunk.code().untaggedPtr();
    if (entry) {
        logPublishedInvokeThunk(*this, entry);
        // Last, so that a reader without the lock sees a complete thunk.
        m_invokeEntry.store(entry, std::memory_order_release);
    }
    return entry;
}

KTL::String Signature::toString() const
{
    KTL::StringBuilder builder;
    builder.append(name(m_returnType));
    builder.append('(');
    unsigned count = argumentCount();
    for (unsigned i = 0; i < count; ++i) {
        if (i)
            builder.append(',');
        builder.append(name(argumentType(i)));
    }
    builder.append(')');
    builder.shrinkToFit();
    return builder.toString();
}

SignatureRegistry& SignatureRegistry::singleton()
{
    // Never destroyed: signatures live until the process ends.
    alignas(SignatureRegistry) static uint8_t storage[sizeof(SignatureRegistry)];
    static std::once_flag onceFlag;
    std::call_once(onceFlag, [] { new (storage) SignatureRegistry; });
    return *reinterpret_cast<SignatureRegistry*>(storage);
}

struct SignatureKey {
    std::span<const Type> arguments;
    Type returnType;
    unsigned hash;
};

struct SignatureKeyTranslator {
    static unsigned hash(const SignatureKey& key) { return key.hash; }
    static bool equal(const RefPtr<Signature>& stored, const SignatureKey& key)
    {
        return stored->returnType() == key.returnType && stored->hasArguments(key.arguments);
    }
    static void translate(RefPtr<Signature>& location, const SignatureKey& key, unsigned hash)
    {
        location = adoptRef(new Signature(key.arguments, key.returnType, hash));
    }
};

Ref<Signature> SignatureRegistry::intern(std::span<const Type> arguments, Type returnType)
{
    SignatureKey key { arguments, returnType, Signature::computeHash(arguments, returnType) };
    Locker locker { m_lock };
    auto result = m_signatures.add<SignatureKeyTranslator>(key);
    Signature& signature = **result.iterator;
    if (result.isNewEntry)
        logInternedSignature(signature);
    return signature;
}

unsigned SignatureRegistry::sizeForTesting()
{
    Locker locker { m_lock };
    return m_signatures.size();
}

} // namespace ZVN::FFI
