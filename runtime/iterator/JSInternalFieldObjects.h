#pragma once

// Objects that keep their state in a fixed number of internal fields after
// the object header instead of in named properties: the array iterator, the
// async disposable stack, the async-from-sync iterator, the async function
// generator and the iterator helper. The builtins read and write the fields
// through private intrinsics.
//
// The cells come from the heap's general cell space until the per-class
// spaces exist; the abstract visitor's referrer records come with the heap
// snapshot's referrer tracking.

#include "runtime/object/JSObject.h"

#include <array>

namespace ZVN {

class AbstractSlotVisitor;
class SlotVisitor;

template<unsigned fieldCount>
class JSInternalFieldObjectImpl : public JSObject {
public:
    static constexpr unsigned numberOfInternalFields = fieldCount;

    JSValue internalField(unsigned index) const { return m_internalFields[index]; }
    void setInternalField(VM&, unsigned index, JSValue);

    static constexpr ptrdiff_t offsetOfInternalField(unsigned index) { return 16 + 8 * static_cast<ptrdiff_t>(index); }

    // The object part, then each field that holds a cell; shared by every
    // class with this many fields that needs nothing else marked.
    static void markChildren(JSCell* cell, SlotVisitor& visitor) { markFields(cell, visitor); }
    static void markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor) { markFieldsAbstract(cell, visitor); }

    // Through the classes' creation functions only.
    JSInternalFieldObjectImpl(VM& vm, Structure* structure, const std::array<JSValue, fieldCount>& initialValues)
        : JSObject(vm, structure)
        , m_internalFields(initialValues)
    {
    }

protected:
    // The object part, then each field that holds a cell, in order.
    static void markFields(JSCell*, SlotVisitor&);
    static void markFieldsAbstract(JSCell*, AbstractSlotVisitor&);

    std::array<JSValue, fieldCount> m_internalFields;
};

// Fields: index, iterated object, kind (int32 0, null, int32 0).
class JSArrayIterator final : public JSInternalFieldObjectImpl<3> {
public:
    DECLARE_INFO;
    enum Field : unsigned { Index = 0,
        IteratedObject = 1,
        Kind = 2 };
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSArrayIterator* createWithInitialValues(VM&, Structure*);
    static void markChildren(JSCell* cell, SlotVisitor& visitor) { markFields(cell, visitor); }
    static void markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor) { markFieldsAbstract(cell, visitor); }

    using JSInternalFieldObjectImpl::JSInternalFieldObjectImpl;
};

// Fields: state, capability (int32 0, null).
class JSAsyncDisposableStack final : public JSInternalFieldObjectImpl<2> {
public:
    DECLARE_INFO;
    enum Field : unsigned { State = 0,
        Capability = 1 };
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSAsyncDisposableStack* createWithInitialValues(VM&, Structure*);
    static void markChildren(JSCell* cell, SlotVisitor& visitor) { markFields(cell, visitor); }
    static void markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor) { markFieldsAbstract(cell, visitor); }

    using JSInternalFieldObjectImpl::JSInternalFieldObjectImpl;
};

// Five fields: int32 0, then undefined.
class JSAsyncFunctionGenerator final : public JSInternalFieldObjectImpl<5> {
public:
    DECLARE_INFO;
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSAsyncFunctionGenerator* createWithInitialValues(VM&, Structure*);
    static void markChildren(JSCell* cell, SlotVisitor& visitor) { markFields(cell, visitor); }
    static void markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor) { markFieldsAbstract(cell, visitor); }

    using JSInternalFieldObjectImpl::JSInternalFieldObjectImpl;
};

// Fields: generator, underlying iterator (null, null).
class JSIteratorHelper final : public JSInternalFieldObjectImpl<2> {
public:
    DECLARE_INFO;
    enum Field : unsigned { Generator = 0,
        UnderlyingIterator = 1 };
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSIteratorHelper* createWithInitialValues(VM&, Structure*);
    static void markChildren(JSCell* cell, SlotVisitor& visitor) { markFields(cell, visitor); }
    static void markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor) { markFieldsAbstract(cell, visitor); }

    using JSInternalFieldObjectImpl::JSInternalFieldObjectImpl;
};

// Fields 0 and 2 are tagged cell pointers (the cell in the low 48 bits, a
// 16-bit tag above): the sync iterator tagged with the iteration mode, the
// next method, 0, undefined.
class JSAsyncFromSyncIterator final : public JSInternalFieldObjectImpl<4> {
public:
    DECLARE_INFO;
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSAsyncFromSyncIterator* create(VM&, Structure*, JSObject* syncIterator, JSValue nextMethod, uint16_t iterationMode);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    uint64_t taggedField(unsigned index) const { return bitsOf(m_internalFields[index]); }
    JSObject* syncIterator() const { return reinterpret_cast<JSObject*>(taggedField(0) & cellPointerMask); }
    uint16_t iterationMode() const { return static_cast<uint16_t>(taggedField(0) >> 48); }

    static constexpr uint64_t cellPointerMask = (uint64_t(1) << 48) - 1;

private:
    using JSInternalFieldObjectImpl::JSInternalFieldObjectImpl;

private:
    static uint64_t bitsOf(JSValue value) { return JSValue::encode(value); }
};

// A Set iterator. Fields: entry index, iterated set, the set's storage,
// iteration kind (int32 0, null, empty, int32 0); the Set iteration itself
// fills them.
class JSSetIterator final : public JSInternalFieldObjectImpl<4> {
public:
    DECLARE_INFO;
    enum Field : unsigned { Entry = 0,
        IteratedObject = 1,
        Storage = 2,
        Kind = 3 };
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSSetIterator* createWithInitialValues(VM&, Structure*);

    using JSInternalFieldObjectImpl::JSInternalFieldObjectImpl;
};

// The cell behind a DisposableStack object; its prototype's builtins read
// and write the two fields.
class JSDisposableStack final : public JSInternalFieldObjectImpl<2> {
public:
    DECLARE_INFO;
    enum Field : unsigned { disposableStackFieldState = 0,
        disposableStackFieldCapability = 1 };
    enum State : int32_t { DisposableStackStatePending = 0,
        DisposableStackStateDisposed = 1 };
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // State pending (the number 0), capability null.
    static JSDisposableStack* create(VM&, Structure*);

    using JSInternalFieldObjectImpl::JSInternalFieldObjectImpl;
};

// Two values kept together for engine code (the promise code): an object
// without a prototype and without own properties. Both fields start empty.
class InternalFieldTuple final : public JSInternalFieldObjectImpl<2> {
public:
    DECLARE_INFO;
    InternalFieldTuple(VM& vm, Structure* structure)
        : JSInternalFieldObjectImpl(vm, structure, { JSValue(), JSValue() })
    {
    }
    static Structure* createStructure(VM&, JSGlobalObject*);
    static InternalFieldTuple* create(VM&, Structure*);
};

// The private function behind the iterator helper methods: a new helper of
// the realm over the generator and the underlying iterator.
JSIteratorHelper* iteratorHelperCreate(JSGlobalObject*, JSValue generator, JSValue underlyingIterator);

} // namespace ZVN
