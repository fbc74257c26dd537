#include "parser/ParserArena.h"

#include "heap/DeferGC.h"
#include "ktl/text/StringConcatenate.h"
#include "ktl/text/SymbolImpl.h"
#include "parser/ParserArenaInlines.h"
#include "runtime/bigint/JSBigInt.h"

#include <cstring>
#include <new>

namespace ZVN {

static constexpr size_t segmentBytes = IdentifierArena::identifiersPerSegment * sizeof(Identifier);
static_assert(segmentBytes == 512);

std::unique_ptr<IdentifierArena> IdentifierArena::create()
{
    return std::make_unique<IdentifierArena>();
}

IdentifierArena::IdentifierArena() = default;

IdentifierArena::~IdentifierArena()
{
    clear();
}

const Identifier& IdentifierArena::at(uint64_t index) const
{
    RELEASE_ASSERT(index < m_count);
    return m_segments[index / identifiersPerSegment][index % identifiersPerSegment];
}

const Identifier& IdentifierArena::append(Identifier&& identifier)
{
    uint64_t index = m_count++;
    size_t segmentIndex = index / identifiersPerSegment;
    if (segmentIndex == m_segments.size())
        m_segments.append(static_cast<Identifier*>(mallocOrCrash(segmentBytes)));
    Identifier* slot = m_segments[segmentIndex] + index % identifiersPerSegment;
    new (slot) Identifier(std::move(identifier));
    return *slot;
}

void IdentifierArena::clear()
{
    for (uint64_t index = 0; index < m_count; ++index)
        m_segments[index / identifiersPerSegment][index % identifiersPerSegment].~Identifier();
    for (Identifier* segment : m_segments)
        freeMemory(segment);
    m_segments = Vector<Identifier*>();
    m_count = 0;
    // The caches point into the segments just freed.
    for (unsigned i = 0; i < cacheSize; ++i) {
        m_shortIdentifiers[i] = nullptr;
        m_recentIdentifiers[i] = nullptr;
    }
}

const Identifier* IdentifierArena::makeBigIntDecimalIdentifier(VM& vm, const Identifier& identifier, uint8_t radix)
{
    if (radix == 10)
        return &identifier;
    // The cell is not rooted while its text is made.
    DeferGC deferGC(vm.heap);
    StringImpl& digits = *identifier.impl();
    JSBigInt* value = digits.is8Bit() ? JSBigInt::parseDigits(nullptr, vm, digits.span8(), 0, radix, BigIntParseFailure::ReturnNull, false, false)
                                      : JSBigInt::parseDigits(nullptr, vm, digits.span16(), 0, radix, BigIntParseFailure::ReturnNull, false, false);
    if (!value)
        return nullptr;
    if (value->isZero())
        return &append(Identifier::fromUid(*vm.smallStrings.singleCharacterStringImpl('0')));
    return &append(Identifier::fromString(vm, value->toString(nullptr, 10)));
}

const Identifier& IdentifierArena::makeNumberedSymbolIdentifier(VM& vm, const char* prefix, uint32_t number)
{
    String text = makeString(std::span<const LChar>(reinterpret_cast<const LChar*>(prefix), strlen(prefix)), static_cast<unsigned long long>(number));
    Ref<SymbolStringImpl> symbol = vm.privateSymbolRegistry.symbolForKey(text);
    return append(Identifier::fromUid(symbol.get()));
}

ParserArena::~ParserArena()
{
    for (const Deletable& deletable : m_deletables)
        deletable.destroy(deletable.object);
    if (m_poolEnd)
        freeMemory(m_poolEnd - poolSize);
    for (void* pool : m_pools)
        freeMemory(pool);
}

void ParserArena::allocateNewPool()
{
    if (m_poolEnd)
        m_pools.append(m_poolEnd - poolSize);
    char* pool = static_cast<char*>(mallocOrCrash(poolSize));
    m_freePosition = pool;
    m_poolEnd = pool + poolSize;
}

void ParserArena::swap(ParserArena& other) noexcept
{
    std::swap(m_freePosition, other.m_freePosition);
    std::swap(m_poolEnd, other.m_poolEnd);
    std::swap(m_identifierArena, other.m_identifierArena);
    std::swap(m_pools, other.m_pools);
    std::swap(m_deletables, other.m_deletables);
}

} // namespace ZVN
