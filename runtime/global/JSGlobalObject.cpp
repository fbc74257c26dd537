#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectLayout.h"
#include "runtime/global/JSGlobalObjectTable.h"

#include "heap/CellSweeper.h"
#include "heap/CompleteSubspace.h"
#include "heap/HeapCrash.h"
#include "ktl/core/Allocation.h"
#include "ktl/random/CryptographicallyRandomNumber.h"
#include "runtime/array/JSArray.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSBoundFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalLexicalEnvironment.h"
#include "runtime/global/JSGlobalProxy.h"
#include "runtime/global/NullSetterFunction.h"
#include "runtime/global/RealmInspector.h"
#include "runtime/global/RealmWeakMap.h"
#include "runtime/iterator/JSRegExpStringIterator.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObjectInstanceOf.h"
#include "runtime/object/ObjectPrototypeToString.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMTraps.h"

#include <cmath>
#include <limits>
#include <new>

namespace ZVN {

const ClassInfo JSGlobalObject::s_info = ZVN_CLASS_INFO("GlobalObject", JSSegmentedVariableObject::info(), &globalObjectTable.table, cellTypeRange(GlobalObjectType, GlobalObjectType), JSGlobalObject);

// The initial states of the 66 inline sets: sixteen watched, then watched,
// clear, watched, clear, clear, fourteen watched, clear, clear, watched,
// watched, and twenty-seven clear.
static constexpr WatchpointState initialInlineWatchpointState(unsigned index)
{
    if (index < 17)
        return IsWatched;
    switch (index) {
    case 17:
        return ClearWatchpoint;
    case 18:
        return IsWatched;
    case 19:
    case 20:
        return ClearWatchpoint;
    default:
        break;
    }
    if (index < 35)
        return IsWatched;
    if (index < 37)
        return ClearWatchpoint;
    if (index < 39)
        return IsWatched;
    return ClearWatchpoint;
}

static uint32_t initialWeakRandomSeed()
{
    if (Options::forceWeakRandomSeed())
        return Options::forcedWeakRandomSeed();
    return cryptographicallyRandomNumber();
}

// The operations of a map that stays empty: nothing to prune; destruction
// unregisters.
static void pruneEmptyWeakMap(RealmWeakMap&, bool) { }
static void destroyEmptyWeakMap(RealmWeakMap& map)
{
    map.vm->heap.unregisterWeakMap(&map);
    KTL::freeMemory(map.storage);
    map.storage = nullptr;
}
static constexpr RealmWeakMap::Operations emptyWeakMapOperations { pruneEmptyWeakMap, destroyEmptyWeakMap };

void RealmWeakMap::initialize(VM& owner, const Operations* typed)
{
    operations = typed ? typed : &emptyWeakMapOperations;
    storage = nullptr;
    vm = &owner;
    owner.heap.registerWeakMap(this, [](void* table, VM&, bool fullCollection) {
        auto& map = *static_cast<RealmWeakMap*>(table);
        if (map.operations)
            map.operations->prune(map, fullCollection);
    });
}

void RealmWeakMap::destroyMap()
{
    if (operations)
        operations->destroy(*this);
    operations = nullptr;
}

// The default host hooks.
static bool returnsTrue(const JSGlobalObject*) { return true; }
static void noRuntimeFlags(uint32_t& flags, const JSGlobalObject*) { flags = 0; }
static uint64_t returnsZero(const JSGlobalObject*) { return 0; }
static void reportNothing(JSGlobalObject*, Exception*) { }
static JSObject* globalObjectIsTheOwner(JSGlobalObject* globalObject) { return globalObject; }
static uint8_t scriptMayRun(JSGlobalObject*, JSObject*) { return 0; }
static void ignoreUnsafeEval(JSGlobalObject*, const String&) { }
static void noCodeForEval(String& out, JSGlobalObject*, JSValue, uint8_t) { out = String(); }
static bool mayCompileStrings(JSGlobalObject*, uint8_t, String&& code, JSValue)
{
    String released = std::move(code);
    return true;
}
static Structure* noTrustedScriptStructure(JSGlobalObject*) { return nullptr; }
static void nothingToTellOfARegistry(JSGlobalObject*) { }

static void trackRejectedPromise(JSGlobalObject* globalObject, JSObject* promise, JSPromiseRejectionOperation operation)
{
    if (operation == JSPromiseRejectionOperation::Handle)
        return;
    VM& vm = globalObject->vm();
    HandleSlot handle = vm.heap.handleSet().allocate();
    *handle = JSValue::encode(JSValue(promise));
    vm.rejectedPromisesAwaitingReport.append(handle);
}

static JSGlobalObject* createFreshRealm(JSGlobalObject* creator)
{
    return JSGlobalObject::create(creator->vm(), creator->globalObjectMethodTable());
}

const GlobalObjectMethodTable JSGlobalObject::s_globalObjectMethodTable = {
    returnsTrue, // supportsRichSourceInfo
    returnsTrue, // shouldInterruptScript
    noRuntimeFlags,
    returnsZero, // scriptProfilingValue
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    trackRejectedPromise,
    reportNothing,
    globalObjectIsTheOwner,
    scriptMayRun,
    ignoreUnsafeEval,
    nullptr, // defaultLanguage
    nullptr, // compileStreaming
    nullptr, // instantiateStreaming
    createFreshRealm,
    noCodeForEval,
    mayCompileStrings,
    noTrustedScriptStructure,
    nothingToTellOfARegistry, // finalizationRegistryCreated
};

JSGlobalObject::JSGlobalObject(VM& vm, Structure* structure, const GlobalObjectMethodTable* methodTable)
    : JSSegmentedVariableObject(vm, structure, nullptr)
    , m_vm(&vm)
    , m_realmFlags { 0, 1, 1 }
    , m_microtaskQueue(vm.microtaskQueue.get())
    , m_linkTimeConstants(static_cast<LinkTimeConstantBlock*>(KTL::mallocOrCrash(sizeof(LinkTimeConstantBlock))))
    , m_weakRandom(initialWeakRandomSeed())
    , m_flags40 { 1, 1, 0 }
    , m_double41(std::numeric_limits<double>::quiet_NaN())
    , m_globalObjectMethodTable(methodTable ? methodTable : &s_globalObjectMethodTable)
{
    new (m_linkTimeConstants) LinkTimeConstantBlock { numberOfLinkTimeConstants, {} };
    m_weakMaps[0].initialize(vm, &RealmWordWeakMap::operations);
    m_weakMaps[1].initialize(vm, &RealmPointerWordWeakMap::operations);
    m_weakMaps[2].initialize(vm, &RealmTwoWordWeakMap::operations);
    m_weakMaps[3].initialize(vm);
    for (WatchpointSet*& set : m_watchpointSets)
        set = WatchpointSet::create(IsWatched);
    for (unsigned i = 0; i < numberOfInlineWatchpointSets; ++i)
        new (&m_inlineWatchpointSetWords[i]) InlineWatchpointSet(initialInlineWatchpointState(i));
    for (RealmWeakMap& map : m_lateWeakMaps)
        map.initialize(vm, &RealmWeakCellSet::operations);
    m_countedTable = new RealmCountedTable;
}

Structure* JSGlobalObject::createStructure(VM& vm)
{
    // The realm's own structure names no realm: the realm does not exist
    // while it is made.
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(GlobalObjectType, structureFlags), info(), NonArray, 0);
}

