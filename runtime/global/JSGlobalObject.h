#pragma once

// One realm: the object script sees as the global object, the end of every
// scope chain, and the owner of the realm's builtin prototypes, constructors,
// structures, watchpoint sets and caches.
//
// The members follow the realm's data model in order (see the numbered
// groups below). Global `var` bindings live in the symbol table and segmented
// storage of the base class; `let`/`const`/`class` bindings in the realm's
// JSGlobalLexicalEnvironment.
//
// The realm set-up (init, runtime/global/JSGlobalObjectSetUp.cpp) makes the
// builtins every run needs and registers the rest for creation on first use
// (runtime/global/JSGlobalObjectLazyRegistration.cpp).

#include "ktl/containers/HashMap.h"
#include "ktl/containers/Vector.h"
#include "ktl/random/WeakRandom.h"
#include "ktl/text/String.h"
#include "ktl/text/StringHashTraits.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/WeakReference.h"
#include "runtime/function/CustomAccessorFunctionCache.h"
#include "runtime/global/GlobalObjectMethodTable.h"
#include "runtime/global/LazyCellProperty.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/global/LinkTimeConstant.h"
#include "runtime/object/JSSegmentedVariableObject.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/StructureID.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/regexp/RegExpGlobalData.h"
#include "runtime/typedarray/TypedArrayType.h"
#include "runtime/vm/DeferredWorkTimer.h"
#include "runtime/vm/VMObserver.h"

#include <cstdint>
#include <memory>

namespace ZVN {

class AdaptivePropertyValueWatchpoint;
class ConsoleSink;
class Exception;
class FFIContext;
class FunctionExecutable;
class GetterSetter;
class GlobalObjectInspectorTarget;
class InspectorController;
class IntlCollator;
class InternalFunction;
class IntlDateTimeFormat;
class IntlNumberFormat;
class JSCallee;
class JSGlobalLexicalEnvironment;
class JSString;
class MicrotaskRunQueue;
class ObjectPropertyConditionWatchpoint;
class PropertyDescriptor;
class QueuedTask;
class StructureCache;
class TicketSet;
enum class ErrorType : uint8_t;
enum class BufferSharing : uint8_t;
struct ObjectPropertyCondition;
struct WeakHandleSlot;

// The separately allocated block of link-time constant slots.
struct LinkTimeConstantBlock {
    uint32_t count;
    LazyCellProperty slots[numberOfLinkTimeConstants];
};

// A table of weakly held entries that the heap prunes after each collection
// (registered with the heap at construction). The entries' format comes with
// the maps' users; until then the storage stays empty.
struct RealmWeakMap {
    struct Operations {
        // Without removeDead only dead values are cleared.
        void (*prune)(RealmWeakMap&, bool removeDead);
        void (*destroy)(RealmWeakMap&);
    };
    const Operations* operations { nullptr };
    RealmWeakMap* next { nullptr };
    RealmWeakMap* previous { nullptr };
    void* storage { nullptr };
    VM* vm { nullptr };

    // Registers with the heap; null operations keep the map empty.
    void initialize(VM&, const Operations* = nullptr);
    void destroyMap();
};

// One entry of a realm's per-locale formatter cache: the last formatter made
// for a locale string without options, the string, and the locale epoch it
// was made under (runtime/global/JSGlobalObjectCaches.cpp). The realm marks
// the cell.
struct RealmLocaleCache {
    JSCell* cell { nullptr };
    String locale;
    uint64_t epoch { 0 };

    // The cached cell when it was made for a locale of equal characters
    // under the VM's locale epoch and that epoch is still the process's;
    // null otherwise.
    JSCell* lookup(const VM&, const String& locale) const;
    // Replaces the entry, stamped with the VM's locale epoch.
    void store(VM&, JSGlobalObject* owner, JSCell*, const String& locale);
    void clear();
};

// What the Function constructor asks the realm's cache for: the function's
// name and whole source text, the source's origin (null for none), start
// position and two taint levels, and its kind (0 normal, 1 generator, 2
// async, 3 async generator).
struct FunctionConstructorCacheKey {
    String name;
    String sourceText;
    String origin;
    uint32_t line { 0 };
    uint32_t column { 0 };
    uint8_t taintLevels[2] {};
    uint8_t kind { 0 };
};

// The realm's reference-counted table (count 1 at construction); its entries
// come with its users.
struct RealmCountedTable {
    KTL_MAKE_FAST_ALLOCATED;

public:
    uint32_t refCount { 1 };
};

class JSGlobalObject : public JSSegmentedVariableObject {
public:
    using Base = JSSegmentedVariableObject;
    DECLARE_INFO;

    static constexpr unsigned numberOfSeparateWatchpointSets = 7;
    static constexpr unsigned numberOfInlineWatchpointSets = 66;
    static constexpr unsigned numberOfArrayStructures = 10;
    static constexpr unsigned numberOfFunctionStructures = 5;

    // Global bindings are own properties that the structure does not list;
    // some names come from the static table (JSGlobalObjectTable.h).
    static constexpr uint8_t structureFlags = HasCustomGetOwnProperty | UsesStaticPropertyTable;

    // The realm's table when the constructor gets none.
    static const GlobalObjectMethodTable s_globalObjectMethodTable;

    // Allocates the cell, constructs it with the given hook table (the
    // default one when null) and finishes the creation.
    static JSGlobalObject* create(VM&, const GlobalObjectMethodTable* = nullptr);
    // The embedder's road: a structure made by createStructure (class record
    // "GlobalObject", no realm), the default hook table; the result is a
    // finished realm with its global proxy.
    static JSGlobalObject* create(VM&, Structure*);
    // The structure of a realm's global object: no realm, null prototype.
    static Structure* createStructure(VM&);

    VM& vm() const { return *m_vm; }
    // The debugger attached to the realm, or null.
    void* debugger() const { return m_debugger; }
    void setDebugger(void* debugger) { m_debugger = debugger; }
    const GlobalObjectMethodTable* globalObjectMethodTable() const { return m_globalObjectMethodTable; }

    // Whether script may evaluate strings (eval, the Function constructor);
    // when not, the message of the EvalError they throw. A trusted-types
    // evaluation policy of 3 still permits eval.
    bool evalEnabled() const { return m_flags40[0]; }
    const String& evalDisabledErrorMessage() const { return m_evalDisabledErrorMessage; }
    void setEvalEnabled(bool enabled, const String& errorMessage = String())
    {
        m_flags40[0] = enabled;
        m_evalDisabledErrorMessage = errorMessage;
    }
    uint32_t evalPolicy() const { return m_evalPolicy; }
    void setEvalPolicy(uint32_t policy) { m_evalPolicy = policy; }

    // Cell operations.
    static void destroy(JSCell*);
    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool shouldThrow);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    // Global bindings.
    // A new `var` binding holding undefined; its scope offset.
    uint32_t addGlobalVar(PropertyName);
    // Global declaration instantiation of a program's function declaration.
    void declareFunctionBinding(PropertyName);
    // A `var` or function declared by eval code.
    void declareEvalBinding(PropertyName);
    // Stores into a name's binding: false when the name has none; otherwise
    // `result` is the outcome (false, with a TypeError when shouldThrow, for
    // a read-only binding unless ignoreReadOnly).
    static bool putInSymbolTable(JSSegmentedVariableObject*, JSGlobalObject*, PropertyName, JSValue, bool shouldThrow, bool ignoreReadOnly, bool& result);

