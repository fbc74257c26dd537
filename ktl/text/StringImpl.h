#pragma once

// The immutable, reference-counted body behind every piece of text. Generated
// code reads `length`, `data` and `hashAndFlags` at fixed offsets, so the
// field order and widths below must not change.

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/text/CharacterTypes.h"
#include "ktl/text/StringHasher.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace KTL {

class CString;
class String;
class StringBuilder;
class StringImpl;
class StringView;
enum class Utf8ConversionMode : uint8_t;

// The outside owner of an `External` body's characters. The body calls
// `release` when it dies (unless the context is `noReleaseContext`), then
// deletes this object when it is not null.
class ExternalStringReleaser {
public:
    virtual ~ExternalStringReleaser() = default;
    virtual void release(uint64_t context, const void* characters, uint32_t byteCount) = 0;

    static constexpr uint64_t noReleaseContext = 0xdeadb33f;
};

// Called when an atom body dies so that the atom table of the calling thread
// forgets it. Installed by the atom table before it flags any body.
using AtomStringRemover = void (*)(StringImpl&);
void setAtomStringRemover(AtomStringRemover);

class StringImpl {
public:
    enum class BufferKind : uint8_t {
        Internal = 0,
        Owned = 1,
        Substring = 2,
        External = 3,
    };

    static constexpr uint32_t s_refCountIncrement = 2;
    static constexpr uint32_t s_refCountFlagIsStaticString = 1;

    static constexpr uint32_t s_flagBufferKindMask = 0x3;
    static constexpr uint32_t s_flagIs8Bit = 0x4;
    static constexpr uint32_t s_flagCostReported = 0x8;
    static constexpr uint32_t s_flagIsAtom = 0x10;
    static constexpr uint32_t s_flagIsSymbol = 0x20;
    static constexpr uint32_t s_flagNoInPlaceAtom = 0x40;
    static constexpr uint32_t s_flagMask = 0xff;
    static constexpr unsigned s_hashShift = 8;

    // Largest lengths: an 8-bit body holds fewer than 2^31 units, a 16-bit
    // body fewer than 0x7ffffff4.
    static constexpr uint32_t maxLength8Bit = 0x7fffffff;
    static constexpr uint32_t maxLength16Bit = 0x7ffffff3;

    // Bytes before inline characters; the C++ object is padded to 24 but the
    // characters start right after `hashAndFlags`.
    static constexpr size_t headerSize = 20;
    static constexpr size_t outOfLineBodySize = 24;
    static constexpr size_t substringBodySize = 32;
    static constexpr size_t externalBodySize = 40;
    // Symbol bodies keep their own hash word, in the form of `hashAndFlags`
    // (hash in bits 8-31), right after the base pointer of the substring tail.
    static constexpr size_t symbolHashOffset = substringBodySize;

    // Creation. Each result holds one new reference. Zero units give the
    // shared empty string unless stated otherwise.
    static String create(std::span<const LChar>);
    static String create(std::span<const UChar>);
    static String create(const char* characters, size_t length);
    static String createUninitialized(size_t length, std::span<LChar>& characters);
    static String createUninitialized(size_t length, std::span<UChar>& characters);
    // The null String, rather than ending the process, when the length passes
    // the width's limit or memory runs out.
    [[nodiscard]] static String tryCreateUninitialized(size_t length, std::span<LChar>& characters);
    [[nodiscard]] static String tryCreateUninitialized(size_t length, std::span<UChar>& characters);
    // A fresh body over characters that outlive it (zero units included).
    static String createWithoutCopying(std::span<const LChar>);
    static String createFromLiteral(ASCIILiteral);
    static String createLatin1IfPossible(std::span<const UChar>);
    static String createNarrowing(std::span<const UChar>);
    static String createImmortal(std::span<const LChar>);
    static String createImmortal(std::span<const UChar>);
    // A `Substring` body over `length` units of `base` from `offset`; a
    // substring base is looked through to its own base.
    static String createSubstringSharingImpl(StringImpl& base, unsigned offset, unsigned length);
    // `Owned` bodies adopt a block from the foundation allocator and free it.
    static String adoptOwned(std::span<LChar> block);
    static String adoptOwned(std::span<UChar> block);
    // `External` bodies leave their characters to `releaser`.
    static String createExternal(std::span<const LChar>, ExternalStringReleaser*, uint64_t context);
    static String createExternal(std::span<const UChar>, ExternalStringReleaser*, uint64_t context);

