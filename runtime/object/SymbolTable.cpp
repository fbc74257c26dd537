#include "runtime/object/SymbolTable.h"

#include "ktl/core/Assertions.h"
#include "ktl/threading/Thread.h"
#include "runtime/function/ScopedArgumentsTable.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/profiler/TypeSet.h"
#include "runtime/vm/VM.h"

#include <atomic>
#include <new>

namespace ZVN {

static constexpr uint8_t compilerThreadClientFlag = 0x08 >> 2;

const ClassInfo SymbolTable::s_info = ZVN_CLASS_INFO("SymbolTable", nullptr, nullptr, noCellTypeRange(), SymbolTable);

// The singleton scope is kept while the table records it: nothing clears the
// record when the scope dies.
template<typename Visitor>
void SymbolTable::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* table = static_cast<SymbolTable*>(cell);
    visitor.appendUnbarriered(std::atomic_ref<ScopedArgumentsTable*>(table->m_arguments).load(std::memory_order_relaxed));
    visitor.appendUnbarriered(std::atomic_ref<SymbolTable*>(table->m_cloneSource).load(std::memory_order_relaxed));
    visitor.appendUnbarriered(std::atomic_ref<JSCell*>(table->m_singletonScope).load(std::memory_order_relaxed));
}

ZVN_DEFINE_MARK_CHILDREN(SymbolTable, JSCell)

void SymbolTableEntry::freeFatEntrySlow()
{
    // The set's destructor drops an inflated set's reference, which unlinks
    // its remaining watchpoints at the last one.
    delete fatEntry();
    m_word = slimFlag;
}

uint64_t SymbolTableRareData::profilingKey(VarOffset offset)
{
    OffsetKindForProfiling kind = OffsetKindForProfiling::Invalid;
    if (offset.isValid()) {
        switch (offset.kind()) {
        case VarKind::Scope:
            kind = OffsetKindForProfiling::Scope;
            break;
        case VarKind::Stack:
            kind = OffsetKindForProfiling::Stack;
            break;
        case VarKind::DirectArgument:
            kind = OffsetKindForProfiling::DirectArgument;
            break;
        }
    }
    return (static_cast<uint64_t>(kind) << 32) | offset.rawOffset();
}

Structure* SymbolTable::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(CellType), info());
}

SymbolTable::SymbolTable(VM& vm)
    : JSCell(vm, vm.symbolTableStructure)
{
}

SymbolTable::~SymbolTable() = default;

SymbolTable* SymbolTable::create(VM& vm)
{
    if (!vm.symbolTableStructure)
        vm.symbolTableStructure = createStructure(vm);
    void* memory = vm.heapClient.allocateCell<ClassSpace::SymbolTable, SymbolTable>();
    return new (memory) SymbolTable(vm);
}

void SymbolTable::destroy(JSCell* cell)
{
    // Members go in reverse order of declaration: the view, the singleton
    // set, the decoder, the rare data, then the map (fat entries freed,
    // names released).
    static_cast<SymbolTable*>(cell)->~SymbolTable();
}

void SymbolTable::setArguments(VM& vm, ScopedArgumentsTable* arguments)
{
    m_arguments = arguments;
    vm.writeBarrier(this, JSValue(arguments));
}

void SymbolTable::setPendingCachedEntries(RefPtr<CachedSymbolTableDecoder>&& decoder, const void* entries)
{
    m_decoder = std::move(decoder);
    m_pendingCachedEntries = entries;
}

// Compiler threads and the collector's threads (its own and its helpers,
// which it marks with a non-zero kind) see only what is decoded already. A
// compiler thread carries bit 3 of its thread record's flags, which the JIT
// sets while it compiles.
static bool mayDecodeOnCurrentThread()
{
    Thread* thread = Thread::currentMayBeNull();
    return !thread || (!thread->clientTwoBitField() && !(thread->clientFlags() & compilerThreadClientFlag));
}

void SymbolTable::materializeCachedEntries()
{
    if (LIKELY(!m_pendingCachedEntries) || !mayDecodeOnCurrentThread())
        return;
    RefPtr<CachedSymbolTableDecoder> decoder = std::move(m_decoder);
    const void* entries = std::exchange(m_pendingCachedEntries, nullptr);
    // The view points into the buckets the decoding may move.
    m_localToEntry = nullptr;
    Locker<KTL::Lock> heldByCaller { static_cast<KTL::Lock*>(nullptr) };
    decoder->decode(*this, heldByCaller, entries, m_decodeScopePartOnly);
}

SymbolTableEntry* SymbolTable::get(const AbstractLocker& locker, StringImpl* name)
{
    if (!name)
        return nullptr;
    Map& map = this->map(locker);
    auto iterator = map.find(name);
    return iterator == map.end() ? nullptr : &iterator->value;
}

