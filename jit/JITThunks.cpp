#include "jit/JITThunks.h"

#include "heap/HeapCrash.h"
#include "jit/InlineCacheHandlerThunks.h"
#include "jit/ThunkGenerators.h"
#include "ktl/core/SystemFacts.h"
#include "ktl/threading/Thread.h"
#include "runtime/vm/VM.h"

#include <mutex>
#include <utility>

namespace ZVN {

// Bit 3 of the thread flags is bit 1 of the client flags.
static constexpr uint8_t compilingJITPlanClientFlag = 0x08 >> 2;

bool currentThreadIsCompilingJITPlan() { return KTL::Thread::current().clientFlags() & compilingJITPlanClientFlag; }

void setCurrentThreadIsCompilingJITPlan(bool compiling)
{
    KTL::Thread& thread = KTL::Thread::current();
    uint8_t flags = thread.clientFlags();
    thread.setClientFlags(compiling ? flags | compilingJITPlanClientFlag : flags & ~compilingJITPlanClientFlag);
}

// Kinds 0-62, filled once per process and never released.
static CodeRef* g_sharedThunks;
static std::once_flag s_sharedThunksOnce;

static CodeRef polymorphicCallNormalCounting() { return polymorphicCallThunkGenerator(false, false); }
static CodeRef polymorphicCallClosureCounting() { return polymorphicCallThunkGenerator(true, false); }
static CodeRef polymorphicCallNormalNotCounting() { return polymorphicCallThunkGenerator(false, true); }
static CodeRef polymorphicCallClosureNotCounting() { return polymorphicCallThunkGenerator(true, true); }

static SharedThunkGenerator sharedThunkGenerator(unsigned kind)
{
    static constexpr SharedThunkGenerator first[] = { polymorphicCallNormalCounting, polymorphicCallClosureCounting, polymorphicCallNormalNotCounting,
        polymorphicCallClosureNotCounting, opRetHandlerThunkGenerator };
    if (kind < std::size(first))
        return first[kind];
    return sharedHandlerThunkGenerators[kind - static_cast<unsigned>(CommonThunkKind::FirstSharedHandler)];
}

static void generateSharedThunks()
{
    std::call_once(s_sharedThunksOnce, [] {
        auto* thunks = new CodeRef[numberOfSharedThunks];
        for (unsigned kind = 0; kind < numberOfSharedThunks; ++kind)
            thunks[kind] = sharedThunkGenerator(kind)();
        g_sharedThunks = thunks;
    });
}

// Kinds 63-77 in kind order.
static CodeRef generateEagerThunk(VM& vm, CommonThunkKind kind)
{
    switch (kind) {
    case CommonThunkKind::HandleException:
        return handleExceptionGenerator(vm);
    case CommonThunkKind::CheckException:
        return checkExceptionGenerator(vm);
    case CommonThunkKind::NativeCall:
        return nativeCallTrampolineGenerator(vm, NativeFunctionType::HostFunction, CodeSpecializationKind::CodeForCall, NativeEntryType::ByCall, false);
    case CommonThunkKind::NativeConstruct:
        return nativeCallTrampolineGenerator(vm, NativeFunctionType::HostFunction, CodeSpecializationKind::CodeForConstruct, NativeEntryType::ByCall, false);
    case CommonThunkKind::NativeTailCallWithSavedTags:
        return nativeCallTrampolineGenerator(vm, NativeFunctionType::HostFunction, CodeSpecializationKind::CodeForCall, NativeEntryType::TailWithSavedTags, false);
    case CommonThunkKind::NativeTailCallWithoutSavedTags:
        return nativeCallTrampolineGenerator(vm, NativeFunctionType::HostFunction, CodeSpecializationKind::CodeForCall, NativeEntryType::TailWithoutSavedTags, false);
    case CommonThunkKind::InternalFunctionCall:
        return nativeCallTrampolineGenerator(vm, NativeFunctionType::InternalFunction, CodeSpecializationKind::CodeForCall, NativeEntryType::ByCall, false);
    case CommonThunkKind::InternalFunctionConstruct:
        return nativeCallTrampolineGenerator(vm, NativeFunctionType::InternalFunction, CodeSpecializationKind::CodeForConstruct, NativeEntryType::ByCall, false);
    case CommonThunkKind::ThrowExceptionFromCall:
        return throwExceptionFromCallGenerator(vm);
    case CommonThunkKind::ThrowExceptionFromCallSlowPath:
        return throwExceptionFromCallSlowPathGenerator(vm);
    case CommonThunkKind::ThrowStackOverflow:
        return throwStackOverflowGenerator(vm);
    case CommonThunkKind::ThrowOutOfMemoryError:
        return throwOutOfMemoryErrorGenerator(vm);
    case CommonThunkKind::VirtualCall:
        return virtualCallThunkGenerator(vm, 0, 0);
    case CommonThunkKind::VirtualTailCall:
        return virtualCallThunkGenerator(vm, 1, 0);
    case CommonThunkKind::VirtualConstruct:
        return virtualCallThunkGenerator(vm, 2, 1);
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
}

JITThunks::ThunkCacheEntry::ThunkCacheEntry(ExecutableMemoryHandle* handle, bool fence)
    : handleLow(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)))
    , handleHigh(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handle) >> 32))
    , needsFence(fence)
{
    RELEASE_ASSERT(!(reinterpret_cast<uintptr_t>(handle) >> 48));
}

