#pragma once

// Array-buffer views: the typed arrays and DataView.
//
// Stand-in until views over array buffers are built: a view owns its bytes
// (no buffer object, offset, resizing or detaching) and has no element access
// through properties yet; only Uint8Array views can be made, for the base64
// and hex functions.

#include "runtime/object/JSObject.h"
#include "runtime/typedarray/TypedArrayType.h"

#include <span>

namespace ZVN {

class JSArrayBufferView : public JSObject {
public:
    DECLARE_INFO;

    size_t length() const { return m_length; }
    TypedArrayType typedArrayType() const { return static_cast<TypedArrayType>(type() - Int8ArrayType + 1); }

    static void destroy(JSCell*);

protected:
    JSArrayBufferView(VM&, Structure*, void* vector, size_t length);

    void* m_vector;
    size_t m_length;
};

class JSUint8Array final : public JSArrayBufferView {
public:
    DECLARE_INFO;

    // A view of the structure (a Uint8Array structure) with `length` bytes
    // left uninitialised; null with the RangeError "Out of memory" pending
    // when the bytes cannot be had.
    static JSUint8Array* createUninitialized(JSGlobalObject*, Structure*, size_t length);

    uint8_t* typedVector() const { return static_cast<uint8_t*>(m_vector); }
    std::span<uint8_t> span() const { return { typedVector(), m_length }; }

private:
    using JSArrayBufferView::JSArrayBufferView;
};

} // namespace ZVN