    // Realm property-condition watchpoints. Each ends the process when the
    // condition cannot be made or watched.
    void makeEquivalenceCondition(ObjectPropertyCondition& out, JSObject*, PropertyName);
    void makeAbsenceCondition(ObjectPropertyCondition& out, JSObject*, PropertyName, JSObject* expectedPrototype);
    void installEquivalenceWatchpoint(const ObjectPropertyCondition&, InlineWatchpointSet&);
    void installAbsenceWatchpoint(const ObjectPropertyCondition&, InlineWatchpointSet&);
    unsigned equivalenceWatchpointCount() const { return m_equivalenceWatchpoints.size(); }

    // ---- Realm watchpoint sets: species, iterator protocols, the Set
    // prototype, the property-descriptor fast path, prototype chains and
    // global names (JSGlobalObjectWatchpoints.cpp). Set-up never throws: an
    // assumption that does not hold leaves its set invalidated.
    // Arms a species set over prototype.constructor == constructor and
    // constructor[Symbol.species] == expected; each owner must be empty.
    void setUpSpeciesWatchpoint(JSObject* prototype, JSObject* constructor, AdaptivePropertyValueWatchpoint*& constructorOwner,
        AdaptivePropertyValueWatchpoint*& speciesOwner, InlineWatchpointSet& speciesSet, GetterSetter* expected);
    void setUpArrayBufferSpeciesWatchpoint(BufferSharing);
    // Kinds 1 (Int8) to 13 (DataView).
    void setUpTypedArraySpeciesWatchpoint(TypedArrayType);
    void setUpTypedArrayIteratorProtocolWatchpoint(JSObject* prototype, TypedArrayType);
    void watchTypedArrayConstructorSpecies(JSObject* typedArrayConstructor);
    void watchTypedArrayPrototypeIterator(JSObject* typedArrayPrototype);
    void setUpSetPrototypeWatchpoints(JSObject* setPrototype);
    void setUpPropertyDescriptorWatchpointSet();
    // Invalidating source invalidates target; target must be watched.
    void chainWatchpointSets(InlineWatchpointSet& source, InlineWatchpointSet& target);
    // The set for a global name, made watched on first request.
    WatchpointSet& ensureReferencedPropertyWatchpointSet(PropertyName);

    InlineWatchpointSet& arraySpeciesWatchpointSet() { return inlineWatchpointSet(19); }
    InlineWatchpointSet& promiseSpeciesWatchpointSet() { return inlineWatchpointSet(17); }
    InlineWatchpointSet& regExpSpeciesWatchpointSet() { return inlineWatchpointSet(20); }
    InlineWatchpointSet& arrayBufferSpeciesWatchpointSet(BufferSharing);
    InlineWatchpointSet& typedArraySpeciesWatchpointSet(TypedArrayType type) { return inlineWatchpointSet(39 + type - 1); }
    InlineWatchpointSet& typedArrayIteratorProtocolWatchpointSet(TypedArrayType type) { return inlineWatchpointSet(52 + type - 1); }
    InlineWatchpointSet& typedArrayConstructorSpeciesWatchpointSet() { return inlineWatchpointSet(37); }
    InlineWatchpointSet& typedArrayPrototypeIteratorWatchpointSet() { return inlineWatchpointSet(38); }
    InlineWatchpointSet& setIteratorProtocolWatchpointSet() { return inlineWatchpointSet(13); }
    InlineWatchpointSet& setAddWatchpointSet() { return inlineWatchpointSet(14); }
    InlineWatchpointSet& setHasAndKeysWatchpointSet() { return inlineWatchpointSet(29); }
    InlineWatchpointSet& propertyDescriptorWatchpointSet() { return inlineWatchpointSet(65); }
    InlineWatchpointSet& arrayPrototypeChainIsSaneWatchpointSet() { return inlineWatchpointSet(25); }
    InlineWatchpointSet& objectPrototypeChainIsSaneWatchpointSet() { return inlineWatchpointSet(26); }
    InlineWatchpointSet& stringPrototypeChainIsSaneWatchpointSet() { return inlineWatchpointSet(27); }
    InlineWatchpointSet& promisePrototypeChainIsSaneWatchpointSet() { return inlineWatchpointSet(28); }
    // The owners of the species watchpoints of Array (0), Promise (1),
    // RegExp (2), ArrayBuffer (3) and SharedArrayBuffer (4): the watchpoint
    // on the prototype's "constructor", then the one on the species.
    AdaptivePropertyValueWatchpoint*& speciesWatchpointOwner(unsigned which, bool species) { return m_ownedWatchpoints[2 * which + species]; }
    // The realm's species accessor of Array (0), ArrayBuffer (1),
    // SharedArrayBuffer (2), RegExp (3) and Promise (4).
    GetterSetter* speciesGetterSetter(unsigned which) const { return m_speciesGetterSetters[which]; }
    void setSpeciesGetterSetter(unsigned which, GetterSetter*);
    unsigned chainedWatchpointCount() const { return m_chainedWatchpoints.size(); }
    unsigned absenceWatchpointCount() const { return m_absenceWatchpoints.size(); }

    // The realm's function-structure tables and null setters.
    static void fillFunctionStructures(VM&, JSGlobalObject*, StructureID (&table)[numberOfFunctionStructures]);
    static JSObject* createNullSetterFunction(VM&, Structure*, bool ignoresAssignment);

    // Data model accessors.
    JSGlobalLexicalEnvironment* globalLexicalEnvironment() const { return m_globalLexicalEnvironment; }
    JSObject* globalThis() const { return m_globalThis; }
    JSObject* objectPrototype() const { return m_objectPrototype; }
    JSObject* functionPrototype() const { return m_functionPrototype; }
    JSObject* arrayPrototype() const { return m_arrayPrototype; }
    JSObject* arrayConstructor() const { return m_arrayConstructor; }
    JSObject* stringPrototype() const { return m_stringPrototype; }
    JSObject* promisePrototype() const { return m_promisePrototype; }
    JSObject* numberPrototype() const { return m_standardClasses[NumberClass].prototype(this); }
    JSObject* booleanPrototype() const { return m_standardClasses[BooleanClass].prototype(this); }
    JSObject* symbolPrototype() const { return m_symbolPrototype; }
    JSObject* bigIntPrototype() const { return m_bigIntPrototype; }
    JSObject* errorPrototype() const { return m_standardClasses[ErrorClass].prototype(this); }
    JSObject* generatorPrototype() const { return m_generatorPrototype; }
    JSObject* asyncGeneratorPrototype() const { return m_asyncGeneratorPrototype; }
    JSObject* iteratorPrototype() const { return m_iteratorPrototype; }