    // The shared empty body (no reference taken).
    static StringImpl* empty();

    unsigned length() const { return m_length; }
    bool isEmpty() const { return !m_length; }
    bool is8Bit() const { return loadHashAndFlags() & s_flagIs8Bit; }

    // The text as UTF-8; a failed conversion ends the process.
    CString utf8(Utf8ConversionMode) const;
    const LChar* characters8() const { return m_data8; }
    const UChar* characters16() const { return m_data16; }
    std::span<const LChar> span8() const { return { m_data8, m_length }; }
    std::span<const UChar> span16() const { return { m_data16, m_length }; }
    const void* rawData() const { return m_data8; }
    UChar at(unsigned index) const { return is8Bit() ? m_data8[index] : m_data16[index]; }
    UChar operator[](unsigned index) const { return at(index); }
    size_t characterBytes() const { return is8Bit() ? size_t(m_length) : size_t(m_length) * 2; }

    BufferKind bufferKind() const { return static_cast<BufferKind>(loadHashAndFlags() & s_flagBufferKindMask); }
    StringImpl* substringBase() const;

    // Reference counting: steps of 2, atomic; bit 0 marks an immortal body.
    uint32_t refCount() const { return __atomic_load_n(&m_refCount, __ATOMIC_RELAXED); }
    bool isStatic() const { return refCount() & s_refCountFlagIsStaticString; }
    bool hasOneRef() const { return refCount() == s_refCountIncrement; }
    ALWAYS_INLINE void ref() { __atomic_fetch_add(&m_refCount, s_refCountIncrement, __ATOMIC_RELAXED); }
    ALWAYS_INLINE void deref()
    {
        // A count of 2 means the caller holds the only reference: no other
        // thread can change it, so no atomic operation is needed.
        if (__atomic_load_n(&m_refCount, __ATOMIC_ACQUIRE) == s_refCountIncrement) {
            destroy(this);
            return;
        }
        if (!__atomic_sub_fetch(&m_refCount, s_refCountIncrement, __ATOMIC_ACQ_REL))
            destroy(this);
    }

