#pragma once

// The JSON literal parser's JSON-with-padding mode: a program that is only
// statements of the forms `var name = value;`, `a.b[0].c = value;` and
// `a.b(value);` parses into one entry per statement, each a path of steps
// and the parsed value, which program execution then performs without
// compiling the program.
//
// Stand-in until the literal parser exists: tryParseJSONP answers that the
// text is not JSON-with-padding, so every program takes the ordinary way.

#include "ktl/containers/Vector.h"
#include "ktl/text/StringView.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSValue.h"

#include <cstdint>

namespace ZVN {

class VM;

struct JSONPPathStep {
    enum class Kind : uint8_t {
        // A `var` statement with one name and a value; always a whole path.
        Declaration = 0,
        // A leading or dotted name.
        Property = 1,
        // A bracketed non-negative integer.
        Index = 2,
        // A property step followed by a parenthesized value; only last.
        Call = 3,
    };

    Identifier name;
    uint32_t index { 0 };
    Kind kind { Kind::Property };
};

struct JSONPEntry {
    Vector<JSONPPathStep> path;
    // Held where the collector sees it while the list is processed (the
    // list lives in its user's stack frame).
    JSValue value;
};

// True with the entries when the whole text is JSON-with-padding; with
// needsFullSourceInfo no call steps are accepted. An exception may be
// pending afterwards.
bool tryParseJSONP(VM&, StringView text, bool needsFullSourceInfo, Vector<JSONPEntry>& entries);

} // namespace ZVN
