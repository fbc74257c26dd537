#pragma once

// The realm's record of the last regular-expression match (what RegExp's
// legacy static properties read) and the string subsystem's record beside it.
//
// Stand-in until RegExp objects exist: the records hold their cells and are
// visited, but nothing stores a match yet.

#include <cstdint>

namespace ZVN {

class JSCell;
class JSObject;
class JSString;

struct RegExpCachedResult {
    JSObject* lastRegExp { nullptr };
    JSString* lastInput { nullptr };
    uint32_t resultStart { 0 };
    uint32_t resultEnd { 0 };
    bool reified { false };
    bool oneCharacterMatch { false };

    template<typename Visitor>
    void visit(Visitor& visitor) const
    {
        if (JSObject* regExp = lastRegExp)
            visitor.appendIfUnmarked(reinterpret_cast<JSCell*>(regExp));
        if (JSString* input = lastInput)
            visitor.appendIfUnmarked(reinterpret_cast<JSCell*>(input));
    }
};

struct RegExpGlobalData {
    RegExpCachedResult cachedResult;

    template<typename Visitor>
    void visit(Visitor& visitor) const { cachedResult.visit(visitor); }
};

// 56 bytes: its first and third words are cells; the sixth word is a
// position, -1 when none.
struct StringRegExpRecord {
    JSCell* first { nullptr };
    uint64_t second { 0 };
    JSCell* third { nullptr };
    uint64_t fourth { 0 };
    uint64_t fifth { 0 };
    int64_t position { -1 };
    uint64_t seventh { 0 };

    template<typename Visitor>
    void visit(Visitor& visitor) const
    {
        if (JSCell* cell = first)
            visitor.appendIfUnmarked(cell);
        if (JSCell* cell = third)
            visitor.appendIfUnmarked(cell);
    }
};
static_assert(sizeof(StringRegExpRecord) == 56);

} // namespace ZVN