void SymbolTable::add(const AbstractLocker& locker, StringImpl* name, SymbolTableEntry&& entry)
{
    RELEASE_ASSERT(!m_localToEntry);
    VarOffset offset = entry.varOffset();
    auto result = map(locker).add(RefPtr<StringImpl>(name), std::move(entry));
    if (result.isNewEntry && offset.isScope() && (m_maxScopeOffset == 0xffffffff || offset.rawOffset() > m_maxScopeOffset))
        m_maxScopeOffset = offset.rawOffset();
}

const SymbolTable::LocalToEntryVec& SymbolTable::localToEntry(const AbstractLocker& locker)
{
    Map& map = this->map(locker);
    if (m_localToEntry)
        return *m_localToEntry;
    size_t size = 0;
    for (auto& bucket : map) {
        VarOffset offset = bucket.value.varOffset();
        if (offset.isScope())
            size = std::max<size_t>(size, static_cast<size_t>(offset.rawOffset()) + 1);
    }
    auto view = std::make_unique<LocalToEntryVec>(size, nullptr);
    for (auto& bucket : map) {
        VarOffset offset = bucket.value.varOffset();
        if (offset.isScope())
            (*view)[offset.rawOffset()] = &bucket.value;
    }
    m_localToEntry = std::move(view);
    return *m_localToEntry;
}

void SymbolTable::didMark()
{
    Locker locker { m_lock };
    m_localToEntry = nullptr;
}

SymbolTableRareData& SymbolTable::ensureRareData()
{
    if (!m_rareData)
        m_rareData = std::make_unique<SymbolTableRareData>();
    return *m_rareData;
}

void SymbolTable::prepareForTypeProfiling(const AbstractLocker& locker)
{
    if (m_rareData)
        return;
    Map& map = this->map(locker);
    SymbolTableRareData& rareData = ensureRareData();
    for (auto& bucket : map) {
        rareData.uniqueIDMap.set(bucket.key, typeProfilerNotAssigned);
        rareData.offsetToVariableMap.set(SymbolTableRareData::profilingKey(bucket.value.varOffset()), bucket.key);
    }
}

void SymbolTable::recordCodeOrigin(String inferredName, uint32_t sourceID, uint32_t startLine, uint32_t startColumn)
{
    SymbolTableRareData& rareData = ensureRareData();
    if (!rareData.codeName.isNull())
        return;
    rareData.codeName = std::move(inferredName);
    rareData.sourceID = sourceID;
    rareData.startLine = startLine;
    rareData.startColumn = startColumn;
}

int64_t SymbolTable::uniqueIDForVariable(const AbstractLocker&, StringImpl* name, VM& vm)
{
    RELEASE_ASSERT(m_rareData);
    auto iterator = m_rareData->uniqueIDMap.find(name);
    if (iterator == m_rareData->uniqueIDMap.end())
        return typeProfilerUnknownVariable;
    if (iterator->value == typeProfilerNotAssigned) {
        iterator->value = static_cast<int64_t>(++vm.typeProfilerUniqueIDCounter);
        m_rareData->uniqueTypeSetMap.set(RefPtr<StringImpl>(name), RefPtr<TypeSet>(TypeSet::create()));
    }
    return iterator->value;
}

RefPtr<TypeSet> SymbolTable::globalTypeSetForVariable(const AbstractLocker& locker, StringImpl* name, VM& vm)
{
    RELEASE_ASSERT(m_rareData);
    uniqueIDForVariable(locker, name, vm);
    auto iterator = m_rareData->uniqueTypeSetMap.find(name);
    if (iterator == m_rareData->uniqueTypeSetMap.end())
        return nullptr;
    return iterator->value;
}

// Cloning and invalidation.

JSCell* SingletonWatchpoint::inlineValue(const InlineWatchpointSet& set)
{
    uint64_t word = set.word();
    if (set.isFat() || (word & 7) != InlineWatchpointSet::watchedWord || word == InlineWatchpointSet::watchedWord)
        return nullptr;
    return reinterpret_cast<JSCell*>(word & ~static_cast<uint64_t>(7));
}

