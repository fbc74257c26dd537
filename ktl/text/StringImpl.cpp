#include "ktl/text/StringImpl.h"

#include "ktl/text/StringCommon.h"

#include <new>

namespace KTL {

namespace {

constexpr char emptyLiteral[] = "";

// Bit 4 (atom) as well as the immortal flags: the empty atom is this body.
constinit StaticStringImpl s_emptyString(emptyLiteral, StringImpl::s_flagIsAtom);

static_assert(StringHasher::computeHash8Bit("", 0) == 0xeec5a2);

AtomStringRemover s_atomStringRemover;

constexpr uint32_t flagsFor(StringImpl::BufferKind kind, bool is8Bit)
{
    return static_cast<uint32_t>(kind) | (is8Bit ? StringImpl::s_flagIs8Bit : 0);
}

// Tail fields after `hashAndFlags`.
struct SubstringTail {
    StringImpl* base;
};

struct ExternalTail {
    ExternalStringReleaser* releaser;
    uint64_t context;
};

} // namespace

void setAtomStringRemover(AtomStringRemover remover)
{
    __atomic_store_n(&s_atomStringRemover, remover, __ATOMIC_RELEASE);
}

StringImpl* StringImpl::empty()
{
    return &s_emptyString.impl();
}

String emptyString()
{
    return String(StringImpl::empty());
}

template<typename CharacterType>
static constexpr bool is8BitType = sizeof(CharacterType) == 1;

static bool exceedsLengthLimit(size_t length, bool is8Bit)
{
    return length > (is8Bit ? StringImpl::maxLength8Bit : StringImpl::maxLength16Bit);
}

static size_t inlineBodySize(size_t length, bool is8Bit)
{
    return StringImpl::headerSize + (is8Bit ? length : length * 2);
}

StringImpl* StringImpl::tryAllocateWithInlineCharacters(size_t length, bool is8Bit)
{
    if (exceedsLengthLimit(length, is8Bit))
        return nullptr;
    void* block = tryMalloc(inlineBodySize(length, is8Bit)).get();
    if (UNLIKELY(!block))
        return nullptr;
    auto* body = static_cast<StringImpl*>(block);
    return new (body) StringImpl(static_cast<unsigned>(length), inlineCharacters(body), flagsFor(BufferKind::Internal, is8Bit));
}

// Copying and uninitialized creation end the process on a length at the
// width's limit or above, and crash when memory runs out.
template<typename CharacterType>
String StringImpl::createUninitializedBody(size_t length, std::span<CharacterType>& characters)
{
    constexpr bool is8Bit = is8BitType<CharacterType>;
    if (!length) {
        characters = {};
        return String(empty());
    }
    if (exceedsLengthLimit(length, is8Bit))
        crash();
    auto* body = static_cast<StringImpl*>(mallocOrCrash(inlineBodySize(length, is8Bit)));
    auto* data = static_cast<CharacterType*>(inlineCharacters(body));
    new (body) StringImpl(static_cast<unsigned>(length), data, flagsFor(BufferKind::Internal, is8Bit));
    characters = { data, length };
    return String::adopt(body);
}

template<typename CharacterType>
String StringImpl::tryCreateUninitializedBody(size_t length, std::span<CharacterType>& characters)
{
    characters = {};
    if (!length)
        return String(empty());
    StringImpl* body = tryAllocateWithInlineCharacters(length, is8BitType<CharacterType>);
    if (!body)
        return String();
    characters = { static_cast<CharacterType*>(inlineCharacters(body)), length };
    return String::adopt(body);
}

template<typename CharacterType, typename SourceType>
String StringImpl::createCopy(std::span<const SourceType> characters)
{
    if (characters.empty())
        return String(empty());
    std::span<CharacterType> destination;
    String result = createUninitializedBody(characters.size(), destination);
    copyCharacters(destination.data(), characters.data(), characters.size());
    return result;
}

String StringImpl::create(std::span<const LChar> characters)
{
    return createCopy<LChar>(characters);
}

String StringImpl::create(std::span<const UChar> characters)
{
    return createCopy<UChar>(characters);
}

String StringImpl::create(const char* characters, size_t length)
{
    return create(std::span<const LChar>(reinterpret_cast<const LChar*>(characters), length));
}

String StringImpl::createUninitialized(size_t length, std::span<LChar>& characters)
{
    return createUninitializedBody(length, characters);
}

String StringImpl::createUninitialized(size_t length, std::span<UChar>& characters)
{
    return createUninitializedBody(length, characters);
}

String StringImpl::tryCreateUninitialized(size_t length, std::span<LChar>& characters)
{
    return tryCreateUninitializedBody(length, characters);
}

String StringImpl::tryCreateUninitialized(size_t length, std::span<UChar>& characters)
{
    return tryCreateUninitializedBody(length, characters);
}

String StringImpl::createWithoutCopying(std::span<const LChar> characters)
{
    RELEASE_ASSERT(characters.size() <= maxLength8Bit);
    void* block = mallocOrCrash(outOfLineBodySize);
    auto* body = new (block) StringImpl(static_cast<unsigned>(characters.size()), characters.data(), flagsFor(BufferKind::Internal, true));
    return String::adopt(body);
}

String StringImpl::createFromLiteral(ASCIILiteral literal)
{
    if (!literal.size())
        return String();
    if (literal.size() == 1)
        return String(empty());
    return createWithoutCopying(literal.span8());
}

String StringImpl::createNarrowing(std::span<const UChar> characters)
{
    return createCopy<LChar>(characters);
}

String StringImpl::createLatin1IfPossible(std::span<const UChar> characters)
{
    if (characters.empty())
        return String(empty());
    if (charactersAreAllLatin1(characters.data(), characters.size()))
        return createNarrowing(characters);
    return create(characters);
}

static String makeImmortal(String&& string)
{
    StringImpl* body = string.impl();
    if (body != StringImpl::empty()) {
        body->hash();
        __atomic_fetch_or(reinterpret_cast<uint32_t*>(body), StringImpl::s_refCountFlagIsStaticString, __ATOMIC_RELAXED);
    }
    return std::move(string);
}

String StringImpl::createImmortal(std::span<const LChar> characters)
{
    return makeImmortal(create(characters));
}

String StringImpl::createImmortal(std::span<const UChar> characters)
{
    return makeImmortal(createLatin1IfPossible(characters));
}

String StringImpl::createSubstringSharingImpl(StringImpl& base, unsigned offset, unsigned length)
{
    RELEASE_ASSERT(offset <= base.length() && length <= base.length() - offset);
    StringImpl* owner = base.bufferKind() == BufferKind::Substring ? base.substringBase() : &base;
    bool is8Bit = base.is8Bit();
    const void* data = is8Bit ? static_cast<const void*>(base.m_data8 + offset) : static_cast<const void*>(base.m_data16 + offset);
    void* block = mallocOrCrash(substringBodySize);
    auto* body = new (block) StringImpl(length, data, flagsFor(BufferKind::Substring, is8Bit));
    owner->ref();
    static_cast<SubstringTail*>(tailPointer(body))->base = owner;
    return String::adopt(body);
}

template<typename CharacterType>
String StringImpl::adoptOwnedBody(std::span<CharacterType> block)
{
    constexpr bool is8Bit = is8BitType<CharacterType>;
    if (exceedsLengthLimit(block.size(), is8Bit))
        crash();
    void* memory = mallocOrCrash(outOfLineBodySize);
    auto* body = new (memory) StringImpl(static_cast<unsigned>(block.size()), block.data(), flagsFor(BufferKind::Owned, is8Bit));
    return String::adopt(body);
}

String StringImpl::adoptOwned(std::span<LChar> block)
{
    return adoptOwnedBody(block);
}

String StringImpl::adoptOwned(std::span<UChar> block)
{
    return adoptOwnedBody(block);
}

template<typename CharacterType>
String StringImpl::createExternalBody(std::span<const CharacterType> characters, ExternalStringReleaser* releaser, uint64_t context)
{
    constexpr bool is8Bit = is8BitType<CharacterType>;
    if (exceedsLengthLimit(characters.size(), is8Bit))
        crash();
    static_assert(sizeof(ExternalTail) == externalBodySize - outOfLineBodySize);
    void* block = mallocOrCrash(externalBodySize);
    auto* body = new (block) StringImpl(static_cast<unsigned>(characters.size()), characters.data(), flagsFor(BufferKind::External, is8Bit));
    *static_cast<ExternalTail*>(tailPointer(body)) = { releaser, context };
    return String::adopt(body);
}

String StringImpl::createExternal(std::span<const LChar> characters, ExternalStringReleaser* releaser, uint64_t context)
{
    return createExternalBody(characters, releaser, context);
}

String StringImpl::createExternal(std::span<const UChar> characters, ExternalStringReleaser* releaser, uint64_t context)
{
    return createExternalBody(characters, releaser, context);
}

StringImpl* StringImpl::substringBase() const
{
    if (bufferKind() != BufferKind::Substring)
        return nullptr;
    return static_cast<const SubstringTail*>(tailPointer(this))->base;
}

StringImpl::~StringImpl()
{
    uint32_t flags = loadHashAndFlags();
    if ((flags & s_flagIsAtom) && m_length) {
        // An atom is always in its thread's table; a missing remover means
        // it cannot be.
        AtomStringRemover remover = __atomic_load_n(&s_atomStringRemover, __ATOMIC_ACQUIRE);
        if (!remover)
            crash();
        remover(*this);
    }
    switch (static_cast<BufferKind>(flags & s_flagBufferKindMask)) {
    case BufferKind::Internal:
        break;
    case BufferKind::Owned:
        freeMemory(const_cast<LChar*>(m_data8));
        break;
    case BufferKind::Substring:
        static_cast<SubstringTail*>(tailPointer(this))->base->deref();
        break;
    case BufferKind::External: {
        auto* tail = static_cast<ExternalTail*>(tailPointer(this));
        if (tail->releaser && tail->context != ExternalStringReleaser::noReleaseContext)
            tail->releaser->release(tail->context, m_data8, static_cast<uint32_t>(characterBytes() + outOfLineBodySize));
        if (tail->releaser)
            delete tail->releaser;
        break;
    }
    }
}

void StringImpl::destroy(StringImpl* body)
{
    static_assert(offsetof(StringImpl, m_refCount) == offsetOfRefCount());
    static_assert(offsetof(StringImpl, m_length) == offsetOfLength());
    static_assert(offsetof(StringImpl, m_data8) == offsetOfData());
    static_assert(offsetof(StringImpl, m_hashAndFlags) == offsetOfHashAndFlags());
    body->~StringImpl();
    freeMemory(body);
}

unsigned StringImpl::computeHash() const
{
    if (is8Bit())
        return StringHasher::computeHash8Bit(span8());
    return StringHasher::computeHash16Bit(span16());
}

unsigned StringImpl::hashSlowCase() const
{
    unsigned hash = computeHash();
    // The hash bits are 0 until now and every thread computes the same value,
    // so an OR stores it without disturbing flags set meanwhile.
    __atomic_fetch_or(const_cast<uint32_t*>(&m_hashAndFlags), hash << s_hashShift, __ATOMIC_RELAXED);
    return hash;
}

StringImpl* StringImpl::claimCostReport()
{
    StringImpl* owner = bufferKind() == BufferKind::Substring ? substringBase() : this;
    if (owner->isCostReported())
        return nullptr;
    uint32_t previous = __atomic_fetch_or(&owner->m_hashAndFlags, s_flagCostReported, __ATOMIC_RELAXED);
    if (previous & s_flagCostReported)
        return nullptr;
    return owner;
}

size_t StringImpl::costInBytes() const
{
    const StringImpl* owner = bufferKind() == BufferKind::Substring ? substringBase() : this;
    return owner->characterBytes();
}

// Equality.

// A null body or a null span pointer is equal only to the other being null.
template<typename CharacterType>
static bool equalToSpan(const StringImpl* string, std::span<const CharacterType> characters)
{
    if (!string || !characters.data())
        return !string && !characters.data();
    if (string->length() != characters.size())
        return false;
    if (string->is8Bit())
        return equal(string->characters8(), characters.data(), characters.size());
    return equal(string->characters16(), characters.data(), characters.size());
}

bool equalToLatin1(const StringImpl* string, std::span<const LChar> characters)
{
    return equalToSpan(string, characters);
}

bool equalToUTF16(const StringImpl* string, std::span<const UChar> characters)
{
    return equalToSpan(string, characters);
}

bool equalStrings(const StringImpl& a, const StringImpl& b)
{
    unsigned hashA = a.existingHash();
    unsigned hashB = b.existingHash();
    if (hashA && hashB && hashA != hashB)
        return false;
    unsigned length = a.length();
    if (length != b.length())
        return false;
    if (a.is8Bit()) {
        if (b.is8Bit())
            return equal(a.characters8(), b.characters8(), length);
        return equal(a.characters8(), b.characters16(), length);
    }
    if (b.is8Bit())
        return equal(a.characters16(), b.characters8(), length);
    return equal(a.characters16(), b.characters16(), length);
}

} // namespace KTL
