#pragma once

// StringBuilder accumulates text piece by piece and hands it out as one
// String. It stays 8-bit until 16-bit text arrives; its buffer is itself a
// string body (whose `length` is the capacity), so finished text can often be
// handed out without a copy. A length overflow either ends the process or is
// recorded, by the mode chosen at creation.
//
// While the text may be extended in place (a buffer with room, no string
// handed out, no overflow), the builder keeps the write position and the end
// of the room, so that appending a unit or a short piece touches only the
// builder; every out-of-line operation sets them again when it is done.

#include "ktl/text/StringView.h"

#include <cstdint>
#include <cstring>

namespace KTL {

class StringBuilder {
public:
    enum class OverflowMode : uint8_t {
        Mark = 0,
        Crash = 1,
    };

    explicit StringBuilder(OverflowMode mode = OverflowMode::Crash)
        : m_overflowMode(mode)
    {
    }
    StringBuilder(const StringBuilder&) = delete;
    StringBuilder& operator=(const StringBuilder&) = delete;
    ~StringBuilder()
    {
        // The buffer first, then the string.
        if (m_buffer)
            m_buffer->deref();
    }

    // Pieces that fit the room of an 8-bit buffer are copied in place;
    // anything else takes the out-of-line path.
    ALWAYS_INLINE void append(std::span<const LChar> characters)
    {
        size_t count = characters.size();
        if (LIKELY(!m_roomIs16Bit && count <= static_cast<size_t>(m_roomEnd - m_position))) {
            copyPiece(m_position, characters.data(), count);
            m_position += count;
            m_length += static_cast<int32_t>(count);
            return;
        }
        appendSlowCase(characters);
    }
    void append(std::span<const UChar>);
    void append(const String&);
    void append(StringView);
    ALWAYS_INLINE void append(ASCIILiteral literal) { append(literal.span8()); }

    // Single units: stored in place when the buffer has room and nothing has
    // been handed out; otherwise the span forms.
    ALWAYS_INLINE void append(LChar character)
    {
        if (LIKELY(m_position != m_roomEnd)) {
            if (LIKELY(!m_roomIs16Bit)) {
                *m_position++ = character;
            } else {
                UChar unit = character;
                memcpy(m_position, &unit, sizeof(unit));
                m_position += sizeof(unit);
            }
            ++m_length;
            return;
        }
        appendSlowCase(std::span<const LChar>(&character, 1));
    }
    ALWAYS_INLINE void append(UChar character)
    {
        if (LIKELY(m_position != m_roomEnd)) {
            if (m_roomIs16Bit) {
                memcpy(m_position, &character, sizeof(character));
                m_position += sizeof(character);
                ++m_length;
                return;
            }
            if (character < 0x100) {
                *m_position++ = static_cast<LChar>(character);
                ++m_length;
                return;
            }
        }
        append(std::span<const UChar>(&character, 1));
    }
    ALWAYS_INLINE void append(char character) { append(static_cast<LChar>(character)); }

    // Decimal text of the integer, "-" first for negative values.
    void appendInt32(int32_t);
    void appendUnsigned64(uint64_t);
    // The characters of a formatted-number buffer (ASCII, at most 124 of them).
    void appendNumberBuffer(std::span<const LChar> characters) { append(characters); }

    // Appends the text as a JSON string literal, quotation marks included.
    void appendQuotedJSONString(const String&);

    // At least this capacity; exactly this when it grows.
    void reserveCapacity(unsigned);
    // Cuts the text to `newLength`; a longer length overflows.
    void shrink(unsigned newLength);
    // Gives surplus capacity back and turns the buffer into the string.
    void shrinkToFit();
    // The text as a new reference (the shared empty string for no text).
    String toString()
    {
        if (m_string.isNull()) {
            shrinkToFit();
            reifyString();
        }
        if (UNLIKELY(hasOverflowed()))
            crashWithInfo(__LINE__, nullptr, nullptr);
        return m_string;
    }
    void reifyString();

    bool hasOverflowed() const { return m_length < 0; }
    unsigned length() const { return static_cast<unsigned>(m_length); }
    bool isEmpty() const { return !m_length; }
    bool is8Bit() const { return m_buffer ? m_buffer->is8Bit() : m_string.is8Bit(); }
    // The buffer's capacity, or the text length when there is no buffer.
    unsigned capacity() const { return m_buffer ? m_buffer->length() : static_cast<unsigned>(m_length); }
    OverflowMode overflowMode() const { return m_overflowMode; }

