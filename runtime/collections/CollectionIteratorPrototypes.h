#pragma once

// The prototypes of Map and Set iterators: "next" (length 0, with its
// intrinsic) and Symbol.toStringTag "Map Iterator" / "Set Iterator".
//
// Skeleton until the iterator steps exist: next checks that its receiver is
// an iterator of its kind and then throws "%MapIteratorPrototype%.next is
// not implemented yet" (Set likewise).

#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class CallFrame;

class MapIteratorPrototype final : public JSNonFinalObject {
public:
    DECLARE_INFO;
    // Cell type 33 over the Iterator prototype, no inline slots.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static MapIteratorPrototype* create(VM&, JSGlobalObject*, Structure*);
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

class SetIteratorPrototype final : public JSNonFinalObject {
public:
    DECLARE_INFO;
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static SetIteratorPrototype* create(VM&, JSGlobalObject*, Structure*);
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

EncodedJSValue mapIteratorProtoFuncNext(JSGlobalObject*, CallFrame*);
EncodedJSValue setIteratorProtoFuncNext(JSGlobalObject*, CallFrame*);

} // namespace ZVN
