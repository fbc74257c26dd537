#pragma once

// The common base of the typed array classes and DataView: where a view's
// elements live, how many there are, at which byte offset of which buffer,
// and a one-byte mode that the runtime and generated code both test.
//
// Small typed arrays keep their elements in the heap's auxiliary space
// (FastMode) and large ones in the general allocator (OversizeMode), with no
// ArrayBuffer at all until something asks for it. Views over a buffer keep
// the buffer pointer in the word before their butterfly (typed arrays) or in
// the DataView's own field. Compiler threads read the vector, the length and
// the mode: materialisation publishes them with release stores under the
// cell's lock.
//
// The view's buffer is held for the heap through ArrayBuffer's referencing
// cells; the heap's finalizer of oversize storage does not exist yet, so an
// oversize view that dies unmaterialised keeps its storage.

#include "ktl/text/ASCIILiteral.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/object/JSObject.h"

#include <atomic>
#include <optional>

namespace ZVN {

class JSArrayBuffer;
class SlotVisitor;
class AbstractSlotVisitor;

enum ViewMode : uint8_t {
    FastMode = 16,
    OversizeMode = 48,
    BufferBackedMode = 88,
    GrowableSharedMode = 90,
    GrowableSharedTrackingMode = 91,
    ResizableMode = 92,
    ResizableTrackingMode = 93,
    DataViewFixedMode = 136,
    DataViewGrowableSharedMode = 138,
    DataViewGrowableSharedTrackingMode = 139,
    DataViewResizableMode = 140,
    DataViewResizableTrackingMode = 141,
};

// The bits every consumer tests.
inline constexpr uint8_t viewModeLengthTrackingBit = 1;
inline constexpr uint8_t viewModeGrowableSharedBit = 2;
inline constexpr uint8_t viewModeResizableBit = 4;
inline constexpr uint8_t viewModeHasBufferBit = 8;
inline constexpr uint8_t viewModeTypedArrayWithBufferBit = 64;
inline constexpr uint8_t viewModeDataViewBit = 128;

// Typed arrays up to this many elements are FastMode.
inline constexpr size_t fastTypedArrayLengthLimit = 1000;

// Bytes per element of a typed array or DataView type (1 outside the range).
unsigned elementSizeForType(JSType);

class JSArrayBufferView : public JSObject {
public:
    DECLARE_INFO;

    // The storage decision for a new view.
    class ConstructionContext {
    public:
        // length elements without a buffer.
        ConstructionContext(VM&, Structure*, size_t length, unsigned elementSize, ZeroingPolicy);
        // A view over a buffer; no length means length-tracking. The caller has
        // validated offset and length.
        ConstructionContext(VM&, Structure*, RefPtr<ArrayBuffer>&, size_t byteOffset, std::optional<size_t> length);
        // A DataView over the buffer in one of the DataView modes; the caller
        // has validated offset and length.
        ConstructionContext(Structure*, ArrayBuffer&, size_t byteOffset, size_t length, ViewMode);

        explicit operator bool() const { return m_structure; }
        Structure* structure() const { return m_structure; }
        void* vector() const { return m_vector; }
        size_t length() const { return m_length; }
        size_t byteOffset() const { return m_byteOffset; }
        ViewMode mode() const { return m_mode; }
        Butterfly* butterfly() const { return m_butterfly; }

    private:
        Structure* m_structure { nullptr };
        void* m_vector { nullptr };
        size_t m_length { 0 };
        size_t m_byteOffset { 0 };
        ViewMode m_mode { static_cast<ViewMode>(0) };
        Butterfly* m_butterfly { nullptr };
    };

    // A view cell from a successful context, finished (used by the typed
    // array and DataView classes).
    static JSArrayBufferView* create(VM&, ConstructionContext&);
    // A DataView cell from a DataView context, its buffer word set before it
    // is finished.
    static JSArrayBufferView* createDataView(VM&, ConstructionContext&, ArrayBuffer&);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype, JSType);