    // The current text (not valid across appends).
    std::span<const LChar> span8() const;
    std::span<const UChar> span16() const;
    UChar operator[](unsigned index) const { return is8Bit() ? span8()[index] : span16()[index]; }

    // Writable room for appending up to `requiredLength` units in total: the
    // span runs from the old length to the capacity, and the length becomes
    // `requiredLength`. Empty when the builder has overflowed.
    // Precondition of the 8-bit form: the builder is 8-bit.
    std::span<LChar> extendBufferForAppending8(unsigned requiredLength);
    // Converts an 8-bit builder to 16 bits first.
    std::span<UChar> extendBufferForAppending16(unsigned requiredLength);
    // Precondition: the builder is 16-bit.
    std::span<UChar> extend16BitBufferForAppending(unsigned requiredLength);

    static constexpr unsigned maxCapacity8Bit = StringImpl::maxLength8Bit;
    static constexpr unsigned maxCapacity16Bit = StringImpl::maxLength16Bit;

    // The growth rule: twice `base` (at least 16), capped at 2^31 - 1 for
    // both widths, but never less than the required length.
    static unsigned expandedCapacity(unsigned base, unsigned requiredLength);

private:
    friend class StringBuilderRoomScope;

    // Copies a piece of at most the room's size: short ones with a few
    // overlapping word moves, long ones with the memory copy.
    static ALWAYS_INLINE void copyPiece(LChar* destination, const LChar* source, size_t count)
    {
        if (count >= 8) {
            if (count > 16) {
                memcpy(destination, source, count);
                return;
            }
            copyFirstAndLastWords<uint64_t>(destination, source, count);
        } else if (count >= 4)
            copyFirstAndLastWords<uint32_t>(destination, source, count);
        else if (count) {
            destination[0] = source[0];
            destination[count / 2] = source[count / 2];
            destination[count - 1] = source[count - 1];
        }
    }
    // Both words are read before either is written; for counts of one to two
    // words they cover the piece.
    template<typename Word>
    static ALWAYS_INLINE void copyFirstAndLastWords(LChar* destination, const LChar* source, size_t count)
    {
        Word first;
        Word last;
        memcpy(&first, source, sizeof(Word));
        memcpy(&last, source + count - sizeof(Word), sizeof(Word));
        memcpy(destination, &first, sizeof(Word));
        memcpy(destination + count - sizeof(Word), &last, sizeof(Word));
    }

    void appendSlowCase(std::span<const LChar>);
    LChar* mutableCharacters8() const { return const_cast<LChar*>(m_buffer->characters8()); }
    UChar* mutableCharacters16() const { return const_cast<UChar*>(m_buffer->characters16()); }
    // Sets the write position and the end of the room from the builder's
    // state: no room unless there is a buffer with space, no string and no
    // overflow.
    void resetRoom();

    void didOverflow();

    void allocateBuffer8(std::span<const LChar>, unsigned capacity);
    void allocateBuffer16(std::span<const UChar>, unsigned capacity);
    void allocateBuffer16From8(std::span<const LChar>, unsigned capacity);
    template<typename CharacterType>
    void reallocateBuffer(unsigned capacity);
    void reallocateBuffer8(unsigned capacity) { reallocateBuffer<LChar>(capacity); }
    void reallocateBuffer16(unsigned capacity) { reallocateBuffer<UChar>(capacity); }
    template<typename CharacterType, typename SourceType>
    void allocateBuffer(std::span<const SourceType>, unsigned capacity);
    template<typename CharacterType>
    std::span<CharacterType> extendBuffer(unsigned requiredLength);
    template<typename CharacterType>
    std::span<CharacterType> writableSpanFrom(unsigned oldLength, unsigned requiredLength);

    static String shortResult(StringImpl& body, unsigned length);

    String m_string;
    StringImpl* m_buffer { nullptr };
    int32_t m_length { 0 };
    OverflowMode m_overflowMode;
    // Whether the room holds 16-bit units.
    bool m_roomIs16Bit { false };
    // The room for in-place appends, in bytes: where the unit at m_length
    // goes, and the end of the buffer's capacity. Both null when there is none.
    LChar* m_position { nullptr };
    LChar* m_roomEnd { nullptr };
};

} // namespace KTL

using KTL::StringBuilder;
