#pragma once

// The RegExp prototype of a realm: an ordinary object (class record
// "Object"), not a RegExp object, with compile, exec, toString, the flag
// accessors, source, flags, the five symbol-keyed methods and test.
//
// Skeleton until matching exists: every method and getter throws
// "RegExp.prototype.<name> is not implemented yet"; the Symbol.replace and
// Symbol.split entries check their receiver first.

#include "runtime/object/JSObject.h"

namespace ZVN {

class RegExpPrototype final : public JSObject {
public:
    using Base = JSObject;
    DECLARE_INFO;

    // The realm set-up's road: the object of the structure (made by
    // createStructure over Object.prototype), finished.
    static RegExpPrototype* create(VM&, JSGlobalObject*, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // Installs the nineteen properties in their order; cannot fail.
    void finishCreation(VM&, JSGlobalObject*);
};

EncodedJSValue regExpProtoFuncSymbolReplace(JSGlobalObject*, CallFrame*);
EncodedJSValue regExpProtoFuncSymbolSplit(JSGlobalObject*, CallFrame*);

} // namespace ZVN
