#pragma once

// One realm.
//
// Stand-in until realm set-up is built: an object with the structures and
// prototypes the object model reads. The prototypes are plain objects whose
// prototype is Object.prototype (itself with a null prototype); the null
// accessor functions and the structure cache stay null
// until their classes exist; the having-a-bad-time set is only its state
// byte (0 clear, 1 watched, 2 invalidated).

#include "runtime/global/LazyClassSlot.h"
#include "runtime/global/LinkTimeConstant.h"
#include "runtime/object/JSObject.h"
#include "runtime/typedarray/TypedArrayType.h"

namespace ZVN {

class Exception;
class StructureCache;
enum class ErrorType : uint8_t;

class JSGlobalObject : public JSObject {
public:
    DECLARE_INFO;

    static JSGlobalObject* create(VM&);

    VM& vm() const { return m_vm; }

    JSObject* objectPrototype() const { return m_objectPrototype; }
    JSObject* functionPrototype() const { return m_functionPrototype; }
    JSObject* stringPrototype() const { return m_stringPrototype; }
    JSObject* numberPrototype() const { return m_numberPrototype; }
    JSObject* booleanPrototype() const { return m_booleanPrototype; }
    JSObject* symbolPrototype() const { return m_symbolPrototype; }
    JSObject* bigIntPrototype() const { return m_bigIntPrototype; }
    JSObject* errorPrototype() const { return m_errorClass.prototype(this); }

    // Plain objects whose prototype is Object.prototype.
    Structure* plainObjectStructure() const { return m_plainObjectStructure; }
    Structure* errorStructure() const { return m_errorClass.structure(this); }
    Structure* stringObjectStructure() const { return m_stringObjectStructure; }
    Structure* numberObjectStructure() const { return m_numberObjectStructure; }
    Structure* booleanObjectStructure() const { return m_booleanObjectStructure; }
    Structure* symbolObjectStructure() const { return m_symbolObjectStructure; }
    JSObject* nullGetterFunction() const { return m_nullGetterFunction; }
    JSObject* nullSetterFunction() const { return m_nullSetterFunction; }

    Structure* bigIntObjectStructure() const { return m_bigIntObjectStructure; }
    // The structure of native functions.
    Structure* hostFunctionStructure() const { return m_hostFunctionStructure; }
    // The ten script-function structures, by builtin flag and kind (see
    // JSFunction::ScriptStructureKind); null when not made.
    Structure* scriptFunctionStructure(bool isBuiltin, uint8_t kind) const;
    JSObject* generatorPrototype() const { return m_generatorPrototype; }
    JSObject* asyncGeneratorPrototype() const { return m_asyncGeneratorPrototype; }

    uint8_t havingABadTimeState() const { return m_havingABadTimeState; }
    bool isHavingABadTime() const { return m_havingABadTimeState == 2; }
    // Made on first use.
    StructureCache& structureCache();

    // The structure of new arrays of an indexing mode: one per shape, and one
    // per copy-on-write int32, double and contiguous shape; null for other
    // modes. The arrays' prototype is Object.prototype until Array.prototype
    // exists.
    Structure* arrayStructureForIndexingType(IndexingType) const;
    // Invalidates the having-a-bad-time set; from then on new arrays get
    // slow-put array storage. Existing arrays are not moved yet.
    void haveABadTime(VM&);
    // What happens to this realm's microtasks: run (0), dropped (1) or put
    // aside (2), for a realm whose document is not active.
    static constexpr uint8_t MicrotasksRun = 0;
    static constexpr uint8_t MicrotasksDropped = 1;
    static constexpr uint8_t MicrotasksKept = 2;
    // Objects { value, done }, the two properties at offsets 0 and 1; made
    // on first use.
    static constexpr int iteratorResultValueOffset = 0;
    static constexpr int iteratorResultDoneOffset = 1;
    Structure* iteratorResultObjectStructure();
    // The structure of matchAll's iterators, made on first use over a plain
    // prototype object.
    Structure* regExpStringIteratorStructure();
    // The structure of remote-function wrappers, made on first use with
    // Function.prototype as prototype.
    Structure* remoteFunctionStructure();
    // The structure of JSON.rawJSON's objects (null prototype), made on first
    // use.
    Structure* rawJSONObjectStructure();

    uint8_t microtaskState() const { return m_microtaskState; }
    void setMicrotaskState(uint8_t state) { m_microtaskState = state; }
    // The embedder's report of an exception no script caught; nothing is
    // reported without a hook.
    using ReportUncaughtExceptionHook = void (*)(JSGlobalObject*, Exception*);
    void setReportUncaughtExceptionHook(ReportUncaughtExceptionHook hook) { m_reportUncaughtException = hook; }
    void reportUncaughtExceptionAtEventLoop(Exception* exception)
    {
        if (m_reportUncaughtException)
            m_reportUncaughtException(this, exception);
    }

