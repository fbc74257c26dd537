#pragma once

// Uint8Array instances.
//
// Stand-in until the typed-array classes are built: only creation of a view
// with its own storage (no element access through properties yet), for the
// base64 and hex functions.

#include "runtime/buffers/JSArrayBufferView.h"

#include <span>

namespace ZVN {

class JSUint8Array final : public JSArrayBufferView {
public:
    DECLARE_INFO;

    // A view of the structure (a Uint8Array structure) with `length` bytes
    // left uninitialised; null with the RangeError "Out of memory" pending
    // when the bytes cannot be had.
    static JSUint8Array* createUninitialized(JSGlobalObject*, Structure*, size_t length);
    // The same with the bytes zero-filled.
    static JSUint8Array* create(JSGlobalObject*, Structure*, size_t length);

    uint8_t* typedVector() const { return static_cast<uint8_t*>(vector()); }
    std::span<uint8_t> span() const { return { typedVector(), length() }; }

private:
    using JSArrayBufferView::JSArrayBufferView;
};

} // namespace ZVN
