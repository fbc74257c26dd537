#pragma once

// The realm's Array.prototype and %ArrayIteratorPrototype%. Array.prototype
// is an array exotic object (the JSArray cell operations, "length" 0, no
// element storage) carrying every Array.prototype method, the private-name
// copies that the builtins written in script call whatever script does to
// the public names, and the Symbol.unscopables object. Both set-ups run once
// while the realm is built, before any script can see the objects, so
// properties are added without structure transitions.

#include "runtime/array/JSArray.h"
#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class ArrayPrototypeObject final : public JSArray {
public:
    using Base = JSArray;
    DECLARE_INFO;

    // The structure the realm makes for it: derived-array cell kind, the
    // is-array bit without an element shape, no inline slots.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // A 16-byte array cell without element storage; run finishCreation next.
    static ArrayPrototypeObject* create(VM&, Structure*);

    // Defines the whole registration table, in order.
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSArray::JSArray;
};

class ArrayIteratorPrototypeObject final : public JSNonFinalObject {
public:
    using Base = JSNonFinalObject;
    DECLARE_INFO;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static ArrayIteratorPrototypeObject* create(VM&, Structure*);

    // "next", then Symbol.toStringTag.
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

// The host function behind the realm's Array.prototype.toString slot.
EncodedJSValue arrayProtoFuncToString(JSGlobalObject*, CallFrame*);

} // namespace ZVN
