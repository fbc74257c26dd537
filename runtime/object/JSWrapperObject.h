#pragma once

// Objects that wrap a primitive (Number, Boolean, BigInt and Symbol objects;
// String objects, runtime/object/StringObject.h, add their own properties):
// the object header, a null butterfly and the primitive as the internal value
// at byte 16.

#include "runtime/object/JSObject.h"

namespace ZVN {

class JSWrapperObject : public JSObject {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    JSValue internalValue() const { return m_internalValue; }
    void setInternalValue(VM&, JSValue);

    static constexpr ptrdiff_t offsetOfInternalValue() { return 16; }

protected:
    JSWrapperObject(VM& vm, Structure* structure)
        : JSObject(vm, structure)
    {
    }

    template<typename Wrapper>
    static Wrapper* createWrapper(VM&, Structure*, JSValue primitive);

private:
    JSValue m_internalValue;
};
static_assert(sizeof(JSWrapperObject) == 24);

#define ZVN_DECLARE_WRAPPER_CLASS(ClassName)                                        \
    class ClassName final : public JSWrapperObject {                                \
    public:                                                                         \
        DECLARE_INFO;                                                               \
        static ClassName* create(VM&, Structure*, JSValue primitive);               \
        static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype); \
                                                                                    \
    private:                                                                        \
        friend class JSWrapperObject;                                               \
        using JSWrapperObject::JSWrapperObject;                                     \
    };

ZVN_DECLARE_WRAPPER_CLASS(NumberObject)
ZVN_DECLARE_WRAPPER_CLASS(BooleanObject)
ZVN_DECLARE_WRAPPER_CLASS(BigIntObject)
ZVN_DECLARE_WRAPPER_CLASS(SymbolObject)

#undef ZVN_DECLARE_WRAPPER_CLASS

} // namespace ZVN
