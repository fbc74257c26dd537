// Having a bad time: once a prototype can intercept indexed stores, the fast
// indexed shapes that never consult the prototype chain are wrong for every
// object whose chain runs through the realm. The switch walks the heap, so
// it stops allocation for each walk and defers collection throughout.

#include "heap/DeferGC.h"
#include "heap/HeapIteration.h"
#include "ktl/containers/Deque.h"
#include "ktl/containers/HashMap.h"
#include "ktl/containers/HashSet.h"
#include "ktl/containers/Vector.h"
#include "runtime/function/ClonedArguments.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/IndexingType.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureCache.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {

using RealmSet = HashSet<JSGlobalObject*>;

bool hasFastIndexedStorage(Structure* structure)
{
    IndexingType mode = structure->indexingModeIncludingHistory();
    if (!(mode & (IsArray | IndexingShapeMask)))
        return false;
    return (mode & IndexingShapeMask) != SlowPutArrayStorageShape;
}

// One test of the walk: which realms count, and whether crossing realms is
// being looked for (the first pass) and was found.
struct BadTimeTest {
    const RealmSet& realms;
    bool lookForOtherRealms;
    bool foundOtherRealm { false };

    bool isSwitched(Structure* structure) const { return structure->realm() && realms.contains(structure->realm()); }

    // Whether a chain starting at `prototype` reaches a switched realm; the
    // chain starts from an object that may be a prototype when
    // `startsAtPrototype` is set, and then any realm other than the first
    // one met means realms cross.
    bool chainReachesSwitchedRealm(JSValue prototype, bool startsAtPrototype)
    {
        JSGlobalObject* firstRealm = nullptr;
        bool first = true;
        while (prototype.isObject()) {
            JSObject* object = asObject(prototype);
            Structure* structure = object->structure();
            if (isSwitched(structure))
                return true;
            if (first) {
                firstRealm = structure->realm();
                first = false;
                startsAtPrototype = startsAtPrototype || structure->hasFlag(StructureFlag::MayBePrototype);
            } else if (lookForOtherRealms && startsAtPrototype && structure->realm() != firstRealm) {
                foundOtherRealm = true;
                return false;
            }
            prototype = structure->prototypeForObject(object);
        }
        return false;
    }

    bool isAffected(Structure* structure)
    {
        if (!hasFastIndexedStorage(structure))
            return false;
        if (isSwitched(structure))
            return true;
        return chainReachesSwitchedRealm(structure->storedPrototype(), false);
    }

    bool isAffected(JSObject* object)
    {
        Structure* structure = object->structure();
        JSGlobalObject* ownRealm = structure->realm();
        JSValue prototype = structure->prototypeForObject(object);
        // An object that may be a prototype, whose chain leaves its realm,
        // makes the switch spread, whatever its own storage.
        if (lookForOtherRealms && structure->hasFlag(StructureFlag::MayBePrototype)) {
            for (JSValue link = prototype; link.isObject();) {
                Structure* linkStructure = asObject(link)->structure();
                if (isSwitched(linkStructure))
                    break;
                if (linkStructure->realm() != ownRealm) {
                    foundOtherRealm = true;
                    return false;
                }
                link = linkStructure->prototypeForObject(asObject(link));
            }
        }
        if (!hasFastIndexedStorage(structure))
            return false;
        if (isSwitched(structure))
            return true;
        return chainReachesSwitchedRealm(prototype, false);
    }
};

// The object a live cell of the walk is, or null for any other cell.
JSObject* objectOrNull(HeapCell* heapCell, HeapCellKind kind)
{
    if (kind != HeapCellKind::JSCell && kind != HeapCellKind::JSCellWithIndexingHeader)
        return nullptr;
    auto* cell = reinterpret_cast<JSCell*>(heapCell);
    if (!cell->structureID() || !isObjectType(cell->type()))
        return nullptr;
    return static_cast<JSObject*>(cell);
}

bool structureIsAffected(Structure* structure, void* context)
{
    return static_cast<BadTimeTest*>(context)->isAffected(structure);
}

// One walk of the heap; false when it stopped because realms cross.
bool collectAffectedObjects(VM& vm, BadTimeTest& test, Vector<JSObject*>& objects)
{
    vm.heap.beginHeapIteration();
    forEachLiveCell(vm.heap, [&](HeapCell* heapCell, HeapCellKind kind) {
        JSObject* cell = objectOrNull(heapCell, kind);
        if (!cell)
            return true;
        if (cell->type() == JSFunctionType) {
            if (FunctionRareData* rareData = static_cast<JSFunction*>(cell)->rareData()) {
                StructureID id = rareData->internalFunctionAllocationStructureID();
                if (id && test.isAffected(id.decode())) {
                    rareData->setInternalFunctionAllocationStructureID(StructureID());
                    rareData->allocationProfileWatchpointSet().invalidate(vm, "have a bad time breaking internal function allocation");
                }
            }
        } else if (cell->type() == GlobalObjectType) {
            auto* realm = static_cast<JSGlobalObject*>(cell);
            if (!realm->isHavingABadTime() && realm->structureCache().clearIfAny(structureIsAffected, &test))
                realm->structureCacheWatchpointSet().invalidate(vm, "Clearing StructureCache");
        }
        if (test.foundOtherRealm)
            return false;
        if (test.isAffected(cell))
            objects.append(cell);
        return !test.foundOtherRealm;
    });
    vm.heap.endHeapIteration();
    return !test.foundOtherRealm;
}

} // namespace

