#pragma once

// `URL`: a parsed URL as one serialised string plus the offsets where each
// component begins and ends in it. The URL parser is the only writer of the
// offsets; everything else reads them. A URL that needed no change shares
// the caller's string.

#include "ktl/text/String.h"
#include "ktl/text/StringView.h"

#include <cstddef>
#include <cstdint>

namespace KTL {

class QueryTextEncoding;

struct URL {
    // The empty, invalid record: null text, every bit and offset zero. An
    // absent base URL is passed as this.
    URL() = default;
    // Parses `input` on its own, or relative to `base`. An invalid result
    // keeps the input as its text. No caller passes an encoding yet: queries
    // are UTF-8.
    explicit URL(const String& input, const QueryTextEncoding* encoding = nullptr);
    URL(const URL& base, const String& input, const QueryTextEncoding* encoding = nullptr);

    // Layout of a valid record (offsets into `m_text`):
    //   scheme      [0, m_schemeLength), then ':'
    //   "//"        when the URL has an authority
    //   username    [m_usernameBegin, m_usernameEnd)
    //   password    (m_usernameEnd, m_passwordEnd), after a ':'
    //   '@'         at m_passwordEnd when a username or password is present
    //   host        [hostStart(), m_hostEnd)
    //   port        [m_hostEnd, m_hostEnd + m_portTextLength): ':' and digits
    //   path        [pathStart(), m_pathEnd); m_lastSegmentBegin inside it
    //   query       (m_pathEnd, m_queryEnd), after a '?'
    //   fragment    after a '#' at m_queryEnd, to the end
    // An invalid record keeps the input text exactly as it was passed.
    String m_text;
    uint32_t m_valid : 1 { 0 };
    uint32_t m_schemeIsHTTPOrHTTPS : 1 { 0 };
    uint32_t m_pathIsOpaque : 1 { 0 };
    uint32_t m_portTextLength : 3 { 0 };
    uint32_t m_schemeLength : 26 { 0 };
    uint32_t m_usernameBegin { 0 };
    uint32_t m_usernameEnd { 0 };
    uint32_t m_passwordEnd { 0 };
    uint32_t m_hostEnd { 0 };
    uint32_t m_lastSegmentBegin { 0 };
    uint32_t m_pathEnd { 0 };
    uint32_t m_queryEnd { 0 };

    static constexpr uint32_t maxSchemeLength = 0x3FFFFFF;

    bool isValid() const { return m_valid; }
    const String& string() const { return m_text; }

    // Where the host begins: after the '@' when user information is present.
    unsigned hostStart() const { return m_passwordEnd + (m_passwordEnd != m_usernameBegin); }
    unsigned pathStart() const { return m_hostEnd + m_portTextLength; }

    // Whether the scheme is `lowerCaseScheme`, ASCII letters compared without
    // regard to case; false for an invalid record. The argument must be lower
    // case.
    bool protocolIs(StringView lowerCaseScheme) const;

    // The host: the null view for an invalid record, an empty view when there
    // is none.
    StringView host() const;
    // The path: the null view for an invalid record; without the "/." that
    // keeps a path starting with "//" from reading as an authority.
    StringView path() const;
    // Cuts the text at the end of the query.
    void removeFragment();
    // The text without user name, password, query and fragment; an invalid
    // record's text as it is.
    String stringWithoutCredentialsQueryAndFragment() const;
    // A valid file URL without a host as an absolute POSIX path, escapes
    // decoded as UTF-8 (ill-formed bytes become U+FFFD); null for anything
    // else, and for a path whose escapes decode to '/' or NUL, which no file
    // name can hold.
    String fileSystemPath() const;

    // Zeroes the flag word and the offsets and drops the text.
    void clear() { *this = URL(); }
    // Sets the flag word and every offset to zero, keeping the text.
    void clearFlagsAndOffsets();
};

static_assert(sizeof(URL) == 40);
static_assert(offsetof(URL, m_text) == 0);
static_assert(offsetof(URL, m_usernameBegin) == 12);
static_assert(offsetof(URL, m_usernameEnd) == 16);
static_assert(offsetof(URL, m_passwordEnd) == 20);
static_assert(offsetof(URL, m_hostEnd) == 24);
static_assert(offsetof(URL, m_lastSegmentBegin) == 28);
static_assert(offsetof(URL, m_pathEnd) == 32);
static_assert(offsetof(URL, m_queryEnd) == 36);

// Whether the text starts with "http:" or "https:", letters in either case.
bool protocolIsInWebFamily(StringView);

} // namespace KTL

using KTL::protocolIsInWebFamily;
using KTL::URL;
