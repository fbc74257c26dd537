#pragma once

// The object that wraps a string (new String("ab"), Object("ab") and
// String.prototype itself): besides its ordinary properties it answers a
// read-only "length" and one read-only, enumerable, non-configurable property
// per code unit ("0", "1", ...) from the wrapped string. Those are never
// stored; the cell operations below answer them.
//
//   0 header   8 butterfly (null at creation)   16 the string (never changes)

#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/TypeInfo.h"

namespace ZVN {

class JSString;

class StringObject : public JSWrapperObject {
public:
    using Base = JSWrapperObject;
    DECLARE_INFO;

    // Cells of the structure of ordinary string objects: no element shape,
    // but the bit that says indexed accessors may exist, so element fast
    // paths never take the butterfly for all of its indices.
    static constexpr IndexingType indexingMode = MayHaveIndexedAccessors;
    static constexpr uint8_t inlineTypeFlags = HasCustomGetOwnProperty;
    static constexpr uint16_t outOfLineTypeFlags = 0x0502;
    static constexpr size_t cellSize = 32;

    static StringObject* create(VM&, Structure*, JSString*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    JSString* internalString() const { return reinterpret_cast<JSString*>(internalValue().asCell()); }
    // The wrapped string's length, without resolving a rope.
    unsigned stringLength() const;

    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool putIndex(JSCell*, JSGlobalObject*, uint32_t, JSValue, bool shouldThrow);
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool deleteIndex(JSCell*, JSGlobalObject*, uint32_t);
    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static bool getOwnIndex(JSObject*, JSGlobalObject*, uint32_t, PropertySlot&);
    static void ownKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool shouldThrow);

protected:
    friend class JSWrapperObject;
    using JSWrapperObject::JSWrapperObject;
    // Memory for a cell in the string objects' space, whose cells are
    // cellSize bytes.
    static void* allocateCell(VM&);
};

} // namespace ZVN