void JSGlobalObject::haveABadTime(VM& vm)
{
    if (isHavingABadTime())
        return;
    DeferGC deferGC(vm.heap);
    fireBadTime(vm);

    Vector<JSObject*> objects;
    RealmSet realms;
    realms.add(this);
    BadTimeTest firstPass { realms, true };
    if (!collectAffectedObjects(vm, firstPass, objects)) {
        objects.clear();
        // Which realms inherit from which: V -> every W with an object whose
        // chain runs through V.
        HashMap<JSGlobalObject*, RealmSet> dependents;
        vm.heap.beginHeapIteration();
        forEachLiveCell(vm.heap, [&](HeapCell* heapCell, HeapCellKind kind) {
            JSObject* object = objectOrNull(heapCell, kind);
            if (!object)
                return true;
            Structure* structure = object->structure();
            JSGlobalObject* ownRealm = structure->realm();
            if (!structure->hasFlag(StructureFlag::MayBePrototype) || !ownRealm)
                return true;
            for (JSValue link = structure->prototypeForObject(object); link.isObject();) {
                Structure* linkStructure = asObject(link)->structure();
                if (JSGlobalObject* linkRealm = linkStructure->realm(); linkRealm && linkRealm != ownRealm)
                    dependents.add(linkRealm, RealmSet()).iterator->value.add(ownRealm);
                link = linkStructure->prototypeForObject(asObject(link));
            }
            return true;
        });
        vm.heap.endHeapIteration();

        Deque<JSGlobalObject*> queue;
        queue.append(this);
        RealmSet visited;
        while (!queue.isEmpty()) {
            JSGlobalObject* realm = queue.takeFirst();
            realm->fireBadTime(vm);
            if (!visited.add(realm).isNewEntry)
                continue;
            auto found = dependents.find(realm);
            if (found == dependents.end())
                continue;
            for (JSGlobalObject* dependent : found->value)
                queue.append(dependent);
        }
        BadTimeTest finalPass { visited, false };
        collectAffectedObjects(vm, finalPass, objects);
    }

    for (size_t i = objects.size(); i--;)
        objects[i]->switchToSlowPutArrayStorage(vm);
}

void JSGlobalObject::fireBadTime(VM& vm)
{
    if (isHavingABadTime())
        return;
    structureCache().clear();
    structureCacheWatchpointSet().invalidate(vm, "Clearing StructureCache");

    StructureID slowPut = m_originalArrayStructures[arrayStructureIndex(IsArray | SlowPutArrayStorageShape)];
    for (StructureID& entry : m_arrayStructures)
        entry = slowPut;
    m_shapelessArrayStructures[1] = slowPut;
    vm.writeBarrier(this);

    // The match results are arrays too: rebuild them over the new array
    // structure.
    auto buildMatchStructure = [&](std::initializer_list<const char*> names) -> StructureID {
        Structure* structure = slowPut ? slowPut.decode() : nullptr;
        for (const char* text : names) {
            if (!structure)
                return StructureID();
            PropertyOffset offset;
            structure = Structure::addPropertyTransition(vm, structure, Identifier::fromString(vm, text), 0, offset);
        }
        return structure ? structure->id() : StructureID();
    };
    // Each is remembered before the next is built: building allocates, and
    // may collect.
    m_intrinsicStructures[RegExpMatchesArrayStructure] = buildMatchStructure({ "index", "input", "groups" });
    vm.writeBarrier(this);
    m_intrinsicStructures[RegExpMatchesArrayWithIndicesStructure] = buildMatchStructure({ "index", "input", "groups", "indices" });
    vm.writeBarrier(this);
    m_intrinsicStructures[RegExpMatchesIndicesArrayStructure] = buildMatchStructure({ "groups" });
    vm.writeBarrier(this);

    if (m_clonedArgumentsStructure) {
        m_clonedArgumentsStructure = ClonedArguments::makeStructure(vm, this, JSValue(m_objectPrototype), NonArrayWithSlowPutArrayStorage)->id();
        vm.writeBarrier(this);
    }

    m_havingABadTimeState = 2;
    havingABadTimeWatchpointSet().fireAll(vm, "Having a bad time");
}

} // namespace ZVN
