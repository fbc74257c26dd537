#pragma once

// The text buffer that option dumps are built in: 8-bit text, ASCII apart
// from the well-formed UTF-8 of string option values, printed in one piece to
// the data log.

#include <cstddef>
#include <cstdint>

namespace ZVN {

class OptionTextBuilder {
public:
    OptionTextBuilder() = default;
    ~OptionTextBuilder();
    OptionTextBuilder(const OptionTextBuilder&) = delete;
    OptionTextBuilder& operator=(const OptionTextBuilder&) = delete;

    void append(const char* text);
    void append(const char* characters, size_t length);
    void append(char);
    void appendInt32(int32_t);
    void appendUnsigned64(uint64_t);
    // The characters of a formatted-number buffer.
    void appendNumberBuffer(const char* characters, size_t length) { append(characters, length); }
    void appendShortestDouble(double);

    size_t length() const { return m_length; }
    bool isEmpty() const { return !m_length; }
    // NUL-terminated; valid until the next append.
    const char* text();

private:
    void grow(size_t needed);

    char* m_buffer { nullptr };
    size_t m_length { 0 };
    size_t m_capacity { 0 };
};

// The longest prefix of text that is well-formed UTF-8.
size_t wellFormedUTF8PrefixLength(const char* text);

} // namespace ZVN
