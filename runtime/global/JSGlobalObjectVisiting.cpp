// What the collector learns from a realm (every cell the realm keeps alive)
// and what a dead realm releases. Visiting runs on marking threads while the
// program runs: each member is read once into a local, and lazy slots are
// read as whole words (a slot whose initializer runs still holds its tagged
// record address and is skipped).

#include "heap/HeapCrash.h"
#include "heap/SlotVisitor.h"
#include "heap/WeakBlock.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalLexicalEnvironment.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/RealmInspector.h"
#include "runtime/global/RealmSupportHooks.h"
#include "runtime/global/TicketSet.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureCache.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/vm/VM.h"

namespace ZVN {

class JSGlobalObjectVisiting {
public:
    template<typename Visitor>
    static void visit(JSGlobalObject*, Visitor&);
};

template<typename Visitor>
static void appendCell(Visitor& visitor, const void* cell)
{
    if (cell)
        visitor.appendIfUnmarked(static_cast<JSCell*>(const_cast<void*>(cell)));
}

template<typename Visitor>
static void appendLazy(Visitor& visitor, const LazyCellProperty& slot)
{
    uintptr_t word = slot.rawWord();
    if (word && !(word & LazyCellProperty::lazyBit))
        visitor.appendIfUnmarked(reinterpret_cast<JSCell*>(word));
}

template<typename Visitor>
static void appendClass(Visitor& visitor, const LazyClassSlot& slot)
{
    appendLazy(visitor, slot.structureProperty());
    appendCell(visitor, slot.constructorInitializedOnMainThread());
}

template<typename Visitor>
static void appendStructure(Visitor& visitor, StructureID id)
{
    if (id)
        visitor.appendIfUnmarked(id.decode());
}

template<typename Visitor>
void JSGlobalObjectVisiting::visit(JSGlobalObject* object, Visitor& visitor)
{
    using Self = JSGlobalObject;
    Self& o = *object;

    // 1-2
    appendCell(visitor, o.m_globalThis);
    appendCell(visitor, o.m_asyncContextData);
    appendStructure(visitor, o.m_internalFieldTupleStructure);
    appendLazy(visitor, o.m_ffiFunctionStructure);
    appendLazy(visitor, o.m_ffiCallbackStructure);
    if (o.m_ffiContext)
        o.m_ffiContext->markKeptCells(object, visitor);
    // 3
    appendCell(visitor, o.m_globalLexicalEnvironment);
    appendCell(visitor, o.m_globalScopeExtension);
    appendCell(visitor, o.m_globalCallees[0]);
    appendCell(visitor, o.m_globalCallees[2]);
    appendCell(visitor, o.m_globalCallees[1]);
    // 4
    for (const LazyClassSlot& slot : o.m_errorClasses)
        appendClass(visitor, slot);
    // 5
    appendCell(visitor, o.m_arrayConstructor);
    appendCell(visitor, o.m_shadowRealmConstructor);
    appendCell(visitor, o.m_regExpConstructor);
    appendCell(visitor, o.m_objectConstructor);
    appendCell(visitor, o.m_functionConstructor);
    appendCell(visitor, o.m_iteratorConstructor);
    appendCell(visitor, o.m_promiseConstructor);
    appendCell(visitor, o.m_stringConstructor);
    // 6
    appendLazy(visitor, o.m_defaultCollator);
    appendCell(visitor, o.m_localeCaches[0].cell);
    for (const LazyCellProperty& slot : o.m_dateTimeFormats)
        appendLazy(visitor, slot);
    appendLazy(visitor, o.m_defaultNumberFormat);
    appendCell(visitor, o.m_localeCaches[1].cell);
    for (const LazyCellProperty& slot : o.m_intlStructures)
        appendLazy(visitor, slot);
    appendClass(visitor, o.m_dateTimeFormatClass);
    appendClass(visitor, o.m_numberFormatClass);
    // 7
    for (const LazyClassSlot& slot : o.m_temporalClasses)
        appendClass(visitor, slot);
    // 8
    appendCell(visitor, o.m_nullGetterFunction);
    appendCell(visitor, o.m_nullSetterFunction);
    appendCell(visitor, o.m_nullSetterStrictFunction);
    // 9
    for (unsigned i = 0; i < 9; ++i)
        appendLazy(visitor, o.m_intrinsicFunctions[i]);
    appendCell(visitor, o.m_objectProtoValueOfFunction);
    appendLazy(visitor, o.m_intrinsicFunctions[10]);
    appendLazy(visitor, o.m_intrinsicFunctions[9]);
    appendCell(visitor, o.m_functionProtoHasInstanceSymbolFunction);
    appendCell(visitor, o.m_objectProtoToStringFunction);
    appendCell(visitor, o.m_instanceOfFunction);
    for (JSObject* function : o.m_proxyFastPathFunctions)
        appendCell(visitor, function);
    appendCell(visitor, o.m_regExpProtoSymbolReplaceFunction);
    appendLazy(visitor, o.m_furtherIntrinsicFunction);
    appendLazy(visitor, o.m_moduleLoader);
    // 10: the ShadowRealm and RegExp prototypes are kept by their structures.
    appendCell(visitor, o.m_objectPrototype);
    appendCell(visitor, o.m_functionPrototype);
    appendCell(visitor, o.m_arrayPrototype);
    appendCell(visitor, o.m_iteratorPrototype);
    appendCell(visitor, o.m_iteratorHelperPrototype);
    appendCell(visitor, o.m_generatorFunctionPrototype);
    appendCell(visitor, o.m_generatorPrototype);
    appendCell(visitor, o.m_arrayIteratorPrototype);
    appendCell(visitor, o.m_mapIteratorPrototype);
    appendCell(visitor, o.m_setIteratorPrototype);
    appendCell(visitor, o.m_asyncFunctionPrototype);
    appendCell(visitor, o.m_asyncGeneratorPrototype);
    appendCell(visitor, o.m_asyncIteratorPrototype);
    appendCell(visitor, o.m_asyncGeneratorFunctionPrototype);
    // 11
    for (unsigned i = 0; i < 3; ++i)
        appendLazy(visitor, o.m_scopeAndCallbackStructures[i]);
    appendStructure(visitor, o.m_lexicalEnvironmentStructure);
    appendLazy(visitor, o.m_scopeAndCallbackStructures[3]);
    appendStructure(visitor, o.m_argumentsStructures[0]);
    appendStructure(visitor, o.m_argumentsStructures[1]);
    appendStructure(visitor, o.m_clonedArgumentsStructure);
    appendStructure(visitor, o.m_emptyObjectStructure);
    for (unsigned i = 4; i < 8; ++i)
        appendLazy(visitor, o.m_scopeAndCallbackStructures[i]);
    // 12
    for (StructureID id : o.m_originalArrayStructures)
        appendStructure(visitor, id);
    for (StructureID id : o.m_arrayStructures)
        appendStructure(visitor, id);
    for (StructureID id : o.m_shapelessArrayStructures)
        appendStructure(visitor, id);
    appendStructure(visitor, o.m_nullPrototypeObjectStructure);
    appendStructure(visitor, o.m_calleeStructure);
    appendStructure(visitor, o.m_functionStructure);
    for (auto& table : o.m_scriptFunctionStructures)
        visitStructureIDRecord(visitor, table);
    appendStructure(visitor, o.m_boundFunctionStructure);
    appendStructure(visitor, o.m_intrinsicStructures[Self::HostTrustedScriptStructure]);
    // 13
    for (const LazyCellProperty& slot : o.m_functionStructureSlots)
        appendLazy(visitor, slot);
    static constexpr uint8_t structureOrder[] = {
        Self::ShadowRealmStructure, Self::RegExpStructure, Self::GeneratorFunctionStructure, Self::AsyncFunctionStructure,
        Self::AsyncGeneratorFunctionStructure, Self::GeneratorStructure, Self::AsyncFunctionGeneratorStructure, Self::AsyncGeneratorStructure,
        Self::FurtherFunctionStructure, Self::IteratorStructure, Self::IteratorHelperStructure, Self::ArrayIteratorStructure,
        Self::MapIteratorStructure, Self::SetIteratorStructure, Self::WrappedIteratorStructure, Self::AsyncFromSyncIteratorStructure,
        Self::RegExpStringIteratorStructure
    };
    for (uint8_t index : structureOrder)
        appendStructure(visitor, o.m_intrinsicStructures[index]);
    // 14
    for (unsigned index : { 0, 3, 4, 5, 1, 2 })
        appendLazy(visitor, o.m_objectStructureSlots[index]);
    appendStructure(visitor, o.m_intrinsicStructures[Self::RegExpMatchesArrayStructure]);
    appendStructure(visitor, o.m_intrinsicStructures[Self::RegExpMatchesArrayWithIndicesStructure]);
    appendStructure(visitor, o.m_intrinsicStructures[Self::RegExpMatchesIndicesArrayStructure]);
    // 15
    for (const LazyCellProperty& slot : o.m_moduleRecordStructures)
        appendLazy(visitor, slot);
    appendLazy(visitor, o.m_moduleNamespaceObjectStructure);
    for (const LazyCellProperty& slot : o.m_proxyStructures)
        appendLazy(visitor, slot);
    appendLazy(visitor, o.m_proxyRevokeFunction);
    appendClass(visitor, o.m_sharedArrayBufferClass);
    appendClass(visitor, o.m_disposableStackClass);
    appendClass(visitor, o.m_asyncDisposableStackClass);
    // 16
    if (LinkTimeConstantBlock* block = o.m_linkTimeConstants) {
        for (const LazyCellProperty& slot : block->slots)
            appendLazy(visitor, slot);
    }
    // 17
    appendStructure(visitor, o.m_stringObjectStructure);
    appendStructure(visitor, o.m_promiseStructure);
    appendStructure(visitor, o.m_bigIntObjectStructure);
    appendStructure(visitor, o.m_symbolObjectStructure);
    appendStructure(visitor, o.m_stringIteratorStructure);
    appendCell(visitor, o.m_stringPrototype);
    appendCell(visitor, o.m_promisePrototype);
    appendCell(visitor, o.m_bigIntPrototype);
    appendCell(visitor, o.m_symbolPrototype);
    appendCell(visitor, o.m_stringIteratorPrototype);
    // 18
    for (const LazyClassSlot& slot : o.m_standardClasses)
        appendClass(visitor, slot);
    // 19
    for (const LazyCellProperty& slot : o.m_webAssemblyStructures)
        appendLazy(visitor, slot);
    for (const LazyClassSlot& slot : o.m_webAssemblyClasses)
        appendClass(visitor, slot);
    // 20
    for (unsigned i = 13; i--;) {
        appendClass(visitor, o.m_typedArrays[i].typedArrayClass);
        appendLazy(visitor, o.m_typedArrays[i].resizableOrGrowableSharedStructure);
    }
    // 21
    for (GetterSetter* getter : o.m_speciesGetterSetters)
        appendCell(visitor, getter);
    appendCell(visitor, o.m_speciesCell);
    appendLazy(visitor, o.m_typedArrayPrototype);
    appendLazy(visitor, o.m_typedArrayConstructor);
    // 22
    o.m_regExpGlobalData.visit(visitor);
    o.m_stringRegExpRecord.visit(visitor);
    // 23: the deferred-work tickets record no target or dependency cells
    // yet, so the weak ticket set gives nothing to visit and is not copied.

    // The stand-in members of the object model's callers.
    for (Structure* structure : o.m_arrayBufferStructures)
        appendCell(visitor, structure);
    for (const LazyCellProperty* slot : { &o.m_stringPrototypeIteratorFunction, &o.m_numberPrototypeToStringFunction, &o.m_iteratorPrototypeIteratorFunction,
             &o.m_throwingCalleeAccessor, &o.m_valueDoneStructure, &o.m_dataDescriptorObjectStructure, &o.m_accessorDescriptorObjectStructure,
             &o.m_resolveRejectPromiseStructure, &o.m_statusValueStructure, &o.m_statusReasonStructure, &o.m_emptyPropertyNameEnumerator, &o.m_arrayProtoValuesFunction,
             &o.m_arrayToStringFunction })
        appendLazy(visitor, *slot);
    o.m_customAccessorFunctions.visit(visitor);
    appendCell(visitor, o.m_functionWithFieldsStructure);
}

void JSGlobalObject::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    Base::markChildren(cell, visitor);
    JSGlobalObjectVisiting::visit(static_cast<JSGlobalObject*>(cell), visitor);
}

