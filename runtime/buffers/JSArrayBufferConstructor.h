#pragma once

// The ArrayBuffer and SharedArrayBuffer constructors: built-in functions of
// length 1 with "prototype" (read-only, not enumerable, not deletable), the
// realm's Symbol.species accessor of their sharing mode, and for ArrayBuffer
// "isView". Construction takes a length and an options object whose
// maxByteLength makes the buffer resizable (growable when shared).

#include "runtime/function/InternalFunction.h"

namespace ZVN {

enum class BufferSharing : uint8_t;

class JSArrayBufferConstructor final : public InternalFunction {
public:
    using Base = InternalFunction;
    DECLARE_INFO;
    // The built-in function structure over `prototype` (Function.prototype).
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static InternalFunction* create(VM&, Structure*, JSObject* prototype, BufferSharing);
};

template<BufferSharing>
EncodedJSValue arrayBufferConstructorConstruct(JSGlobalObject*, CallFrame*);
// Calling either constructor without new; the message names ArrayBuffer.
EncodedJSValue arrayBufferConstructorCall(JSGlobalObject*, CallFrame*);
EncodedJSValue arrayBufferConstructorIsView(JSGlobalObject*, CallFrame*);

} // namespace ZVN
