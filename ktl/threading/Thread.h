#pragma once

// The record of every thread that runs library or engine code: the threads the
// library starts (Thread::create) and the threads it adopts on their first use
// (the main thread, threads started by others). It carries the thread's system
// handle and identifier, its stack bounds, its atom table, 32 thread-specific
// slots, its thread-group memberships and its reference count.
//
// Thread::create returns only after the new thread has registered itself: its
// stack bounds are stored, it is in the all-threads set, and Thread::current()
// on it answers its record.
//
// Lock order: the all-threads set's lock alone; then a thread's lock with its
// group-set lock; then, for each group, the group's lock and inside it the
// thread's lock.

#include "ktl/containers/HashTable.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Compiler.h"
#include "ktl/core/Forward.h"
#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/os/ThreadOS.h"
#include "ktl/os/ThreadSuspension.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/text/AtomStringTable.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "ktl/threading/ThreadSafeWeakSet.h"
#include "ktl/threading/WordLock.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace KTL {

class Thread;
class ThreadGroup;

// The function a new thread runs: any callable taking no arguments, moved in.
class ThreadEntryFunction {
public:
    ThreadEntryFunction() = default;

    template<typename Callable>
    requires(!std::is_same_v<std::decay_t<Callable>, ThreadEntryFunction>)
        ThreadEntryFunction(Callable&& callable)
        : m_holder(new Holder<std::decay_t<Callable>>(std::forward<Callable>(callable)))
    {
    }

    ThreadEntryFunction(ThreadEntryFunction&& other)
        : m_holder(std::exchange(other.m_holder, nullptr))
    {
    }

    ThreadEntryFunction& operator=(ThreadEntryFunction&& other)
    {
        ThreadEntryFunction moved = std::move(other);
        std::swap(m_holder, moved.m_holder);
        return *this;
    }

    ~ThreadEntryFunction() { delete m_holder; }

    explicit operator bool() const { return m_holder; }
    void operator()() { m_holder->call(); }

private:
    struct HolderBase {
        KTL_MAKE_FAST_ALLOCATED;

    public:
        virtual ~HolderBase() = default;
        virtual void call() = 0;
    };

    template<typename Callable>
    struct Holder final : HolderBase {
        explicit Holder(Callable&& callable)
            : callable(std::move(callable))
        {
        }
        explicit Holder(const Callable& callable)
            : callable(callable)
        {
        }
        void call() final { callable(); }
        Callable callable;
    };

    HolderBase* m_holder { nullptr };
};

// Stack size of a new thread: the system default, an explicit size (0 meaning
// the default), or a pair of sizes, which thread start refuses on this platform.
struct ThreadStackSizeOption {
    enum class Kind : uint8_t {
        Default = 0,
        Size = 1,
        TwoSizes = 2,
    };

    static constexpr ThreadStackSizeOption defaultSize() { return {}; }
    static constexpr ThreadStackSizeOption size(size_t bytes) { return { Kind::Size, bytes, 0 }; }
    static constexpr ThreadStackSizeOption twoSizes(size_t first, size_t second) { return { Kind::TwoSizes, first, second }; }

    Kind kind { Kind::Default };
    size_t bytes { 0 };
    size_t secondBytes { 0 };
};

// What a client hangs on a thread record; dropped at thread exit.
class ThreadClientData : public ThreadSafeRefCounted<ThreadClientData> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    virtual ~ThreadClientData();
};

enum class ThreadGroupAddResult : uint8_t {
    NewlyAdded = 0,
    AlreadyAdded = 1,
    NotAdded = 2,
};

struct ThreadSuspendResult {
    bool success;
    // The system's error number on failure; 0xffffffff when the thread could
    // not be signalled at all.
    uint32_t error;
    explicit operator bool() const { return success; }
};

