#pragma once

// An object is the cell header, a butterfly pointer and inline property slots
// (slot i at byte 16 + 8 x i). The butterfly points between the out-of-line
// named properties (stored downwards) and the indexed elements.
//
// Indexed storage lives in the butterfly (Butterfly.h); its operations are in
// JSObjectIndexing.cpp. Named puts and definitions come with their own
// operations; until then the root object class keeps the cell defaults for
// them (which end the process).

#include "runtime/function/CallData.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"
#include "runtime/object/PropertyOffset.h"

#include <atomic>

namespace ZVN {

class ArrayStorage;
class Butterfly;
class DeferredTransitionFire;
class ObjectInitializationScope;
class Identifier;
class PutPropertySlot;
class SparseArrayValueMap;
class PropertyDescriptor;
class FunctionExecutable;
class JSFunction;
class SignatureRecord;
struct SparseMapEntry;
enum class TransitionKind : uint8_t;

// How putDirectIndex treats a sparse array with a read-only length or a
// non-extensible object: like a plain direct put, refusing silently, or
// refusing with a TypeError.
enum PutDirectIndexMode : unsigned {
    PutDirectIndexLikePutDirect = 0,
    PutDirectIndexShouldNotThrow = 1,
    PutDirectIndexShouldThrow = 2,
};

class JSObject : public JSCell {
public:
    DECLARE_INFO;

    static constexpr ptrdiff_t inlineStorageOffset = 16;

    static size_t allocationSize(unsigned inlineCapacity) { return inlineStorageOffset + 8 * static_cast<size_t>(inlineCapacity); }
    // An object with the structure's inline capacity and no butterfly.
    static JSObject* create(VM&, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype, unsigned inlineCapacity = 6);

    Butterfly* butterfly() const { return m_butterfly; }
    void setButterflyDirectly(Butterfly* butterfly) { m_butterfly = butterfly; }
    // For threads other than the mutator: read the structure ID before and
    // after, and trust the butterfly only when neither is nuked and they agree.
    Butterfly* butterflyConcurrently() const { return std::atomic_ref<Butterfly* const>(m_butterfly).load(std::memory_order_acquire); }
    // Stores a new butterfly for the current structure, with the barrier.
    void setButterfly(VM&, Butterfly*);
    // The publication of a new butterfly: the nuked ID first, then the
    // butterfly; the caller publishes the structure next.
    void nukeStructureAndSetButterfly(VM&, StructureID oldID, Butterfly*);

    // The indexing shapes and their conversions. Every shape change installs
    // the realm's array structure for the new mode when the object has the
    // realm's one for its mode, else the transition of that kind.
    static Structure* structureForIndexingTransition(VM&, Structure*, TransitionKind, DeferredTransitionFire*);
    void setStructureForIndexingChange(VM&, TransitionKind);
    void setStructureAndButterflyForIndexingChange(VM&, TransitionKind, Butterfly*);

    Butterfly* createInitialIndexedStorage(VM&, unsigned length);
    Butterfly* createInitialUndecided(VM&, unsigned length);
    Butterfly* createInitialInt32(VM&, unsigned length);
    Butterfly* createInitialDouble(VM&, unsigned length);
    Butterfly* createInitialContiguous(VM&, unsigned length);
    // Index below vectorLength, storage not copy-on-write.
    void setIndexQuickly(VM&, uint32_t index, JSValue);

    Butterfly* convertUndecidedToInt32(VM&);
    Butterfly* convertUndecidedToDouble(VM&);
    Butterfly* convertUndecidedToContiguous(VM&);
    Butterfly* convertInt32ToDouble(VM&);
    Butterfly* convertInt32ToContiguous(VM&);
    Butterfly* convertDoubleToContiguous(VM&);
    // The widening a value that does not fit asks for: int32, double
    // (numbers other than NaN, when allowed) or contiguous.
    void convertUndecidedForValue(VM&, JSValue);
    void convertInt32ForValue(VM&, JSValue);
    void convertFromCopyOnWrite(VM&);
    // The element vector made writable in that shape, or null when that
    // would need array storage, sparse or slow-put indexing.
    JSValue* tryMakeWritableInt32(VM&);
    double* tryMakeWritableDouble(VM&);
    JSValue* tryMakeWritableContiguous(VM&);
    // Target 5, 7, 9 or 11; answers the array-storage butterfly for 11.
    Butterfly* convertToIndexingType(VM&, IndexingType);
    void createInitialForValueAndSet(VM&, unsigned index, JSValue);
    void convertDoubleToContiguousAndSetIndex(VM&, unsigned index, JSValue);