void SingletonWatchpoint::notifyWrite(InlineWatchpointSet& set, JSCell*& remembered, VM& vm, JSCell* owner, JSCell* value, const FireDetail& detail)
{
    uint64_t& word = *reinterpret_cast<uint64_t*>(&set);
    if (!set.isFat()) {
        switch (set.state()) {
        case ClearWatchpoint:
            ASSERT(!(reinterpret_cast<uintptr_t>(value) & 7));
            word = reinterpret_cast<uintptr_t>(value) | InlineWatchpointSet::watchedWord;
            remembered = value;
            vm.writeBarrier(owner);
            return;
        case IsWatched:
            // Nothing can watch an inline set, so there is nothing to fire.
            if (value != inlineValue(set)) {
                word = InlineWatchpointSet::invalidatedWord;
                remembered = nullptr;
            }
            return;
        case IsInvalidated:
            return;
        }
        return;
    }
    WatchpointSet* fat = set.fat();
    switch (fat->state()) {
    case ClearWatchpoint:
        remembered = value;
        if (value)
            vm.writeBarrier(owner);
        fat->startWatching();
        return;
    case IsWatched:
        if (value == remembered)
            return;
        remembered = nullptr;
        fat->invalidateWithoutFiring();
        fat->fireInvalidatedSet(vm, detail);
        return;
    case IsInvalidated:
        return;
    }
}

void SymbolTable::notifyCreation(VM& vm, JSCell* scope, const char* reason)
{
    SingletonWatchpoint::notifyWrite(m_singleton, m_singletonScope, vm, this, scope, TextFireDetail(reason));
    if (m_singleton.hasBeenInvalidated() && m_propagateCloneInvalidation && m_cloneSource) {
        m_cloneSource->m_singletonScope = nullptr;
        m_cloneSource->invalidateSingleton(vm, "Singleton invalidated in clone");
    }
}

JSCell* SymbolTable::singletonScope() const
{
    return m_singleton.state() == IsWatched ? m_singletonScope : nullptr;
}

void SymbolTable::invalidateSingleton(VM& vm, const char* reason)
{
    // An inflated set would first forget the one scope object it records;
    // scope objects do not record themselves yet.
    if (!m_singleton.isFat()) {
        m_singleton.invalidateWithoutFiring();
        return;
    }
    WatchpointSet* set = m_singleton.fat();
    if (set->state() == IsWatched)
        set->fireAll(vm, reason);
    set->invalidateWithoutFiring();
}

SymbolTable* SymbolTable::cloneScopePart(VM& vm, PropagateCloneInvalidationToOriginal propagate)
{
    SymbolTable* result = create(vm);
    result->m_scopeBits = m_scopeBits;

    // The argument index of each scope offset whose argument is watched.
    HashMap<uint32_t, uint32_t, IntHash<uint32_t>, UnsignedWithZeroKeyHashTraits<uint32_t>> watchedArguments;
    if (ScopedArgumentsTable* arguments = m_arguments) {
        arguments->lock();
        ScopedArgumentsTable* newArguments = ScopedArgumentsTable::tryCreate(vm, arguments->length());
        if (UNLIKELY(!newArguments)) {
            crashWithResourceExhaustion(__FILE__, __LINE__, "SymbolTable::cloneScopePart", "arguments",
                KTL::resourceExhaustionExitStatus, "MemoryExhaustion", "Crash intentionally because memory is exhausted.");
        }
        for (uint32_t i = 0; i < arguments->length(); ++i) {
            newArguments->set(i, arguments->get(i));
            if (arguments->getWatchpointSet(i))
                watchedArguments.set(arguments->get(i), i);
        }
        result->setArguments(vm, newArguments);
    }

    if (m_pendingCachedEntries) {
        result->m_decoder = m_decoder;
        result->m_pendingCachedEntries = m_pendingCachedEntries;
        result->m_decodeScopePartOnly = 1;
    }

    // The source's map is read without its lock: only the linking thread
    // changes it.
    bool useJIT = Options::useJIT();
    Locker<KTL::Lock> notNeeded { static_cast<KTL::Lock*>(nullptr) };
    for (auto& bucket : m_map) {
        VarOffset offset = bucket.value.varOffset();
        if (!offset.isScope())
            continue;
        SymbolTableEntry entry(offset, static_cast<unsigned>(bucket.value.bits() & (SymbolTableEntry::readOnlyFlag | SymbolTableEntry::dontEnumFlag)));
        auto watched = watchedArguments.find(offset.rawOffset());
        if (watched != watchedArguments.end() && useJIT) {
            WatchpointSet* set = entry.inflate().inflate();
            if (ScopedArgumentsTable* arguments = result->m_arguments; arguments && watched->value < arguments->length())
                arguments->trySetWatchpointSet(watched->value, set);
        }
        // A name already present keeps its first entry; the new one (and
        // its fat entry) is dropped.
        result->m_map.add(bucket.key, std::move(entry));
    }
    result->m_maxScopeOffset = m_maxScopeOffset;

    if (m_rareData) {
        SymbolTableRareData& rareData = result->ensureRareData();
        for (auto& entry : m_rareData->uniqueIDMap)
            rareData.uniqueIDMap.set(entry.key, entry.value);
        for (auto& entry : m_rareData->offsetToVariableMap)
            rareData.offsetToVariableMap.set(entry.key, entry.value);
        for (auto& entry : m_rareData->uniqueTypeSetMap)
            rareData.uniqueTypeSetMap.set(entry.key, entry.value);
        for (auto& entry : m_rareData->privateNameMap)
            rareData.privateNameMap.set(entry.key, entry.value);
    }

    result->m_cloneSource = this;
    vm.writeBarrier(result, JSValue(this));

    result->m_propagateCloneInvalidation = propagate == PropagateCloneInvalidationToOriginal::Yes;
    if (result->m_propagateCloneInvalidation && m_singleton.hasBeenInvalidated())
        result->invalidateSingleton(vm, "Singleton was previously invalidated");
    return result;
}