    // Hashing. The stored hash is bits 8-31 of `hashAndFlags`, 0 until first
    // computed.
    uint32_t hashAndFlags() const { return loadHashAndFlags(); }
    ALWAYS_INLINE unsigned hash() const
    {
        unsigned stored = loadHashAndFlags() >> s_hashShift;
        if (LIKELY(stored))
            return stored;
        return hashSlowCase();
    }
    unsigned existingHash() const { return loadHashAndFlags() >> s_hashShift; }
    // The hash of tables keyed by body identity (atoms and symbols): a symbol
    // body's own hash word, else the stored string hash, which the caller
    // must have computed already (atoms always have it).
    unsigned existingSymbolAwareHash() const
    {
        if (isSymbol())
            return __atomic_load_n(reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(this) + symbolHashOffset), __ATOMIC_RELAXED) >> s_hashShift;
        ASSERT(existingHash());
        return existingHash();
    }
    bool hasHash() const { return existingHash(); }
    unsigned computeHash() const;
    NEVER_INLINE unsigned hashSlowCase() const;

    // Flags.
    bool isAtom() const { return loadHashAndFlags() & s_flagIsAtom; }
    bool isSymbol() const { return loadHashAndFlags() & s_flagIsSymbol; }
    bool noInPlaceAtom() const { return loadHashAndFlags() & s_flagNoInPlaceAtom; }
    bool isCostReported() const { return loadHashAndFlags() & s_flagCostReported; }
    // Flags are set with an atomic OR so that a concurrent hash store or
    // another flag is never lost.
    void setIsAtom() { setFlags(s_flagIsAtom); }
    void clearIsAtom() { __atomic_fetch_and(&m_hashAndFlags, ~s_flagIsAtom, __ATOMIC_RELAXED); }
    void setNoInPlaceAtom() { setFlags(s_flagNoInPlaceAtom); }

    // Case conversion (ktl/text/StringCase.cpp). The full conversions take the
    // caller's index of the first unit that may change (units before it are
    // copied as they are) and map the rest with ICU's root locale; the ASCII
    // ones change 'A'-'Z' or 'a'-'z' only. Each answers this body itself (one
    // more reference) when nothing changes, else a new body, and the null
    // String when the result cannot be had: ICU failing again at the exact
    // length, or a result past the length limit.
    String lowercase8From(unsigned index);
    String lowercase16From(unsigned index);
    String uppercase8From(unsigned index);
    String uppercaseWidened();
    // `source` is this body's text as 16-bit units (its own characters, or a
    // widened copy of 8-bit ones).
    String uppercase16From(std::span<const UChar> source, unsigned index);
    String asciiLowercase();
    String asciiUppercase();

    // Cost reporting to the collector: the body whose memory holds the
    // characters (a substring's base) is reported once. Returns that body
    // when the caller is the one to report it, setting its `costReported`
    // flag; null when it was already reported.
    StringImpl* claimCostReport();
    // Bytes the character storage of this body occupies (its base's, for a
    // substring).
    size_t costInBytes() const;

    // Searches (ktl/text/StringSearch.h): an index into the text or
    // `notFound`. A null pattern view is found nowhere.
    size_t find(std::span<const LChar> pattern, unsigned start = 0) const;
    size_t find(StringView pattern) const;
    size_t find(StringView pattern, unsigned start) const;
    size_t reverseFind(UChar, unsigned start = 0xffffffffu) const;
    size_t reverseFind(std::span<const LChar> pattern, unsigned start = 0xffffffffu) const;
    size_t reverseFind(StringView pattern, unsigned start = 0xffffffffu) const;
    // A null prefix starts every body; a null suffix ends none.
    bool startsWith(StringView prefix) const;
    bool endsWith(StringView suffix) const;
    // Whether `pattern` occurs starting at `position` / ending just before `end`.
    bool matchesAt(StringView pattern, unsigned position) const;
    bool matchesEndingAt(StringView pattern, unsigned end) const;

    // New bodies made from this one (ktl/text/StringImplReplace.cpp). When
    // the result would equal this body, this body itself is returned with
    // one more reference.
    String substring(unsigned start, unsigned length = 0xffffffffu);
    String replace(UChar target, UChar replacement);
    String replace(UChar target, std::span<const LChar> replacement);

    static constexpr ptrdiff_t offsetOfRefCount() { return 0; }
    static constexpr ptrdiff_t offsetOfLength() { return 4; }
    static constexpr ptrdiff_t offsetOfData() { return 8; }
    static constexpr ptrdiff_t offsetOfHashAndFlags() { return 16; }

    // Runs the body's destruction rules; the releaser then frees the body.
    ~StringImpl();

    // Destroys and frees a body whose last reference was released.
    NEVER_INLINE static void destroy(StringImpl*);

    // Immortal bodies in static data. `extraFlags` lets symbol bodies add
    // their flag.
    enum ConstructStaticTag { ConstructStatic };
    constexpr StringImpl(ConstructStaticTag, const char* characters, unsigned length, unsigned hash, uint32_t extraFlags)
        : m_refCount(s_refCountFlagIsStaticString)
        , m_length(length)
        , m_literalData(characters)
        , m_hashAndFlags((hash << s_hashShift) | s_flagIs8Bit | s_flagCostReported | extraFlags)
    {
    }

