#include "runtime/options/OptionsText.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/number/NumberToText.h"

#include <charconv>
#include <cstring>

namespace ZVN {

// Dumps are built in one piece and printed at once; a text that would pass
// 2^31 - 1 characters ends the process, as the string builder does.
static constexpr size_t maximumTextLength = 0x7fffffff;

OptionTextBuilder::~OptionTextBuilder()
{
    if (m_buffer)
        freeMemory(m_buffer);
}

void OptionTextBuilder::grow(size_t needed)
{
    if (needed > maximumTextLength)
        crash();
    size_t capacity = m_capacity + m_capacity / 2;
    if (capacity < needed)
        capacity = needed;
    if (capacity < 64)
        capacity = 64;
    // One more for the terminator of text().
    m_buffer = static_cast<char*>(reallocOrCrash(m_buffer, capacity + 1));
    m_capacity = capacity;
}

void OptionTextBuilder::append(const char* characters, size_t length)
{
    if (!length)
        return;
    if (length > maximumTextLength - m_length)
        crash();
    if (m_length + length > m_capacity)
        grow(m_length + length);
    memcpy(m_buffer + m_length, characters, length);
    m_length += length;
}

void OptionTextBuilder::append(const char* text)
{
    if (text)
        append(text, strlen(text));
}

void OptionTextBuilder::append(char character)
{
    append(&character, 1);
}

void OptionTextBuilder::appendInt32(int32_t value)
{
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof(digits), value);
    append(digits, static_cast<size_t>(result.ptr - digits));
}

void OptionTextBuilder::appendUnsigned64(uint64_t value)
{
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof(digits), value);
    append(digits, static_cast<size_t>(result.ptr - digits));
}

void OptionTextBuilder::appendShortestDouble(double value)
{
    KTL::NumberTextBuffer buffer;
    auto rest = KTL::numberToShortestString(value, buffer);
    appendNumberBuffer(reinterpret_cast<const char*>(buffer.data()), buffer.size() - rest.size());
}

const char* OptionTextBuilder::text()
{
    if (!m_buffer)
        grow(0);
    m_buffer[m_length] = 0;
    return m_buffer;
}

size_t wellFormedUTF8PrefixLength(const char* text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t index = 0;
    auto isContinuation = [](uint8_t byte) { return (byte & 0xc0) == 0x80; };
    for (;;) {
        uint8_t lead = bytes[index];
        if (!lead)
            return index;
        if (lead < 0x80) {
            ++index;
            continue;
        }
        size_t extra;
        uint8_t secondLow = 0x80;
        uint8_t secondHigh = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef) {
            extra = 2;
            if (lead == 0xe0)
                secondLow = 0xa0;
            else if (lead == 0xed)
                secondHigh = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            extra = 3;
            if (lead == 0xf0)
                secondLow = 0x90;
            else if (lead == 0xf4)
                secondHigh = 0x8f;
        } else
            return index;
        uint8_t second = bytes[index + 1];
        if (second < secondLow || second > secondHigh)
            return index;
        for (size_t i = 2; i <= extra; ++i) {
            if (!isContinuation(bytes[index + i]))
                return index;
        }
        index += extra + 1;
    }
}

} // namespace ZVN
