#pragma once

// What the realm needs to assemble the typed-array classes and DataView:
// per element type the class records, the constructors' host functions and
// the %TypedArray% prototype and constructor.
//
// Stand-in until the typed-array and DataView classes are built: every
// method, getter and constructor behaviour throws the TypeError
// "<name> is not implemented yet" (the base64 and hex statics of Uint8Array
// excepted); the prototypes carry their properties with the right names,
// lengths and attributes; the realm's species accessor and TypedArray.from's
// builtin are not there yet. DataView, its constructor and its prototype
// are built. The typed array instances' class records are JSTypedArrayOf's.

#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/typedarray/TypedArrayType.h"

#include <optional>

namespace ZVN {

class JSArrayBufferView;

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

// DataView.prototype: a plain object whose static table holds the 22 get and
// set methods and the "buffer" and "byteOffset" accessors; Symbol.toStringTag
// "DataView" and the "byteLength" getter are put on it at creation.
class JSDataViewPrototype {
public:
    static const ClassInfo s_info;
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSObject* create(VM&, JSGlobalObject*, Structure*);
};

// DataView instances: array-buffer views in one of the DataView modes, with
// the buffer in their own word.
class JSDataView {
public:
    // The structure of DataView instances.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // A view of byteLength bytes (none: tracking the buffer's length, only
    // for a resizable or growable shared buffer) from byteOffset. Null after
    // the TypeError of a detached buffer or the RangeError "Length out of
    // range of buffer".
    static JSArrayBufferView* create(JSGlobalObject*, Structure*, RefPtr<ArrayBuffer>, size_t byteOffset, std::optional<size_t> byteLength);
    // The current byte length, none when detached or out of bounds; the
    // cache holds the buffer's byte length once read.
    static std::optional<size_t> viewByteLength(JSArrayBufferView*, std::optional<size_t>& bufferByteLengthCache);
    // new DataView(buffer, byteOffset, byteLength), for new.target's
    // structure.
    static EncodedJSValue hostConstruct(JSGlobalObject*, CallFrame*);
};

// The accessors of DataView.prototype.
EncodedJSValue dataViewProtoGetterByteLength(JSGlobalObject*, CallFrame*);
EncodedJSValue dataViewProtoGetterBuffer(JSGlobalObject*, EncodedJSValue thisValue, PropertyName);
EncodedJSValue dataViewProtoGetterByteOffset(JSGlobalObject*, EncodedJSValue thisValue, PropertyName);

} // namespace ZVN
