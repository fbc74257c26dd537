#pragma once

// The realm's Object.prototype: an ordinary object with an immutable
// prototype (null), whose properties all live out of line, and the host
// functions of its methods. toString is the realm's shared function from
// runtime/object/ObjectPrototypeToString.h; "__proto__" is added by the realm
// set-up right after creation, "constructor" by the Object constructor's.

#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class Identifier;

class ObjectPrototypeObject final : public JSNonFinalObject {
public:
    using Base = JSNonFinalObject;
    DECLARE_INFO;

    // Plain object kind, the immutable-prototype flag, null prototype, no
    // inline slots.
    static Structure* createStructure(VM&, JSGlobalObject*);
    // The object with its ten methods, toString first, added without
    // transitions. Exhausted memory ends the process.
    static ObjectPrototypeObject* create(VM&, JSGlobalObject*, Structure*);

private:
    using JSNonFinalObject::JSNonFinalObject;
    void finishCreation(VM&, JSGlobalObject*);
};

// The this-value conversion of the Object.prototype methods: ToObject, with
// a scope object (the global object itself, an environment record) taken as
// undefined. Null with an exception pending.
JSObject* thisValueToObject(JSGlobalObject*, JSValue thisValue);

// ToPropertyKey: a symbol gives its own key, anything else is converted to
// a primitive (hint string) and, unless a symbol, to a string. The null
// identifier with an exception pending on failure.
Identifier toPropertyKey(JSGlobalObject*, JSValue);

EncodedJSValue objectProtoFuncToLocaleString(JSGlobalObject*, CallFrame*);
EncodedJSValue objectProtoFuncValueOf(JSGlobalObject*, CallFrame*);
EncodedJSValue objectProtoFuncHasOwnProperty(JSGlobalObject*, CallFrame*);
EncodedJSValue objectProtoFuncPropertyIsEnumerable(JSGlobalObject*, CallFrame*);
EncodedJSValue objectProtoFuncIsPrototypeOf(JSGlobalObject*, CallFrame*);
EncodedJSValue objectProtoFuncDefineGetter(JSGlobalObject*, CallFrame*);
EncodedJSValue objectProtoFuncDefineSetter(JSGlobalObject*, CallFrame*);
EncodedJSValue objectProtoFuncLookupGetter(JSGlobalObject*, CallFrame*);
EncodedJSValue objectProtoFuncLookupSetter(JSGlobalObject*, CallFrame*);

} // namespace ZVN
