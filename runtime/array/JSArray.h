#pragma once

// The script Array exotic object: a plain object whose indexing mode carries
// the IsArray bit. Elements live in the butterfly; "length" is never stored
// in the property table, it is the butterfly's publicLength (0 for an array
// with no element storage). Five cell operations make "length" behave as the
// array length: a non-enumerable, non-configurable data property whose value
// is always a uint32 and whose writes remove or add element slots.
//
// The cell is 16 bytes (header and butterfly, no inline slots) and comes from
// the VM's "JSArray" space.

#include "heap/DeferGC.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/TypeInfo.h"

#include <cstdint>

namespace ZVN {

class GCDeferralContext;
class MarkedArgumentBuffer;

// The window in which a new array is not yet fully initialised: no
// collection starts until it closes, so the collector never sees the slots
// that the creator still has to fill.
class ObjectInitializationScope {
public:
    explicit ObjectInitializationScope(VM& vm);
    VM& vm() const { return m_vm; }

private:
    VM& m_vm;
    DeferGC m_deferGC;
};

// A length below this never forces array storage.
constexpr uint32_t minimumSparseArrayLength = 100000;
// Lengths from here on get array storage from constructArrayOfLength.
constexpr uint32_t arrayStorageLengthThreshold = 0x8000000;
// The vector length of a fresh array-storage block from tryCreate.
constexpr uint32_t baseArrayStorageVectorLength = 4;

class JSArray : public JSObject {
public:
    using Base = JSObject;
    DECLARE_INFO;

    static constexpr uint8_t structureFlags = HasCustomGetOwnProperty;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype, IndexingType, JSType = ArrayType);

    // Every vector slot a hole, public length initialLength; null when the
    // hint is oversized or the butterfly cannot be allocated.
    static JSArray* tryCreate(VM&, Structure*, unsigned initialLength, unsigned vectorLengthHint);
    static JSArray* tryCreate(VM& vm, Structure* structure, unsigned initialLength = 0) { return tryCreate(vm, structure, initialLength, initialLength); }
    // The first length slots are the caller's to fill before anything can
    // run; null when the length is oversized or allocation fails. The
    // deferral context is accepted for the callers that have one; the
    // initialisation scope already keeps collections out.
    static JSArray* tryCreateUninitialized(ObjectInitializationScope&, GCDeferralContext*, Structure*, unsigned length);
    // A cell around an existing (copy-on-write) element block.
    static JSArray* createSharingCopyOnWriteElements(VM&, GCDeferralContext*, Structure*, Butterfly*);

    unsigned length() const
    {
        if (!(indexingMode() & IndexingShapeMask))
            return 0;
        return butterfly()->publicLength();
    }
    bool isLengthWritable() const;

    // The length change of a writable length (every mutator's final length
    // write). False on failure, after throwing when throwException.
    bool setLength(JSGlobalObject*, unsigned newLength, bool throwException);
    bool setLengthInArrayStorage(JSGlobalObject*, unsigned newLength, bool throwException, ArrayStorage*);

    // Whether reading a hole must consult the prototype chain.
    static bool holesReachPrototype(Structure*, JSObject*);
    // Whether iterating the array by the iteration protocol is unobservable.
    static bool hasUnobservableIteration(JSArray*);

    // Appends every element (holes read through the full Get). Stops at the
    // first append that overflows the buffer: the caller sees the overflow
    // flag and throws at once.
    void appendElementsToArgumentList(JSGlobalObject*, MarkedArgumentBuffer&);
    // Elements offset .. offset + count - 1 into destination[0 .. count - 1].
    void copyElementsToRegisters(JSGlobalObject*, JSValue* destination, uint32_t offset, uint32_t count);

    // Cell operations.
    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static void ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool throwException);

    JSArray(VM& vm, Structure* structure, Butterfly* butterfly)
        : JSObject(vm, structure, butterfly)
    {
    }

protected:
    static JSArray* allocateCell(VM&, Structure*, Butterfly*);
};
static_assert(sizeof(JSArray) == 16);

inline bool isJSArray(JSCell* cell) { return cell->type() == ArrayType || cell->type() == DerivedArrayType; }
inline bool isJSArray(JSValue value) { return value.isCell() && isJSArray(value.asCell()); }
inline JSArray* asArray(JSCell* cell) { return static_cast<JSArray*>(cell); }
inline JSArray* asArray(JSValue value) { return asArray(value.asCell()); }

// The realm's array assumptions that the fast paths test: the iteration
// protocol of arrays untouched, and neither Array.prototype nor
// Object.prototype holding an indexed property.
bool arrayIteratorProtocolIsIntact(JSGlobalObject*);
bool arrayPrototypeChainIsSane(JSGlobalObject*);

// The structure of new arrays of the mode for a new.target other than the
// realm's Array constructor, made from the same choice in new.target's realm;
// null with an exception pending.
Structure* subclassArrayStructure(JSGlobalObject*, JSObject* newTarget, IndexingType);

// -1, 0 or 1 by unsigned comparison.
int compareArrayIndices(const unsigned*, const unsigned*);

// Vector lengths for a requested length, rounded up to the allocation size:
// the int32, double and contiguous rule, and the array-storage rule.
uint32_t contiguousVectorLengthFor(unsigned outOfLineCapacity, unsigned length);
uint32_t arrayStorageVectorLengthFor(unsigned outOfLineCapacity, unsigned length);

// Filled arrays; exhausted memory ends the process.
JSArray* constructArray(JSGlobalObject*, Structure*, const JSValue* values, unsigned count);
JSArray* constructArray(JSGlobalObject*, Structure*, const MarkedArgumentBuffer&);
// Value i read at values[-i]; null after throwing "Out of memory".
JSArray* constructArrayFromDescendingValues(JSGlobalObject*, Structure*, const JSValue* values, unsigned count);
// A two-element contiguous array; null after throwing "Out of memory".
JSArray* createTuple(JSGlobalObject*, JSValue, JSValue);
// An empty array of the length, with the structure new.target asks for
// (empty new.target: the realm's own); null after throwing.
JSArray* constructArrayOfLength(JSGlobalObject*, unsigned length, JSValue newTarget = JSValue());
// A filled array from descending values; null after throwing.
JSArray* constructArrayFromValues(JSGlobalObject*, const JSValue* values, unsigned count, JSValue newTarget = JSValue());
// An empty array of the realm's undecided structure; null after throwing.
JSArray* constructEmptyArray(JSGlobalObject*, unsigned length = 0);

// A new array with the source's elements (holes as undefined), or null when
// no fast copy applies (null with a pending exception on failure).
JSArray* tryCopyArrayFast(JSGlobalObject*, JSArray* source);
void copyArrayElementsSlow(JSGlobalObject*, VM&, JSObject* target, JSArray* source, unsigned count);

} // namespace ZVN