    // Plain objects whose prototype is Object.prototype.
    Structure* plainObjectStructure() const { return decodeOrNull(m_emptyObjectStructure); }
    Structure* nullPrototypeObjectStructure() const { return decodeOrNull(m_nullPrototypeObjectStructure); }
    Structure* errorStructure() const { return m_standardClasses[ErrorClass].structure(this); }
    Structure* stringObjectStructure() const { return decodeOrNull(m_stringObjectStructure); }
    Structure* numberObjectStructure() const { return m_standardClasses[NumberClass].structure(this); }
    Structure* booleanObjectStructure() const { return m_standardClasses[BooleanClass].structure(this); }
    Structure* symbolObjectStructure() const { return decodeOrNull(m_symbolObjectStructure); }
    Structure* bigIntObjectStructure() const { return decodeOrNull(m_bigIntObjectStructure); }
    // The null getter, the null setter that ignores the assignment and the
    // one that throws.
    JSObject* nullGetterFunction() const { return m_nullGetterFunction; }
    JSObject* nullSetterFunction() const { return m_nullSetterFunction; }
    JSObject* nullSetterStrictFunction() const { return m_nullSetterStrictFunction; }
    JSObject* objectProtoValueOfFunction() const { return m_objectProtoValueOfFunction; }
    JSObject* functionProtoHasInstanceSymbolFunction() const { return m_functionProtoHasInstanceSymbolFunction; }

    // The structure of native functions.
    Structure* hostFunctionStructure() const { return decodeOrNull(m_functionStructure); }
    // The structure of bound functions whose target's prototype is this
    // realm's Function.prototype.
    Structure* boundFunctionStructure() const { return decodeOrNull(m_boundFunctionStructure); }
    // Whether the structure is one of this realm's own plain function
    // structures (not a bound function's), with Function.prototype as
    // prototype.
    bool isPlainFunctionStructure(Structure*) const;
    // The ten script-function structures, by builtin flag and kind (see
    // JSFunction::ScriptStructureKind); null when not made.
    Structure* scriptFunctionStructure(bool isBuiltin, uint8_t kind) const;

    // The realm's weak containers (runtime/global/RealmWeakMap.h): maps
    // keyed by a 64-bit word, by a pointer and a 32-bit word, by two words;
    // the sets of custom getter and setter functions.
    RealmWeakMap& wordWeakMap() { return m_weakMaps[0]; }
    RealmWeakMap& pointerWordWeakMap() { return m_weakMaps[1]; }
    RealmWeakMap& twoWordWeakMap() { return m_weakMaps[2]; }
    RealmWeakMap& customGetterFunctionSet() { return m_lateWeakMaps[0]; }
    RealmWeakMap& customSetterFunctionSet() { return m_lateWeakMaps[1]; }

    // Boolean and Date, made on first use (runtime/global/JSGlobalObjectClasses.cpp).
    JSObject* booleanConstructor() { return m_standardClasses[BooleanClass].constructor(this); }
    JSObject* dateConstructor() { return m_standardClasses[DateClass].constructor(this); }
    JSObject* datePrototype() const { return m_standardClasses[DateClass].prototype(this); }
    Structure* dateStructure() const { return m_standardClasses[DateClass].structure(this); }

    // The signposts started by name and their ids, made on first use.
    HashMap<String, uint64_t>& signpostTable()
    {
        if (!m_signpostTable)
            m_signpostTable = new HashMap<String, uint64_t>;
        return *m_signpostTable;
    }

    // The realm's weak random generator.
    WeakRandom& weakRandom() { return m_weakRandom; }
    const WeakRandom& weakRandom() const { return m_weakRandom; }
    RegExpGlobalData& regExpGlobalData() { return m_regExpGlobalData; }

    WatchpointSet& watchpointSet(unsigned index) const { return *m_watchpointSets[index]; }
    // The second separate set: fired when a global var is made read-only.
    WatchpointSet& varReadOnlyWatchpointSet() const { return *m_watchpointSets[1]; }
    InlineWatchpointSet& inlineWatchpointSet(unsigned index) { return InlineWatchpointSet::fromWord(m_inlineWatchpointSetWords[index]); }

    LinkTimeConstantBlock& linkTimeConstants() const { return *m_linkTimeConstants; }
    LazyCellProperty& linkTimeConstantSlot(LinkTimeConstant entry) const { return m_linkTimeConstants->slots[static_cast<unsigned>(entry)]; }
    // The constant, made on first read; null for an entry that has none and
    // while the entry's initializer runs.
    JSCell* linkTimeConstant(LinkTimeConstant entry) const { return linkTimeConstantSlot(entry).get(this); }

    uint32_t runtimeFlags() const { return m_runtimeFlags; }
    // The name the inspector target reports; empty unless the embedder sets
    // one.
    const String& inspectorName() const { return m_realmName; }
    void setInspectorName(const String& name) { m_realmName = name; }
    // Made by init; null for a realm without one.
    InspectorController* inspectorController() const { return m_inspectorController; }
    // Replaces the controller (the realm owns it); null removes it.
    void setInspectorController(InspectorController*);
    GlobalObjectInspectorTarget* inspectorTarget() const { return m_inspectorTarget; }
    // The console sink the console object calls; null once it has gone.
    ConsoleSink* consoleSink() const { return m_consoleSink.get(); }
    const WeakReference<ConsoleSink>& consoleSinkReference() const { return m_consoleSink; }
    uint8_t realmFlag(unsigned index) const { return m_realmFlags[index]; }
    MicrotaskRunQueue* microtaskQueue() const { return m_microtaskQueue; }
    // Queues a job of this realm on the realm's queue; while a debugger is
    // attached the task goes through a dispatcher that tells it before and
    // after the job runs (runtime/global/JSGlobalObjectMicrotasks.cpp).
    void queueMicrotask(VM&, QueuedTask&&);
    JSCell* trustedScriptStructureFromHost() const;

    uint8_t havingABadTimeState() const { return m_havingABadTimeState; }
    bool isHavingABadTime() const { return m_havingABadTimeState == 2; }
    // Invalidated ("Having a bad time") when the realm has had its bad time.
    WatchpointSet& havingABadTimeWatchpointSet() const { return *m_watchpointSets[0]; }
    // Users of the structure cache watch it; emptying the cache invalidates
    // it.
    InlineWatchpointSet& structureCacheWatchpointSet() { return inlineWatchpointSet(34); }
    // Made on first use.
    StructureCache& structureCache();

