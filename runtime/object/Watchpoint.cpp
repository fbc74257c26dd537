#include "runtime/object/Watchpoint.h"

#include "heap/DeferGC.h"
#include "ktl/core/Assertions.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/PrintStream.h"
#include "ktl/print/StringPrintStream.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/SpecialPropertyCache.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

namespace ZVN {

struct WatchpointSetLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(WatchpointSet, m_refCount) == 0);
    static_assert(ZVN_FIELD_OFFSET(WatchpointSet, m_state) == WatchpointSet::offsetOfState());
    static_assert(ZVN_FIELD_OFFSET(WatchpointSet, m_hadWatchpoints) == 5);
    static_assert(ZVN_FIELD_OFFSET(WatchpointSet, m_sentinel) == 8);
    static_assert(sizeof(WatchpointSet) == 24);
};

void TextFireDetail::dump(PrintStream& out) const
{
    out.printf("%s", m_text);
}

void WriteFireDetail::dump(PrintStream& out) const
{
    out.printf("Write to ");
    if (!m_name)
        out.printf("<null property name>");
    else if (!m_name->impl())
        out.printf("(null StringImpl*)");
    else {
        CString name = String(m_name->impl()).utf8();
        out.printf("%s", name.data());
    }
    out.printf(" in ");
    JSValue(const_cast<JSObject*>(m_object)).dump(out);
}

void TransitionFireDetail::dump(PrintStream& out) const
{
    out.printf("Structure transition from ");
    m_structure->dump(out);
}

void Watchpoint::remove()
{
    if (!next)
        return;
    next->previous = previous;
    previous->next = next;
    next = nullptr;
    previous = nullptr;
}

// Records the collector would consult: until it can tell, every owner lives
// (the stand-in heap never frees a cell).
static bool isOwnerCellLive(const JSCell*)
{
    return true;
}

static bool shouldLogFiring()
{
    return Options::dumpDisassembly() || Options::dumpDFGDisassembly();
}

// The adaptive step of the condition kinds: move to the object's current
// structure when the condition still holds and can be watched there.
static bool tryReinstall(VM& vm, Watchpoint* watchpoint, const ObjectPropertyCondition& condition)
{
    auto* object = static_cast<JSCell*>(condition.object);
    if (!object)
        return false;
    Structure* structure = object->structure();
    if (!condition.isWatchableOn(vm, structure))
        return false;
    structure->transitionWatchpointSet().add(watchpoint);
    return true;
}

void JettisonWatchpoint::fireInternal(VM&, const FireDetail& detail)
{
    CodeBlock* codeBlock = owner();
    if (!codeBlock->isLive())
        return;
    if (shouldLogFiring()) {
        char address[KTL::pointerTextBufferSize];
        KTL::formatPointerWithPrefix(address, this);
        StringPrintStream text;
        codeBlock->dump(text);
        dataLogF("Firing watchpoint %s on %s\n", address, text.toCString().data());
    }
    codeBlock->jettison(JettisonReason::UnprofiledWatchpoint, true, &detail);
}

void MetadataConditionWatchpoint::fireInternal(VM& vm, const FireDetail&)
{
    CodeBlock* codeBlock = m_owner.get<CodeBlock>();
    if (!codeBlock->isLive())
        return;
    if (tryReinstall(vm, this, m_condition))
        return;
    codeBlock->clearMetadata(m_instruction);
}

void ChainedSetWatchpoint::fireInternal(VM& vm, const FireDetail&)
{
    if (isOwnerCellLive(m_owner.get<JSCell>()))
        m_set->fireAll(vm, "chained watchpoint is fired.");
}

void EnumeratorChainWatchpoint::fireInternal(VM&, const FireDetail&)
{
    // Frees this watchpoint with the rest of its group.
    if (StructureRareData* rareData = owner(); isOwnerCellLive(rareData))
        rareData->clearCachedPropertyNameEnumerator();
}

