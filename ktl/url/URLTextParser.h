#pragma once

// `URLTextParser`: the URL parser's object. Every step of a parse works on its
// state: the record being filled, the output buffer, four flags, the input
// string and the origin of input offsets.
//
// The parser writes nothing while the serialisation equals the input read so
// far: positions are then input offsets and the result shares the input
// string. At the first difference it diverges: it copies the accepted input
// into `m_output` and appends everything from then on.

#include "ktl/containers/Vector.h"
#include "ktl/text/String.h"
#include "ktl/text/StringView.h"
#include "ktl/url/URL.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

typedef struct UIDNA UIDNA;

namespace KTL {

// A position in the input: the current code unit and the number left. In
// 16-bit text one step passes a lead surrogate with its trail as one code
// point.
template<typename CharacterType>
struct URLInputIterator {
    const CharacterType* position { nullptr };
    size_t remaining { 0 };

    bool atEnd() const { return !remaining; }
    CharacterType operator*() const { return *position; }
    CharacterType operator[](size_t index) const { return position[index]; }
    void step(size_t count = 1)
    {
        position += count;
        remaining -= count;
    }
    // The iterator over the units from here up to `end`.
    URLInputIterator until(const CharacterType* end) const { return { position, static_cast<size_t>(end - position) }; }
    const CharacterType* end() const { return position + remaining; }
};

// The boundary up to which a base URL is copied.
enum class URLComponent : uint8_t {
    Scheme,
    UsernameBegin,
    UsernameEnd,
    PasswordEnd,
    HostEnd,
    PortEnd,
    LastSegmentBegin,
    PathEnd,
    QueryEnd,
};

// The special schemes; the fast path indexes the default-port table by it.
enum class SchemeKind : uint8_t {
    WS,
    WSS,
    File,
    FTP,
    HTTP,
    HTTPS,
    NotSpecial,
};

// Default ports of the special schemes by kind; -1 for none.
inline constexpr int32_t defaultPortForSchemeKind[6] = { 80, 443, -1, 21, 80, 443 };

// The percent-encode sets of the URL standard, as the parser tests them.
enum class PercentEncodeSet : uint8_t {
    UserInfo,
    Path,
    Query,
    SpecialQuery,
    Fragment,
    C0Control,
};

// Eight 16-bit pieces of an IPv6 address, in address order.
using IPv6Pieces = std::array<uint16_t, 8>;

// The outcome of reading an IPv4 address: an address (first part in the top
// byte), or why there is none.
struct IPv4Outcome {
    enum Failure : uint32_t {
        invalidIPv4 = 0, // every part a number, but out of range: the host fails
        notIPv4 = 1, // not shaped like an address: the host is a domain
    };
    uint32_t value { 0 };
    bool hasAddress { false };

    static IPv4Outcome address(uint32_t address) { return { address, true }; }
    static IPv4Outcome failure(Failure failure) { return { failure, false }; }
    bool is(Failure failure) const { return !hasAddress && value == failure; }
};

// Text of a scheme (already lower case; 8-bit or 16-bit).
bool isSpecialSchemeName(StringView scheme);
std::optional<uint16_t> defaultPortForSpecialScheme(StringView scheme);

// Whether the text at `iterator` starts with a Windows drive letter: an ASCII
// letter, ':' or '|', then the end or one of '/', '\', '?', '#', with TAB, LF
// and CR passed over anywhere.
template<typename CharacterType>
bool startsWithWindowsDriveLetter(URLInputIterator<CharacterType>);

// The ends-in-a-number test of a host.
bool lastLabelIsNumeric(StringView host);

// True when some byte below 0x80 of the domain is a forbidden domain code
// point.
bool hasForbiddenDomainCodePoint(std::span<const LChar> domain);

// The process-wide UTS 46 processor, made on first use and never freed.
const UIDNA* createUTS46Processor();

// Every byte below 0x80; true for an empty span.
bool charactersAreAllASCII(std::span<const LChar>);

inline bool isASCIIDigit(UChar c) { return c >= '0' && c <= '9'; }

// A text encoding for the query of a special URL other than UTF-8: turns the
// query's code units into bytes in that encoding.
class QueryTextEncoding {
public:
    virtual ~QueryTextEncoding() = default;
    virtual Vector<LChar, 0> encode(StringView) const = 0;
};

class URLTextParser {
public:
    // Parses `input` (taken over), relative to `base` when that is valid,
    // into `result`, which must be the empty record. A null `encoding` means
    // UTF-8; `keepTrailingSpaces()` means UTF-8 without trimming trailing C0
    // controls and spaces.
    URLTextParser(URL& result, String&& input, const URL& base, const QueryTextEncoding* encoding);

    static const QueryTextEncoding* keepTrailingSpaces() { return reinterpret_cast<const QueryTextEncoding*>(~uintptr_t(0)); }

private:
    friend struct URLTextParserTestAccess;