    // The structure of new arrays of an indexing mode: one per shape, and one
    // per copy-on-write int32, double and contiguous shape; null for other
    // modes. The arrays' prototype is Object.prototype until Array.prototype
    // exists.
    Structure* arrayStructureForIndexingType(IndexingType) const;
    Structure* originalArrayStructureForIndexingType(IndexingType) const;
    // An entry of the two array-structure tables (the original one, or the
    // current one), as stored.
    StructureID arrayStructureTableEntry(bool original, unsigned index) const { return original ? m_originalArrayStructures[index] : m_arrayStructures[index]; }
    // Whether the structure is this realm's base array structure for its
    // indexing type.
    bool isOriginalArrayStructure(Structure*) const;
    // The one-way switch to slow-put array storage, for this realm and every
    // realm whose objects inherit from it: new arrays get slow-put array
    // storage and every existing object of those realms with fast indexed
    // storage is converted (JSGlobalObjectBadTime.cpp). Stops allocation to
    // walk the heap; idempotent.
    void haveABadTime(VM&);
    // This realm's part of the switch; nothing for a realm that has had it.
    void fireBadTime(VM&);
    // Global declarations (JSGlobalObjectVariables.cpp): whether a program
    // may declare a global function of the name.
    bool canDeclareGlobalFunction(PropertyName);
    // New lexical bindings may shadow what code resolved before.
    void bumpGlobalLexicalBindingEpoch(VM&);
    uint32_t globalLexicalBindingEpoch() const { return m_value40; }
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
    // Custom accessor functions (runtime/function/JSCustomGetterFunction.cpp):
    // the two structures, made on first use over Function.prototype, and the
    // realm's one getter function per (name, getter, DOM class) and one
    // setter function per (name, setter), made on first request.
    Structure* customGetterFunctionStructure();
    Structure* customSetterFunctionStructure();
    JSObject* customGetterFunction(PropertyName, GetValueFunc, const ClassInfo* domClass = nullptr, const void* domJIT = nullptr);
    JSObject* customSetterFunction(PropertyName, PutValueFunc);
    // The generator, async and async generator function structures (null
    // until realm set-up makes them) and the functions-with-fields
    // structure, made on first use over Function.prototype
    // (runtime/function/JSGeneratorFunction.cpp).
    Structure* generatorFunctionStructure() const { return decodeOrNull(m_intrinsicStructures[GeneratorFunctionStructure]); }
    Structure* asyncFunctionStructure() const { return decodeOrNull(m_intrinsicStructures[AsyncFunctionStructure]); }
    Structure* asyncGeneratorFunctionStructure() const { return decodeOrNull(m_intrinsicStructures[AsyncGeneratorFunctionStructure]); }
    // The structure of objects that constructing a subclass of Iterator
    // makes (null until the set-up makes it).
    Structure* iteratorStructure() const { return decodeOrNull(m_intrinsicStructures[IteratorStructure]); }
    Structure* functionWithFieldsStructure();

    uint8_t microtaskState() const { return m_microtaskState; }
    void setMicrotaskState(uint8_t state) { m_microtaskState = state; }
    // Hook 11, unless the embedder overrides it for this realm.
    using ReportUncaughtExceptionHook = void (*)(JSGlobalObject*, Exception*);
    void setReportUncaughtExceptionHook(ReportUncaughtExceptionHook hook) { m_reportUncaughtException = hook; }
    void reportUncaughtExceptionAtEventLoop(Exception* exception)
    {
        if (m_reportUncaughtException)
            m_reportUncaughtException(this, exception);
        else if (m_globalObjectMethodTable->reportUncaughtExceptionAtEventLoop)
            m_globalObjectMethodTable->reportUncaughtExceptionAtEventLoop(this, exception);
    }

    // Conversion and instanceof slots. Stand-in until realm set-up makes
    // them: tests store host functions here; the "instanceOf" private
    // function is made on first use.
    // Function.prototype[Symbol.hasInstance], the default instanceof method.
    void setFunctionProtoHasInstanceSymbolFunction(JSObject* function) { m_functionProtoHasInstanceSymbolFunction = function; }
    // The realm's own Object.prototype.valueOf.
    void setObjectProtoValueOfFunction(JSObject* function) { m_objectProtoValueOfFunction = function; }
    // The realm's own Object.prototype.toString, made on first use by the
    // initializer (null while there is neither function nor initializer).
    using LazyFunctionInitializer = JSObject* (*)(VM&, JSGlobalObject*);
    JSObject* objectProtoToStringFunction();
    JSObject* objectProtoToStringFunctionIfMade() const { return m_objectProtoToStringFunction; }
    void setObjectProtoToStringFunctionInitializer(LazyFunctionInitializer initializer) { m_objectProtoToStringFunctionInitializer = initializer; }
    // Valid while the built-in conversion properties of the prototypes that
    // plain objects inherit are in place.
    InlineWatchpointSet& plainObjectConversionWatchpointSet() { return m_plainObjectConversionWatchpointSet; }
    // The builtins' private "instanceOf" (instanceOfPrivateHostFunction).
    JSObject* instanceOfFunction();

    // ---- Lazily created classes: errors, typed arrays and DataView. Each is
    // created on its first read.
    // The instance structure of an error type (OutOfMemoryError: Error's).
    Structure* errorStructure(ErrorType);
    JSObject* errorConstructor(ErrorType);
    LazyClassSlot& errorClass() { return m_standardClasses[ErrorClass]; }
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

    struct TypedArrayClassEntry {
        LazyClassSlot typedArrayClass;
        LazyCellProperty resizableOrGrowableSharedStructure;
    };
    static_assert(sizeof(TypedArrayClassEntry) == 24);
    TypedArrayClassEntry& typedArrayClassEntry(TypedArrayType type) { return m_typedArrays[type - 1]; }
    const TypedArrayClassEntry& typedArrayClassEntry(TypedArrayType type) const { return m_typedArrays[type - 1]; }

    // Map, Set, WeakMap, WeakSet, WeakRef, FinalizationRegistry, ArrayBuffer
    // and Number (runtime/global/JSGlobalObjectCollectionClasses.cpp).
    LazyClassSlot& mapClass() { return m_standardClasses[MapClass]; }
    LazyClassSlot& setClass() { return m_standardClasses[SetClass]; }
    LazyClassSlot& weakMapClass() { return m_standardClasses[WeakMapClass]; }
    LazyClassSlot& weakSetClass() { return m_standardClasses[WeakSetClass]; }
    LazyClassSlot& weakRefClass() { return m_standardClasses[WeakRefClass]; }
    LazyClassSlot& finalizationRegistryClass() { return m_standardClasses[FinalizationRegistryClass]; }
    LazyClassSlot& arrayBufferClass() { return m_standardClasses[ArrayBufferClass]; }
    LazyClassSlot& numberClass() { return m_standardClasses[NumberClass]; }

    // The Temporal classes, registered only when useTemporal holds (their
    // slots read null otherwise); runtime/global/JSGlobalObjectTemporalClasses.cpp.
    enum class TemporalClass : uint8_t {
        Duration,
        Instant,
        PlainDate,
        PlainDateTime,
        PlainMonthDay,
        PlainTime,
        PlainYearMonth,
        ZonedDateTime,
    };
    static constexpr unsigned numberOfTemporalClasses = 8;
    LazyClassSlot& temporalClass(TemporalClass which) { return m_temporalClasses[static_cast<unsigned>(which)]; }

