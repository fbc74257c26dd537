#include "runtime/vm/VM.h"

#include "builtins/BuiltinExecutables.h"
#include "builtins/BuiltinNames.h"
#include "bytecompiler/BytecodeIntrinsicRegistry.h"
#include "heap/CellSweeper.h"
#include "heap/HeapCrash.h"
#include "heap/StructureHeap.h"
#include "heap/WeakBlock.h"
#include "jit/JITThunks.h"
#include "jit/JITWorklist.h"
#include "jit/SharedJITTables.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/os/OSServices.h"
#include "ktl/random/CryptographicallyRandomNumber.h"
#include "ktl/text/AtomStringTable.h"
#include "ktl/text/StringBuilder.h"
#include "ktl/text/SymbolImpl.h"
#include "ktl/threading/AtomStringTableScope.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/RunLoop.h"
#include "ktl/threading/Thread.h"
#include "ktl/time/MonotonicTime.h"
#include "parser/SourceProviderCache.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/buffers/WaiterListManager.h"
#include "runtime/function/ArgList.h"
#include "runtime/intl/IntlCache.h"
#include "runtime/iterator/JSPropertyNameEnumerator.h"
#include "runtime/object/HasOwnPropertyCache.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/options/Options.h"
#include "runtime/profiler/ProfilerDatabase.h"
#include "runtime/profiler/SamplingProfiler.h"
#include "runtime/profiler/TypeProfiler.h"
#include "runtime/promise/JSMicrotaskDispatcher.h"
#include "runtime/promise/JSPromiseReaction.h"
#include "runtime/promise/MicrotaskRunQueue.h"
#include "runtime/regexp/RegExpBytecodePool.h"
#include "runtime/regexp/RegExpCache.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/DecodedCodeRegistry.h"
#include "runtime/vm/DeferredWorkTimer.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/JSRunLoopTimer.h"
#include "runtime/vm/PerOwnerDataRegistry.h"
#include "runtime/vm/VMConstructionTesting.h"
#include "runtime/vm/VMList.h"
#include "runtime/vm/VMWeakMap.h"
#include "runtime/vm/Watchdog.h"

#include <cstdlib>