ExecutableMemoryHandle* JITThunks::ThunkCacheEntry::handle() const
{
    return reinterpret_cast<ExecutableMemoryHandle*>(static_cast<uintptr_t>(handleLow) | static_cast<uintptr_t>(handleHigh) << 32);
}

// The code entry of a cached thunk is the first byte of its memory.
static CodeRef codeRefForHandle(ExecutableMemoryHandle* handle) { return CodeRef(CodePtr(handle->start()), RefPtr<ExecutableMemoryHandle>(handle)); }

JITThunks::~JITThunks()
{
    // Entries whose executables were finalised are gone already; the rest
    // give their handles back while the heap still exists.
    for (WeakHandleSlot* handle : m_hostFunctionStubs)
        WeakBlock::deallocateHandle(handle);
    m_hostFunctionStubs.clear();
    for (auto& entry : m_stubsByGenerator)
        entry.value.handle()->deref();
    m_stubsByGenerator.clear();
    for (unsigned i = numberOfLazyThunks; i--;)
        m_lazyThunks[i].code = CodeRef();
    for (unsigned i = numberOfEagerThunks; i--;)
        m_eagerThunks[i] = CodeRef();
}

void JITThunks::lockCache()
{
    uint32_t self = KTL::Thread::current().uid();
    if (m_lockOwner == self) {
        ++m_lockDepth;
        return;
    }
    m_lock.lock();
    m_lockOwner = self;
    m_lockDepth = 1;
}

void JITThunks::unlockCache()
{
    if (--m_lockDepth)
        return;
    m_lockOwner = 0;
    m_lock.unlock();
}

void JITThunks::applyFenceRule(ThunkCacheEntry& entry)
{
    if (!entry.needsFence || currentThreadIsCompilingJITPlan())
        return;
    serializeInstructionStream();
    entry.needsFence = 0;
}

CodeRef JITThunks::stubForKey(VM& vm, const void* key, CodeRef (*generate)(VM&, const void* key))
{
    lockCache();
    auto found = m_stubsByGenerator.find(key);
    if (found != m_stubsByGenerator.end()) {
        applyFenceRule(found->value);
        CodeRef result = codeRefForHandle(found->value.handle());
        unlockCache();
        return result;
    }
    CodeRef generated = generate(vm, key);
    bool compiling = currentThreadIsCompilingJITPlan();
    ExecutableMemoryHandle* handle = generated.executableMemory();
    RELEASE_ASSERT(handle && handle->start() == generated.code().untaggedPtr());
    // A generator that asked for its own thunk finds its key taken here.
    auto added = m_stubsByGenerator.add(key, ThunkCacheEntry(handle, compiling));
    RELEASE_ASSERT(added.isNewEntry);
    handle->ref();
    applyFenceRule(added.iterator->value);
    CodeRef result = codeRefForHandle(added.iterator->value.handle());
    unlockCache();
    return result;
}

