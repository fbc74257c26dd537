// Operations on `String` values that make new strings from old ones or from
// outside data: sharing substrings, copies for other threads, lenient UTF-8
// decoding, code points, numbers, splitting and width changes.

#include "ktl/text/String.h"

#include "ktl/containers/Vector.h"
#include "ktl/number/NumberToText.h"
#include "ktl/text/StringCommon.h"
#include "ktl/text/StringSearch.h"
#include "ktl/text/StringView.h"
#include "ktl/text/unicode/UTF8Conversion.h"
#include "ktl/text/unicode/Unicode.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace KTL {

namespace {

// A 24-byte `Internal` body over characters that are never freed (a literal's
// or an immortal body's), of either width.
class BodyOverLiteral final : public StringImpl {
public:
    static String create(const void* characters, unsigned length, bool is8Bit)
    {
        void* block = mallocOrCrash(outOfLineBodySize);
        return String::adopt(new (block) BodyOverLiteral(length, characters, is8Bit ? s_flagIs8Bit : 0));
    }

private:
    BodyOverLiteral(unsigned length, const void* characters, uint32_t flags)
        : StringImpl(length, characters, flags)
    {
    }
};

static_assert(sizeof(BodyOverLiteral) == StringImpl::outOfLineBodySize);

} // namespace

String::String(const char* nulTerminated)
{
    if (nulTerminated)
        *this = StringImpl::create(nulTerminated, strlen(nulTerminated));
}

String String::substringSharingImpl(unsigned start, unsigned length) const
{
    unsigned stringLength = this->length();
    start = std::min(start, stringLength);
    length = std::min(length, stringLength - start);
    if (!start && length == stringLength)
        return *this;
    if (!length)
        return emptyString();

    // Short results are copied so that they do not keep a large body alive.
    StringImpl& body = *m_impl;
    if (body.is8Bit()) {
        if (length <= 12)
            return StringImpl::create(body.span8().subspan(start, length));
    } else {
        std::span<const UChar> units = body.span16().subspan(start, length);
        if (length <= 12 && charactersAreAllLatin1(units.data(), units.size()))
            return StringImpl::createNarrowing(units);
        if (length <= 6)
            return StringImpl::create(units);
    }
    return StringImpl::createSubstringSharingImpl(body, start, length);
}

// An `Internal` body whose characters do not follow its header points at
// storage that outlives every body, so its characters may be shared freely.
static bool hasLiteralCharacters(const StringImpl& body)
{
    return body.bufferKind() == StringImpl::BufferKind::Internal
        && body.rawData() != reinterpret_cast<const char*>(&body) + StringImpl::headerSize;
}

static String isolatedCopyOf(const StringImpl& body)
{
    if (hasLiteralCharacters(body)) {
        if (!body.length())
            return emptyString();
        return BodyOverLiteral::create(body.rawData(), body.length(), body.is8Bit());
    }
    if (body.is8Bit())
        return StringImpl::create(body.span8());
    return StringImpl::create(body.span16());
}

String String::isolatedCopy() const&
{
    if (!m_impl)
        return String();
    return isolatedCopyOf(*m_impl);
}

String String::isolatedCopy() &&
{
    StringImpl* body = m_impl;
    if (!body || !body->length())
        return std::move(*this);
    // Only a body that owns its characters may be handed over. A substring
    // body still shares its base with this thread (the base may even be one
    // of this thread's atoms, which must die here); an external body's
    // characters belong to an outside owner.
    auto kind = body->bufferKind();
    bool ownsCharacters = kind == StringImpl::BufferKind::Internal || kind == StringImpl::BufferKind::Owned;
    if (body->hasOneRef() && !body->isAtom() && ownsCharacters)
        return std::move(*this);
    return isolatedCopyOf(*body);
}

String String::fromUTF8WithLatin1Fallback(std::span<const LChar> bytes)
{
    // fromUTF8 also ends the process on lengths of 2^31 or more.
    String decoded = fromUTF8(bytes);
    if (!decoded.isNull())
        return decoded;
    if (!bytes.data())
        return String();
    return StringImpl::create(bytes);
}

