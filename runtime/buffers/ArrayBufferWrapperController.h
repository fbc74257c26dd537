#pragma once

// The VM's controller of array-buffer wrappers: it hands out the wrapper
// cell of a buffer and keeps each buffer's reference to its wrapper as a weak
// handle, whose owner keeps the wrapper alive while the buffer is an opaque
// root of the marking visitor.
//
// Stand-in: the owner's opaque-root test over the marking visitor comes with
// the collector's weak-handle reachability; until then the owner answers that
// no wrapper is reachable.

#include "heap/WeakBlock.h"
#include "ktl/core/Allocation.h"

namespace ZVN {

class ArrayBuffer;
class JSArrayBuffer;
class JSGlobalObject;
class VM;

class ArrayBufferWrapperOwner final : public WeakOwner {
public:
    void finalize(WeakHandleSlot&, void*) final { }
};

class ArrayBufferWrapperController {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit ArrayBufferWrapperController(bool allowAtomicsWait)
        : m_allowAtomicsWait(allowAtomicsWait)
    {
    }
    virtual ~ArrayBufferWrapperController();

    virtual bool allowsAtomicsWait() const { return m_allowAtomicsWait; }

    // Makes the wrapper's live weak handle, owned by this controller, the
    // buffer's wrapper reference; a previous reference is deallocated.
    void setWrapperReference(VM&, JSCell* wrapper, WeakHandleSlot*& wrapperReference);
    // The wrapper still referred to, or null once it died.
    static JSCell* wrapperFromReference(WeakHandleSlot* wrapperReference);

    // Makes the cell the buffer's wrapper.
    void registerWrapper(VM&, ArrayBuffer&, JSArrayBuffer* wrapper);
    // The buffer's live wrapper, or a new one with the realm's ArrayBuffer
    // or SharedArrayBuffer structure.
    JSArrayBuffer* toJS(JSGlobalObject* lexicalGlobalObject, JSGlobalObject* realm, ArrayBuffer&);

    ArrayBufferWrapperOwner& owner() { return m_owner; }

private:
    ArrayBufferWrapperOwner m_owner;
    bool m_allowAtomicsWait;
};

} // namespace ZVN