static bool privateNamesMatch(SymbolTableRareData* clone, SymbolTableRareData* candidate)
{
    unsigned cloneCount = clone ? clone->privateNameMap.size() : 0;
    unsigned candidateCount = candidate ? candidate->privateNameMap.size() : 0;
    if (!cloneCount && !candidateCount)
        return true;
    if (cloneCount != candidateCount)
        return false;
    for (auto& entry : clone->privateNameMap) {
        auto iterator = candidate->privateNameMap.find(entry.key);
        if (iterator == candidate->privateNameMap.end() || iterator->value != entry.value)
            return false;
    }
    return true;
}

bool SymbolTable::matchesSource(SymbolTable* candidate)
{
    if (m_scopeBits != candidate->m_scopeBits || m_maxScopeOffset != candidate->m_maxScopeOffset)
        return false;
    if (!privateNamesMatch(m_rareData.get(), candidate->m_rareData.get()))
        return false;
    if (candidate->m_rareData && !candidate->m_rareData->uniqueIDMap.isEmpty()) {
        if (!m_rareData || m_rareData->uniqueIDMap.isEmpty())
            return false;
    }
    if (!!m_arguments != !!candidate->m_arguments)
        return false;
    if (m_arguments) {
        if (m_arguments->length() != candidate->m_arguments->length())
            return false;
        for (uint32_t i = 0; i < m_arguments->length(); ++i) {
            if (m_arguments->get(i) != candidate->m_arguments->get(i))
                return false;
        }
    }

    Locker candidateLocker { candidate->m_lock };
    Map& candidateMap = candidate->map(candidateLocker);
    Locker locker { m_lock };
    Map& map = this->map(locker);
    unsigned scopeVariables = 0;
    for (auto& bucket : candidateMap) {
        VarOffset offset = bucket.value.varOffset();
        if (!offset.isScope())
            continue;
        ++scopeVariables;
        auto iterator = map.find(bucket.key);
        if (iterator == map.end())
            return false;
        constexpr uint64_t compared = SymbolTableEntry::readOnlyFlag | SymbolTableEntry::dontEnumFlag;
        if (iterator->value.varOffset() != offset || (iterator->value.bits() & compared) != (bucket.value.bits() & compared))
            return false;
    }
    return scopeVariables == map.size();
}

void SymbolTable::relinkToSource(VM& vm, SymbolTable* source)
{
    m_cloneSource = source;
    vm.writeBarrier(this, JSValue(source));
    if (!m_propagateCloneInvalidation)
        return;
    if (m_singleton.hasBeenInvalidated())
        source->invalidateSingleton(vm, "Singleton invalidated in clone");
    else if (source->m_singleton.hasBeenInvalidated())
        invalidateSingleton(vm, "Singleton was previously invalidated");
}

void SymbolTable::invalidateForRegeneration(VM& vm)
{
    static constexpr const char* reason = "The code this SymbolTable was cloned for was generated again with a different scope";
    Vector<InlineWatchpointSet*, 8> sets;
    {
        Locker locker { m_lock };
        Map& map = this->map(locker);
        bool useJIT = Options::useJIT();
        for (auto& bucket : map) {
            if (useJIT && !bucket.value.isFat() && bucket.value.varOffset().isScope())
                bucket.value.inflate();
            if (InlineWatchpointSet* set = bucket.value.watchpointSet())
                sets.append(set);
        }
    }
    invalidateSingleton(vm, reason);
    for (InlineWatchpointSet* set : sets) {
        if (!set->isFat()) {
            set->invalidateWithoutFiring();
            continue;
        }
        RefPtr<WatchpointSet> held = set->fat();
        if (held->state() == IsWatched)
            held->fireAll(vm, reason);
        held->invalidateWithoutFiring();
    }
}

} // namespace ZVN