    // Array storage, sparse and slow-put indexing.
    bool needsSlowPutIndexing() const;
    TransitionKind suggestedArrayStorageTransition() const;
    Butterfly* createArrayStorage(VM&, unsigned length, unsigned vectorLength);
    // Empty array storage whose vector fills the rest of its allocation.
    Butterfly* createInitialArrayStorage(VM&);
    Butterfly* constructConvertedArrayStorage(VM&, unsigned neededLength);
    Butterfly* convertUndecidedToArrayStorage(VM&);
    Butterfly* convertUndecidedToArrayStorage(VM&, TransitionKind);
    Butterfly* convertInt32ToArrayStorage(VM&);
    Butterfly* convertInt32ToArrayStorage(VM&, TransitionKind);
    Butterfly* convertDoubleToArrayStorage(VM&);
    Butterfly* convertDoubleToArrayStorage(VM&, TransitionKind);
    Butterfly* convertContiguousToArrayStorage(VM&);
    Butterfly* convertContiguousToArrayStorage(VM&, TransitionKind);
    // Any storage to array storage; null when the object may not have it
    // (immutable properties, typed-array views).
    Butterfly* ensureArrayStorage(VM&);
    void switchToSlowPutArrayStorage(VM&);
    Butterfly* ensureArrayStorageExistsAndEnterSparseMode(VM&);
    Butterfly* enterSparseModeWithArrayStorage(VM&, Butterfly*);
    void enterSparseIndexingMode(VM&);
    SparseArrayValueMap* allocateSparseIndexMap(VM&);
    void noteIndexedAccessors(VM&);
    // Whether the prototype chain took over a store into a hole; its
    // answer in putResult.
    bool putIndexOnHoleViaPrototype(JSGlobalObject*, uint32_t index, JSValue, bool shouldThrow, bool& putResult);

    // Butterfly growth.
    Butterfly* growOutOfLineStorage(VM&, size_t oldSize, size_t newSize);
    bool ensureLength(VM&, unsigned length);
    bool ensureLengthSlow(VM&, unsigned length);
    bool increaseVectorLength(VM&, unsigned newLength);
    void resizeArrayStorageToLength(VM&, unsigned length);
    void shrinkOutOfLineStorageAfterFlattening(VM&, Structure*, unsigned newCapacity);

