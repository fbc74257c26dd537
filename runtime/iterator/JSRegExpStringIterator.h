#pragma once

// The iterator of String.prototype.matchAll and RegExp.prototype[@@matchAll]:
// an object with three internal fields after the header and butterfly word,
// the regular expression R, the string S (both null until set) and the int32
// flags (bit 0 global, bit 1 fullUnicode, bit 2 done).
//
// The fast path of a step (a RegExp object that still uses its realm's
// prototype and exec) comes with RegExp objects; until then every step takes
// the generic path through RegExpExec. The marking cell operations list their
// edges once, in visitChildren.

#include "runtime/object/JSObject.h"

namespace ZVN {

class JSRegExpStringIterator final : public JSObject {
public:
    DECLARE_INFO;

    enum class Field : uint8_t {
        RegExp = 0,
        String = 1,
        Flags = 2,
    };
    static constexpr unsigned numberOfInternalFields = 3;
    static constexpr int32_t globalFlag = 1;
    static constexpr int32_t fullUnicodeFlag = 2;
    static constexpr int32_t doneFlag = 4;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // regExp and string null, flags 0.
    static JSRegExpStringIterator* createFresh(VM&, Structure*);

    JSValue internalField(Field field) const { return m_internalFields[static_cast<unsigned>(field)]; }
    void setInternalField(VM&, Field, JSValue);
    int32_t flags() const { return internalField(Field::Flags).asInt32(); }
    bool global() const { return flags() & globalFlag; }
    bool fullUnicode() const { return flags() & fullUnicodeFlag; }
    bool done() const { return flags() & doneFlag; }
    void setDone(VM&);

    // An iterator-result object: value undefined and done true once done or
    // when the step finds nothing; null with an exception pending.
    JSObject* next(JSGlobalObject*);
    // The match, the null value when there is no further match, or the empty
    // value with an exception pending.
    JSValue step(JSGlobalObject*);

    // The object part (structure, butterfly), then each field holding a cell.
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static constexpr ptrdiff_t offsetOfInternalField(Field field) { return 16 + 8 * static_cast<ptrdiff_t>(field); }

private:
    friend struct JSRegExpStringIteratorLayoutChecks;
    JSRegExpStringIterator(VM&, Structure*);

    JSValue m_internalFields[numberOfInternalFields];
};

// The builtins' private function behind matchAll: an iterator over R and S of
// the realm's structure; global and fullUnicode are set only by the boolean
// true.
JSRegExpStringIterator* regExpStringIteratorCreate(JSGlobalObject*, JSValue regExp, JSValue string, JSValue global, JSValue fullUnicode);

// AdvanceStringIndex: the index after the code point at index.
uint64_t advanceStringIndex(JSGlobalObject*, JSString*, uint64_t index, bool fullUnicode);

template<typename Visitor>
void JSRegExpStringIterator::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* iterator = static_cast<JSRegExpStringIterator*>(cell);
    visitor.appendUnbarriered(reinterpret_cast<JSCell*>(iterator->structure()));
    visitor.markAuxiliary(iterator->butterfly());
    for (JSValue field : iterator->m_internalFields)
        visitor.appendUnbarriered(field);
}

} // namespace ZVN
