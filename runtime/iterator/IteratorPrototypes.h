#pragma once

// Two prototypes of the realm's iterator family:
// - the prototype of async-from-sync iterators: "next", "return" and
//   "throw" (length 1 each), no Symbol.toStringTag;
// - %WrapForValidIteratorPrototype%, the prototype of the wrappers that
//   Iterator.from makes: the builtins "next" and "return" and
//   Symbol.toStringTag "Iterator"; with the wrapper cell itself.
//
// Skeleton until the async iteration work: the async-from-sync methods throw
// "%AsyncFromSyncIteratorPrototype%.<name> is not implemented yet".

#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class CallFrame;

class JSAsyncFromSyncIteratorPrototype final : public JSNonFinalObject {
public:
    DECLARE_INFO;
    // Cell type 33 over the Iterator prototype, no inline slots.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSAsyncFromSyncIteratorPrototype* create(VM&, JSGlobalObject*, Structure*);
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

EncodedJSValue asyncFromSyncIteratorProtoFuncNext(JSGlobalObject*, CallFrame*);
EncodedJSValue asyncFromSyncIteratorProtoFuncReturn(JSGlobalObject*, CallFrame*);
EncodedJSValue asyncFromSyncIteratorProtoFuncThrow(JSGlobalObject*, CallFrame*);

// The wrapper of Iterator.from. Fields: the iterated iterator, its next
// method.
class JSWrapForValidIterator final : public JSInternalFieldObjectImpl<2> {
public:
    DECLARE_INFO;
    enum Field : unsigned { IteratedIterator = 0,
        IteratedNextMethod = 1 };
    // Cell type JSWrapForValidIteratorType over the given prototype.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSWrapForValidIterator* create(VM&, Structure*, JSValue iterator, JSValue nextMethod);
    static void markChildren(JSCell* cell, SlotVisitor& visitor) { markFields(cell, visitor); }
    static void markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor) { markFieldsAbstract(cell, visitor); }

    using JSInternalFieldObjectImpl::JSInternalFieldObjectImpl;
};

class WrapForValidIteratorPrototype final : public JSNonFinalObject {
public:
    DECLARE_INFO;
    // Cell type 33 over the Iterator prototype, no inline slots.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static WrapForValidIteratorPrototype* create(VM&, JSGlobalObject*, Structure*);
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

} // namespace ZVN