String String::fromUTF8ReplacingInvalidSequences(std::span<const LChar> bytes)
{
    if (!bytes.data())
        return String();
    RELEASE_ASSERT(bytes.size() <= 0x7fffffff);
    if (bytes.empty())
        return emptyString();
    if (Unicode::isASCII(bytes))
        return StringImpl::create(bytes);

    // One UTF-16 unit per input byte at most.
    constexpr size_t stackBufferUnits = 1024;
    UChar stackBuffer[stackBufferUnits];
    std::span<UChar> buffer(stackBuffer, stackBufferUnits);
    if (bytes.size() > stackBufferUnits) {
        if (bytes.size() >= (size_t(1) << 30))
            crash();
        buffer = { static_cast<UChar*>(mallocOrCrash(bytes.size() * sizeof(UChar))), bytes.size() };
    }
    auto converted = Unicode::convertUTF8ToUTF16Replacing(bytes, buffer);
    String result;
    if (converted.code == Unicode::ConversionResultCode::Success) {
        RELEASE_ASSERT(converted.count <= bytes.size());
        // Non-ASCII input stays 16-bit even when every code point fits in a byte.
        result = StringImpl::create(buffer.first(converted.count));
    }
    if (buffer.data() != stackBuffer)
        freeMemory(buffer.data());
    return result;
}

String String::fromCodePoint(char32_t codePoint)
{
    if (codePoint > 0x10FFFF)
        return String();
    if (codePoint > 0xFFFF) {
        UChar pair[2] = { static_cast<UChar>(0xD7C0 + (codePoint >> 10)), static_cast<UChar>(0xDC00 | (codePoint & 0x3FF)) };
        return StringImpl::create(std::span<const UChar>(pair, 2));
    }
    UChar unit = static_cast<UChar>(codePoint);
    return StringImpl::create(std::span<const UChar>(&unit, 1));
}

static String decimalString(uint32_t magnitude, bool negative)
{
    LChar buffer[11];
    LChar* end = buffer + sizeof(buffer);
    LChar* cursor = end;
    do {
        *--cursor = static_cast<LChar>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        *--cursor = '-';
    return StringImpl::create(std::span<const LChar>(cursor, end));
}

String String::number(int32_t value)
{
    // The magnitude is taken as unsigned, so that INT32_MIN has one.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0)
        magnitude = 0u - magnitude;
    return decimalString(magnitude, value < 0);
}

String String::number(uint32_t value)
{
    return decimalString(value, false);
}

String String::number(double value)
{
    LChar buffer[numberTextBufferLength];
    std::span<LChar> unused = numberToShortestString(value, std::span<LChar>(buffer, numberTextBufferLength));
    return StringImpl::create(std::span<const LChar>(buffer, numberTextBufferLength - unused.size()));
}

void String::splitWithCallback(UChar separator, SplitCallback& callback) const
{
    for (StringView piece : StringView(*this).split(separator))
        callback(piece);
}

void String::splitAllowingEmptyEntriesWithCallback(UChar separator, SplitCallback& callback) const
{
    for (StringView piece : StringView(*this).splitAllowingEmptyEntries(separator))
        callback(piece);
}

namespace {

// Appends a copy of each piece, so that no piece shares the split string's
// characters (an empty piece is the shared empty string).
class AppendingSplitCallback final : public SplitCallback {
public:
    explicit AppendingSplitCallback(Vector<String>& result)
        : m_result(result)
    {
    }

    void operator()(StringView piece) final
    {
        if (piece.is8Bit())
            m_result.append(StringImpl::create(piece.span8()));
        else
            m_result.append(StringImpl::create(piece.span16()));
    }

private:
    Vector<String>& m_result;
};

} // namespace

Vector<String> String::split(UChar separator) const
{
    Vector<String> result;
    AppendingSplitCallback callback(result);
    splitWithCallback(separator, callback);
    return result;
}

Vector<String> String::splitAllowingEmptyEntries(UChar separator) const
{
    Vector<String> result;
    AppendingSplitCallback callback(result);
    splitAllowingEmptyEntriesWithCallback(separator, callback);
    return result;
}

void String::convertTo16Bit()
{
    if (!m_impl || !m_impl->is8Bit())
        return;
    std::span<UChar> units;
    String wide = StringImpl::createUninitialized(m_impl->length(), units);
    copyCharacters(units.data(), m_impl->characters8(), units.size());
    *this = std::move(wide);
}

String String::narrowFrom16Bit(std::span<const UChar> units)
{
    ASSERT(charactersAreAllLatin1(units.data(), units.size()));
    std::span<LChar> characters;
    String result = StringImpl::createUninitialized(units.size(), characters);
    copyCharacters(characters.data(), units.data(), characters.size());
    return result;
}

std::optional<Vector<UChar>> String::tryCopyToVector16() const
{
    Vector<UChar> result;
    if (!m_impl)
        return result;
    // Room for a terminator the caller may add.
    size_t length = m_impl->length();
    size_t capacity = length + 1;
    if (capacity >= (size_t(1) << 30))
        return std::nullopt;
    if (!result.tryReserveCapacity(capacity))
        return std::nullopt;
    result.grow(length);
    if (m_impl->is8Bit())
        copyCharacters(result.data(), m_impl->characters8(), length);
    else
        copyCharacters(result.data(), m_impl->characters16(), length);
    return result;
}

} // namespace KTL
