#pragma once

// %StringIteratorPrototype%: a plain object of its own class "String
// Iterator" whose prototype is the realm's Iterator prototype, with "next"
// (which walks a string by code points) and Symbol.toStringTag.

#include "runtime/object/JSObject.h"

namespace ZVN {

class StringIteratorPrototype final : public JSObject {
public:
    using Base = JSObject;
    DECLARE_INFO;

    // The realm set-up's road: the object of the structure, finished.
    static StringIteratorPrototype* create(VM&, JSGlobalObject*, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // "next", then Symbol.toStringTag "String Iterator".
    void finishCreation(VM&, JSGlobalObject*);
};

// %StringIteratorPrototype%.next: the next code point of the iterated string
// as { value, done }.
EncodedJSValue stringIteratorPrototypeNext(JSGlobalObject*, CallFrame*);

} // namespace ZVN
