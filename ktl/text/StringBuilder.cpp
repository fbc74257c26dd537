#include "ktl/text/StringBuilder.h"

#include "ktl/number/NumberToText.h"

#include <new>

namespace KTL {

template<typename CharacterType>
static constexpr bool is8BitType = sizeof(CharacterType) == 1;

template<typename CharacterType>
static constexpr unsigned capacityLimit = is8BitType<CharacterType> ? StringBuilder::maxCapacity8Bit : StringBuilder::maxCapacity16Bit;

template<typename CharacterType>
static CharacterType* mutableCharacters(StringImpl* buffer)
{
    return static_cast<CharacterType*>(const_cast<void*>(buffer->rawData()));
}

// Required lengths add in 32-bit unsigned arithmetic and saturate, so that a
// wrapped sum fails the capacity limit.
static unsigned saturatedSum(unsigned a, unsigned b)
{
    unsigned sum;
    if (__builtin_add_overflow(a, b, &sum))
        return 0xffffffffu;
    return sum;
}

// Sets the room again when the operation it guards is done, whichever way it
// returns.
class StringBuilderRoomScope {
public:
    explicit StringBuilderRoomScope(StringBuilder& builder)
        : m_builder(builder)
    {
    }
    ~StringBuilderRoomScope() { m_builder.resetRoom(); }

private:
    StringBuilder& m_builder;
};

void StringBuilder::resetRoom()
{
    if (m_buffer && m_string.isNull() && m_length >= 0 && static_cast<unsigned>(m_length) < m_buffer->length()) {
        size_t unitSize = m_buffer->is8Bit() ? 1 : 2;
        LChar* characters = static_cast<LChar*>(const_cast<void*>(m_buffer->rawData()));
        m_roomIs16Bit = unitSize == 2;
        m_position = characters + static_cast<size_t>(m_length) * unitSize;
        m_roomEnd = characters + static_cast<size_t>(m_buffer->length()) * unitSize;
        return;
    }
    m_roomIs16Bit = false;
    m_position = nullptr;
    m_roomEnd = nullptr;
}

void StringBuilder::didOverflow()
{
    if (m_overflowMode == OverflowMode::Crash)
        crash();
    m_length = -1;
    resetRoom();
}

// Doubling with a floor of 16 and a cap at 2^31 - 1 for both widths (so a
// 16-bit buffer of 2^30 units or more cannot grow: the cap passes its limit
// and the buffer operations report the overflow), but never less than what is
// required.
unsigned StringBuilder::expandedCapacity(unsigned base, unsigned requiredLength)
{
    unsigned doubled = base * 2;
    if (doubled < 17)
        doubled = 16;
    if (doubled > maxCapacity8Bit)
        doubled = maxCapacity8Bit;
    return std::max(doubled, requiredLength);
}

std::span<const LChar> StringBuilder::span8() const
{
    if (m_buffer)
        return { m_buffer->characters8(), length() };
    return m_string.span8();
}

std::span<const UChar> StringBuilder::span16() const
{
    if (m_buffer)
        return { m_buffer->characters16(), length() };
    return m_string.span16();
}

template<typename CharacterType, typename SourceType>
void StringBuilder::allocateBuffer(std::span<const SourceType> characters, unsigned capacity)
{
    constexpr bool is8Bit = is8BitType<CharacterType>;
    StringImpl* buffer;
    if (!capacity) {
        buffer = StringImpl::empty();
        buffer->ref();
    } else {
        if (capacity > capacityLimit<CharacterType>) {
            didOverflow();
            return;
        }
        buffer = StringImpl::tryAllocateWithInlineCharacters(capacity, is8Bit);
        if (!buffer) {
            didOverflow();
            return;
        }
    }
    if (UNLIKELY(characters.size() > capacity))
        crashWithInfo(__LINE__, nullptr, nullptr);
    // The source may be the old buffer or the string: copy before releasing.
    if (!characters.empty())
        copyCharacters(mutableCharacters<CharacterType>(buffer), characters.data(), characters.size());
    StringImpl* old = std::exchange(m_buffer, buffer);
    if (old)
        old->deref();
    m_string = String();
}

void StringBuilder::allocateBuffer8(std::span<const LChar> characters, unsigned capacity)
{
    allocateBuffer<LChar>(characters, capacity);
}

void StringBuilder::allocateBuffer16(std::span<const UChar> characters, unsigned capacity)
{
    allocateBuffer<UChar>(characters, capacity);
}

void StringBuilder::allocateBuffer16From8(std::span<const LChar> characters, unsigned capacity)
{
    allocateBuffer<UChar>(characters, capacity);
}

template<typename CharacterType>
void StringBuilder::reallocateBuffer(unsigned capacity)
{
    constexpr bool is8Bit = is8BitType<CharacterType>;
    if (m_buffer)
        m_string = String();

    if (m_buffer && m_buffer->hasOneRef()) {
        // Only the builder sees the buffer: resize it in place.
        if (!capacity) {
            StringImpl* old = std::exchange(m_buffer, StringImpl::empty());
            m_buffer->ref();
            old->deref();
            return;
        }
        if (capacity > capacityLimit<CharacterType>) {
            std::exchange(m_buffer, nullptr)->deref();
            didOverflow();
            return;
        }
        size_t bytes = StringImpl::headerSize + (is8Bit ? size_t(capacity) : size_t(capacity) * 2);
        void* block = tryRealloc(m_buffer, bytes).get();
        if (!block) {
            freeMemory(std::exchange(m_buffer, nullptr));
            didOverflow();
            return;
        }
        auto* buffer = static_cast<StringImpl*>(block);
        m_buffer = new (buffer) StringImpl(capacity, StringImpl::inlineCharacters(buffer), is8Bit ? StringImpl::s_flagIs8Bit : 0);
        return;
    }

    // Shared or absent: a fresh buffer holding the current text.
    if (!m_string.isNull()) {
        if constexpr (is8Bit) {
            ASSERT(m_string.is8Bit());
            allocateBuffer<LChar>(m_string.span8().first(length()), capacity);
        } else {
            if (m_string.is8Bit())
                allocateBuffer<UChar>(m_string.span8().first(length()), capacity);
            else
                allocateBuffer<UChar>(m_string.span16().first(length()), capacity);
        }
        return;
    }
    if (m_buffer && m_length) {
        if constexpr (is8Bit)
            allocateBuffer<LChar>(std::span<const LChar>(m_buffer->characters8(), length()), capacity);
        else
            allocateBuffer<UChar>(std::span<const UChar>(m_buffer->characters16(), length()), capacity);
        return;
    }
    allocateBuffer<CharacterType>(std::span<const CharacterType>(), capacity);
}

template<typename CharacterType>
std::span<CharacterType> StringBuilder::writableSpanFrom(unsigned oldLength, unsigned requiredLength)
{
    m_length = static_cast<int32_t>(requiredLength);
    return { mutableCharacters<CharacterType>(m_buffer) + oldLength, m_buffer->length() - oldLength };
}

template<typename CharacterType>
std::span<CharacterType> StringBuilder::extendBuffer(unsigned requiredLength)
{
    if (hasOverflowed())
        return {};
    unsigned oldLength = length();
    if (m_buffer && requiredLength <= m_buffer->length()) {
        if (UNLIKELY(!m_string.isNull()))
            m_string = String();
        return writableSpanFrom<CharacterType>(oldLength, requiredLength);
    }
    if (!m_buffer && !requiredLength)
        return {};
    unsigned capacity = expandedCapacity(m_buffer ? m_buffer->length() : oldLength, requiredLength);
    reallocateBuffer<CharacterType>(capacity);
    if (hasOverflowed() || !m_buffer)
        return {};
    return writableSpanFrom<CharacterType>(oldLength, requiredLength);
}

std::span<LChar> StringBuilder::extendBufferForAppending8(unsigned requiredLength)
{
    StringBuilderRoomScope roomScope(*this);
    ASSERT(is8Bit());
    return extendBuffer<LChar>(requiredLength);
}

std::span<UChar> StringBuilder::extend16BitBufferForAppending(unsigned requiredLength)
{
    StringBuilderRoomScope roomScope(*this);
    ASSERT(!is8Bit());
    return extendBuffer<UChar>(requiredLength);
}

std::span<UChar> StringBuilder::extendBufferForAppending16(unsigned requiredLength)
{
    StringBuilderRoomScope roomScope(*this);
    if (!is8Bit())
        return extend16BitBufferForAppending(requiredLength);
    if (hasOverflowed())
        return {};
    // Conversion always goes to a fresh buffer, even when the 8-bit one had room.
    unsigned oldLength = length();
    unsigned capacity = expandedCapacity(m_buffer ? m_buffer->length() : oldLength, requiredLength);
    std::span<const LChar> text;
    if (!m_string.isNull())
        text = m_string.span8().first(oldLength);
    else if (m_buffer && oldLength)
        text = { m_buffer->characters8(), oldLength };
    allocateBuffer16From8(text, capacity);
    if (hasOverflowed() || !m_buffer)
        return {};
    return writableSpanFrom<UChar>(oldLength, requiredLength);
}

// Copies an appended run into the span an extend operation gave; an empty
// span means the builder overflowed and nothing is written.
template<typename Destination, typename Source>
static void copyIntoExtension(std::span<Destination> destination, std::span<const Source> characters)
{
    if (destination.empty())
        return;
    if (UNLIKELY(destination.size() < characters.size()))
        crashWithInfo(__LINE__, nullptr, nullptr);
    copyCharacters(destination.data(), characters.data(), characters.size());
}

// Counts of 2^32 - 1 or more are a broken invariant.
static unsigned checkedAppendCount(size_t count)
{
    if (UNLIKELY(count >= 0xffffffffu))
        crashWithInfo(__LINE__, nullptr, nullptr);
    return static_cast<unsigned>(count);
}

void StringBuilder::appendSlowCase(std::span<const LChar> characters)
{
    StringBuilderRoomScope roomScope(*this);
    if (characters.empty() || hasOverflowed())
        return;
    unsigned requiredLength = saturatedSum(length(), checkedAppendCount(characters.size()));
    if (is8Bit())
        copyIntoExtension(extendBufferForAppending8(requiredLength), characters);
    else
        copyIntoExtension(extend16BitBufferForAppending(requiredLength), characters);
}

void StringBuilder::append(std::span<const UChar> characters)
{
    StringBuilderRoomScope roomScope(*this);
    if (characters.empty() || hasOverflowed())
        return;
    if (characters.size() == 1 && characters[0] < 0x100 && is8Bit()) {
        // Latin-1 units keep an 8-bit builder 8-bit.
        LChar byte = static_cast<LChar>(characters[0]);
        if (m_buffer && m_buffer->is8Bit() && length() < m_buffer->length() && m_string.isNull()) {
            mutableCharacters8()[m_length++] = byte;
            return;
        }
        append(std::span<const LChar>(&byte, 1));
        return;
    }
    unsigned requiredLength = saturatedSum(length(), checkedAppendCount(characters.size()));
    copyIntoExtension(extendBufferForAppending16(requiredLength), characters);
}

void StringBuilder::append(const String& string)
{
    StringBuilderRoomScope roomScope(*this);
    if (string.isNull())
        return;
    if (!m_length && !m_buffer) {
        // Nothing written yet: share the body instead of copying it.
        m_string = string;
        m_length = static_cast<int32_t>(string.length());
        return;
    }
    if (string.is8Bit())
        append(string.span8());
    else
        append(string.span16());
}

void StringBuilder::append(StringView view)
{
    if (view.is8Bit())
        append(view.span8());
    else
        append(view.span16());
}

void StringBuilder::reserveCapacity(unsigned capacity)
{
    StringBuilderRoomScope roomScope(*this);
    if (hasOverflowed())
        return;
    if (m_buffer) {
        if (m_buffer->length() < capacity) {
            if (m_buffer->is8Bit())
                reallocateBuffer8(capacity);
            else
                reallocateBuffer16(capacity);
        }
        return;
    }
    if (length() >= capacity)
        return;
    if (!m_string.isNull() && !m_string.is8Bit()) {
        allocateBuffer16(m_string.span16().first(length()), capacity);
        return;
    }
    std::span<const LChar> text;
    if (!m_string.isNull() && m_length)
        text = m_string.span8().first(length());
    allocateBuffer8(text, capacity);
}

void StringBuilder::shrink(unsigned newLength)
{
    StringBuilderRoomScope roomScope(*this);
    if (hasOverflowed())
        return;
    if (newLength == length())
        return;
    if (newLength > length()) {
        didOverflow();
        return;
    }
    m_length = static_cast<int32_t>(newLength);
    if (m_buffer) {
        m_string = String();
        if (!m_buffer->hasOneRef()) {
            // A handed-out string may cover the units being cut: write on.
            if (m_buffer->is8Bit())
                allocateBuffer8(std::span<const LChar>(m_buffer->characters8(), newLength), newLength);
            else
                allocateBuffer16(std::span<const UChar>(m_buffer->characters16(), newLength), newLength);
        }
        return;
    }
    m_string = newLength ? shortResult(*m_string.impl(), newLength) : emptyString();
}

void StringBuilder::shrinkToFit()
{
    StringBuilderRoomScope roomScope(*this);
    if (hasOverflowed() || !m_buffer)
        return;
    unsigned textLength = length();
    if (m_buffer->length() <= textLength + textLength / 4)
        return;
    if (m_buffer->is8Bit())
        reallocateBuffer8(textLength);
    else
        reallocateBuffer16(textLength);
    if (hasOverflowed() || !m_buffer)
        return;
    m_string = String::adopt(std::exchange(m_buffer, nullptr));
}

void StringBuilder::reifyString()
{
    StringBuilderRoomScope roomScope(*this);
    if (UNLIKELY(hasOverflowed()))
        crashWithInfo(__LINE__, nullptr, nullptr);
    if (!m_string.isNull())
        return;
    if (!m_length) {
        m_string = emptyString();
        return;
    }
    if (length() == m_buffer->length()) {
        m_string = String(m_buffer);
        return;
    }
    m_string = shortResult(*m_buffer, length());
}

// Short texts are copied into small bodies so that a large buffer is not kept
// alive by a short string; longer ones share the buffer.
String StringBuilder::shortResult(StringImpl& body, unsigned length)
{
    if (body.is8Bit()) {
        if (length <= 12)
            return StringImpl::create(body.span8().first(length));
    } else {
        std::span<const UChar> units = body.span16().first(length);
        if (length <= 12 && charactersAreAllLatin1(units.data(), units.size()))
            return StringImpl::createNarrowing(units);
        if (length <= 6)
            return StringImpl::create(units);
    }
    return StringImpl::createSubstringSharingImpl(body, 0, length);
}

void StringBuilder::appendUnsigned64(uint64_t value)
{
    LChar digits[20];
    LChar* end = digits + sizeof(digits);
    LChar* start = writeDecimalDigitsBackward(end, value);
    append(std::span<const LChar>(start, end));
}

void StringBuilder::appendInt32(int32_t value)
{
    LChar digits[11];
    LChar* end = digits + sizeof(digits);
    // Negating in 64 bits keeps INT32_MIN exact.
    LChar* start = writeDecimalDigitsBackward(end, value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value));
    if (value < 0)
        *--start = '-';
    append(std::span<const LChar>(start, end));
}

} // namespace KTL
