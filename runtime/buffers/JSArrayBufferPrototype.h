#pragma once

// ArrayBuffer.prototype and SharedArrayBuffer.prototype: plain objects with
// the class record "ArrayBuffer", one property table per sharing mode, and
// the receiver-checked getters byteLength, maxByteLength, resizable,
// growable and detached.
//
// Not built yet: slice, resize, grow, transfer and transferToFixedLength
// throw "<Class>.prototype.<name> is not implemented yet".

#include "runtime/object/JSObject.h"

namespace ZVN {

enum class BufferSharing : uint8_t;

class JSArrayBufferPrototype final : public JSObject {
public:
    using Base = JSObject;
    DECLARE_INFO;
    // A plain object structure over `prototype` (Object.prototype).
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // A fresh prototype with the sharing mode's property table; the realm
    // adds "constructor" afterwards.
    static JSObject* create(VM&, JSGlobalObject*, Structure*, BufferSharing);
};

EncodedJSValue arrayBufferPrototypeByteLength(JSGlobalObject*, CallFrame*);
EncodedJSValue sharedArrayBufferPrototypeByteLength(JSGlobalObject*, CallFrame*);
EncodedJSValue arrayBufferPrototypeResizable(JSGlobalObject*, CallFrame*);
EncodedJSValue arrayBufferPrototypeMaxByteLength(JSGlobalObject*, CallFrame*);
EncodedJSValue arrayBufferPrototypeDetached(JSGlobalObject*, CallFrame*);
EncodedJSValue sharedArrayBufferPrototypeGrowable(JSGlobalObject*, CallFrame*);
EncodedJSValue sharedArrayBufferPrototypeMaxByteLength(JSGlobalObject*, CallFrame*);

} // namespace ZVN
