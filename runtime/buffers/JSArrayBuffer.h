#pragma once

// The cell that script sees as an ArrayBuffer or a SharedArrayBuffer: a plain
// object with a pointer to the ArrayBuffer that holds the bytes and, for
// buffers that expose a WebAssembly memory, that memory's object. The two
// script classes share this class; they differ by structure and by whether
// the buffer is shared.

#include "ktl/core/RefPtr.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/object/JSObject.h"

namespace ZVN {

class SlotVisitor;
class AbstractSlotVisitor;

class JSArrayBuffer final : public JSObject {
public:
    DECLARE_INFO;

    // The cell does not take a counted reference: the heap's hold on the
    // buffer, set when the cell joins its referencing cells, keeps it alive.
    static JSArrayBuffer* create(VM&, Structure*, RefPtr<ArrayBuffer>&&);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    ArrayBuffer* impl() const { return m_impl; }
    bool isShared() const { return m_impl->isShared(); }
    JSCell* associatedWasmMemory() const { return m_associatedWasmMemory; }
    void setAssociatedWasmMemory(VM&, JSCell*);

    static size_t memoryFootprint(JSCell*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

private:
    JSArrayBuffer(VM& vm, Structure* structure, ArrayBuffer* impl)
        : JSObject(vm, structure)
        , m_impl(impl)
    {
    }

    ArrayBuffer* m_impl;
    JSCell* m_associatedWasmMemory { nullptr };
};

} // namespace ZVN
