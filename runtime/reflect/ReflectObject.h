#pragma once

// The Reflect namespace object: Symbol.toStringTag "Reflect" and a static
// table of thirteen functions, reified on first lookup. apply,
// deleteProperty, get and has are written in script; "construct" is the
// realm's shared Reflect.construct function. Built: getPrototypeOf,
// isExtensible, preventExtensions and setPrototypeOf. defineProperty,
// getOwnPropertyDescriptor, ownKeys and set throw "Reflect.<name> is not
// implemented yet" until the descriptor and key-collection work builds them.

#include "runtime/function/CallData.h"
#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class ReflectObject final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    // Over the given prototype: cell type 33, no inline slots.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static ReflectObject* create(VM&, Structure*);
    // Symbol.toStringTag; the functions come from the static table.
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

EncodedJSValue reflectObjectGetPrototypeOf(JSGlobalObject*, CallFrame*);
EncodedJSValue reflectObjectIsExtensible(JSGlobalObject*, CallFrame*);
EncodedJSValue reflectObjectPreventExtensions(JSGlobalObject*, CallFrame*);
EncodedJSValue reflectObjectSetPrototypeOf(JSGlobalObject*, CallFrame*);

} // namespace ZVN