void ObjectPropertyConditionWatchpoint::fireInternal(VM& vm, const FireDetail&)
{
    if (!isOwnerCellLive(m_owner.get<JSCell>()))
        return;
    // The realm's conditions are decided here, on the object's new
    // structure: while the fact still holds there, watch that structure.
    if (auto* object = static_cast<JSCell*>(m_condition.object)) {
        Structure* structure = object->structure();
        if (m_condition.isStillValidForStructure(vm, structure) && m_condition.structureFlagsAdmit(structure)
            && m_condition.isWatchable(vm, structure, true)) {
            structure->transitionWatchpointSet().add(this);
            return;
        }
    }
    m_set->fireAll(vm, "Object Property is added.");
}

void HandlerConditionWatchpoint::fireInternal(VM& vm, const FireDetail&)
{
    if (m_owner->flags & InlineCacheHandler::conditionsDroppedFlag)
        return;
    if (tryReinstall(vm, this, m_condition))
        return;
    if (m_set->state() == IsWatched)
        m_set->fireAll(vm, "IC has been invalidated");
}

void AccessCacheResetWatchpoint::fireInternal(VM&, const FireDetail&)
{
    CodeBlock* codeBlock = m_owner.get<CodeBlock>();
    if (!codeBlock->isLive())
        return;
    Locker locker { codeBlock->lock() };
    m_record->reset(codeBlock);
}

void OptimizedCodeConditionWatchpoint::fireInternal(VM& vm, const FireDetail& detail)
{
    CodeBlock* codeBlock = m_owner.get<CodeBlock>();
    if (!codeBlock->isLive())
        return;
    if (tryReinstall(vm, this, m_condition))
        return;
    if (shouldLogFiring()) {
        char address[KTL::pointerTextBufferSize];
        KTL::formatPointerWithPrefix(address, this);
        StringPrintStream condition;
        m_condition.dump(condition);
        StringPrintStream text;
        codeBlock->dump(text);
        dataLogF("Firing watchpoint %s (%s) on %s\n", address, condition.toCString().data(), text.toCString().data());
    }
    codeBlock->jettison(JettisonReason::UnprofiledWatchpoint, true, &detail);
}

void AdaptivePropertyValueWatchpoint::install(VM& vm)
{
    Structure* structure = static_cast<JSCell*>(m_key.object)->structure();
    structure->transitionWatchpointSet().add(&m_structureWatchpoint);
    unsigned attributes;
    PropertyOffset offset = m_key.uid() ? structure->get(vm, m_key.uid(), attributes) : invalidOffset;
    // A fired set has nothing left to tell; callers check watchability
    // (which needs the set still valid) before installing.
    WatchpointSet* set = structure->ensurePropertyReplacementWatchpointSet(vm, offset);
    if (set && set->isStillValid())
        set->add(&m_replacementWatchpoint);
}

void AdaptivePropertyValueWatchpoint::fire(VM& vm, const FireDetail& detail)
{
    m_structureWatchpoint.remove();
    m_replacementWatchpoint.remove();
    if (!isValid())
        return;
    auto* object = static_cast<JSCell*>(m_key.object);
    if (object && m_key.isWatchableOn(vm, object->structure())) {
        // Both halves go back, on the current structure's sets.
        install(vm);
        return;
    }
    handleFire(vm, detail);
}

AdaptivePropertyValueWatchpoint* AdaptivePropertyValueWatchpoint::ownerOf(Watchpoint* half)
{
    static const ptrdiff_t structureHalf = ZVN_FIELD_OFFSET(AdaptivePropertyValueWatchpoint, m_structureWatchpoint);
    static const ptrdiff_t replacementHalf = ZVN_FIELD_OFFSET(AdaptivePropertyValueWatchpoint, m_replacementWatchpoint);
    ptrdiff_t offset = half->kind() == WatchpointKind::PropertyValueStructure ? structureHalf : replacementHalf;
    return reinterpret_cast<AdaptivePropertyValueWatchpoint*>(reinterpret_cast<char*>(half) - offset);
}

