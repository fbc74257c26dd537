#pragma once

// One realm.
//
// Stand-in until realm set-up is built: an object with the structures and
// prototypes the object model reads. The prototypes are plain objects whose
// prototype is Object.prototype (itself with a null prototype); the null
// accessor functions and the structure cache stay null
// until their classes exist; the having-a-bad-time set is only its state
// byte (0 clear, 1 watched, 2 invalidated).

#include "runtime/object/JSObject.h"

namespace ZVN {

class Exception;
class StructureCache;
enum class BufferSharing : uint8_t;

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
    JSObject* errorPrototype() const { return m_errorPrototype; }

    // Plain objects whose prototype is Object.prototype.
    Structure* plainObjectStructure() const { return m_plainObjectStructure; }
    Structure* errorStructure() const { return m_errorStructure; }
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

    // Array buffers, until their prototypes and constructors exist: the
    // ArrayBuffer and SharedArrayBuffer structures, made on first use with
    // Object.prototype as prototype (runtime/buffers/JSArrayBuffer.cpp), and
    // the state of the set fired when a buffer under a view is detached
    // (thin watchpoint-set word: 3 watched, 5 invalidated).
    Structure* arrayBufferStructure(BufferSharing);
    uint64_t& arrayBufferDetachWatchpointWord() { return m_arrayBufferDetachWatchpointWord; }
    // The iterator helpers' structure, made on first use over Object.prototype
    // until %IteratorHelperPrototype% exists (runtime/iterator/JSInternalFieldObjects.cpp).
    Structure* iteratorHelperStructure();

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
    JSObject* m_errorPrototype { nullptr };
    Structure* m_plainObjectStructure { nullptr };
    Structure* m_errorStructure { nullptr };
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
    Structure* m_arrayBufferStructures[2] {};
    uint64_t m_arrayBufferDetachWatchpointWord { 3 };
    Structure* m_iteratorHelperStructure { nullptr };
};

} // namespace ZVN