protected:
    friend class StringBuilder;

    // Heap bodies: count 2, hash 0.
    StringImpl(unsigned length, const void* data, uint32_t flags)
        : m_refCount(s_refCountIncrement)
        , m_length(length)
        , m_data8(static_cast<const LChar*>(data))
        , m_hashAndFlags(flags)
    {
    }

    ALWAYS_INLINE uint32_t loadHashAndFlags() const { return __atomic_load_n(&m_hashAndFlags, __ATOMIC_RELAXED); }
    void setFlags(uint32_t flags) { __atomic_fetch_or(&m_hashAndFlags, flags, __ATOMIC_RELAXED); }

    static void* inlineCharacters(StringImpl* body) { return reinterpret_cast<char*>(body) + headerSize; }
    static void* tailPointer(StringImpl* body) { return reinterpret_cast<char*>(body) + outOfLineBodySize; }
    static const void* tailPointer(const StringImpl* body) { return reinterpret_cast<const char*>(body) + outOfLineBodySize; }

    // Characters in the same allocation, right after the header. Null on
    // failure or when the length passes the width's limit.
    [[nodiscard]] static StringImpl* tryAllocateWithInlineCharacters(size_t length, bool is8Bit);

    // One template per creation rule; the public overloads pick the width.
    template<typename CharacterType>
    static String createUninitializedBody(size_t length, std::span<CharacterType>& characters);
    template<typename CharacterType>
    [[nodiscard]] static String tryCreateUninitializedBody(size_t length, std::span<CharacterType>& characters);
    // A copy of `characters` in a body of `CharacterType` units (widening or
    // narrowing as the two types ask).
    template<typename CharacterType, typename SourceType>
    static String createCopy(std::span<const SourceType> characters);
    template<typename CharacterType>
    static String adoptOwnedBody(std::span<CharacterType> block);
    template<typename CharacterType>
    static String createExternalBody(std::span<const CharacterType>, ExternalStringReleaser*, uint64_t context);

    uint32_t m_refCount;
    uint32_t m_length;
    union {
        const LChar* m_data8;
        const UChar* m_data16;
        const char* m_literalData;
    };
    uint32_t m_hashAndFlags;
};

static_assert(sizeof(StringImpl) == StringImpl::outOfLineBodySize);

// An immortal 8-bit body laid out in static data with its hash precomputed.
// Never destroyed: the wrapper does not run the body's destructor.
class StaticStringImpl {
public:
    template<size_t N>
    consteval StaticStringImpl(const char (&characters)[N], uint32_t extraFlags = 0)
        : m_impl(StringImpl::ConstructStatic, characters, N - 1, StringHasher::computeHash8Bit(characters, N - 1), extraFlags)
    {
    }
    constexpr ~StaticStringImpl() { }

    StringImpl& impl() { return m_impl; }
    operator StringImpl&() { return m_impl; }

private:
    union {
        StringImpl m_impl;
    };
};

// Equality by unit value, regardless of width.
bool equalToLatin1(const StringImpl*, std::span<const LChar>);
bool equalToUTF16(const StringImpl*, std::span<const UChar>);
bool equalStrings(const StringImpl& a, const StringImpl& b);
inline bool equalStrings(const StringImpl* a, const StringImpl* b) { return equalStrings(*a, *b); }
// Null-tolerant: two nulls are equal, a null and a body are not.
inline bool equal(const StringImpl* a, const StringImpl* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return equalStrings(*a, *b);
}
bool equalIgnoringASCIICase(const StringImpl*, const StringImpl*);

} // namespace KTL

using KTL::StaticStringImpl;
using KTL::StringImpl;

// `String` is the owning handle every creation operation returns.
#include "ktl/text/String.h"