CodeRef JITThunks::stubForGenerator(VM& vm, ThunkGenerator generator)
{
    return stubForKey(vm, reinterpret_cast<const void*>(generator),
        [](VM& vm, const void* key) { return reinterpret_cast<ThunkGenerator>(const_cast<void*>(key))(vm); });
}

CodeRef JITThunks::slowPathCallStub(VM& vm, const void* slowPathFunction)
{
    return stubForKey(vm, slowPathFunction, [](VM& vm, const void* key) { return slowPathCallThunkGenerator(vm, key); });
}

CodeRef JITThunks::commonThunk(VM& vm, CommonThunkKind commonKind)
{
    unsigned kind = static_cast<unsigned>(commonKind);
    RELEASE_ASSERT(kind < numberOfCommonThunkKinds);
    if (kind < numberOfSharedThunks) {
        generateSharedThunks();
        return g_sharedThunks[kind];
    }
    if (kind < numberOfSharedThunks + numberOfEagerThunks)
        return m_eagerThunks[kind - numberOfSharedThunks];

    unsigned index = kind - static_cast<unsigned>(CommonThunkKind::FirstLazyHandler);
    LazyThunkEntry& entry = m_lazyThunks[index];
    if (!entry.state.load(std::memory_order_acquire)) {
        Locker locker { entry.lock };
        if (!entry.state.load(std::memory_order_relaxed)) {
            entry.code = lazyHandlerThunkGenerators[index](vm);
            entry.state.store(currentThreadIsCompilingJITPlan() ? 1 : 2, std::memory_order_release);
        }
    }
    if (entry.state.load(std::memory_order_acquire) == 1 && !currentThreadIsCompilingJITPlan()) {
        serializeInstructionStream();
        entry.state.store(2, std::memory_order_release);
    }
    return entry.code;
}

bool JITThunks::isLazyThunkGenerated(CommonThunkKind kind) const
{
    unsigned index = static_cast<unsigned>(kind) - static_cast<unsigned>(CommonThunkKind::FirstLazyHandler);
    RELEASE_ASSERT(index < numberOfLazyThunks);
    return m_lazyThunks[index].state.load(std::memory_order_acquire);
}

void JITThunks::preinitialize(VM& vm)
{
    generateSharedThunks();
    // In kind order: the thunks that jump to "handleException" and
    // "checkException" find them made.
    for (unsigned i = 0; i < numberOfEagerThunks; ++i)
        m_eagerThunks[i] = generateEagerThunk(vm, commonThunkKind(numberOfSharedThunks + i));
}

static NativeExecutable* executableOf(const WeakHandleSlot* handle) { return static_cast<NativeExecutable*>(handle->jsValue().asCell()); }

HostFunctionKey HostFunctionKey::of(const NativeExecutable& executable)
{
    return { executable.function(), executable.constructor(), executable.implementationVisibility(), executable.length(), executable.name() };
}

unsigned HostFunctionKey::hash() const
{
    unsigned result = pairIntHash(hashUint64(reinterpret_cast<uintptr_t>(function)), hashUint64(reinterpret_cast<uintptr_t>(constructor)));
    result = pairIntHash(result, implementationVisibility);
    result = pairIntHash(result, value);
    if (!name.isNull())
        result = pairIntHash(result, name.impl()->hash());
    return result;
}

bool HostFunctionKey::matches(const NativeExecutable& executable) const
{
    return executable.function() == function && executable.constructor() == constructor && executable.implementationVisibility() == implementationVisibility
        && executable.length() == value && KTL::equal(executable.name().impl(), name.impl());
}

unsigned JITThunks::HostFunctionStubHash::hash(const WeakHandleSlot* handle) { return HostFunctionKey::of(*executableOf(handle)).hash(); }

