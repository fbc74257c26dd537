#include "ktl/text/SymbolImpl.h"

#include "ktl/text/SymbolRegistry.h"

#include <new>

namespace KTL {

namespace {

// A registered symbol carries its registry after the symbol fields.
class RegisteredSymbolImpl final : public SymbolStringImpl {
public:
    RegisteredSymbolImpl(const StringImpl& description, StringImpl* base, uint32_t symbolHash, uint32_t symbolFlags, SymbolRegistry* registry)
        : SymbolStringImpl(description, base, symbolHash, symbolFlags)
        , m_registry(registry)
    {
    }

    SymbolRegistry* m_registry;
};

static_assert(sizeof(RegisteredSymbolImpl) == SymbolStringImpl::registeredSymbolBodySize);

uint32_t s_symbolHashCounter;

} // namespace

uint32_t nextSymbolHash()
{
    // Adding 0x100 and then setting bit 31 in one step gives the same values
    // as doing both on every advance: bit 31 never feeds the lower bits, and
    // the carry out of bit 31 is dropped either way. So one atomic add keeps
    // the sequence exact whatever the threads do.
    uint32_t previous = __atomic_fetch_add(&s_symbolHashCounter, 0x100u, __ATOMIC_RELAXED);
    return (previous + 0x100u) | 0x80000000u;
}

SymbolStringImpl::SymbolStringImpl(const StringImpl& description, StringImpl* base, uint32_t symbolHash, uint32_t symbolFlags)
    : StringImpl(description.length(), description.rawData(), static_cast<uint32_t>(BufferKind::Substring) | s_flagIsSymbol | (description.is8Bit() ? s_flagIs8Bit : 0))
    , m_base(base)
    , m_symbolHash(symbolHash)
    , m_symbolFlags(symbolFlags)
{
}

SymbolStringImpl* SymbolStringImpl::createBody(StringImpl& description, uint32_t symbolFlags, SymbolRegistry* registry)
{
    // The body's destruction releases the base as it does a substring's, and
    // a base is never itself a substring body.
    static_assert(symbolHashOffset == substringBodySize);
    RELEASE_ASSERT(description.length() <= maxLength8Bit);
    StringImpl* base = description.bufferKind() == BufferKind::Substring ? description.substringBase() : &description;
    base->ref();
    uint32_t symbolHash = nextSymbolHash();
    if ((symbolFlags & (s_symbolFlagRegistered | s_symbolFlagPrivate)) == (s_symbolFlagRegistered | s_symbolFlagPrivate))
        symbolHash = description.hash() << s_hashShift;
    if (registry) {
        void* block = mallocOrCrash(registeredSymbolBodySize);
        auto* symbol = new (block) RegisteredSymbolImpl(description, base, symbolHash, symbolFlags, registry);
        __atomic_fetch_add(&registry->m_symbolCount, 1u, __ATOMIC_RELAXED);
        return symbol;
    }
    void* block = mallocOrCrash(symbolBodySize);
    return new (block) SymbolStringImpl(description, base, symbolHash, symbolFlags);
}

Ref<SymbolStringImpl> SymbolStringImpl::create(StringImpl& description)
{
    return adoptRef(*createBody(description, 0, nullptr));
}

Ref<SymbolStringImpl> SymbolStringImpl::createNullSymbol()
{
    StringImpl& empty = *StringImpl::empty();
    void* block = mallocOrCrash(symbolBodySize);
    return adoptRef(*new (block) SymbolStringImpl(empty, &empty, nextSymbolHash(), s_symbolFlagNull));
}

Ref<SymbolStringImpl> SymbolStringImpl::createPrivate(StringImpl& description)
{
    return adoptRef(*createBody(description, s_symbolFlagPrivate, nullptr));
}

Ref<SymbolStringImpl> SymbolStringImpl::createRegistered(StringImpl& description, SymbolRegistry& registry)
{
    return adoptRef(*createBody(description, s_symbolFlagRegistered, &registry));
}

Ref<SymbolStringImpl> SymbolStringImpl::createRegisteredPrivate(StringImpl& description, SymbolRegistry& registry)
{
    return adoptRef(*createBody(description, s_symbolFlagRegistered | s_symbolFlagPrivate, &registry));
}

SymbolRegistry* SymbolStringImpl::symbolRegistry() const
{
    if (!isRegistered())
        return nullptr;
    return static_cast<const RegisteredSymbolImpl*>(this)->m_registry;
}

void SymbolStringImpl::clearSymbolRegistry()
{
    RELEASE_ASSERT(isRegistered());
    static_cast<RegisteredSymbolImpl*>(this)->m_registry = nullptr;
}

} // namespace KTL
