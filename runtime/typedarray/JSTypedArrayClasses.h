#pragma once

// What the realm needs to assemble the typed-array classes and DataView:
// per element type the class records, the constructors' host functions and
// the %TypedArray% prototype and constructor.
//
// Stand-in until the typed-array and DataView classes are built: every
// method, getter and constructor behaviour throws the TypeError
// "<name> is not implemented yet" (the base64 and hex statics of Uint8Array
// excepted); the prototypes carry their properties with the right names,
// lengths and attributes; the realm's species accessor, TypedArray.from's
// builtin and DataView.prototype's static table are not there yet. The
// typed array instances' class records are JSTypedArrayOf's.

#include "runtime/function/InternalFunction.h"
#include "runtime/typedarray/TypedArrayType.h"

namespace ZVN {

struct TypedArrayClassRecords {
    // The class name: the constructor's "name" and the link-time constant's key.
    ASCIILiteral name;
    // "Int8ArrayPrototype" .. ; DataView's is "DataView".
    const ClassInfo* prototype;
    // Named like the class, parent the array-buffer view record.
    const ClassInfo* instance;
    // Same name, parent the instance record.
    const ClassInfo* resizableOrGrowableShared;
    // "Function", parent the internal-function record.
    const ClassInfo* constructor;
    // Call without new throws "calling <name> constructor without new is
    // invalid"; construct makes a view.
    NativeFunction call;
    NativeFunction construct;
};

// Int8 .. BigUint64 and DataView.
const TypedArrayClassRecords& typedArrayClassRecords(TypedArrayType);

// A skeleton's host function: the TypeError "<callee's name> is not
// implemented yet".
EncodedJSValue notImplementedYetHostFunction(JSGlobalObject*, CallFrame*);

// %TypedArray%.prototype.
class JSTypedArrayBasePrototype {
public:
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // The prototype with its methods and accessors ("constructor" comes with
    // the constructor).
    static JSObject* create(VM&, JSGlobalObject*, Structure*);
};

// %TypedArray%.
class JSTypedArrayBaseConstructor : public InternalFunction {
public:
    DECLARE_INFO;
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSTypedArrayBaseConstructor* create(VM&, Structure*);
    // "length" 0, "name" "TypedArray", "prototype", "of" and "from".
    void finishCreation(VM&, JSGlobalObject*, JSObject* prototype);

    // Call and construct alike: the TypeError "%TypedArray% should not be
    // called directly".
    static EncodedJSValue hostCallAndConstruct(JSGlobalObject*, CallFrame*);

    JSTypedArrayBaseConstructor(VM& vm, Structure* structure, NativeFunction call, NativeFunction construct)
        : InternalFunction(vm, structure, call, construct)
    {
    }
};

// DataView.prototype: the Symbol.toStringTag "DataView" and the
// "byteLength" getter so far.
class JSDataViewPrototype {
public:
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSObject* create(VM&, JSGlobalObject*, Structure*);
};

class JSDataView {
public:
    // The structure of DataView instances.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
};

} // namespace ZVN
