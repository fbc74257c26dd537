#pragma once

// Script strings.
//
// A JSString is 16 bytes: the header and one word holding its body. A
// JSRopeString is 32 bytes: a concatenation of two or three strings (its
// fibers) that is flattened on first use of its characters, or a substring
// rope that points at a resolved base string and an offset. Generated code
// reads and writes both layouts directly:
//   8   fiber-0 word: the body, or fiber 0 in bits 3-63 with the rope flags in
//       bits 0-2 (1 rope, 2 substring, 4 all characters fit in 8 bits)
//   16  the rope's length (32-bit)
//   20  fiber 1, bits 0-31;  24 fiber 1, bits 32-47
//   26  fiber 2, bits 0-15;  28 fiber 2, bits 16-47
// so the 64-bit word at 16 holds the length and the low half of fiber 1, and
// the word at 24 the high 16 bits of fiber 1 and fiber 2 shifted left by 16.

#include "ktl/core/RefPtr.h"
#include "ktl/text/AtomStringImpl.h"
#include "ktl/text/String.h"
#include "ktl/text/StringView.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

#include <span>
#include <utility>

namespace ZVN {

class GCDeferralContext;
class JSRopeString;

// The longest bodies that string operations make, and a switch that makes
// the next body allocation fail. Tests lower the limits to reach the
// out-of-memory paths without gigabytes.
struct StringLengthLimits {
    unsigned maxLength8Bit { StringImpl::maxLength8Bit };
    unsigned maxLength16Bit { StringImpl::maxLength16Bit };
    bool failNextBodyAllocation { false };
};
StringLengthLimits& stringLengthLimits();

// A new uninitialised body within the limits, or the null string.
String tryCreateStringBody(unsigned length, std::span<LChar>& characters);
String tryCreateStringBody(unsigned length, std::span<UChar>& characters);

// Copies a view's characters; 8-bit text widens into 16-bit units and
// 16-bit text narrows to its low bytes.
void copyCharacters(StringView, LChar* destination);
void copyCharacters(StringView, UChar* destination);

class JSString : public JSCell {
public:
    DECLARE_INFO;

    static constexpr uintptr_t isRopeInPointer = 0x1;
    static constexpr uintptr_t isSubstringInPointer = 0x2;
    static constexpr uintptr_t is8BitInPointer = 0x4;
    static constexpr uintptr_t ropeFlagMask = 0x7;
    static constexpr size_t cellSize = 16;
    // Bytes 4-7 of a new string cell's header: indexing 0, type 2 (string),
    // inline flags 0x08, cell state 1.
    static constexpr uint32_t headerWord = 0x01080200;
    // Added to the inline flags while the body is an atom.
    static constexpr uint8_t isAtomTypeInfoFlag = 0x80;
    // Bodies above this many bytes are reported to the heap.
    static constexpr size_t minimumReportedCost = 256;

    // A new cell that takes over the string's body (which must not be null).
    // No small-string shortcut: jsString gives the shared cells.
    static JSString* create(VM&, String);
    static JSString* create(VM&, GCDeferralContext*, String);

    ALWAYS_INLINE bool isRope() const { return m_fiber & isRopeInPointer; }
    ALWAYS_INLINE bool isSubstring() const { return (m_fiber & (isRopeInPointer | isSubstringInPointer)) == (isRopeInPointer | isSubstringInPointer); }
    // The body, or null for an unresolved rope.
    StringImpl* tryGetValueImpl() const { return isRope() ? nullptr : reinterpret_cast<StringImpl*>(m_fiber); }
    inline unsigned length() const;
    inline bool is8Bit() const;

    // The characters as a string, resolving a plain rope first; the null
    // string (with an exception pending when a realm is given) when that
    // fails. A substring rope is resolved by sharing its base's characters.
    String value(JSGlobalObject*) const;
    // The characters without copying: a resolved string's body, a substring
    // rope's view of its base, a plain rope resolved first. A null view when
    // resolution failed (the exception is then pending).
    StringView view(JSGlobalObject*) const;

    // Copies the characters into a span of exactly the length without
    // changing the cell (ropes are not resolved). 8-bit copies narrow.
    void getCharacters8(std::span<LChar>) const;
    void getCharacters16(std::span<UChar>) const;

    // Equality of the characters of two string cells.
    static bool equal(JSGlobalObject*, JSString*, JSString*);
    static bool equalSlowCase(JSGlobalObject*, JSString*, JSString*);

    // The one-character string at an index below the length; null when an
    // exception is pending.
    JSString* getIndex(JSGlobalObject*, unsigned index);
    // StringToNumber; 0 when an exception is pending.
    double toNumber(JSGlobalObject*) const;
    // The String object wrapping this string.
    JSObject* toObject(JSGlobalObject*) const;

    // The string's own "length" and index properties.
    bool getStringPropertySlot(JSGlobalObject*, PropertyName, PropertySlot&);