    void* vector() const { return m_vector.load(std::memory_order_acquire); }
    // The element count as stored (bytes for a DataView): the view's length
    // unless lengthMayChange; 0 for a length-tracking or detached view.
    size_t storedLength() const { return m_length.load(std::memory_order_acquire); }
    // The current length: the stored one unless lengthMayChange, else what
    // the buffer holds now; 0 for a detached or out-of-bounds view.
    size_t length() const
    {
        if (LIKELY(!lengthMayChange()))
            return storedLength();
        return lengthOfChangeableView();
    }
    size_t byteOffset() const { return m_byteOffset; }
    ViewMode mode() const { return static_cast<ViewMode>(m_mode.load(std::memory_order_acquire)); }
    unsigned elementSize() const { return elementSizeForType(type()); }
    bool hasArrayBuffer() const { return mode() & viewModeHasBufferBit; }
    bool isDetached() const { return hasArrayBuffer() && !vector(); }
    bool isResizableOrGrowableShared() const { return mode() & (viewModeGrowableSharedBit | viewModeResizableBit); }
    bool isLengthTracking() const { return mode() & viewModeLengthTrackingBit; }
    bool isGrowableShared() const { return mode() & viewModeGrowableSharedBit; }
    bool isResizableNonShared() const { return mode() & viewModeResizableBit; }
    // Length-tracking, or over a resizable non-shared buffer: the stored
    // length is not the answer. A fixed-length view over a growable shared
    // buffer keeps its stored length, as such buffers only grow.
    bool lengthMayChange() const { return (mode() & 7) > 2; }
    // The current byte length of the buffer of a typed array with one, read
    // inline from the word before the butterfly.
    size_t bufferByteLengthInline() const
    {
        const char* butterfly = reinterpret_cast<const char*>(butterflyConcurrently());
        return (*reinterpret_cast<ArrayBuffer* const*>(butterfly - 8))->byteLength();
    }

    // Registers the new view's storage with the heap by mode.
    void finishCreation(VM&);
    // The buffer by mode, made on demand for Fast and Oversize views; null
    // when the copy cannot be allocated.
    ArrayBuffer* buffer();
    ArrayBuffer* materializeBuffer();
    // The script-visible buffer object; null with the out-of-memory error
    // pending on failure.
    JSArrayBuffer* bufferWrapper(JSGlobalObject*);
    // The buffer was detached: the vector goes null, the mode stays.
    void markDetached();
    // The buffer's bytes moved (WebAssembly growth into a new reservation).
    void updateVectorAfterMove(void* newData);

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfVector() { return 16; }
    static constexpr ptrdiff_t offsetOfLength() { return 24; }
    static constexpr ptrdiff_t offsetOfByteOffset() { return 32; }
    static constexpr ptrdiff_t offsetOfMode() { return 40; }

protected:
    JSArrayBufferView(VM&, ConstructionContext&);

    size_t lengthOfChangeableView() const;

    // The buffer of a view with one: the butterfly's header word for typed
    // arrays; DataView overrides with its own field.
    ArrayBuffer* existingBufferInButterfly() const;

private:
    std::atomic<void*> m_vector;
    std::atomic<size_t> m_length;
    size_t m_byteOffset;
    std::atomic<uint8_t> m_mode;
};

// Out of bounds: detached, or over a buffer that shrank below the view. The
// cache holds the buffer's byte length once read.
bool isIntegerIndexedObjectOutOfBounds(JSArrayBufferView*, std::optional<size_t>& byteLengthCache);
// The element count, empty when out of bounds.
std::optional<size_t> integerIndexedObjectLength(JSArrayBufferView*, std::optional<size_t>& byteLengthCache);

// ECMAScript ToIndex: the RangeErrors name + " cannot be negative" and
// name + " larger than (2 ** 53) - 1"; 0 with the exception pending.
size_t toIndex(JSGlobalObject*, JSValue, ASCIILiteral name);

} // namespace ZVN