class Thread final : public ThreadSafeWeakRefCounted<Thread> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr unsigned maxSpecificKeys = 32;
    // Threads of this type get a 2 MiB stack unless they ask for a size.
    static constexpr uint8_t largeStackThreadType = 5;
    static constexpr size_t largeStackSize = 2 * 1024 * 1024;
    static constexpr uint32_t adoptedQualityOfService = 1;

    enum class JoinableState : uint8_t {
        Joinable = 0,
        Joined = 1,
        Detached = 2,
    };

    // Starts a thread running `function` and returns once it has registered
    // itself. A thread that cannot be started ends the process.
    static Ref<Thread> create(ASCIILiteral name, ThreadEntryFunction&&, uint8_t threadType = 0,
        uint32_t qualityOfService = 0, uint8_t optionByte = 0, ThreadStackSizeOption = {});

    // The stack size create asks the system for (0: the system default).
    // Crashes for a pair of sizes, which this platform cannot give.
    static size_t requestedStackSize(uint8_t threadType, ThreadStackSizeOption);

    // The calling thread's record; made and registered on first use.
    ALWAYS_INLINE static Thread& current()
    {
        if (Thread* thread = s_current; LIKELY(thread))
            return *thread;
        return currentSlow();
    }
    // Null while the calling thread has no record (before its first use, and
    // after its exit processing).
    static Thread* currentMayBeNull() { return s_current; }
    NEVER_INLINE static Thread& currentSlow();

    ~Thread();

    // Process-wide, starting at 1; never 0.
    uint32_t uid() const { return m_uid; }
    // The system's thread identifier.
    uint32_t id() const { return m_threadID; }
    OS::ThreadHandle handle() const { return m_handle; }
    bool isCurrentThread() const { return s_current == this; }
    bool isAdopted() const { return m_isAdopted; }

    // The full name given to create ("" for an adopted thread); the system
    // keeps at most 15 characters of it.
    const char* name() const { return m_name.characters() ? m_name.characters() : ""; }

    uint32_t qualityOfService() const { return m_qualityOfService; }
    uint8_t optionByte() const { return m_optionByte; }
    uint8_t threadType() const { return m_threadType; }

    // Stack bounds: the origin is the highest address (exclusive), the end the
    // lowest usable one.
    void* stackOrigin() const { return m_stackOrigin; }
    void* stackEnd() const { return m_stackEnd; }
    size_t stackSize() const { return static_cast<char*>(m_stackOrigin) - static_cast<char*>(m_stackEnd); }
    // Set to the origin at registration; the engine moves it when it clears
    // dead stack.
    void* savedStackTop() const { return m_savedStackTop; }
    void setSavedStackTop(void* top) { m_savedStackTop = top; }
    // The stack pointer at entry of the engine instance whose API lock this
    // thread has given up for a while, kept until it takes the lock back.
    void* savedStackPointerAtVMEntry() const { return m_savedStackPointerAtVMEntry; }
    void setSavedStackPointerAtVMEntry(void* pointer) { m_savedStackPointerAtVMEntry = pointer; }

    // The atom table that atom operations of this thread use, normally its own.
    AtomStringTable* atomStringTable() const { return m_currentAtomStringTable; }
    AtomStringTable& defaultAtomStringTable() { return m_defaultAtomStringTable; }
    // Answers the previous table.
    AtomStringTable* setCurrentAtomStringTable(AtomStringTable* table) { return std::exchange(m_currentAtomStringTable, table); }

    // Thread-specific slots. Keys are made once per client, at most 32 in the
    // process; the destructor runs at thread exit on non-null values.
    using SpecificDestructor = void (*)(void*);
    static unsigned createSpecificKey(SpecificDestructor);
    void* specific(unsigned key) const { return m_specificSlots[key]; }
    void setSpecific(unsigned key, void* value) { m_specificSlots[key] = value; }

    // Suspension. The calling thread cannot suspend itself (crash). A
    // successful suspend leaves the thread suspended with its integer registers
    // saved; resume lets it go. Suspensions nest. A thread that has exited, or
    // exits meanwhile, is not suspended (error 0xffffffff). While the thread
    // is suspended the caller must neither take nor release a lock the thread
    // might hold or wait for: it may be stopped inside any lock's wait.
    ThreadSuspendResult suspend();
    void resume();
    // The registers saved by the last suspension; valid while suspended.
    const OS::ThreadRegisters& suspendedRegisters() const { return m_suspension.registers; }

    // With the group's lock held (locker as proof).
    ThreadGroupAddResult addToThreadGroup(const AbstractLocker& groupLocker, ThreadGroup&);
    // Whether the thread is in the group's member list; group lock held.
    bool isInThreadGroup(const AbstractLocker&, ThreadGroup&);

    bool isShuttingDown();
    bool hasExited();

    // Waits for a started thread to finish (not for an adopted thread).
    // Answers 0 or the system's error number.
    int waitForCompletion();
    // Detaches a thread that has not exited yet; the system then frees its
    // resources when it finishes.
    void detach();
    JoinableState joinableState();

    WordLock& lock() { return m_lock; }

    // Clients' own fields: zero at creation, not used by the library.
    void* clientPointer() const { return m_clientPointer; }
    void setClientPointer(void* pointer) { m_clientPointer = pointer; }
    ThreadClientData* clientData() const { return m_clientData.get(); }
    void setClientData(RefPtr<ThreadClientData>&& data) { m_clientData = std::move(data); }
    // A two-bit field (the collector marks its own threads with 1).
    uint8_t clientTwoBitField() const { return m_moreFlags & 3; }
    void setClientTwoBitField(uint8_t value) { m_moreFlags = static_cast<uint8_t>((m_moreFlags & ~3) | (value & 3)); }
    // Three further flag bits (bits 2-4 of the flags byte).
    uint8_t clientFlags() const { return (__atomic_load_n(&m_flags, __ATOMIC_RELAXED) >> 2) & 7; }
    void setClientFlags(uint8_t);

    static void yield() { OS::yieldThread(); }

    // The number of records in the all-threads set whose threads still live.
    static unsigned numberOfRegisteredThreads();
    // With the all-threads set: calls function(Thread&) for every registered
    // live thread, each held by a reference for the call. The set's lock is not
    // held during the calls.
    template<typename Function>
    static void forEachRegisteredThread(const Function& function)
    {
        forEachRegisteredThread([](const void* context, Thread& thread) { (*static_cast<const Function*>(context))(thread); }, &function);
    }

    static constexpr uint8_t shuttingDownFlag = 1;
    static constexpr uint8_t exitedFlag = 2;