    // Intl (runtime/global/JSGlobalObjectIntl.cpp): the collator's instance
    // structure, the DateTimeFormat and NumberFormat classes, and the default
    // formatters that locale-sensitive methods use without locales and
    // options. A default formatter whose initialisation throws reads as null
    // with the exception pending and is tried again on the next read.
    // The Intl instance structures (each over its class's prototype, made
    // with it) and the fixed-shape structures of the plain objects the Intl
    // services return, in member order.
    enum class IntlStructure : uint8_t {
        Collator,
        DisplayNames,
        DurationFormat,
        ListFormat,
        Locale,
        PluralRules,
        RelativeTimeFormat,
        SegmentIterator,
        Segmenter,
        Segments,
        // { segment, index, input }, with isWordLike, { type, value }, with
        // source, with unit, with unit and source.
        SegmentIndexInput,
        SegmentIndexInputWordLike,
        TypeValue,
        TypeValueSource,
        TypeValueUnit,
        TypeValueUnitSource,
    };
    static constexpr unsigned numberOfIntlStructures = 16;
    Structure* intlStructure(IntlStructure which) const { return reinterpret_cast<Structure*>(m_intlStructures[static_cast<unsigned>(which)].get(this)); }
    Structure* collatorStructure() const { return intlStructure(IntlStructure::Collator); }
    LazyClassSlot& dateTimeFormatClass() { return m_dateTimeFormatClass; }
    LazyClassSlot& numberFormatClass() { return m_numberFormatClass; }
    IntlCollator* defaultCollator() const { return reinterpret_cast<IntlCollator*>(m_defaultCollator.get(this)); }
    // For toLocaleString, toLocaleDateString and toLocaleTimeString.
    IntlDateTimeFormat* defaultDateTimeFormat() const { return reinterpret_cast<IntlDateTimeFormat*>(m_dateTimeFormats[0].get(this)); }
    IntlDateTimeFormat* defaultDateFormat() const { return reinterpret_cast<IntlDateTimeFormat*>(m_dateTimeFormats[1].get(this)); }
    IntlDateTimeFormat* defaultTimeFormat() const { return reinterpret_cast<IntlDateTimeFormat*>(m_dateTimeFormats[2].get(this)); }
    IntlNumberFormat* defaultNumberFormat() const { return reinterpret_cast<IntlNumberFormat*>(m_defaultNumberFormat.get(this)); }
    const LazyCellProperty& defaultCollatorProperty() const { return m_defaultCollator; }
    const LazyCellProperty& defaultDateTimeFormatProperty(unsigned index) const { return m_dateTimeFormats[index]; }
    const LazyCellProperty& defaultNumberFormatProperty() const { return m_defaultNumberFormat; }
    // Set when the default collator is made and sorts ASCII like the root
    // collation: locale comparison may then take its fast path.
    bool canDoASCIIUCADUCETLocaleCompare() const { return m_canDoASCIIUCADUCETLocaleCompare; }

    // ---- Realm caches (runtime/global/JSGlobalObjectCaches.cpp).
    // The collator (number format) for a locale string and no options, for
    // localeCompare (toLocaleString): the cached one while it is current,
    // else a new one, which replaces it. Null with the exception pending
    // when the string cannot be read or the initialisation throws; the
    // cache then keeps its entry.
    IntlCollator* collatorForLocale(JSString* locale);
    IntlNumberFormat* numberFormatForLocale(JSString* locale);
    RealmLocaleCache& collatorCache() { return m_localeCaches[0]; }
    RealmLocaleCache& numberFormatCache() { return m_localeCaches[1]; }
    // The executable the Function constructor made last, when it is still
    // alive and was made from the same name, kind, text after the name,
    // origin, position and taint levels; null otherwise, and always while
    // debugging or profiling asks for code of its own.
    FunctionExecutable* cachedFunctionConstructorExecutable(const FunctionConstructorCacheKey&);
    // Holds the executable weakly, replacing the previous one.
    void setCachedFunctionConstructorExecutable(FunctionExecutable*);
    // The realm's weak set of the deferred-work tickets registered for it;
    // the set is made by the first addition.
    void addWeakTicket(DeferredWorkTimer::Ticket&);
    // Counted references to the live tickets, pruning the dead entries on
    // the way; any thread may ask.
    Vector<Ref<DeferredWorkTimer::Ticket>> liveWeakTickets();
    TicketSet* weakTicketSet() const { return m_weakTickets; }

    // The FFI's per-realm state (an FFIContext), made by the FFI on first use.
    std::unique_ptr<RealmFFIState>& ffiContextOwner() { return m_ffiContext; }
    RealmFFIState* ffiContextOrNull() const { return m_ffiContext.get(); }

    // ---- Made on first use (runtime/global/JSGlobalObjectLinkTimeConstants.cpp).
    // Shared builtin functions: String.prototype[Symbol.iterator],
    // Number.prototype.toString, %IteratorPrototype%[Symbol.iterator], and
    // the frozen thrower pair of arguments objects that hide their callee.
    JSObject* stringPrototypeIteratorFunction() const { return m_stringPrototypeIteratorFunction.get<JSObject>(this); }
    JSObject* numberPrototypeToStringFunction() const { return m_numberPrototypeToStringFunction.get<JSObject>(this); }
    // The global "parseInt" and "parseFloat" functions; null while their
    // slots are not registered.
    JSObject* parseIntFunction() const { return m_intrinsicFunctions[0].get<JSObject>(this); }
    JSObject* parseFloatFunction() const { return m_intrinsicFunctions[1].get<JSObject>(this); }
    JSObject* iteratorPrototypeIteratorFunction() const { return m_iteratorPrototypeIteratorFunction.get<JSObject>(this); }
    GetterSetter* throwingCalleeAccessor() const { return reinterpret_cast<GetterSetter*>(m_throwingCalleeAccessor.get(this)); }
    // The cloned-arguments structure for the realm's state, empty until made
    // (ClonedArguments::structureFor).
    StructureID& clonedArgumentsStructureID() { return m_clonedArgumentsStructure; }
    // Array.prototype.values, also the Symbol.iterator of arguments objects.
    JSObject* arrayProtoValuesFunction() const { return m_arrayProtoValuesFunction.get<JSObject>(this); }
    // Array.prototype.toString, shared with %TypedArray%.prototype.
    JSObject* arrayToStringFunction() const { return m_arrayToStringFunction.get<JSObject>(this); }
    // Plain objects of a fixed shape over Object.prototype: { value, done },
    // the two property descriptor objects, { resolve, reject, promise },
    // { status, value } and { status, reason }.
    Structure* valueDoneStructure() const { return reinterpret_cast<Structure*>(m_valueDoneStructure.get(this)); }
    Structure* dataDescriptorObjectStructure() const { return reinterpret_cast<Structure*>(m_dataDescriptorObjectStructure.get(this)); }
    Structure* accessorDescriptorObjectStructure() const { return reinterpret_cast<Structure*>(m_accessorDescriptorObjectStructure.get(this)); }
    // The plain and the callable proxy structure and the proxy revoke
    // function's structure, created on first use (runtime/proxy/).
    Structure* plainProxyStructure() const;
    Structure* callableProxyStructure() const;
    Structure* proxyRevokeStructure() const;
    Structure* resolveRejectPromiseStructure() const { return reinterpret_cast<Structure*>(m_resolveRejectPromiseStructure.get(this)); }
    Structure* statusValueStructure() const { return reinterpret_cast<Structure*>(m_statusValueStructure.get(this)); }
    Structure* statusReasonStructure() const { return reinterpret_cast<Structure*>(m_statusReasonStructure.get(this)); }
    JSObject* moduleLoader() const { return m_moduleLoader.get<JSObject>(this); }
    // The VM's shared empty property-name enumerator.
    JSCell* emptyPropertyNameEnumerator() const { return m_emptyPropertyNameEnumerator.get(this); }
    // The structures of FFI function and callback cells, made through the
    // creators the FFI library installs (setFFIStructureCreators).
    Structure* ffiFunctionStructure() const { return reinterpret_cast<Structure*>(m_ffiFunctionStructure.get(this)); }
    Structure* ffiCallbackStructure() const { return reinterpret_cast<Structure*>(m_ffiCallbackStructure.get(this)); }
    // The eight proxy operations, made at set-up: has, has by value, get,
    // get by value, set strict, set sloppy, set by value strict and sloppy.
    JSObject* proxyFastPathFunction(unsigned index) const { return m_proxyFastPathFunctions[index]; }
    // The class slot behind a class-constructor link-time constant (Set,
    // Map, DisposableStack, AsyncDisposableStack); null for other entries.
    LazyClassSlot* classSlotForLinkTimeConstant(LinkTimeConstant);