static CompleteSubspace& globalObjectSpace(VM& vm)
{
    if (!vm.globalObjectSpace) {
        // The heap keeps a second sweeper with the same operation.
        vm.heap.bindCellSweeper(CellSweeperID::SecondJSGlobalObject, JSGlobalObject::destroy);
        PerClassCellSweeper& sweeper = vm.heap.bindCellSweeper(CellSweeperID::JSGlobalObject, JSGlobalObject::destroy);
        vm.globalObjectSpace = std::make_unique<CompleteSubspace>("JSGlobalObject", vm.heap, &sweeper, vm.heap.defaultBlockAllocator());
    }
    return *vm.globalObjectSpace;
}

JSGlobalObject* JSGlobalObject::createWithStructure(VM& vm, Structure* structure, const GlobalObjectMethodTable* methodTable)
{
    void* memory = globalObjectSpace(vm).allocate(sizeof(JSGlobalObject), AllocationFailureMode::Assert);
    // No stale structure ID may be read while the constructor runs.
    *static_cast<uint32_t*>(memory) = 0;
    auto* globalObject = new (memory) JSGlobalObject(vm, structure, methodTable);
    globalObject->finishCreation(vm);
    return globalObject;
}

JSGlobalObject* JSGlobalObject::create(VM& vm, Structure* structure)
{
    return createWithStructure(vm, structure, nullptr);
}

JSGlobalObject* JSGlobalObject::create(VM& vm, const GlobalObjectMethodTable* methodTable)
{
    return createWithStructure(vm, createStructure(vm), methodTable);
}