namespace ZVN {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Generated code addresses these words directly.
static_assert(VM::offsetOfException() == 8);
static_assert(VM::offsetOfTopCallFrame() == 32);
static_assert(VM::offsetOfTopEntryFrame() == 40);
static_assert(VM::offsetOfTrapAwareStackLimit() == VM::offsetOfTraps());
static_assert(VM::offsetOfSoftStackLimit() == VM::offsetOfTraps() + 8);
static_assert(VMTraps::offsetOfTrapBits() == 56);
#pragma GCC diagnostic pop

static constexpr const char* constructorFunctionName = "ZVN::VM::VM(VMType, HeapType, KTL::RunLoop *, bool *)";
static constexpr unsigned emptyAtomTableSize = 4096;

static unsigned s_failedConstructionAllocations;

void failVMConstructionAllocationsForTesting(unsigned allocations)
{
    s_failedConstructionAllocations = allocations;
}

bool vmConstructionAllocationFailsForTesting(VMConstructionAllocation allocation)
{
    return UNLIKELY(s_failedConstructionAllocations & allocation);
}

uint64_t VM::nextUniqueIdentifier()
{
    static std::atomic<uint64_t> counter { 0 };
    return ++counter;
}

// seedOfVMRandomForFuzzer when set, else a fresh draw for each generator.
static uint32_t vmRandomSeed()
{
    if (uint32_t seed = Options::seedOfVMRandomForFuzzer())
        return seed;
    return cryptographicallyRandomNumber();
}

void VM::initializeIntegrityAuditMask()
{
    Locker locker { m_integrityRandomLock };
    double rate = Options::randomIntegrityAuditRate();
    if (!rate) {
        m_integrityAuditMask = 0;
        return;
    }
    uint32_t threshold = static_cast<uint32_t>(rate * 4294967295.0);
    uint64_t mask = static_cast<uint64_t>(1) << 63;
    for (unsigned bit = 0; bit < 63; ++bit) {
        if (m_random.getUint32() <= threshold)
            mask |= static_cast<uint64_t>(1) << bit;
    }
    m_integrityAuditMask = mask;
    // Whether the current audit runs; construction does not ask.
    m_random.getUint32();
}

VM::VM(VMType vmType, HeapType heapType, KTL::RunLoop* runLoop, bool* success)
    : m_identifier(nextUniqueIdentifier())
    , m_runLoop(runLoop ? runLoop : &KTL::RunLoop::current())
    , m_random(vmRandomSeed())
    , m_vmType(vmType)
    , m_heapType(heapType)
    , m_apiLock(ApiLock::create(this))
{
    // Phase 1: the members, without a lock.
    heapRandom().setSeed(vmRandomSeed());
    initializeIntegrityAuditMask();

    if (vmType == VMType::Default)
        m_atomStringTable = KTL::Thread::current().atomStringTable();
    else {
        m_ownedAtomStringTable = std::make_unique<KTL::AtomStringTable>();
        m_atomStringTable = m_ownedAtomStringTable.get();
    }

    heap.setHeapType(static_cast<uint8_t>(heapType));
    // Where the heap's structure-class sweeper finds a dead cell's destroy
    // operation.
    static const bool cellClassLayoutSet = [] {
        setCellClassLayout({ Structure::offsetOfClassInfo(), ClassInfo::offsetOfMethodTable() + static_cast<ptrdiff_t>(offsetof(CellOperations, destroy)) });
        return true;
    }();
    (void)cellClassLayoutSet;
    emptyList = std::make_unique<ArgList>();
    heap.registerWeakMap(&symbolMap, pruneRegisteredWeakMap<decltype(symbolMap)>);
    deferredWorkTimer = DeferredWorkTimer::create(*this);
    m_intlCache = std::make_unique<IntlCache>();
    heap.registerWeakMap(&stringSplitWeakMap, pruneRegisteredWeakMap<decltype(stringSplitWeakMap)>);
    heap.registerWeakMap(&wasmWeakMap, pruneRegisteredWeakMap<decltype(wasmWeakMap)>);
    m_regExpCache = std::make_unique<RegExpCache>();
    m_valueCaches = std::make_unique<ValueCaches>();
    m_cachedCallEntries = std::make_unique<CachedCallEntries>();
    m_baselineCodeSizeStats = std::make_unique<BaselineCodeSizeStats>();
    m_intlCacheLocaleEpoch = g_localeEpoch;
    m_creationTime = MonotonicTime::now().secondsSinceEpoch().value();
    m_primitiveDizizuviWatchpointWord = InlineWatchpointSet::watchedWord;
    m_syncWaiter = Waiter::createSync(*this);

    if (g_config.vmCreationForbidden)
        abort();

    m_currentSoftReservedZoneSize = Options::softReservedZoneSize();
    updateStackLimits();

    // The stack-clearing watermark starts where this thread last left it; one
    // outside the thread's stack means the thread's bookkeeping is broken.
    KTL::Thread& thread = KTL::Thread::current();
    lastStackTop = thread.savedStackTop();
    if (!thread.stackOrigin() || lastStackTop > thread.stackOrigin() || lastStackTop <= thread.stackEnd())
        abort();

    // The manager gives the VM the run-loop timer of its timers.
    JSRunLoopTimer::Manager::instance().addVM(*this);
    regExpMatchWords.reserveInitialCapacity(256);

    if (Options::useTracePoints())
        setEntryServiceFlag(TracePointsService);

    // Phase 2, holding the VM and its API lock (which sets the last stack
    // top, ending the process when it lies outside the thread's stack, and
    // the entry stack pointer): the cells.
    ref();
    {
        ApiLockHolder locker(*this);
        constructCells(success);
    }
    deref();
}

void VM::constructCells(bool* success)
{
    KTL::AtomStringTable& table = *m_atomStringTable;
    if (!table.keyCount())
        table.rehash(emptyAtomTableSize);
    {
        KTL::AtomStringTableScope atomTableScope(table);

        structureStructure = Structure::createStructureStructure(*this);
        structureRareDataStructure = StructureRareData::createStructure(*this, nullptr, jsNull());
        stringStructure = JSString::createStructure(*this, nullptr, jsNull());
        smallStrings.initializeCommonStrings(*this);
        numericStrings.seedDigitStrings(*this);
        m_builtinExecutables = std::make_unique<BuiltinExecutables>(*this);
        propertyNames = std::make_unique<CommonIdentifiers>(*this);
        polyProtoName = &propertyNames->builtinNames->polyProtoPrivateName();

        createCellBlockStructures();
        createCopyOnWriteButterflies();
        createSentinels();
        if (Options::useJIT()) {
            emptyPropertyNameEnumerator();
            megamorphicCache();
        }
        createBigIntConstants(success);
        ensureTerminationException();
    }
    microtaskQueue = std::make_unique<MicrotaskRunQueue>();

    heap.allowCollections();

    if (Options::startupJITDeferralScale() > 1.0)
        m_startupJITDeferralScale = Options::startupJITDeferralScale();
    if (Options::useProfiler())
        createProfilerDatabase();
    m_bytecodeIntrinsicRegistry = std::make_unique<BytecodeIntrinsicRegistry>(*this);
    if (Options::useTypeProfiler())
        enableTypeProfiler();
    if (Options::useControlFlowProfiler())
        enableControlFlowProfiler();
    if (Options::useSamplingProfiler()) {
        m_shouldBuildPCToCodeOriginMapping = 1;
        Ref<Stopwatch> stopwatch = Stopwatch::create();
        stopwatch->start();
        SamplingProfiler& profiler = enableSamplingProfiler(std::move(stopwatch));
        Locker locker { profiler.lock() };
        profiler.setPaused(false);
        profiler.start();
    }
    m_fuzzerAgent = makeFuzzerAgentFromOptions();
    if (Options::alwaysGeneratePCToCodeOriginMap())
        m_shouldBuildPCToCodeOriginMapping = 1;

    if (Options::useJIT()) {
        jitStubs = std::make_unique<JITThunks>();
        jitStubs->preinitialize(*this);
        m_sharedJITHandlerTable = std::make_unique<SharedJITHandlerTable>();
        m_sharedJITStubTable = std::make_unique<SharedJITStubTable>();
        if (!m_fastBoundExecutable)
            getBoundFunction(true, 0);
        // The queue this VM's compilations will pass through.
        JITWorklist::ensureGlobalWorklist();
    }
    if (Options::forceDebuggerBytecodeGeneration() || Options::alwaysUseShadowChicken())
        shadowChicken();
    if (unsigned milliseconds = Options::watchdog())
        ensureWatchdog().setTimeLimit(milliseconds / 1000.0);

    KTL::freezeProcessConfig();
    m_constructionFinished = 1;
    VMList::shared().add(*this);
}

void VM::createBigIntConstants(bool* success)
{
    auto reportFailure = [&] {
        if (success) {
            *success = false;
            return;
        }
        crashWithResourceExhaustion("runtime/vm/VM", __LINE__, constructorFunctionName, "bigInt", KTL::resourceExhaustionExitStatus,
            "MemoryExhaustion", "Crash intentionally because memory is exhausted.");
    };
    if (!vmConstructionAllocationFailsForTesting(BigIntConstantOneAllocation))
        heapBigIntConstantOne = JSBigInt::createFromInt32(nullptr, *this, 1);
    if (!heapBigIntConstantOne)
        reportFailure();
    if (!vmConstructionAllocationFailsForTesting(BigIntConstantZeroAllocation))
        heapBigIntConstantZero = JSBigInt::createWithDigitCount(*this, nullptr, 0);
    if (!heapBigIntConstantZero)
        reportFailure();
}

static Lock s_profilerFileNameLock;
static CString s_profilerFileName;

CString VM::profilerDatabaseFileName()
{
    Locker locker { s_profilerFileNameLock };
    return s_profilerFileName;
}

void VM::createProfilerDatabase()
{
    m_profilerDatabase = std::make_unique<Profiler::Database>(*this);
    StringBuilder name;
    if (const char* path = getenv("ZVN_PROFILER_PATH")) {
        name.append(String::fromUTF8(path));
        name.append('/');
    } else
        name.append("/tmp/"_s);
    name.append("ZVNProfile-"_s);
    name.appendInt32(KTL::OS::currentProcessID());
    name.append('-');
    name.appendUnsigned64(m_profilerDatabase->databaseID());
    name.append(".json"_s);
    // Every VM of the process saves under the first name built.
    CString fileName;
    {
        Locker locker { s_profilerFileNameLock };
        if (s_profilerFileName.isNull())
            s_profilerFileName = name.toString().utf8();
        fileName = s_profilerFileName;
    }
    if (Options::dumpProfilerDataAtExit())
        m_profilerDatabase->registerToSaveAtExit(fileName);
}

VM* VM::create(VMType vmType, HeapType heapType, KTL::RunLoop* runLoop, bool* success)
{
    return new VM(vmType, heapType, runLoop, success);
}

std::unique_ptr<VM> VM::create()
{
    if (!g_config.engineInitialized)
        initialize();
    return std::unique_ptr<VM>(create(VMType::Default, HeapType::Small, nullptr, nullptr));
}

void VM::deref()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

VM::~VM()
{
    // Out of every process-wide service first: no other VM, stop protocol or
    // registry may reach this VM once its members start to go. Leaving the
    // list clears the most recent VM when it is this one and releases a stop
    // this VM took part in.
    VMList::shared().remove(*this);
    if (void* watchdog = m_watchdog.createdOrNull())
        s_watchdogSlotCreator.destroy(watchdog);
    m_traps.setShuttingDown();
    m_constructionFinished = 0;
    if (hasPerOwnerData)
        PerOwnerDataRegistry::singleton().removeAll(this);
    // No collection runs for this VM any more.
    heap.incrementDeferralDepth();
    if (m_samplingProfiler) {
        m_samplingProfiler->reportDataToFileIfAsked();
        Locker locker { m_samplingProfiler->lock() };
        m_samplingProfiler->shutdown();
    }
    if (JITWorklist* worklist = JITWorklist::existingGlobalWorklistOrNull())
        worklist->discardPlansOfVM(*this);
    // From here on the API lock knows no VM: a hold taken or dropped during
    // the rest of the destruction reaches nothing of it.
    m_apiLock->willDestroyVM(this);
    // The decoded cells are about to be finalised: no entry may name one.
    if (m_decodedCodeRegistry)
        m_decodedCodeRegistry->releaseAllEntries();
    // Every cell still alive is finalised while the structures, identifiers
    // and caches it may read still exist.
    {
        KTL::AtomStringTableScope atomTableScope(*m_atomStringTable);
        heap.shutdown();
    }
    if (JSRunLoopTimer::Manager::instance().hasVM(*m_apiLock))
        JSRunLoopTimer::Manager::instance().removeVM(*this);

    KTL::AtomStringTableScope atomTableScope(*m_atomStringTable);
    propertyNames = nullptr;
    for (auto& entry : m_sourceProviderCaches) {
        entry.value->deref();
        entry.key->deref();
    }
    primitiveDizizuviWatchpoint().destroy();
    for (ScratchBufferRecord* buffer : m_scratchBuffers)
        KTL::freeMemory(buffer);
    for (CheckpointOSRExitState* state : m_checkpointOSRExitStates)
        delete state;
    for (auto& entry : m_loopHintCounters)
        delete entry.value.counter;
    for (auto& entry : m_propertyWatchpointSets) {
        entry.key->deref();
        entry.value->deref();
    }
    for (WeakHandleSlot* slot : { m_fastRemoteFunctionExecutable, m_slowRemoteFunctionExecutable }) {
        if (slot)
            WeakBlock::deallocateHandle(slot);
    }
    // Strong handles the VM itself keeps go back to the heap's set.
    for (HandleSlot handle : rejectedPromisesAwaitingReport)
        heap.handleSet().deallocate(handle);
    rejectedPromisesAwaitingReport.clear();
    destroyLazyMembers();
    // Atoms still held by cells become plain strings and die with them.
    m_ownedAtomStringTable = nullptr;
    // The members go now in the reverse order of their declaration: exit
    // listeners still queued are destroyed unrun, the fuzzer agent goes just
    // before the sampling profiler; the heap goes after every cache, the run
    // loop and the API lock last.
}

JSPropertyNameEnumerator* VM::emptyPropertyNameEnumerator()
{
    if (!m_emptyPropertyNameEnumerator) {
        PropertyNameArray noNames(*this, PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
        m_emptyPropertyNameEnumerator = JSPropertyNameEnumerator::create(*this, nullptr, 0, 0, noNames);
    }
    return m_emptyPropertyNameEnumerator;
}

Exception* VM::ensureTerminationException()
{
    if (!m_terminationException)
        m_terminationException = Exception::create(*this, JSString::create(*this, String::fromUTF8("JavaScript execution terminated.")));
    return m_terminationException;
}

void VM::clearPendingException()
{
    m_exception = nullptr;
    m_traps.clearTrapBit(VMTraps::ExceptionTrap);
}

} // namespace ZVN
