#pragma once

// The Iterator class of a realm: %Iterator.prototype%, the objects that
// constructing a subclass of Iterator makes, the Iterator constructor and
// the Iterator Helper prototype.
//
// The shapes are complete. The builtins written in script are linked from
// the VM's builtin executables; the natives toArray, forEach, includes and
// join throw "Iterator.prototype.<name> is not implemented yet" until the
// iterator work builds them. [Symbol.iterator], the "constructor" and
// Symbol.toStringTag accessors and the constructor's call and construct are
// complete.

#include "runtime/function/InternalFunction.h"
#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class CallFrame;

// An object made by constructing a subclass of Iterator: header and
// butterfly only.
class JSIterator final : public JSNonFinalObject {
public:
    DECLARE_INFO;
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSIterator* create(VM&, Structure*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

class JSIteratorPrototype final : public JSNonFinalObject {
public:
    DECLARE_INFO;
    // Cell type 33 over Object.prototype, no inline slots.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // Allocates the prototype and runs finishCreation.
    static JSIteratorPrototype* create(VM&, JSGlobalObject*, Structure*);
    // Defines the properties in their order; the options are read here.
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

class JSIteratorHelperPrototype final : public JSNonFinalObject {
public:
    DECLARE_INFO;
    // Cell type 33 over the Iterator prototype; "next" and "return" come
    // from the class's static table.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSIteratorHelperPrototype* create(VM&, JSGlobalObject*, Structure*);
    void finishCreation(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

class IteratorConstructor final : public InternalFunction {
public:
    DECLARE_INFO;
    // The internal-function type over Function.prototype.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // "length" 0, "name" "Iterator", "prototype" (read-only, not
    // enumerable, not deletable), "from", and with their options "concat",
    // "zip" and "zipKeyed".
    static IteratorConstructor* create(VM&, Structure*, JSIteratorPrototype*);

    static EncodedJSValue call(JSGlobalObject*, CallFrame*);
    static EncodedJSValue construct(JSGlobalObject*, CallFrame*);
};

// %Iterator.prototype%[Symbol.iterator]: the this value, a scope object
// giving undefined.
EncodedJSValue iteratorProtoFuncIterator(JSGlobalObject*, CallFrame*);

} // namespace ZVN