    // The ordinary [[Set]] of a named property (cell operation): the
    // prototype chain is searched for setters and read-only properties, then
    // the receiver gets or updates its own data property. Index names go to
    // putIndex.
    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool putInlineSlow(JSObject*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    // The put of an object whose static properties are not all reified yet:
    // a static entry is refused, set through its custom setter or
    // materialised as an own property.
    static bool putInlineFast(JSObject*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    // The end of a put whose receiver (the slot's this value) is not the
    // object that was searched: a data property defined on the receiver.
    static bool finishPutOnReceiver(JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);

    // Indexed put (cell operation) and definition.
    static bool putIndex(JSCell*, JSGlobalObject*, uint32_t index, JSValue, bool shouldThrow);
    bool putDirectIndex(JSGlobalObject*, uint32_t index, JSValue, unsigned attributes = 0, PutDirectIndexMode = PutDirectIndexLikePutDirect);
    bool putDirectIndexBeyondVectorLengthWithArrayStorage(JSGlobalObject*, uint32_t index, JSValue, unsigned attributes, PutDirectIndexMode, ArrayStorage*);
    bool putDirectMayBeIndex(JSGlobalObject*, PropertyName, JSValue);
    // Named own properties, with no setter and no prototype chain. putDirect
    // defines: it creates the property or overwrites it, changing its
    // attributes when they differ; only an immutable structure refuses.
    // putDirectInternal is the own half of an assignment: it refuses
    // read-only and accessor properties and new names on non-extensible
    // objects, and never changes attributes. Both answer an error message,
    // null on success, and tell the slot what was done.
    ASCIILiteral putDirect(VM&, PropertyName, JSValue, unsigned attributes, PutPropertySlot&);
    ASCIILiteral putDirectInternal(VM&, PropertyName, JSValue, unsigned attributes, PutPropertySlot&);
    // putDirect with a slot of its own; true on success.
    bool putDirect(VM&, PropertyName, JSValue, unsigned attributes = 0);
    // Accessor definitions: the cell is a GetterSetter (or a custom accessor
    // for the custom form). The structure notes that it has accessors.
    void putDirectAccessorWithoutTransition(VM&, PropertyName, JSCell* accessor, unsigned attributes);
    void putDirectCustomAccessorWithoutTransition(VM&, PropertyName, JSCell* accessor, unsigned attributes);
    bool putDirectAccessor(JSGlobalObject*, PropertyName, JSCell* accessor, unsigned attributes);
    bool putDirectCustomAccessor(VM&, PropertyName, JSCell* accessor, unsigned attributes);
    bool putDirectIndexFast(JSGlobalObject*, uint32_t index, JSValue, unsigned attributes, PutDirectIndexMode);
    // The offset of an own named property, or invalidOffset.
    PropertyOffset getDirectOffset(VM&, PropertyName);
    PropertyOffset getDirectOffsetAndAttributes(VM&, PropertyName, unsigned& attributes);
    unsigned countElements();
    unsigned getEnumerableLength();

    JSValue* inlineStorage() { return reinterpret_cast<JSValue*>(reinterpret_cast<char*>(this) + inlineStorageOffset); }
    const JSValue* inlineStorage() const { return reinterpret_cast<const JSValue*>(reinterpret_cast<const char*>(this) + inlineStorageOffset); }
    JSValue* locationForOffset(PropertyOffset);
    JSValue getDirect(PropertyOffset offset) { return *locationForOffset(offset); }
    // The own named property's value as the structure records it, or the
    // empty value; no getter runs.
    JSValue getDirect(VM&, PropertyName);
    JSValue getDirect(VM&, PropertyName, unsigned& attributes);
    // Stores at an offset the structure already records, with a write barrier.
    void putDirectOffset(VM&, PropertyOffset, JSValue);
    // Adds a property the object does not have yet to its current structure
    // in place, without a transition.
    void putDirectWithoutTransition(VM&, PropertyName, JSValue, unsigned attributes);
    // Adds a host function of the realm, named by the key, without a
    // transition; returns the function.
    JSObject* putDirectNativeFunction(VM&, JSGlobalObject*, const Identifier&, unsigned length, NativeFunction, uint8_t intrinsic, unsigned attributes);
    // Host functions named by the key ("anonymous" for a symbol key), not
    // constructors. The first defines by putDirect and answers whether it
    // did; the second adds without a transition.
    bool putDirectNativeFunction(VM&, JSGlobalObject*, PropertyName, unsigned length, NativeFunction, uint8_t implementationVisibility,
        uint8_t intrinsic, unsigned attributes, const SignatureRecord* = nullptr);
    void putDirectNativeFunctionWithoutTransition(VM&, JSGlobalObject*, PropertyName, unsigned length, NativeFunction,
        uint8_t implementationVisibility, uint8_t intrinsic, unsigned attributes);
    // An accessor whose getter is a host function named "get <key>" and
    // whose setter is the realm's null setter; no transition.
    void putDirectNativeGetter(VM&, JSGlobalObject*, PropertyName, NativeFunction, uint8_t intrinsic, unsigned attributes);
    // A script function of the realm for the executable, added without a
    // transition; returns it.
    JSFunction* putDirectBuiltinFunctionWithoutTransition(VM&, JSGlobalObject*, PropertyName, FunctionExecutable*, unsigned attributes);
    bool putDirectReturningSuccess(VM&, PropertyName, JSValue, unsigned attributes);
    // The named put of an object that cannot be extended: only an existing
    // writable data property takes the value. Answers the refusal's
    // message, null on success.
    ASCIILiteral replaceExistingOwnProperty(VM&, PropertyName, JSValue, PutPropertySlot&);
    // The property's value when it is callable, undefined when it is
    // undefined or null; anything else throws a TypeError with the message.
    // The call target is left in callData.
    JSValue getCallableProperty(JSGlobalObject*, CallData&, PropertyName, ASCIILiteral message);
    // Defines count plain data properties (attributes 0) in order, with one
    // storage growth and one structure publication for as many as the
    // transitions allow; the rest one at a time. For objects just created.
    void putDirectPropertiesBatch(VM&, const PropertyName* keys, const JSValue* values, size_t count);

    // The prototype as the structure gives it: the stored one, or inline slot
    // 0 when the structure stores none. No hook runs.
    JSValue getPrototypeDirect() const;
    // Through the class's getPrototypeOf when the inline flags ask for it.
    JSValue getPrototype(JSGlobalObject*);

    bool getPropertySlot(JSGlobalObject*, PropertyName, PropertySlot&);
    bool getPropertySlot(JSGlobalObject*, uint32_t index, PropertySlot&);
    JSValue get(JSGlobalObject*, PropertyName);
    JSValue get(JSGlobalObject*, uint64_t index);
    // HasProperty then Get in one walk: the empty value when absent or when
    // an exception is pending.
    JSValue getIfPresent(JSGlobalObject*, uint64_t index);
    JSValue getIfPresent(JSGlobalObject*, PropertyName);
    // Stores into freshly created storage below the vector length, converting
    // its shape when the value needs it (runtime/array/JSArray.cpp).
    void initializeIndex(ObjectInitializationScope&, unsigned index, JSValue);
    // The own indexed property only; the empty value when there is none.
    JSValue getDirectIndex(JSGlobalObject*, uint32_t index);
    // The side-effect-free read of indexed storage; empty when nothing is stored.
    JSValue tryGetIndexQuickly(uint32_t index) const;
    // The quick read of typed arrays (inline in runtime/typedarray/
    // JSTypedArrayOf.h): whether the cell is a typed array of a number type
    // whose element exists now, and that element, which must exist.
    static inline bool canReadTypedArrayElement(JSCell*, uint32_t index);
    static inline JSValue readTypedArrayElement(JSCell*, uint32_t index);

    // Looks the key up in the structure's own records: the property table,
    // then the static tables of the class chain. Fills the slot on a hit.
    bool getOwnNonIndexPropertyFromStructure(VM&, Structure*, PropertyName, PropertySlot&);
    // Static property tables (runtime/object/StaticPropertyTable.cpp): the
    // first entry of the name along the class chain fills the slot;
    // reifyStaticEntries makes every entry an own property (the object
    // becomes a cacheable dictionary first) and records it in the structure.
    bool getOwnStaticPropertySlot(VM&, PropertyName, PropertySlot&);
    void reifyStaticEntries(VM&);
    void convertToCacheableDictionary(VM&);

    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static bool getOwnIndex(JSObject*, JSGlobalObject*, uint32_t, PropertySlot&);
    static JSValue getPrototypeOf(JSObject*, JSGlobalObject*);

    // HasProperty along the prototype chain; false also when an exception
    // is pending. The enumerable forms answer whether the first object that
    // has the name has it as enumerable.
    bool hasProperty(JSGlobalObject*, PropertyName);
    bool hasPropertyAtIndex(JSGlobalObject*, uint32_t index);
    bool hasPropertyAt64BitIndex(JSGlobalObject*, uint64_t index);
    bool hasEnumerableProperty(JSGlobalObject*, PropertyName);
    bool hasEnumerablePropertyAtIndex(JSGlobalObject*, uint32_t index);

    // Own property names (see OwnPropertyNames.h). A plain object has no
    // special names.
    // The ordinary own keys: indexed names, then the other names.
    static void ownKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static void ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static void getOwnIndexedPropertyNames(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static void getOwnNonIndexPropertyNames(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    // The ownKeys of the object and of each prototype, into one collector.
    static void getPropertyNamesAlongChain(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);

    // A name for the object's kind in diagnostics; runs no script and leaves
    // no exception pending.
    static String calculatedClassName(JSObject*);

    // ToPrimitive, OrdinaryToPrimitive and ToString of an object; the empty
    // value (null for toString) with an exception pending on failure.
    JSValue toPrimitive(JSGlobalObject*, PreferredPrimitiveType = NoPreference) const;
    JSValue ordinaryToPrimitive(JSGlobalObject*, PreferredPrimitiveType) const;
    JSString* toString(JSGlobalObject*) const;
    // The same after the caller found no cached plain-object answer.
    JSString* toStringWithoutCachedAnswer(JSGlobalObject*) const;

    // instanceof with this object as the constructor, once its
    // Symbol.hasInstance value has been read; false with an exception
    // pending on failure.
    bool hasInstance(JSGlobalObject*, JSValue value, JSValue hasInstanceValue);
    // OrdinaryHasInstance's walk: whether prototype is on value's chain.
    static bool defaultHasInstance(JSGlobalObject*, JSValue value, JSValue prototype);

    // [[DefineOwnProperty]] of ordinary objects (cell operation) and its two
    // halves. Refusals answer false, throwing a TypeError only when asked.
    static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool shouldThrow);
    bool defineOwnIndexedProperty(JSGlobalObject*, uint32_t index, const PropertyDescriptor&, bool shouldThrow);
    bool defineOwnNonIndexProperty(JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool shouldThrow);
    // Whether an object from `first` along the prototype chain takes over an
    // indexed store into a hole: a sparse accessor element (its setter runs
    // with the receiver) or read-only element; its answer in putResult.
    static bool interceptIndexedPutOnHole(JSObject* first, JSGlobalObject*, JSValue receiver, uint32_t index, JSValue, bool shouldThrow, bool& putResult);
    // Stores a descriptor over the old one into a sparse-map entry.
    static void putIndexedDescriptor(JSGlobalObject*, SparseArrayValueMap*, SparseMapEntry*, const PropertyDescriptor&, const PropertyDescriptor& oldDescriptor);

    // Object.seal and Object.freeze of ordinary objects.
    void seal(VM&);
    void freeze(VM&);
    // Lets a class that creates its properties lazily create them all.
    void reifyOnOwnKeys(VM&);

    // What the object keeps alive: its structure, its butterfly's block, the
    // out-of-line values, the indexed elements and the inline slots the
    // structure uses. Safe against a mutator replacing the butterfly
    // concurrently: a visit that sees the structure change reports a race
    // (the object is visited again later) instead of trusting what it read.
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfButterfly() { return 8; }

    // Root object class defaults for the named operations.
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool deleteIndex(JSCell*, JSGlobalObject*, uint32_t);
    static bool preventExtensions(JSObject*, JSGlobalObject*);
    static bool isExtensible(JSObject*, JSGlobalObject*);
    static bool setPrototypeOf(JSObject*, JSGlobalObject*, JSValue prototype, bool shouldThrow);
    static size_t memoryFootprint(JSCell*);
    // Stores a null or object prototype without checks: in inline slot 0 for
    // a poly-proto structure, else by a prototype transition.
    void setPrototypeDirect(VM&, JSValue prototype);
    // Moves the object to a structure made from its current one.
    void setStructureAfterTransition(VM&, Structure*);
    // Before an object serves as a prototype its structure says so, which
    // lets caches of objects inheriting from it be shared.
    void markAsPrototype(VM&);

protected:
    JSObject(VM&, Structure*, Butterfly* = nullptr);

private:
    friend struct JSObjectLayoutChecks;
    bool getPropertySlotSlowWalk(JSGlobalObject*, JSObject* first, JSObject* current, PropertyName, PropertySlot&);

    Butterfly* m_butterfly;
};
static_assert(sizeof(JSObject) == 16);

// The ECMAScript OrdinarySet from a holder, given the holder's own
// descriptor of the name (empty when it has none) or reading it; proxies and
// typed arrays on the way take over with their own put.
bool ordinarySetWithOwnDescriptor(JSGlobalObject*, JSObject* holder, PropertyName, JSValue, JSValue receiver, PropertyDescriptor ownDescriptor,
    bool strict);
bool ordinarySetWithHolder(JSGlobalObject*, JSObject* holder, PropertyName, JSValue, JSValue receiver, bool strict);
// Defines the name on this value, or puts it when it is an own property
// already, never consulting the prototype chain.
bool setterThatIgnoresPrototypeProperties(JSGlobalObject*, JSValue thisValue, JSObject* homeObject, PropertyName, JSValue, bool strict);
// Whether a put of the name on a cell of the type may do more than an
// ordinary data store (what the inline caches must not assume away).
bool mayHaveSpecialPutForName(VM&, JSType, PropertyName);

// The plain-object conversion answer: the cached Object.prototype.toString
// result when the structure is known to convert through the realm's
// built-in methods, else null. Runs before any lookup and allocates nothing.
JSString* tryCachedObjectToString(Structure*, VM&);

inline JSObject* asObject(JSCell* cell) { return static_cast<JSObject*>(cell); }
inline JSObject* asObject(JSValue value) { return static_cast<JSObject*>(value.asCell()); }

} // namespace ZVN