    // The VM's one structure for string cells.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // Cell operations of the class record "string". Marking keeps a rope's
    // fibers (a substring rope's base) alive and counts a resolved body's
    // share of its characters as extra memory.
    static void destroy(JSCell*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    static void dumpCell(const JSCell*, PrintStream&);
    static size_t memoryFootprint(JSCell*);
    // A body's share of its characters' bytes: 0 for a static body, else its
    // (or its substring base's) bytes divided by its references, rounded up.
    static size_t costShare(const StringImpl*);

    static constexpr ptrdiff_t offsetOfValue() { return 8; }

protected:
    friend class JSRopeString;
    friend struct JSStringLayoutChecks;

    JSString(VM&, StringImpl*);
    enum RopeTag { Rope };
    JSString(VM&, RopeTag, uintptr_t fiber0Word);

    void setAtomFlag() { reinterpret_cast<uint8_t*>(this)[offsetOfTypeInfoFlags()] |= isAtomTypeInfoFlag; }

    // Bit 0 set: a rope (see JSRopeString); otherwise the body.
    mutable uintptr_t m_fiber;
};
static_assert(sizeof(JSString) == 16);

class JSRopeString final : public JSString {
public:
    static constexpr size_t cellSize = 32;
    // Ropes up to this many characters are atomized from the stack.
    static constexpr unsigned maxLengthForOnStackResolve = 2048;

    static JSRopeString* create(VM&, JSString*, JSString*);
    static JSRopeString* create(VM&, JSString*, JSString*, JSString*);
    // A substring rope of a resolved base.
    static JSRopeString* createSubstringOfResolved(VM&, GCDeferralContext*, JSString* base, unsigned offset, unsigned length);

    unsigned ropeLength() const { return m_length; }
    bool ropeIs8Bit() const { return m_fiber & is8BitInPointer; }

    JSString* fiber0() const { return reinterpret_cast<JSString*>(m_fiber & ~ropeFlagMask); }
    JSString* fiber1() const
    {
        return reinterpret_cast<JSString*>(static_cast<uintptr_t>(m_fiber1Lower) | (static_cast<uintptr_t>(m_fiber1Upper) << 32));
    }
    JSString* fiber2() const
    {
        return reinterpret_cast<JSString*>(static_cast<uintptr_t>(m_fiber2Lower) | (static_cast<uintptr_t>(m_fiber2Upper) << 16));
    }
    JSString* fiber(unsigned index) const { return index == 0 ? fiber0() : index == 1 ? fiber1()
                                                                                      : fiber2(); }
    JSString* substringBase() const { return fiber1(); }
    unsigned substringOffset() const { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(fiber2())); }

    // Resolution: see JSString.cpp. Each leaves the cell an unresolved rope
    // on failure.
    String resolveRope(JSGlobalObject*) const;
    String resolveRopeNoGC() const;
    std::pair<JSString*, RefPtr<AtomStringImpl>> resolveRopeToAtomString(JSGlobalObject*) const;
    std::pair<JSString*, RefPtr<AtomStringImpl>> resolveRopeToExistingAtomString(JSGlobalObject*) const;

    // Writes the characters of the fibers, in order, into a buffer of
    // exactly their total length, walking nested ropes with an explicit stack.
    static void copyFibersToBuffer(JSString* fiber0, JSString* fiber1, JSString* fiber2, std::span<LChar>);
    static void copyFibersToBuffer(JSString* fiber0, JSString* fiber1, JSString* fiber2, std::span<UChar>);

    static constexpr ptrdiff_t offsetOfLength() { return 16; }
    static constexpr ptrdiff_t offsetOfFiber0() { return 8; }
    static constexpr ptrdiff_t offsetOfFiber1() { return 16; }
    static constexpr ptrdiff_t offsetOfFiber2() { return 24; }

private:
    friend class JSString;
    friend struct JSStringLayoutChecks;

    JSRopeString(VM&, uintptr_t fiber0Word, unsigned length, JSString* fiber1, JSString* fiber2);

    void setFiber1(JSString*);
    void setFiber2(JSString*);
    // The view of a substring rope's base.
    StringView substringView() const;
    // Stores the body (taking over its reference) in place of the fibers.
    void storeResolvedBody(StringImpl*) const;
    template<typename Resolver>
    String resolveRopeInternal(Resolver&&) const;

    uint32_t m_length;
    uint32_t m_fiber1Lower;
    uint16_t m_fiber1Upper;
    uint16_t m_fiber2Lower;
    uint32_t m_fiber2Upper;
};
static_assert(sizeof(JSRopeString) == 32);

inline unsigned JSString::length() const
{
    if (isRope())
        return static_cast<const JSRopeString*>(this)->ropeLength();
    return tryGetValueImpl()->length();
}

inline bool JSString::is8Bit() const
{
    if (isRope())
        return m_fiber & is8BitInPointer;
    return tryGetValueImpl()->is8Bit();
}

// Concatenation code gathers up to three pending strings here.
struct RopeAccumulator {
    bool overflow { false };
    VM& vm;
    JSString* strings[3] {};
    unsigned count { 0 };

    // Replaces three pending strings by one rope.
    void foldPendingStrings();
};

// A substring of a resolved string or substring rope (never a plain rope)
// whose range lies inside it.
JSString* jsSubstring(VM&, GCDeferralContext*, JSString* base, unsigned offset, unsigned length);
// A substring of a string that may be a rope, without resolving it; null
// when the range is not inside one fiber within eight levels.
JSString* tryJSSubstringOfRope(VM&, JSString*, unsigned offset, unsigned length);

JSString* jsString(VM&, String);
JSString* jsEmptyString(VM&);
// The VM's shared cell for a character below 256, a new cell otherwise.
JSString* jsSingleCharacterString(VM&, char16_t);

inline JSString* asString(JSValue value) { return static_cast<JSString*>(value.asCell()); }

} // namespace ZVN