    // The realm set-up's groups of lazily created members, in registration
    // order: the group number, how many members it registers, the option it
    // depends on, and its registration.
    enum class LazyGroupRow : uint8_t {
        FunctionStructures,
        IntrinsicFunctions,
        TypedArrays,
        ScopeStructures,
        CallbackFunctionStructure,
        CallbackStructures,
        ModulesProxiesAndBuffers,
        AsyncIteratorConstants,
        StandardClasses,
        NativeErrorClasses,
        ObjectStructures,
        Intl,
        Temporal,
        ModuleLoader,
        LinkTimeConstants,
        FFIStructures,
        WebAssembly,
    };
    static constexpr unsigned numberOfLazyGroupRows = 17;
    struct LazyGroup {
        uint8_t group;
        uint16_t count;
        bool (*condition)();
        void (JSGlobalObject::*registerMembers)();
    };
    static const LazyGroup s_lazyGroups[numberOfLazyGroupRows];
    // How many members the row registered in this realm (0 when its option
    // was off).
    unsigned lazyRegistrationCount(LazyGroupRow row) const { return m_lazyRegistrationCounts[static_cast<unsigned>(row)]; }
    // Whether the link-time constant is one the big group registers.
    static bool isRegisteredWithTheRestOfTheLinkTimeConstants(unsigned entry);
    // The initializer the set-up registers for a link-time constant; null
    // for the entries stored directly and the empty ones.
    static const LazyCellProperty::Constant* linkTimeConstantInitializer(LinkTimeConstant);

    // Builtins made by the set-up.
    JSObject* objectConstructor() const { return m_objectConstructor; }
    JSObject* functionConstructor() const { return m_functionConstructor; }
    JSObject* regExpConstructor() const { return m_regExpConstructor; }
    JSObject* regExpPrototype() const { return m_regExpPrototype; }
    JSObject* promiseConstructor() const { return m_promiseConstructor; }
    JSObject* stringConstructor() const { return m_stringConstructor; }
    JSObject* iteratorConstructor() const { return m_iteratorConstructor; }
    JSObject* shadowRealmConstructor() const { return m_shadowRealmConstructor; }
    JSObject* shadowRealmPrototype() const { return m_shadowRealmPrototype; }
    JSObject* asyncIteratorPrototype() const { return m_asyncIteratorPrototype; }
    JSObject* generatorFunctionPrototype() const { return m_generatorFunctionPrototype; }
    JSObject* asyncFunctionPrototype() const { return m_asyncFunctionPrototype; }
    JSObject* asyncGeneratorFunctionPrototype() const { return m_asyncGeneratorFunctionPrototype; }
    JSObject* arrayIteratorPrototype() const { return m_arrayIteratorPrototype; }
    JSObject* mapIteratorPrototype() const { return m_mapIteratorPrototype; }
    JSObject* setIteratorPrototype() const { return m_setIteratorPrototype; }
    JSObject* stringIteratorPrototype() const { return m_stringIteratorPrototype; }
    JSObject* iteratorHelperPrototype() const { return m_iteratorHelperPrototype; }
    Structure* shadowRealmStructure() const { return decodeOrNull(m_intrinsicStructures[ShadowRealmStructure]); }
    LazyClassSlot& sharedArrayBufferClass() { return m_sharedArrayBufferClass; }
    LazyClassSlot& disposableStackClass() { return m_disposableStackClass; }
    LazyClassSlot& asyncDisposableStackClass() { return m_asyncDisposableStackClass; }
    const LazyCellProperty& moduleLoaderProperty() const { return m_moduleLoader; }
    const LazyCellProperty& webAssemblyStructureProperty(unsigned index) const { return m_webAssemblyStructures[index]; }
    LazyClassSlot& webAssemblyClass(unsigned index) { return m_webAssemblyClasses[index]; }
    JSCell* asyncContextData() const { return m_asyncContextData; }

    // The members of a realm made by the default hook 18 and by create.
    static constexpr size_t allocationSize() { return sizeof(JSGlobalObject); }

protected:
    JSGlobalObject(VM&, Structure*, const GlobalObjectMethodTable*);
    ~JSGlobalObject();
    void finishCreation(VM&);
    // The realm set-up: runs once, right after the constructor.
    void init(VM&);
    // The inspector controller, the registered inspection target and the
    // weak reference to the console sink (runtime/global/RealmInspector.cpp).
    void setUpInspector();

private:
    static JSGlobalObject* createWithStructure(VM&, Structure*, const GlobalObjectMethodTable*);

    friend struct JSGlobalObjectLayout;
    friend class JSGlobalObjectVisiting;

    static Structure* decodeOrNull(StructureID id) { return id ? id.decode() : nullptr; }
    // The set-up's phases, in order (JSGlobalObjectSetUp.cpp).
    void initPreparation(VM&);
    void initFunctionsAndScopes(VM&);
    void initObjectPrototype(VM&);
    void initScopeAndObjectStructures(VM&);
    void initArrays(VM&);
    void initPrototypesAndInstanceStructures(VM&);
    void initConstructorsAndGlobalProperties(VM&);
    void initGeneratorAndAsyncFamilies(VM&);
    void initRememberedBuiltins(VM&);
    void initGlobalVariables(VM&);
    // Registration of the lazily created members, one group at a time
    // (JSGlobalObjectLazyRegistration.cpp).
    void registerLazyGroup(LazyGroupRow);
    void registerFunctionStructureSlots();
    void registerIntrinsicFunctionSlots();
    void registerTypedArrayGroup();
    void registerTypedArraySlots();
    void registerScopeStructureSlots();
    void registerCallbackFunctionStructureSlot();
    void registerCallbackStructureSlots();
    void registerModuleProxyAndBufferSlots();
    void registerSharedArrayBufferClass();
    void registerDisposableStackClasses();
    void registerAsyncIteratorConstants();
    void registerStandardClasses();
    void registerBooleanClass();
    void registerDateClass();
    void registerErrorClass();
    void registerNativeErrorClasses();
    void registerObjectStructureSlots();
    void initIntl();
    friend struct JSGlobalObjectIntl;
    void initTemporalClasses();
    void registerModuleLoader();
    void registerRemainingLinkTimeConstants();
    void registerLinkTimeConstant(LinkTimeConstant);
    void registerFFIStructures();
    void registerWebAssemblySlots();
    // The realm's own lazily made functions and structures beside the
    // groups above.
    void registerSharedFunctionsAndStructures();
    static const LazyCellProperty::Constant* errorConstructorLinkTimeConstant(LinkTimeConstant);
    static const LazyCellProperty::Constant* typedArrayConstructorLinkTimeConstant(LinkTimeConstant);
    // Forces the eight proxy operations and keeps them.
    void forceProxyFastPathFunctions();
    // The Number, Boolean, BigInt and Symbol object structures.
    void createWrapperStructures(VM&);
    // The realm's watchpoints over the builtins' properties: equivalence
    // and absence conditions, species, indexed properties and their chain.
    void installRealmWatchpoints(VM&);
    void watchAbsenceOfIndexedProperties(JSObject*, InlineWatchpointSet&);
    static int arrayStructureIndex(IndexingType);

