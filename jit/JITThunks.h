#pragma once

// The VM's cache of generated thunks. Three bands of fixed thunks: kinds 0-62
// are made once per process (they embed no VM), kinds 63-77 are made for
// each VM when its cache is prepared, kinds 78-118 on their first request.
// Thunks of any other generator, and the baseline JIT's slow-path call
// thunks, are made once per cache on first request and kept by the address
// of their generator (or slow-path function). The cache keeps the executable
// memory of everything it hands out as long as it lives.
//
// Code written on a thread that compiles a JIT plan is fenced: the first
// thread outside compilation that is handed it serialises its instruction
// stream once.
//
// The cache also keeps, weakly, the executable of every host function made
// through it, so that the same native function gets the same executable while
// that executable lives; a dead one leaves the cache when the collector
// finalises it.

#include "assembler/ExecutableAllocator.h"
#include "heap/WeakBlock.h"
#include "jit/JITCode.h"
#include "ktl/containers/HashMap.h"
#include "ktl/containers/HashSet.h"
#include "ktl/core/Allocation.h"
#include "ktl/threading/Lock.h"
#include "runtime/function/NativeExecutable.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

class VM;

// Assembles one thunk for the VM, links it and returns its code.
using ThunkGenerator = CodeRef (*)(VM&);
// The same for a thunk that embeds no VM.
using SharedThunkGenerator = CodeRef (*)();

// The fixed thunks. Kinds not named here are inline-cache handlers
// (jit/InlineCacheHandlerThunks.h names their labels).
enum class CommonThunkKind : uint8_t {
    PolymorphicCallNormalCounting = 0,
    PolymorphicCallClosureCounting = 1,
    PolymorphicCallNormalNotCounting = 2,
    PolymorphicCallClosureNotCounting = 3,
    OpRetHandler = 4,
    FirstSharedHandler = 5,
    LastSharedHandler = 62,
    HandleException = 63,
    CheckException = 64,
    NativeCall = 65,
    NativeConstruct = 66,
    NativeTailCallWithSavedTags = 67,
    NativeTailCallWithoutSavedTags = 68,
    InternalFunctionCall = 69,
    InternalFunctionConstruct = 70,
    ThrowExceptionFromCall = 71,
    ThrowExceptionFromCallSlowPath = 72,
    ThrowStackOverflow = 73,
    ThrowOutOfMemoryError = 74,
    VirtualCall = 75,
    VirtualTailCall = 76,
    VirtualConstruct = 77,
    FirstLazyHandler = 78,
    LastLazyHandler = 118,
};

constexpr unsigned numberOfSharedThunks = 63;
constexpr unsigned numberOfEagerThunks = 15;
constexpr unsigned numberOfLazyThunks = 41;
constexpr unsigned numberOfCommonThunkKinds = numberOfSharedThunks + numberOfEagerThunks + numberOfLazyThunks;

constexpr CommonThunkKind commonThunkKind(unsigned kind) { return static_cast<CommonThunkKind>(kind); }

// Whether the calling thread compiles a JIT plan: bit 3 of its thread flags.
bool currentThreadIsCompilingJITPlan();
void setCurrentThreadIsCompilingJITPlan(bool);

// What tells cached host-function executables apart. A cached executable
// holds all five fields, and the key of a cached entry is always read back
// from its executable. The intrinsic and the signature are not part of it:
// the first request for a key decides them.
struct HostFunctionKey {
    NativeFunction function { nullptr };
    NativeFunction constructor { nullptr };
    uint8_t implementationVisibility { 0 };
    // Passed through by the host function's creator; only compared here.
    uint32_t value { 0 };
    // May be null; a null name differs from every non-null one, the empty one
    // included.
    String name;

    static HostFunctionKey of(const NativeExecutable&);
    // The pointer hash of the two addresses, then the visibility, the value
    // and the name's character hash (nothing for a null name) mixed in.
    unsigned hash() const;
    // Whether the executable's own fields make this key.
    bool matches(const NativeExecutable&) const;
};

