#pragma once

// Printing the string library's strings on a print stream. Each is converted
// to UTF-8 first; a failed conversion prints a failure text in its place
// instead of stopping the output, and on streams that truncate, texts longer
// than 5,000,000 bytes are cut to their first 1000 bytes followed by the
// number of bytes left out.

#include "ktl/print/PrintStream.h"
#include "ktl/text/StringViewConversion.h"

namespace KTL {

constexpr size_t longStringPrintLimit = 5000000;
constexpr size_t longStringPrefixLength = 1000;

// On success prints the bytes with printCharacters; on failure prints
// "(Out of memory while converting " or "(failed to convert ", the type name
// and " to utf8)". Releases the CString it was given.
void printConvertedUTF8(PrintStream&, const char* typeName, UTF8ConversionResult&&);

// NUL-terminated UTF-8 bytes with their length. Printed with "%s", unless the
// stream truncates and the length passes the limit: then the text of the
// valid UTF-8 prefix of the first 1000 bytes, "...[", the number of bytes left
// out and " characters not shown]".
void printCharacters(PrintStream&, const char* bytes, size_t length);

// A null String prints nothing. 16-bit text replaces unpaired surrogates
// with U+FFFD. Names that wrap a String (AtomString) print through this.
void printInternal(PrintStream&, const String&);

// A null view counts as empty.
inline void printInternal(PrintStream& out, StringView view)
{
    printConvertedUTF8(out, "StringView", tryGetUTF8(view));
}

inline void printInternal(PrintStream& out, ASCIILiteral literal)
{
    printInternal(out, StringView(literal));
}

// A null CString counts as empty. Long byte strings on streams that truncate
// keep their first 1000 bytes taken as Latin-1 characters.
void printInternal(PrintStream&, const CString&);

// Prints the String to the data log in one locked print.
void dataLog(const String&);

// A new CString holding the message followed by the literal (converted from
// Latin-1 to UTF-8).
CString toCString(const char* message, ASCIILiteral);

} // namespace KTL

using KTL::toCString;