    enum StandardClass : uint8_t {
        BooleanClass,
        DateClass,
        ErrorClass,
        MapClass,
        NumberClass,
        SetClass,
        WeakMapClass,
        WeakSetClass,
        WeakRefClass,
        FinalizationRegistryClass,
        ArrayBufferClass,
        numberOfStandardClasses,
    };
    void registerCollectionClass(StandardClass);
    enum IntrinsicStructure : uint8_t {
        ShadowRealmStructure,
        RegExpStructure,
        AsyncFunctionStructure,
        AsyncFromSyncIteratorStructure,
        AsyncGeneratorFunctionStructure,
        GeneratorFunctionStructure,
        GeneratorStructure,
        AsyncFunctionGeneratorStructure,
        AsyncGeneratorStructure,
        FurtherFunctionStructure,
        IteratorStructure,
        IteratorHelperStructure,
        ArrayIteratorStructure,
        MapIteratorStructure,
        SetIteratorStructure,
        WrappedIteratorStructure,
        RegExpMatchesArrayStructure,
        RegExpMatchesArrayWithIndicesStructure,
        RegExpMatchesIndicesArrayStructure,
        RegExpStringIteratorStructure,
        HostTrustedScriptStructure,
        numberOfIntrinsicStructures,
    };
    // Two owned watchpoints and one owned watchpoint object.
    struct WatchpointRecord {
        Watchpoint* first { nullptr };
        Watchpoint* second { nullptr };
        AdaptivePropertyValueWatchpoint* object { nullptr };
    };

    // 1: the segmented variable object part is the base class.
    // 2-5
    VM* m_vm;
    void* m_debugger { nullptr };
    uint8_t m_realmFlags[3];
    MicrotaskRunQueue* m_microtaskQueue;
    // 6
    JSObject* m_globalThis { nullptr };
    JSGlobalLexicalEnvironment* m_globalLexicalEnvironment { nullptr };
    JSCell* m_globalScopeExtension { nullptr };
    JSCallee* m_globalCallees[3] {};
    // 7: EvalError, RangeError, ReferenceError, SyntaxError, TypeError,
    // URIError, AggregateError, SuppressedError.
    LazyClassSlot m_errorClasses[8];
    // 8
    JSObject* m_objectConstructor { nullptr };
    JSObject* m_arrayConstructor { nullptr };
    JSObject* m_shadowRealmConstructor { nullptr };
    JSObject* m_regExpConstructor { nullptr };
    JSObject* m_functionConstructor { nullptr };
    JSObject* m_promiseConstructor { nullptr };
    JSObject* m_iteratorConstructor { nullptr };
    JSObject* m_stringConstructor { nullptr };
    // 9
    LazyCellProperty m_defaultCollator;
    LazyCellProperty m_dateTimeFormats[3];
    LazyCellProperty m_defaultNumberFormat;
    LazyCellProperty m_intlStructures[numberOfIntlStructures];
    LazyClassSlot m_dateTimeFormatClass;
    LazyClassSlot m_numberFormatClass;
    // The collator, then the number-format cache.
    RealmLocaleCache m_localeCaches[2];
    // 10: Duration, Instant, PlainDate, PlainDateTime, PlainMonthDay,
    // PlainTime, PlainYearMonth, ZonedDateTime.
    LazyClassSlot m_temporalClasses[8];
    // 11
    JSObject* m_nullGetterFunction { nullptr };
    JSObject* m_nullSetterFunction { nullptr };
    JSObject* m_nullSetterStrictFunction { nullptr };
    // 12: parseInt, parseFloat, then nine more.
    LazyCellProperty m_intrinsicFunctions[11];
    // 13
    JSObject* m_objectProtoValueOfFunction { nullptr };
    JSObject* m_functionProtoHasInstanceSymbolFunction { nullptr };
    JSObject* m_proxyFastPathFunctions[8] {};
    JSObject* m_regExpProtoSymbolReplaceFunction { nullptr };
    LazyCellProperty m_furtherIntrinsicFunction;
    LazyCellProperty m_moduleLoader;
    // 14
    JSObject* m_objectPrototype { nullptr };
    JSObject* m_functionPrototype { nullptr };
    JSObject* m_arrayPrototype { nullptr };
    JSObject* m_shadowRealmPrototype { nullptr };
    JSObject* m_regExpPrototype { nullptr };
    JSObject* m_iteratorPrototype { nullptr };
    JSObject* m_iteratorHelperPrototype { nullptr };
    JSObject* m_asyncIteratorPrototype { nullptr };
    JSObject* m_generatorFunctionPrototype { nullptr };
    JSObject* m_generatorPrototype { nullptr };
    JSObject* m_asyncGeneratorPrototype { nullptr };
    JSObject* m_arrayIteratorPrototype { nullptr };
    JSObject* m_mapIteratorPrototype { nullptr };
    JSObject* m_setIteratorPrototype { nullptr };
    // 15: debugger scope, with scope, an object structure, module
    // environment, callback constructor, callback function, callback object,
    // a further object structure.
    LazyCellProperty m_scopeAndCallbackStructures[8];
    // 16
    StructureID m_lexicalEnvironmentStructure;
    StructureID m_argumentsStructures[2];
    StructureID m_clonedArgumentsStructure;
    StructureID m_emptyObjectStructure;
    StructureID m_internalFieldTupleStructure;
    // 17
    LazyCellProperty m_ffiFunctionStructure;
    LazyCellProperty m_ffiCallbackStructure;
    // 18
    StructureID m_originalArrayStructures[numberOfArrayStructures];
    StructureID m_arrayStructures[numberOfArrayStructures];
    // 19
    StructureID m_nullPrototypeObjectStructure;
    StructureID m_calleeStructure;
    StructureID m_functionStructure;
    StructureID m_scriptFunctionStructures[2][numberOfFunctionStructures];
    StructureID m_boundFunctionStructure;
    // 20
    StructureID m_intrinsicStructures[numberOfIntrinsicStructures];
    // 21
    LazyCellProperty m_functionStructureSlots[4];
    JSObject* m_asyncFunctionPrototype { nullptr };
    JSObject* m_asyncGeneratorFunctionPrototype { nullptr };
    LazyCellProperty m_objectStructureSlots[6];
    // 22
    LazyCellProperty m_moduleRecordStructures[2];
    LazyCellProperty m_moduleNamespaceObjectStructure;
    LazyCellProperty m_proxyStructures[2];
    LazyCellProperty m_proxyRevokeFunction;
    LazyClassSlot m_sharedArrayBufferClass;
    LazyClassSlot m_disposableStackClass;
    LazyClassSlot m_asyncDisposableStackClass;
    // 23
    StructureID m_stringObjectStructure;
    StructureID m_promiseStructure;
    StructureID m_bigIntObjectStructure;
    StructureID m_symbolObjectStructure;
    StructureID m_stringIteratorStructure;
    JSObject* m_stringPrototype { nullptr };
    JSObject* m_promisePrototype { nullptr };
    JSObject* m_bigIntPrototype { nullptr };
    JSObject* m_symbolPrototype { nullptr };
    JSObject* m_stringIteratorPrototype { nullptr };
    // 24, 25: CompileError, Exception, Global, Instance, LinkError, Memory,
    // Module, RuntimeError, SuspendError, Suspending, Table, Tag.
    LazyCellProperty m_webAssemblyStructures[4];
    LazyClassSlot m_webAssemblyClasses[12];
    // 26
    LazyClassSlot m_standardClasses[numberOfStandardClasses];
    // 27
    GetterSetter* m_speciesGetterSetters[5] {};
    JSCell* m_speciesCell { nullptr };
    LazyCellProperty m_typedArrayPrototype;
    LazyCellProperty m_typedArrayConstructor;
    // 28: Int8, Uint8, Uint8Clamped, Int16, Uint16, Int32, Uint32, Float16,
    // Float32, Float64, BigInt64, BigUint64, DataView.
    TypedArrayClassEntry m_typedArrays[numberOfTypedArrayTypesIncludingDataView];
    // 29
    LinkTimeConstantBlock* m_linkTimeConstants;
    // 30
    RealmWeakMap m_weakMaps[4];
    uint8_t m_weakMapByte { 0 };
    // 31
    String m_realmName;
    JSCell* m_asyncContextData { nullptr };
    // The realm's FFIContext, made by the FFI on first use.
    std::unique_ptr<RealmFFIState> m_ffiContext;
    void* m_inspectorClient { nullptr };
    void* m_inspectorDebuggable { nullptr };
    // 32
    WatchpointSet* m_watchpointSets[numberOfSeparateWatchpointSets];
    // 33
    void* m_ownedObjects { nullptr };
    // 34
    WeakRandom m_weakRandom;
    // 35
    RegExpGlobalData m_regExpGlobalData;
    StringRegExpRecord m_stringRegExpRecord;
    // 36
    uint8_t m_byte36 { 0 };
    // 37
    uint64_t m_inlineWatchpointSetWords[numberOfInlineWatchpointSets];
    // 38
    AdaptivePropertyValueWatchpoint* m_ownedWatchpoints[12] {};
    WatchpointRecord m_watchpointRecords[13];
    Vector<ObjectPropertyConditionWatchpoint*> m_absenceWatchpoints;
    Vector<AdaptivePropertyValueWatchpoint*> m_equivalenceWatchpoints;
    Vector<Watchpoint*> m_chainedWatchpoints;
    // 39
    // Written once, under the cell lock; read under it too.
    TicketSet* m_weakTickets { nullptr };
    void* m_ownedHashTable { nullptr };
    // 40
    uint8_t m_flags40[3];
    bool m_canDoASCIIUCADUCETLocaleCompare { false };
    uint32_t m_value40 { 1 };
    // 41
    String m_evalDisabledErrorMessage;
    String m_webAssemblyDisabledErrorMessage;
    uint32_t m_runtimeFlags { 0 };
    void* m_inspectorClientWeakReference { nullptr };
    // The Function constructor's last executable, held weakly.
    WeakHandleSlot* m_functionConstructorCache { nullptr };
    double m_double41;
    uint32_t m_evalPolicy { 0 };
    // 42
    RealmWeakMap m_lateWeakMaps[2];
    // 43
    RealmCountedTable* m_countedTable { nullptr };
    String m_defaultString;
    HashMap<String, uint64_t>* m_signpostTable { nullptr };
    // 44
    const GlobalObjectMethodTable* m_globalObjectMethodTable;

