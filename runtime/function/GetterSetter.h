#pragma once

// The value of an accessor property: the getter and setter functions, each
// the realm's null getter or null setter when none was given. Not an object:
// object operations on it end the process.

#include "runtime/function/CallData.h"
#include "runtime/object/JSCell.h"

#include <cstddef>

namespace ZVN {

class JSGlobalObject;
class JSObject;

class GetterSetter final : public JSCell {
public:
    DECLARE_INFO;

    // A null getter or setter takes the realm's null getter or null setter.
    static GetterSetter* create(VM&, JSGlobalObject*, JSObject* getter, JSObject* setter);
    static Structure* createStructure(VM&);

    JSObject* getter() const { return m_getter; }
    JSObject* setter() const { return m_setter; }

    // The getter called with base as this; with an exception already pending,
    // that exception's value and no call.
    JSValue callGetter(JSGlobalObject*, JSValue base);
    // The setter called with base as this and [value]; false when the pair
    // has no setter (after a TypeError when shouldThrow).
    bool callSetter(JSGlobalObject*, JSValue base, JSValue value, bool shouldThrow);

    [[noreturn]] static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    [[noreturn]] static bool putIndex(JSCell*, JSGlobalObject*, uint32_t, JSValue, bool shouldThrow);
    [[noreturn]] static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    [[noreturn]] static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    [[noreturn]] static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool);
    [[noreturn]] static bool setPrototypeOf(JSObject*, JSGlobalObject*, JSValue, bool);

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell* cell, Visitor& visitor)
    {
        auto* pair = static_cast<GetterSetter*>(cell);
        visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(pair->structure()));
        visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(pair->m_getter));
        visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(pair->m_setter));
    }

    // Generated code reads both fields.
    static constexpr ptrdiff_t offsetOfGetter() { return 8; }
    static constexpr ptrdiff_t offsetOfSetter() { return 16; }

private:
    friend struct GetterSetterLayoutChecks;

    GetterSetter(VM&, Structure*, JSObject* getter, JSObject* setter);

    JSObject* m_getter;
    JSObject* m_setter;
};

// The host function of the realm's null getter: undefined.
EncodedJSValue nullGetterCall(JSGlobalObject*, CallFrame*);

} // namespace ZVN