// Owns the weak handles of the cached host-function executables: it never
// keeps one alive, and drops the entry of one that died.
class JITThunks final : public WeakOwner {
    KTL_MAKE_FAST_ALLOCATED;

public:
    // All code references null, every lazy entry ungenerated, both tables
    // empty, the lock free.
    JITThunks() = default;
    ~JITThunks() final;
    JITThunks(const JITThunks&) = delete;
    JITThunks& operator=(const JITThunks&) = delete;

    // Called once, right after construction: fills the process-wide thunks
    // (when no earlier VM did), then makes kinds 63-77 in kind order.
    void preinitialize(VM&);

    // The thunk of the generator, made on the first request. A generator may
    // ask for other thunks on the same thread; one that asks for its own ends
    // the process.
    CodeRef stubForGenerator(VM&, ThunkGenerator);
    // The baseline JIT's call of a slow-path function through the
    // "SlowPathCall" thunk, one per function.
    CodeRef slowPathCallStub(VM&, const void* slowPathFunction);
    // Kinds 0-118; another kind ends the process.
    CodeRef commonThunk(VM&, CommonThunkKind);

    // The executable of a host function with its constructor, the one still
    // alive for the same key when there is one. A new one's call code is the
    // generator's (called directly) when one is given, else the native call
    // trampoline; its construct code the native construct trampoline.
    NativeExecutable* hostFunctionStub(VM&, NativeFunction function, NativeFunction constructor, ThunkGenerator, uint8_t implementationVisibility,
        uint8_t intrinsic, const SignatureRecord*, uint32_t value, const String& name);

    // The collector's questions about a cached executable: never reachable
    // through the cache; once dead, its entry goes.
    bool isReachable(JSValue, void* context, AbstractSlotVisitor&, const char** reason) final;
    void finalize(WeakHandleSlot&, void* context) final;

    // Entries handed out so far by stubForGenerator and slowPathCallStub.
    unsigned generatorStubCount() const { return m_stubsByGenerator.size(); }
    // Whether the lazy kind has been generated (state 1 or 2).
    bool isLazyThunkGenerated(CommonThunkKind) const;
    // Host-function executables cached, dead ones not yet finalised included.
    unsigned hostFunctionStubCount() const { return m_hostFunctionStubs.size(); }

private:
    // The host-function set hashes a handle by its executable's key; lookups
    // by key go through translators (JITThunks.cpp).
    struct HostFunctionStubHash {
        static unsigned hash(const WeakHandleSlot*);
        static bool equal(const WeakHandleSlot* a, const WeakHandleSlot* b) { return a == b; }
        // Lookups by key read the bucket's executable.
        static constexpr bool safeToCompareToEmptyOrDeleted = false;
    };

    // What the generator table keeps per key: a counted reference to the
    // code's memory packed into 48 bits, and whether the code was written on
    // a compiling thread and still owes a serialising instruction.
    struct ThunkCacheEntry {
        uint32_t handleLow { 0 };
        uint16_t handleHigh { 0 };
        uint8_t needsFence { 0 };

        ThunkCacheEntry() = default;
        ThunkCacheEntry(ExecutableMemoryHandle*, bool needsFence);
        ExecutableMemoryHandle* handle() const;
    };
    static_assert(sizeof(ThunkCacheEntry) == 8);

    struct LazyThunkEntry {
        CodeRef code;
        // 0 not generated; 1 generated on a compiling thread, fence owed; 2 ready.
        std::atomic<uint8_t> state { 0 };
        Lock lock;
    };

    // Recursive, keyed by the thread's unique id.
    void lockCache();
    void unlockCache();
    void applyFenceRule(ThunkCacheEntry&);
    CodeRef stubForKey(VM&, const void* key, CodeRef (*generate)(VM&, const void* key));

    CodeRef m_eagerThunks[numberOfEagerThunks];
    LazyThunkEntry m_lazyThunks[numberOfLazyThunks];
    HashMap<const void*, ThunkCacheEntry> m_stubsByGenerator;
    HashSet<WeakHandleSlot*, HostFunctionStubHash> m_hostFunctionStubs;
    uint32_t m_lockOwner { 0 };
    uint32_t m_lockDepth { 0 };
    Lock m_lock;
};

} // namespace ZVN