private:
    friend class ThreadGroup;
    friend struct ThreadStartContext;
    friend void threadExitCallback();

    Thread(uint32_t qualityOfService, uint8_t optionByte);

    static void initializeThreading();
    static LockedWeakSet<Thread>& allThreads();
    // References to every registered live thread, taken under the set's lock.
    static Vector<Ref<Thread>, 0> registeredThreads();
    static void forEachRegisteredThread(void (*)(const void* context, Thread&), const void* context);

    bool establishHandle(struct ThreadStartContext*, size_t stackSize);
    static void* startRoutine(void*);
    static void entryPoint(struct ThreadStartContext*);
    void registerCurrentThread();
    void markExited();

    bool hasFlag(uint8_t flag) const { return __atomic_load_n(&m_flags, __ATOMIC_ACQUIRE) & flag; }
    void setFlag(uint8_t flag) { __atomic_fetch_or(&m_flags, flag, __ATOMIC_RELEASE); }

    // Fields in the record's order.
    JoinableState m_joinableState { JoinableState::Joinable };
    uint8_t m_flags { 0 };
    uint8_t m_moreFlags { 0 };
    uint32_t m_qualityOfService;
    uint8_t m_optionByte;
    WordLock m_lock;
    void* m_stackOrigin { nullptr };
    void* m_stackEnd { nullptr };
    LockedWeakSet<ThreadGroup> m_groupSet;
    OS::ThreadHandle m_handle { 0 };
    uint32_t m_uid;
    uint32_t m_threadID { 0 };
    void* m_specificSlots[maxSpecificKeys] {};
    AtomStringTable* m_currentAtomStringTable { nullptr };
    AtomStringTable m_defaultAtomStringTable;
    void* m_savedStackTop { nullptr };
    void* m_savedStackPointerAtVMEntry { nullptr };
    void* m_clientPointer { nullptr };
    RefPtr<ThreadClientData> m_clientData;

    // Additions of this platform.
    ASCIILiteral m_name;
    uint8_t m_threadType { 0 };
    bool m_isAdopted { false };
    bool m_hasHandle { false };
    uint32_t m_suspendCount { 0 };
    OS::ThreadSuspensionState m_suspension;

    static __thread Thread* s_current __attribute__((tls_model("initial-exec")));
};

// A counted set of threads that a client keeps, for example to scan the stacks
// of every thread that entered an engine instance. Members are kept in
// insertion order; a thread leaves its groups when it exits.
class ThreadGroup final : public ThreadSafeWeakRefCounted<ThreadGroup> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<ThreadGroup> create();
    ~ThreadGroup();

    WordLock& lock() { return m_lock; }

    // Adds the calling thread (group lock taken here).
    ThreadGroupAddResult addCurrentThread();
    // With the group lock held.
    ThreadGroupAddResult add(const AbstractLocker&, Thread&);

    // With the group lock held: the members in insertion order.
    unsigned size(const AbstractLocker&) const { return m_members.keyCount(); }
    template<typename Function>
    void forEachThread(const AbstractLocker&, const Function& function) const
    {
        for (Node* node = m_anchor.next; node != &m_anchor; node = node->next)
            function(*node->thread);
    }
    bool contains(const AbstractLocker&, Thread&) const;

private:
    friend class Thread;

    struct Node {
        KTL_MAKE_FAST_ALLOCATED;

    public:
        Node* previous { nullptr };
        Node* next { nullptr };
        Thread* thread { nullptr };
    };

    // The member table holds the nodes and is keyed by their threads; lookups
    // go by the thread alone.
    struct NodeHash {
        static unsigned hash(const Node* node) { return PtrHash<const Thread*>::hash(node->thread); }
        static bool equal(const Node* a, const Node* b) { return a == b; }
        // Lookups by thread read the node, so markers must be skipped first.
        static constexpr bool safeToCompareToEmptyOrDeleted = false;
    };
    struct ThreadKey;
    using MemberTable = HashTable<Node*, IdentityExtractor, NodeHash, HashTraits<Node*>, HashTraits<Node*>, false>;

    ThreadGroup();

    // Answers false when the thread was already a member (no reference taken).
    bool addMember(Thread&);
    void removeMember(Thread&);

    WordLock m_lock;
    // The member list: the table of nodes and the ring of nodes in insertion
    // order, anchored here.
    MemberTable m_members;
    Node m_anchor;
};

} // namespace KTL

using KTL::Thread;
using KTL::ThreadClientData;
using KTL::ThreadGroup;
using KTL::ThreadGroupAddResult;
using KTL::ThreadStackSizeOption;
using KTL::ThreadSuspendResult;
