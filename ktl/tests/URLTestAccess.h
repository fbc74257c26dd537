#pragma once

// Reaches the URL parser's steps one at a time: a parser over an input that
// has not started, with its state open to the test.

#include "ktl/url/URLTextParserInlines.h"

#include <memory>
#include <string>

namespace KTL {

struct URLTextParserTestAccess {
    explicit URLTextParserTestAccess(String input)
        : parser(new URLTextParser(result, std::move(input)))
    {
    }

    URL result;
    std::unique_ptr<URLTextParser> parser;

    std::string output() const { return std::string(reinterpret_cast<const char*>(parser->m_output.data()), parser->m_output.size()); }
    size_t outputCapacity() const { return parser->m_output.capacity(); }
    bool outputUsesInlineStorage() const { return parser->m_output.usesInlineStorage(); }
    bool diverged() const { return parser->m_outputDiverged; }
    void setSchemeIsSpecial(bool special) { parser->m_schemeIsSpecial = special; }
    void setSchemeIsFile(bool file) { parser->m_schemeIsFile = file; }

    // An iterator over [offset, offset + length) of the input, or to its end.
    template<typename CharacterType>
    URLInputIterator<CharacterType> at(unsigned offset, size_t length = ~size_t(0)) const
    {
        const CharacterType* start = static_cast<const CharacterType*>(parser->m_inputStart);
        size_t left = parser->m_input.length() - offset;
        return { start + offset, std::min(length, left) };
    }
    URLInputIterator<LChar> at8(unsigned offset, size_t length = ~size_t(0)) const { return at<LChar>(offset, length); }
    URLInputIterator<UChar> at16(unsigned offset, size_t length = ~size_t(0)) const { return at<UChar>(offset, length); }

    template<typename CharacterType>
    unsigned position(const URLInputIterator<CharacterType>& iterator) const { return parser->currentPosition(iterator); }
    template<typename CharacterType>
    void diverge(const URLInputIterator<CharacterType>& iterator) { parser->divergeOutput(iterator); }
    template<typename CharacterType>
    void advance(URLInputIterator<CharacterType>& iterator) { parser->advance(iterator); }
    template<typename CharacterType>
    bool takeLetter(URLInputIterator<CharacterType>& iterator, LChar letter) { return URLTextParser::takeLetterIgnoringCase(iterator, letter); }
    template<typename CharacterType>
    void percentEncode(const URLInputIterator<CharacterType>& iterator, PercentEncodeSet set) { parser->appendPercentEncodedCodePoint(iterator, set); }
    void appendLeading(const String& string, unsigned length) { parser->appendLeadingCharacters(string, length); }
    void shortenPath() { parser->shortenPath(); }
    void fail() { parser->fail(); }
    template<typename CharacterType>
    static bool isLocalhost(URLInputIterator<CharacterType> iterator) { return URLTextParser::isLocalhost(iterator); }
    bool takeDriveLetterFromBase(const URL& base) { return parser->takeDriveLetterFromBase(base); }
    template<typename CharacterType>
    void appendDriveLetter(URLInputIterator<CharacterType>& iterator) { parser->appendDriveLetter(iterator); }
    template<typename CharacterType>
    void consumeUserInfo(URLInputIterator<CharacterType> iterator) { parser->consumeUserInfo(iterator); }
    template<typename CharacterType>
    void copyBaseURLThrough(const URL& base, URLComponent component, const URLInputIterator<CharacterType>& iterator, const QueryTextEncoding*& encoding) { parser->copyBaseURLThrough(base, component, iterator, encoding); }
    void insertDotSlash() { parser->insertDotSlash(); }
    void appendIPv4Address(uint32_t address) { parser->appendIPv4Address(address); }
    void appendIPv6Address(const IPv6Pieces& pieces) { parser->appendIPv6Address(pieces); }
    template<typename DivergenceCharacterType, typename TextCharacterType>
    IPv4Outcome readIPv4(const URLInputIterator<DivergenceCharacterType>& hostStart, std::span<const TextCharacterType> text) { return parser->readIPv4Address(hostStart, text); }
    template<typename DivergenceCharacterType, typename TextCharacterType>
    std::optional<IPv6Pieces> readIPv6(const URLInputIterator<DivergenceCharacterType>& hostStart, std::span<const TextCharacterType> text) { return parser->readIPv6Address(hostStart, text); }
};

} // namespace KTL