void Watchpoint::fire(VM& vm, const FireDetail& detail)
{
    switch (m_kind) {
    case WatchpointKind::PropertyValueStructure:
    case WatchpointKind::PropertyValueReplacement:
        AdaptivePropertyValueWatchpoint::ownerOf(this)->fire(vm, detail);
        return;
    case WatchpointKind::Jettison:
        static_cast<JettisonWatchpoint*>(this)->fireInternal(vm, detail);
        return;
    case WatchpointKind::MetadataCondition:
        static_cast<MetadataConditionWatchpoint*>(this)->fireInternal(vm, detail);
        return;
    case WatchpointKind::ObjectPropertyCondition:
        static_cast<ObjectPropertyConditionWatchpoint*>(this)->fireInternal(vm, detail);
        return;
    case WatchpointKind::ChainedSet:
        static_cast<ChainedSetWatchpoint*>(this)->fireInternal(vm, detail);
        return;
    case WatchpointKind::HandlerCondition:
        static_cast<HandlerConditionWatchpoint*>(this)->fireInternal(vm, detail);
        return;
    case WatchpointKind::AccessCacheReset:
        static_cast<AccessCacheResetWatchpoint*>(this)->fireInternal(vm, detail);
        return;
    case WatchpointKind::OptimizedCodeCondition:
        static_cast<OptimizedCodeConditionWatchpoint*>(this)->fireInternal(vm, detail);
        return;
    case WatchpointKind::SpecialPropertyCondition:
        static_cast<SpecialPropertyConditionWatchpoint*>(this)->fireInternal(vm, detail);
        return;
    case WatchpointKind::EnumeratorChain:
        static_cast<EnumeratorChainWatchpoint*>(this)->fireInternal(vm, detail);
        return;
    default:
        // Allocation-profile watchpoints fire through their owners' classes.
        return;
    }
}

void deleteWatchpoint(Watchpoint* watchpoint)
{
    switch (watchpoint->kind()) {
    case WatchpointKind::Jettison:
        delete static_cast<JettisonWatchpoint*>(watchpoint);
        return;
    case WatchpointKind::MetadataCondition:
        delete static_cast<MetadataConditionWatchpoint*>(watchpoint);
        return;
    case WatchpointKind::ObjectPropertyCondition:
        delete static_cast<ObjectPropertyConditionWatchpoint*>(watchpoint);
        return;
    case WatchpointKind::ChainedSet:
        delete static_cast<ChainedSetWatchpoint*>(watchpoint);
        return;
    case WatchpointKind::HandlerCondition:
        delete static_cast<HandlerConditionWatchpoint*>(watchpoint);
        return;
    case WatchpointKind::AccessCacheReset:
        delete static_cast<AccessCacheResetWatchpoint*>(watchpoint);
        return;
    case WatchpointKind::OptimizedCodeCondition:
        delete static_cast<OptimizedCodeConditionWatchpoint*>(watchpoint);
        return;
    default:
        // Halves of an adaptive owner and the other kinds belong to their
        // owners and are not deleted one by one.
        RELEASE_ASSERT_NOT_REACHED();
    }
}

WatchpointSet::~WatchpointSet()
{
    while (!isEmpty())
        static_cast<Watchpoint*>(m_sentinel.next)->remove();
}

void WatchpointSet::deref()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void WatchpointSet::add(Watchpoint* watchpoint)
{
    ASSERT(!watchpoint->isOnList());
    ASSERT(m_state != IsInvalidated);
    WatchpointListNode* first = m_sentinel.next;
    watchpoint->previous = &m_sentinel;
    watchpoint->next = first;
    first->previous = watchpoint;
    m_sentinel.next = watchpoint;
    // State and hadWatchpoints both become 1 in one store.
    uint16_t both = 0x0101;
    memcpy(&m_state, &both, sizeof(both));
}

void WatchpointSet::fireAll(VM& vm, const char* reason)
{
    fireAllWatchpoints(vm, TextFireDetail(reason));
}

