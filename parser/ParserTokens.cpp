#include "parser/ParserTokens.h"

#include "ktl/core/Assertions.h"
#include "ktl/text/StringHasher.h"
#include "ktl/text/StringImpl.h"
#include "runtime/object/Identifier.h"

#include <array>

namespace ZVN {

namespace {

constexpr unsigned literalLength(const char* text)
{
    unsigned length = 0;
    while (text[length])
        ++length;
    return length;
}

#define ZVN_KEYWORD_ROW(text, kind)               \
    {                                             \
        text, literalLength(text) + 1, 0, kind, 0 \
    }

} // namespace

constexpr KeywordEntry keywordTable[keywordCount] = {
    ZVN_KEYWORD_ROW("null", NullKeyword),
    ZVN_KEYWORD_ROW("true", TrueKeyword),
    ZVN_KEYWORD_ROW("false", FalseKeyword),
    ZVN_KEYWORD_ROW("break", BreakKeyword),
    ZVN_KEYWORD_ROW("case", CaseKeyword),
    ZVN_KEYWORD_ROW("default", DefaultKeyword),
    ZVN_KEYWORD_ROW("for", ForKeyword),
    ZVN_KEYWORD_ROW("new", NewKeyword),
    ZVN_KEYWORD_ROW("var", VarKeyword),
    ZVN_KEYWORD_ROW("const", ConstKeyword),
    ZVN_KEYWORD_ROW("continue", ContinueKeyword),
    ZVN_KEYWORD_ROW("function", FunctionKeyword),
    ZVN_KEYWORD_ROW("return", ReturnKeyword),
    ZVN_KEYWORD_ROW("if", IfKeyword),
    ZVN_KEYWORD_ROW("this", ThisKeyword),
    ZVN_KEYWORD_ROW("do", DoKeyword),
    ZVN_KEYWORD_ROW("while", WhileKeyword),
    ZVN_KEYWORD_ROW("switch", SwitchKeyword),
    ZVN_KEYWORD_ROW("with", WithKeyword),
    ZVN_KEYWORD_ROW("throw", ThrowKeyword),
    ZVN_KEYWORD_ROW("try", TryKeyword),
    ZVN_KEYWORD_ROW("catch", CatchKeyword),
    ZVN_KEYWORD_ROW("finally", FinallyKeyword),
    ZVN_KEYWORD_ROW("debugger", DebuggerKeyword),
    ZVN_KEYWORD_ROW("else", ElseKeyword),
    ZVN_KEYWORD_ROW("import", ImportKeyword),
    ZVN_KEYWORD_ROW("export", ExportKeyword),
    ZVN_KEYWORD_ROW("class", ClassKeyword),
    ZVN_KEYWORD_ROW("extends", ExtendsKeyword),
    ZVN_KEYWORD_ROW("super", SuperKeyword),
    ZVN_KEYWORD_ROW("let", LetKeyword),
    ZVN_KEYWORD_ROW("yield", YieldKeyword),
    ZVN_KEYWORD_ROW("await", AwaitKeyword),
    ZVN_KEYWORD_ROW("typeof", TypeofKeyword),
    ZVN_KEYWORD_ROW("void", VoidKeyword),
    ZVN_KEYWORD_ROW("delete", DeleteKeyword),
    ZVN_KEYWORD_ROW("instanceof", InstanceofKeyword),
    ZVN_KEYWORD_ROW("in", InKeyword),
    ZVN_KEYWORD_ROW("enum", ReservedWord),
    ZVN_KEYWORD_ROW("implements", StrictReservedWord),
    ZVN_KEYWORD_ROW("interface", StrictReservedWord),
    ZVN_KEYWORD_ROW("package", StrictReservedWord),
    ZVN_KEYWORD_ROW("private", StrictReservedWord),
    ZVN_KEYWORD_ROW("protected", StrictReservedWord),
    ZVN_KEYWORD_ROW("public", StrictReservedWord),
    ZVN_KEYWORD_ROW("static", StrictReservedWord),
};

#undef ZVN_KEYWORD_ROW

namespace {

// The index is derived from the same string hash the atoms store, so that a
// lookup needs no hashing of its own.
constexpr std::array<KeywordIndexSlot, keywordIndexSlots> buildIndex()
{
    std::array<KeywordIndexSlot, keywordIndexSlots> index {};
    for (KeywordIndexSlot& slot : index)
        slot = { -1, -1 };
    unsigned nextOverflow = keywordHomeSlots;
    for (unsigned row = 0; row < keywordCount; ++row) {
        unsigned home = KTL::StringHasher::computeHash8Bit(keywordTable[row].text, keywordTable[row].length()) & (keywordHomeSlots - 1);
        if (index[home].row < 0) {
            index[home].row = static_cast<int16_t>(row);
            continue;
        }
        unsigned last = home;
        while (index[last].next >= 0)
            last = static_cast<unsigned>(index[last].next);
        // Too many collisions for the overflow slots would not compile.
        if (nextOverflow >= keywordIndexSlots)
            throw "keyword index overflow";
        index[nextOverflow].row = static_cast<int16_t>(row);
        index[last].next = static_cast<int16_t>(nextOverflow);
        ++nextOverflow;
    }
    return index;
}

constexpr std::array<KeywordIndexSlot, keywordIndexSlots> builtIndex = buildIndex();

template<typename CharacterType>
const KeywordEntry* lookUp(std::span<const CharacterType> characters, unsigned hash)
{
    int slot = static_cast<int>(hash & (keywordHomeSlots - 1));
    while (slot >= 0) {
        const KeywordIndexSlot& entry = keywordIndex[slot];
        if (entry.row < 0)
            return nullptr;
        const KeywordEntry& row = keywordTable[entry.row];
        if (row.length() == characters.size()) {
            unsigned i = 0;
            while (i < characters.size() && static_cast<LChar>(row.text[i]) == characters[i])
                ++i;
            if (i == characters.size())
                return &row;
        }
        slot = entry.next;
    }
    return nullptr;
}

} // namespace

const KeywordIndexSlot keywordIndex[keywordIndexSlots] = {
#define ZVN_SLOTS_8(i) builtIndex[i], builtIndex[i + 1], builtIndex[i + 2], builtIndex[i + 3], builtIndex[i + 4], builtIndex[i + 5], builtIndex[i + 6], builtIndex[i + 7]
    ZVN_SLOTS_8(0),
    ZVN_SLOTS_8(8),
    ZVN_SLOTS_8(16),
    ZVN_SLOTS_8(24),
    ZVN_SLOTS_8(32),
    ZVN_SLOTS_8(40),
    ZVN_SLOTS_8(48),
    ZVN_SLOTS_8(56),
    ZVN_SLOTS_8(64),
    ZVN_SLOTS_8(72),
    ZVN_SLOTS_8(80),
    ZVN_SLOTS_8(88),
    ZVN_SLOTS_8(96),
    ZVN_SLOTS_8(104),
    ZVN_SLOTS_8(112),
    ZVN_SLOTS_8(120),
    builtIndex[128],
    builtIndex[129],
    builtIndex[130],
    builtIndex[131],
    builtIndex[132],
#undef ZVN_SLOTS_8
};

const KeywordEntry* lookUpKeyword(std::span<const LChar> characters, unsigned hash)
{
    return lookUp(characters, hash);
}

const KeywordEntry* lookUpKeyword(std::span<const UChar> characters, unsigned hash)
{
    return lookUp(characters, hash);
}

const KeywordEntry* lookUpKeyword(const Identifier& identifier)
{
    StringImpl* impl = identifier.impl();
    if (!impl || impl->isSymbol())
        return nullptr;
    if (impl->is8Bit())
        return lookUp(impl->span8(), impl->hash());
    return lookUp(impl->span16(), impl->hash());
}

} // namespace ZVN