    // Arrays without indexed storage yet (the first entry of the tables
    // above stays empty): the original structure, then the current one,
    // which having a bad time replaces.
    StructureID m_shapelessArrayStructures[2];

    // What each group of lazily created members registered.
    uint16_t m_lazyRegistrationCounts[numberOfLazyGroupRows] {};

    // Stand-in members of the object model's callers, kept until realm
    // set-up places them: the having-a-bad-time state byte (0 clear, 1
    // watched, 2 invalidated), the structure cache, an embedder override of
    // hook 11 and the microtask state.
    uint8_t m_havingABadTimeState { 1 };
    StructureCache* m_structureCache { nullptr };
    ReportUncaughtExceptionHook m_reportUncaughtException { nullptr };
    uint8_t m_microtaskState { MicrotasksRun };
    // The watchpoint sets of global names, made on request and kept for the
    // realm's life; compiler threads read the map under the lock.
    Lock m_referencedPropertyLock;
    HashMap<RefPtr<StringImpl>, WatchpointSet*, UniqueStringIdentityHash> m_referencedPropertyWatchpointSets;

    // Conversion and instanceof slots.
    JSObject* m_objectProtoToStringFunction { nullptr };
    LazyFunctionInitializer m_objectProtoToStringFunctionInitializer { nullptr };
    InlineWatchpointSet m_plainObjectConversionWatchpointSet { IsWatched };
    JSObject* m_instanceOfFunction { nullptr };
    Structure* m_arrayBufferStructures[2] {};
    uint64_t m_arrayBufferDetachWatchpointWord { 3 };

    // The realm's inspector controller and inspection target.
    InspectorController* m_inspectorController { nullptr };
    GlobalObjectInspectorTarget* m_inspectorTarget { nullptr };
    WeakReference<ConsoleSink> m_consoleSink;
    // Shared builtin functions and fixed-shape structures.
    LazyCellProperty m_stringPrototypeIteratorFunction;
    LazyCellProperty m_numberPrototypeToStringFunction;
    LazyCellProperty m_iteratorPrototypeIteratorFunction;
    LazyCellProperty m_throwingCalleeAccessor;
    LazyCellProperty m_valueDoneStructure;
    LazyCellProperty m_dataDescriptorObjectStructure;
    LazyCellProperty m_accessorDescriptorObjectStructure;
    LazyCellProperty m_resolveRejectPromiseStructure;
    LazyCellProperty m_statusValueStructure;
    LazyCellProperty m_statusReasonStructure;
    LazyCellProperty m_emptyPropertyNameEnumerator;
    LazyCellProperty m_arrayProtoValuesFunction;
    LazyCellProperty m_arrayToStringFunction;
    // Custom accessor functions.
    CustomAccessorFunctionCache m_customAccessorFunctions;
    Structure* m_functionWithFieldsStructure { nullptr };
};

} // namespace ZVN