void JSGlobalObject::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    Base::markChildrenAbstract(cell, visitor);
    JSGlobalObjectVisiting::visit(static_cast<JSGlobalObject*>(cell), visitor);
}

static void releaseInlineSet(InlineWatchpointSet& set)
{
    if (set.isFat())
        set.destroy();
}

static void deleteRecordWatchpoint(Watchpoint*& watchpoint)
{
    if (Watchpoint* owned = std::exchange(watchpoint, nullptr))
        deleteWatchpoint(owned);
}

JSGlobalObject::~JSGlobalObject()
{
    releaseInspectorTarget(std::exchange(m_inspectorTarget, nullptr));
    delete std::exchange(m_inspectorController, nullptr);
    // 4
    delete std::exchange(m_signpostTable, nullptr);
    m_defaultString = String();
    if (RealmCountedTable* table = std::exchange(m_countedTable, nullptr)) {
        if (table->refCount != 1)
            crashWithReason(52);
        delete table;
    }
    // 5
    for (RealmWeakMap& map : m_lateWeakMaps)
        map.destroyMap();
    // 6
    m_evalDisabledErrorMessage = String();
    m_webAssemblyDisabledErrorMessage = String();
    // 7
    for (ObjectPropertyConditionWatchpoint* watchpoint : m_absenceWatchpoints)
        deleteWatchpoint(watchpoint);
    m_absenceWatchpoints.clear();
    for (AdaptivePropertyValueWatchpoint* watchpoint : m_equivalenceWatchpoints)
        delete watchpoint;
    m_equivalenceWatchpoints.clear();
    for (Watchpoint* watchpoint : m_chainedWatchpoints)
        deleteWatchpoint(watchpoint);
    m_chainedWatchpoints.clear();
    for (unsigned i = 13; i--;) {
        WatchpointRecord& record = m_watchpointRecords[i];
        delete std::exchange(record.object, nullptr);
        deleteRecordWatchpoint(record.second);
        deleteRecordWatchpoint(record.first);
    }
    for (unsigned i = 12; i--;)
        delete std::exchange(m_ownedWatchpoints[i], nullptr);
    for (auto& entry : m_referencedPropertyWatchpointSets)
        entry.value->deref();
    m_referencedPropertyWatchpointSets.clear();
    // 8
    for (uint64_t& word : m_inlineWatchpointSetWords)
        releaseInlineSet(InlineWatchpointSet::fromWord(word));
    // 9
    for (WatchpointSet*& set : m_watchpointSets)
        std::exchange(set, nullptr)->deref();
    // 10
    m_realmName = String();
    // 11
    for (RealmWeakMap& map : m_weakMaps)
        map.destroyMap();
    // 12
    KTL::freeMemory(std::exchange(m_linkTimeConstants, nullptr));
    // 13
    for (RealmLocaleCache& cache : m_localeCaches)
        cache.clear();
    if (WeakHandleSlot* handle = std::exchange(m_functionConstructorCache, nullptr))
        WeakBlock::deallocateHandle(handle);
    delete std::exchange(m_structureCache, nullptr);
    delete std::exchange(m_weakTickets, nullptr);
    // 14: the segmented storage goes with the base class.
}

void JSGlobalObject::destroy(JSCell* cell)
{
    static_cast<JSGlobalObject*>(cell)->~JSGlobalObject();
}

} // namespace ZVN