void JSGlobalObject::finishCreation(VM& vm)
{
    // A termination request that arrives meanwhile cannot leave the realm
    // half made: it is raised again once the realm is complete. A collection
    // may run at any allocation below, hence the barriers.
    DeferTerminationScope deferTermination(vm, VMTraps::DeferAction::ThrowAtEnd);
    Base::finishCreation(vm);
    Structure* ownStructure = structure();
    ownStructure->setRealm(this);
    vm.writeBarrier(ownStructure, JSValue(this));
    m_globalObjectMethodTable->javaScriptRuntimeFlags(m_runtimeFlags, this);

    init(vm);

    JSValue prototype = getPrototypeDirect();
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    Structure* proxyStructure = JSGlobalProxy::createStructure(vm, this, prototype);
    m_globalThis = JSGlobalProxy::create(vm, proxyStructure, this);
    vm.writeBarrier(this, JSValue(m_globalThis));
}

void JSGlobalObject::setInspectorController(InspectorController* controller)
{
    delete std::exchange(m_inspectorController, controller);
}

JSCell* JSGlobalObject::trustedScriptStructureFromHost() const
{
    StructureID id = m_intrinsicStructures[HostTrustedScriptStructure];
    return id ? id.decode() : nullptr;
}

Structure* JSGlobalObject::scriptFunctionStructure(bool isBuiltin, uint8_t kind) const
{
    return decodeOrNull(m_scriptFunctionStructures[isBuiltin][kind]);
}

int JSGlobalObject::arrayStructureIndex(IndexingType mode)
{
    if (!(mode & IsArray) || (mode & MayHaveIndexedAccessors))
        return -1;
    IndexingType shape = mode & IndexingShapeMask;
    if (!(mode & CopyOnWrite))
        return shape / 2;
    if (shape == Int32Shape || shape == DoubleShape || shape == ContiguousShape)
        return shape / 2 + 5;
    return -1;
}

Structure* JSGlobalObject::arrayStructureForIndexingType(IndexingType mode) const
{
    int index = arrayStructureIndex(mode);
    if (index < 0)
        return nullptr;
    if (!index)
        return decodeOrNull(m_shapelessArrayStructures[1]);
    return decodeOrNull(m_arrayStructures[index]);
}

Structure* JSGlobalObject::originalArrayStructureForIndexingType(IndexingType mode) const
{
    int index = arrayStructureIndex(mode);
    if (index < 0)
        return nullptr;
    if (!index)
        return decodeOrNull(m_shapelessArrayStructures[0]);
    return decodeOrNull(m_originalArrayStructures[index]);
}

bool JSGlobalObject::isPlainFunctionStructure(Structure* structure) const
{
    if (structure->typeInfoType() != JSFunctionType || structure->hasFlag(StructureFlag::CreatedByTransition))
        return false;
    if (structure->storedPrototype() != JSValue(m_functionPrototype) || structure->realm() != this)
        return false;
    if (structure == hostFunctionStructure())
        return true;
    for (const auto& table : m_scriptFunctionStructures) {
        for (StructureID id : table) {
            if (id && id.decode() == structure)
                return true;
        }
    }
    return false;
}

bool JSGlobalObject::isOriginalArrayStructure(Structure* structure) const
{
    return originalArrayStructureForIndexingType(structure->indexingModeIncludingHistory()) == structure;
}

Structure* JSGlobalObject::iteratorResultObjectStructure()
{
    return valueDoneStructure();
}

Structure* JSGlobalObject::regExpStringIteratorStructure()
{
    StructureID& id = m_intrinsicStructures[RegExpStringIteratorStructure];
    if (!id) {
        id = JSRegExpStringIterator::createStructure(*m_vm, this, JSObject::create(*m_vm, plainObjectStructure()))->id();
        m_vm->writeBarrier(this);
    }
    return id.decode();
}

// Conversion and instanceof slots.

JSObject* JSGlobalObject::objectProtoToStringFunction()
{
    if (!m_objectProtoToStringFunction && m_objectProtoToStringFunctionInitializer) {
        m_objectProtoToStringFunction = m_objectProtoToStringFunctionInitializer(vm(), this);
        vm().writeBarrier(this);
    }
    return m_objectProtoToStringFunction;
}

JSObject* JSGlobalObject::instanceOfFunction()
{
    if (!m_instanceOfFunction) {
        m_instanceOfFunction = JSFunction::create(vm(), this, 0, String("instanceOf"), instanceOfPrivateHostFunction);
        vm().writeBarrier(this);
    }
    return m_instanceOfFunction;
}

} // namespace ZVN
