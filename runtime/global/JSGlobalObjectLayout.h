#pragma once

// Fixed facts about the global object's layout, in one place for the files
// that need them: the size checks of its parts, and the offsets of the lazy
// members that its static property table names.

#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/FieldOffset.h"

#include <iterator>

namespace ZVN {

struct JSGlobalObjectLayout {
    static_assert(sizeof(WeakRandom) == 24);
    static_assert(sizeof(LinkTimeConstantBlock) == 8 + 8 * numberOfLinkTimeConstants);
    static_assert(sizeof(RealmWeakMap) == 40);
    static_assert(ZVN_FIELD_OFFSET(JSGlobalObject, m_vm) == sizeof(JSSegmentedVariableObject));

    // The globalThis value: a plain cell word, which reads as a made lazy
    // member.
    static constexpr ptrdiff_t globalThis = ZVN_FIELD_OFFSET(JSGlobalObject, m_globalThis);
    static_assert(sizeof(JSGlobalObject::m_globalThis) == sizeof(LazyCellProperty));
    // The "parseInt" and "parseFloat" slots.
    static constexpr ptrdiff_t parseIntFunction = ZVN_FIELD_OFFSET(JSGlobalObject, m_intrinsicFunctions);
    static constexpr ptrdiff_t parseFloatFunction = parseIntFunction + sizeof(LazyCellProperty);
    // The lazily made members that have no accessor of their own.
    static constexpr ptrdiff_t functionStructureSlots = ZVN_FIELD_OFFSET(JSGlobalObject, m_functionStructureSlots);
    static constexpr ptrdiff_t scopeAndCallbackStructures = ZVN_FIELD_OFFSET(JSGlobalObject, m_scopeAndCallbackStructures);
    static constexpr ptrdiff_t moduleRecordStructures = ZVN_FIELD_OFFSET(JSGlobalObject, m_moduleRecordStructures);
    static constexpr ptrdiff_t moduleNamespaceObjectStructure = ZVN_FIELD_OFFSET(JSGlobalObject, m_moduleNamespaceObjectStructure);

    // The class slots whose constructors are globals of the same names, in
    // member order.
    static constexpr ptrdiff_t standardClasses = ZVN_FIELD_OFFSET(JSGlobalObject, m_standardClasses);
    static constexpr const char* standardClassNames[] = { "Boolean", "Date", "Error", "Map", "Number", "Set", "WeakMap", "WeakSet", "WeakRef",
        "FinalizationRegistry", "ArrayBuffer" };
    static_assert(std::size(standardClassNames) == JSGlobalObject::numberOfStandardClasses);
    static constexpr ptrdiff_t errorClasses = ZVN_FIELD_OFFSET(JSGlobalObject, m_errorClasses);
    static constexpr const char* errorClassNames[] = { "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError",
        "AggregateError" };
    // SuppressedError, the eighth error class, becomes a global only with
    // its option, at set-up.
    static constexpr ptrdiff_t typedArrayClasses = ZVN_FIELD_OFFSET(JSGlobalObject, m_typedArrays);
    static constexpr size_t typedArrayClassStride = sizeof(JSGlobalObject::TypedArrayClassEntry);
    static constexpr const char* typedArrayClassNames[] = { "Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array", "Uint16Array", "Int32Array",
        "Uint32Array", "Float16Array", "Float32Array", "Float64Array", "BigInt64Array", "BigUint64Array", "DataView" };
    static_assert(std::size(typedArrayClassNames) == numberOfTypedArrayTypesIncludingDataView);
};

} // namespace ZVN
