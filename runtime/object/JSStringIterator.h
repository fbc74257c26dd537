#pragma once

// The iterator of a string's code points: an object with two internal fields
// after the header and butterfly word, the position (starting as the int32 0)
// and the string (starting as null).

#include "runtime/object/JSObject.h"

namespace ZVN {

class JSStringIterator final : public JSObject {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    enum class Field : uint8_t {
        Index = 0,
        IteratedString = 1,
    };

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSStringIterator* createWithInitialValues(VM&, Structure*);

    JSValue internalField(Field field) const { return m_internalFields[static_cast<unsigned>(field)]; }
    void setInternalField(VM&, Field, JSValue);

private:
    JSStringIterator(VM&, Structure*);

    JSValue m_internalFields[2];
};
static_assert(sizeof(JSStringIterator) == 32);

} // namespace ZVN