    enum class URLParseState : uint8_t {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        File,
        FileSlash,
        FileHost,
        FilePathStart,
        PathStart,
        Path,
        OpaquePath,
        Query,
        EncodedQuery,
        Fragment,
    };

    template<typename CharacterType>
    void parse(std::span<const CharacterType> input, const URL& base, const QueryTextEncoding*);

    // Hosts and ports.
    template<typename CharacterType>
    bool consumeHostAndPort(URLInputIterator<CharacterType>);
    template<typename CharacterType>
    bool consumePort(URLInputIterator<CharacterType>);
    template<typename CharacterType>
    std::optional<Vector<LChar, 2048>> toASCIIDomain(StringView domain, const URLInputIterator<CharacterType>& hostStart);
    template<typename CharacterType>
    Vector<LChar, 2048> decodePercentBytes(std::span<const LChar>, const URLInputIterator<CharacterType>& hostStart);
    template<typename CharacterType>
    bool hostIsTakenUnchanged(URLInputIterator<CharacterType> host) const;
    // The host as written so far, in the output or the input.
    bool writtenHostLastLabelIsNumeric() const;

    // Paths and queries.
    template<typename CharacterType>
    bool baseFilePathApplies(URLInputIterator<CharacterType>);
    template<typename CharacterType>
    void skipSingleDotSegment(URLInputIterator<CharacterType>&);
    template<typename CharacterType>
    void skipDoubleDotSegment(URLInputIterator<CharacterType>&);
    template<typename CharacterType>
    void encodeQueryInCharset(const Vector<UChar, 0>& units, const QueryTextEncoding&, URLInputIterator<CharacterType>);

    // The state of a parser over `input` that has not started: empty output
    // on its inline storage, flags clear.
    URLTextParser(URL& result, String&& input);

    // Output.
    template<typename CharacterType>
    unsigned currentPosition(const URLInputIterator<CharacterType>&) const;
    template<typename CharacterType>
    void divergeOutput(const URLInputIterator<CharacterType>&);
    template<typename CharacterType>
    void divergeOutputIfNeeded(const URLInputIterator<CharacterType>& iterator)
    {
        if (!m_outputDiverged)
            divergeOutput(iterator);
    }
    template<typename CharacterType>
    void advance(URLInputIterator<CharacterType>&);
    template<typename CharacterType>
    static void advanceQuietly(URLInputIterator<CharacterType>&);
    template<typename CharacterType>
    static bool takeLetterIgnoringCase(URLInputIterator<CharacterType>&, LChar lowerCaseLetter);
    void appendToOutput(LChar byte)
    {
        if (m_outputDiverged)
            m_output.append(byte);
    }
    void appendToOutput(const char* text);
    void appendPercentEncodedByte(LChar);
    template<typename CharacterType>
    void appendPercentEncodedCodePoint(const URLInputIterator<CharacterType>&, PercentEncodeSet);
    // Appends the units, narrowed to bytes, when the output has diverged.
    template<typename CharacterType>
    void appendRun(const CharacterType* begin, const CharacterType* end);

    // Schemes, drive letters and the path.
    void appendLeadingCharacters(const String&, unsigned length);
    void shortenPath();
    void fail();
    template<typename CharacterType>
    static bool isLocalhost(URLInputIterator<CharacterType>);
    bool takeDriveLetterFromBase(const URL& base);
    template<typename CharacterType>
    void appendDriveLetter(URLInputIterator<CharacterType>&);

    // User info, base copy and addresses.
    template<typename CharacterType>
    void consumeUserInfo(URLInputIterator<CharacterType>);
    template<typename CharacterType>
    void copyBaseURLThrough(const URL& base, URLComponent, const URLInputIterator<CharacterType>&, const QueryTextEncoding*&);
    void insertDotSlash();
    void appendIPv4Address(uint32_t);
    void appendIPv6Address(const IPv6Pieces&);
    void appendIPv6Piece(uint16_t);
    void appendNumber(uint32_t);

    template<typename DivergenceCharacterType, typename TextCharacterType>
    IPv4Outcome readIPv4Address(const URLInputIterator<DivergenceCharacterType>& hostStart, std::span<const TextCharacterType> text);
    template<typename DivergenceCharacterType, typename TextCharacterType>
    std::optional<IPv6Pieces> readIPv6Address(const URLInputIterator<DivergenceCharacterType>& hostStart, std::span<const TextCharacterType> text);

    URL& m_result;
    Vector<LChar, 256> m_output;
    bool m_schemeIsSpecial { false };
    bool m_schemeIsFile { false };
    bool m_hostNeedsDecoding { false };
    bool m_outputDiverged { false };
    String m_input;
    const void* m_inputStart { nullptr };
};

} // namespace KTL
