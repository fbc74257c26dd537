#pragma once

// %RegExpStringIteratorPrototype%: a plain object of its own class "RegExp
// String Iterator" whose prototype is the realm's Iterator prototype, with
// "next" and Symbol.toStringTag "RegExp String Iterator". The iterators of
// matchAll (JSRegExpStringIterator) have it as their prototype.

#include "runtime/object/JSObject.h"

namespace ZVN {

class RegExpStringIteratorPrototype final : public JSObject {
public:
    using Base = JSObject;
    DECLARE_INFO;

    // The realm set-up's road: the object of the structure, finished.
    static RegExpStringIteratorPrototype* create(VM&, JSGlobalObject*, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    void finishCreation(VM&, JSGlobalObject*);
};

// The prototype's "next": one step of a RegExp String Iterator, whose exact
// class its receiver must have.
EncodedJSValue regExpStringIteratorPrototypeNext(JSGlobalObject*, CallFrame*);

} // namespace ZVN