    // ---- Lazily created classes: errors, typed arrays and DataView; the
    // link-time constants. Each is created on its first read.
    // The instance structure of an error type (OutOfMemoryError: Error's).
    Structure* errorStructure(ErrorType);
    JSObject* errorConstructor(ErrorType);
    LazyClassSlot& errorClass() { return m_errorClass; }
    // EvalError .. SuppressedError.
    LazyClassSlot& nativeErrorClass(ErrorType);
    // %TypedArray%.prototype and %TypedArray%.
    JSObject* typedArrayPrototype() const { return m_typedArrayPrototype.get<JSObject>(this); }
    JSObject* typedArrayConstructor() const { return m_typedArrayConstructor.get<JSObject>(this); }
    // Int8Array .. BigUint64Array and DataView.
    Structure* structureForTypedArrayType(TypedArrayType type) const { return typedArrayClassEntry(type).typedArrayClass.structure(this); }
    Structure* resizableOrGrowableSharedStructureForTypedArrayType(TypedArrayType) const;
    JSObject* typedArrayConstructorForType(TypedArrayType type) { return typedArrayClassEntry(type).typedArrayClass.constructor(this); }
    LazyClassSlot& typedArrayClass(TypedArrayType type) { return typedArrayClassEntry(type).typedArrayClass; }
    // Null for an entry that has none and while the entry's initializer runs.
    JSCell* linkTimeConstant(LinkTimeConstant constant) const { return m_linkTimeConstants[static_cast<unsigned>(constant)].get(this); }

    struct TypedArrayClassEntry {
        LazyClassSlot typedArrayClass;
        LazyCellProperty resizableOrGrowableSharedStructure;
    };
    static_assert(sizeof(TypedArrayClassEntry) == 24);
    TypedArrayClassEntry& typedArrayClassEntry(TypedArrayType type) { return m_typedArrayClasses[type - 1]; }
    const TypedArrayClassEntry& typedArrayClassEntry(TypedArrayType type) const { return m_typedArrayClasses[type - 1]; }

private:
    // Registers the initializers of the lazily created classes and constants.
    void initLazyClasses();

    LazyClassSlot m_errorClass;
    LazyClassSlot m_nativeErrorClasses[8];
    LazyCellProperty m_typedArrayPrototype;
    LazyCellProperty m_typedArrayConstructor;
    TypedArrayClassEntry m_typedArrayClasses[numberOfTypedArrayTypesIncludingDataView];
    // Kept inline while the realm has no destructor to free a table.
    LazyCellProperty m_linkTimeConstants[numberOfLinkTimeConstants];
    // ---- End of the lazily created classes.

private:
    JSGlobalObject(VM&, Structure*);
    void finishCreation(VM&);
    // The Number, Boolean, BigInt and Symbol object structures.
    void createWrapperStructures(VM&);
    void createArrayStructures(VM&);
    static int arrayStructureIndex(IndexingType);

    VM& m_vm;
    JSObject* m_objectPrototype { nullptr };
    JSObject* m_functionPrototype { nullptr };
    JSObject* m_stringPrototype { nullptr };
    JSObject* m_numberPrototype { nullptr };
    JSObject* m_booleanPrototype { nullptr };
    JSObject* m_symbolPrototype { nullptr };
    JSObject* m_bigIntPrototype { nullptr };
    Structure* m_plainObjectStructure { nullptr };
    Structure* m_stringObjectStructure { nullptr };
    Structure* m_numberObjectStructure { nullptr };
    Structure* m_booleanObjectStructure { nullptr };
    Structure* m_symbolObjectStructure { nullptr };
    JSObject* m_nullGetterFunction { nullptr };
    JSObject* m_nullSetterFunction { nullptr };
    uint8_t m_havingABadTimeState { 1 };
    Structure* m_bigIntObjectStructure { nullptr };
    StructureCache* m_structureCache { nullptr };
    Structure* m_hostFunctionStructure { nullptr };
    StructureID m_scriptFunctionStructures[2][5] {};
    JSObject* m_generatorPrototype { nullptr };
    JSObject* m_asyncGeneratorPrototype { nullptr };
    StructureID m_arrayStructures[10];
    ReportUncaughtExceptionHook m_reportUncaughtException { nullptr };
    Structure* m_iteratorResultObjectStructure { nullptr };
    Structure* m_regExpStringIteratorStructure { nullptr };
    Structure* m_remoteFunctionStructure { nullptr };
    Structure* m_rawJSONObjectStructure { nullptr };
    uint8_t m_microtaskState { MicrotasksRun };
};

} // namespace ZVN