void WatchpointSet::fireAllWatchpoints(VM& vm, const FireDetail& detail)
{
    m_state = IsInvalidated;
    fireWatchpoints(vm, detail);
}

void WatchpointSet::fireInvalidatedSet(VM& vm, const FireDetail& detail)
{
    RELEASE_ASSERT(m_state == IsInvalidated);
    fireWatchpoints(vm, detail);
}

void WatchpointSet::fireWatchpoints(VM& vm, const FireDetail& detail)
{
    DeferGC deferGC(vm.heap);
    while (!isEmpty()) {
        auto* watchpoint = static_cast<Watchpoint*>(m_sentinel.next);
        watchpoint->remove();
        watchpoint->fire(vm, detail);
    }
}

void WatchpointSet::moveWatchpointsInto(WatchpointSet& other)
{
    if (!isEmpty()) {
        WatchpointListNode* first = m_sentinel.next;
        WatchpointListNode* last = m_sentinel.previous;
        WatchpointListNode* otherLast = other.m_sentinel.previous;
        otherLast->next = first;
        first->previous = otherLast;
        last->next = &other.m_sentinel;
        other.m_sentinel.previous = last;
        m_sentinel.next = &m_sentinel;
        m_sentinel.previous = &m_sentinel;
    }
    other.m_state = m_state;
    other.m_hadWatchpoints = m_hadWatchpoints;
    m_state = IsInvalidated;
    m_hadWatchpoints = 0;
}

WatchpointSet* InlineWatchpointSet::inflateSlow()
{
    ASSERT(!isFat());
    WatchpointSet* set = WatchpointSet::create(static_cast<WatchpointState>((m_data >> 1) & 3));
    m_data = reinterpret_cast<uintptr_t>(set);
    return set;
}

void InlineWatchpointSet::fireAll(VM& vm, const char* reason)
{
    fireAll(vm, TextFireDetail(reason));
}

void InlineWatchpointSet::fireAll(VM& vm, const FireDetail& detail)
{
    if (!isFat()) {
        if (m_data != clearWord)
            m_data = invalidatedWord;
        return;
    }
    WatchpointSet* set = fat();
    set->ref();
    set->fireAll(vm, detail);
    set->deref();
}

void InlineWatchpointSet::invalidateWithoutFiring()
{
    if (isFat())
        fat()->invalidateWithoutFiring();
    else
        m_data = invalidatedWord;
}

void InlineWatchpointSet::noteWrite(VM& vm, JSObject* object, const Identifier& name)
{
    if (!isFat()) {
        if (m_data == clearWord)
            m_data = watchedWord;
        else if (m_data == watchedWord)
            m_data = invalidatedWord;
        return;
    }
    WatchpointSet* set = fat();
    if (!set->isStillValid())
        return;
    set->ref();
    if (set->state() == ClearWatchpoint)
        set->startWatching();
    else
        set->fireAllWatchpoints(vm, WriteFireDetail(object, &name));
    set->deref();
}

void InlineWatchpointSet::touch(VM& vm, const char* reason)
{
    if (!isFat()) {
        if (m_data == clearWord)
            m_data = watchedWord;
        else if (m_data == watchedWord)
            m_data = invalidatedWord;
        return;
    }
    WatchpointSet* set = fat();
    if (set->state() == ClearWatchpoint) {
        set->startWatching();
        return;
    }
    fireAll(vm, reason);
}

void InlineWatchpointSet::invalidate(VM& vm, const char* reason)
{
    if (!isFat()) {
        m_data = invalidatedWord;
        return;
    }
    WatchpointSet* set = fat();
    if (set->state() == IsWatched) {
        fireAll(vm, reason);
        return;
    }
    set->invalidateWithoutFiring();
}

void InlineWatchpointSet::destroy()
{
    if (isFat())
        fat()->deref();
    m_data = invalidatedWord;
}

} // namespace ZVN