namespace {

// Finds the entry of a key. A dead executable not finalised yet still holds
// its fields (cells are destroyed only after their handles are finalised).
struct HostFunctionKeyTranslator {
    static unsigned hash(const HostFunctionKey& key) { return key.hash(); }
    static bool equal(const WeakHandleSlot* stored, const HostFunctionKey& key) { return key.matches(*executableOf(stored)); }
};

// Stores a new executable's handle under its key.
struct HostFunctionStubInsertion {
    const HostFunctionKey& key;
    WeakHandleSlot* handle;
};

struct HostFunctionStubInsertionTranslator {
    static unsigned hash(const HostFunctionStubInsertion& insertion) { return insertion.key.hash(); }
    static bool equal(const WeakHandleSlot* stored, const HostFunctionStubInsertion& insertion) { return insertion.key.matches(*executableOf(stored)); }
    static void translate(WeakHandleSlot*& location, const HostFunctionStubInsertion& insertion, unsigned) { location = insertion.handle; }
};

} // namespace

NativeExecutable* JITThunks::hostFunctionStub(VM& vm, NativeFunction function, NativeFunction constructor, ThunkGenerator generator,
    uint8_t implementationVisibility, uint8_t intrinsic, const SignatureRecord* signature, uint32_t value, const String& name)
{
    // The executable keeps only the two low bits of the visibility.
    HostFunctionKey key { function, constructor, static_cast<uint8_t>(implementationVisibility & 3), value, name };
    auto found = m_hostFunctionStubs.find<HostFunctionKeyTranslator>(key);
    if (found != m_hostFunctionStubs.end()) {
        WeakHandleSlot* handle = *found;
        if (handle->state() == WeakHandleState::Live && handle->jsValue().isCell())
            return executableOf(handle);
    }

    RefPtr<JITCode> callCode;
    if (generator) {
        // A generator that falls back to a trampoline returns code without
        // memory, which the code object then does not own.
        CodeRef code = generator(vm);
        void* entry = code.code().untaggedPtr();
        if (code.executableMemory())
            callCode = adoptRef(*new JITCode(std::move(code), entry, JITType::Host, intrinsic));
        else
            callCode = adoptRef(*new JITCode(entry, entry, intrinsic));
    } else {
        void* entry = m_eagerThunks[static_cast<unsigned>(CommonThunkKind::NativeCall) - numberOfSharedThunks].code().untaggedPtr();
        callCode = adoptRef(*new JITCode(entry, entry, intrinsic));
    }
    void* constructEntry = m_eagerThunks[static_cast<unsigned>(CommonThunkKind::NativeConstruct) - numberOfSharedThunks].code().untaggedPtr();
    NativeExecutable* executable = NativeExecutable::create(vm, std::move(callCode), function, adoptRef(*new JITCode(constructEntry, constructEntry)),
        constructor, implementationVisibility, intrinsic, signature, value, name);

    // Making the executable may have run a collection that finalised entries,
    // so the key is looked up again. A bucket still holding an equal key holds
    // a dead executable not finalised yet: its handle goes and the bucket is
    // reused.
    WeakHandleSlot* handle = WeakBlock::allocateHandle(vm.heap, executable, this, nullptr);
    auto added = m_hostFunctionStubs.add<HostFunctionStubInsertionTranslator>(HostFunctionStubInsertion { key, handle });
    if (!added.isNewEntry) {
        WeakHandleSlot*& bucket = const_cast<WeakHandleSlot*&>(*added.iterator);
        ASSERT(bucket->state() != WeakHandleState::Live);
        WeakBlock::deallocateHandle(bucket);
        bucket = handle;
    }
    return executable;
}

bool JITThunks::isReachable(JSValue, void*, AbstractSlotVisitor&, const char**) { return false; }

void JITThunks::finalize(WeakHandleSlot& handle, void*)
{
    // The executable is dead but still whole: its key finds its bucket.
    auto found = m_hostFunctionStubs.find(&handle);
    if (found == m_hostFunctionStubs.end())
        return;
    m_hostFunctionStubs.remove(found);
    WeakBlock::deallocateHandle(&handle);
}

} // namespace ZVN
