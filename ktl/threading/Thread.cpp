#include "ktl/threading/Thread.h"

#include "ktl/containers/Vector.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/text/AtomStringImpl.h"
#include "ktl/text/AtomStringTable.h"
#include "ktl/threading/LeakCheckAtoms.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace KTL {

__thread Thread* Thread::s_current;

static std::atomic<uint32_t> s_uidCounter;
static std::atomic<uint64_t> s_specificKeyCount;
static std::atomic<Thread::SpecificDestructor> s_specificDestructors[Thread::maxSpecificKeys];

ThreadClientData::~ThreadClientData() = default;

// Shared by the creator and the new thread for the length of Thread::create.
struct ThreadStartContext {
    KTL_MAKE_FAST_ALLOCATED;

public:
    enum Stage : uint32_t {
        Made = 0,
        HandedToSystem = 1,
        Registered = 2,
    };

    void deref()
    {
        if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    std::atomic<uint32_t> refCount { 1 };
    uint32_t stage { Made };
    ASCIILiteral name;
    ThreadEntryFunction function;
    RefPtr<Thread> thread;
    OS::PlatformMutex mutex;
    OS::PlatformCondition condition;
};

void threadExitCallback();

namespace {

// Runs the thread's exit processing from the C++ runtime's per-thread exit
// callbacks. Those run before any pthread key destructor, the memory
// allocator's own per-thread teardown among them, so the exit processing (which
// frees memory and may run client destructors) never touches a thread whose
// allocator state is already gone. The hook is armed when the thread registers.
struct ThreadExitHook {
    bool armed { false };
    ~ThreadExitHook()
    {
        if (armed)
            threadExitCallback();
    }
};

thread_local ThreadExitHook t_exitHook;

} // namespace

// A thread that ends while the process is exiting leaves its record alone:
// other threads and static destructors may still be using it. The main
// thread's per-thread exit callbacks run only from exit(), before the exit
// handlers that raise the process flag, so it counts as exiting too.
static bool processIsShuttingDown()
{
    return OS::processIsExiting() || OS::isMainThread();
}

void Thread::initializeThreading()
{
    static bool initialized = [] {
        KTL::initialize();
        OS::registerProcessExitFlag();
        OS::installThreadSuspensionHandler();
        allThreads();
        return true;
    }();
    (void)initialized;
}

LockedWeakSet<Thread>& Thread::allThreads()
{
    // Made once, never destroyed: threads may still exit after static
    // destructors have run.
    static LockedWeakSet<Thread>& set = *new LockedWeakSet<Thread>;
    return set;
}

Thread::Thread(uint32_t qualityOfService, uint8_t optionByte)
    : m_qualityOfService(qualityOfService)
    , m_optionByte(optionByte)
    , m_uid(s_uidCounter.fetch_add(1, std::memory_order_relaxed) + 1)
{
}

Thread::~Thread()
{
    // The system's hold on a started thread goes with its record, unless
    // somebody joined or detached it already.
    if (m_hasHandle && m_joinableState == JoinableState::Joinable)
        OS::detachThread(m_handle);
}

Ref<Thread> Thread::create(ASCIILiteral name, ThreadEntryFunction&& function, uint8_t threadType,
    uint32_t qualityOfService, uint8_t optionByte, ThreadStackSizeOption stack)
{
    initializeThreading();
    Ref<Thread> thread = adoptRef(*new Thread(qualityOfService, optionByte));
    thread->m_name = name;
    thread->m_threadType = threadType;

    size_t stackSize = requestedStackSize(threadType, stack);
    auto* context = new ThreadStartContext;
    context->name = name;
    context->function = std::move(function);
    context->thread = thread.ptr();
    context->mutex.lock();
    context->refCount.fetch_add(1, std::memory_order_relaxed);

    if (!thread->establishHandle(context, stackSize))
        crashWithInfo(__LINE__, __FILE__, "Thread::create");

    // The new thread takes the mutex first thing, so it finds stage 1; this
    // thread takes it back only after the new one has registered.
    context->stage = ThreadStartContext::HandedToSystem;
    while (context->stage != ThreadStartContext::Registered)
        context->condition.wait(context->mutex);
    context->mutex.unlock();
    context->deref();
    return thread;
}

size_t Thread::requestedStackSize(uint8_t threadType, ThreadStackSizeOption stack)
{
    if (threadType == largeStackThreadType && stack.kind == ThreadStackSizeOption::Kind::Default)
        stack = ThreadStackSizeOption::size(largeStackSize);
    if (stack.kind == ThreadStackSizeOption::Kind::TwoSizes)
        crashWithInfo(__LINE__, __FILE__, "Thread::establishHandle");
    return stack.kind == ThreadStackSizeOption::Kind::Size ? stack.bytes : 0;
}

bool Thread::establishHandle(ThreadStartContext* context, size_t stackSize)
{
    OS::ThreadHandle handle;
    if (OS::startThread(handle, startRoutine, context, stackSize))
        return false;
    Locker locker { m_lock };
    m_handle = handle;
    m_hasHandle = true;
    return true;
}

void* Thread::startRoutine(void* context)
{
    entryPoint(static_cast<ThreadStartContext*>(context));
    return nullptr;
}

void Thread::entryPoint(ThreadStartContext* context)
{
    ThreadEntryFunction function;
    {
        context->mutex.lock();
        if (context->stage != ThreadStartContext::HandedToSystem)
            crashWithInfo(__LINE__, __FILE__, "Thread::entryPoint");
        function = std::move(context->function);
        RefPtr<Thread> thread = std::move(context->thread);
        thread->registerCurrentThread();
        // The current-thread pointer adopts the reference.
        if (Thread* previous = std::exchange(s_current, thread.leakRef()))
            previous->deref();
        OS::setCurrentThreadName(context->name.characters());
        context->stage = ThreadStartContext::Registered;
        context->condition.notifyOne();
        context->mutex.unlock();
        context->deref();
    }
    function();
}

void Thread::registerCurrentThread()
{
    if (!m_stackOrigin)
        OS::currentThreadStackBounds(m_stackOrigin, m_stackEnd);
    m_savedStackTop = m_stackOrigin;
    uint32_t threadID = OS::currentThreadID();
    {
        Locker locker { m_lock };
        m_threadID = threadID;
    }
    if (threadID)
        allThreads().add(*this);
    m_currentAtomStringTable = &m_defaultAtomStringTable;
    OS::attachCurrentThreadSuspensionState(m_suspension);
    t_exitHook.armed = true;
}

AtomStringTable& AtomStringImpl::currentTable()
{
    return *Thread::current().atomStringTable();
}

Thread& Thread::currentSlow()
{
    initializeThreading();
    Thread* thread = new Thread(adoptedQualityOfService, 0);
    thread->m_isAdopted = true;
    {
        Locker locker { thread->m_lock };
        // The system keeps an adopted thread's handle valid while the thread
        // lives; it is not ours to join or detach.
        thread->m_handle = OS::currentThreadHandle();
        thread->m_threadID = OS::currentThreadID();
    }
    thread->registerCurrentThread();
    // The current-thread pointer adopts the record's first reference.
    if (Thread* previous = std::exchange(s_current, thread))
        previous->deref();
    return *thread;
}

void threadExitCallback()
{
    Thread* thread = Thread::s_current;
    if (!thread)
        return;
    if (!processIsShuttingDown()) {
        thread->m_clientData = nullptr;
        uint64_t keyCount = std::min<uint64_t>(s_specificKeyCount.load(std::memory_order_acquire), Thread::maxSpecificKeys);
        for (unsigned key = 0; key < keyCount; ++key) {
            Thread::SpecificDestructor destructor = s_specificDestructors[key].load(std::memory_order_acquire);
            if (destructor && thread->m_specificSlots[key]) {
                destructor(thread->m_specificSlots[key]);
                thread->m_specificSlots[key] = nullptr;
            }
        }
        thread->markExited();
        // No code runs on this thread any more that could release one of its
        // atoms here, so its atoms become plain strings now; one released last
        // on another thread then dies normally instead of aborting.
        thread->m_defaultAtomStringTable.clear();
    }
    // Even while the process exits, a suspender must learn that this thread
    // can no longer answer the suspension signal.
    OS::detachCurrentThreadSuspensionState();
    Thread::s_current = nullptr;
    thread->deref();
}

void Thread::markExited()
{
    if (processIsShuttingDown())
        return;
    allThreads().remove(*this);

    Vector<Ref<ThreadGroup>> groups;
    {
        Locker threadLocker { m_lock };
        Locker groupSetLocker { m_groupSet.lock() };
        m_groupSet.takeLiveReferences(groupSetLocker, [&](Ref<ThreadGroup>&& group) {
            groups.append(std::move(group));
        });
        setFlag(shuttingDownFlag);
    }
    for (Ref<ThreadGroup>& group : groups) {
        Locker groupLocker { group->m_lock };
        Locker threadLocker { m_lock };
        group->removeMember(*this);
    }
    Locker locker { m_lock };
    setFlag(exitedFlag);
}

bool Thread::isShuttingDown()
{
    return hasFlag(shuttingDownFlag);
}

bool Thread::hasExited()
{
    return hasFlag(exitedFlag);
}

void Thread::setClientFlags(uint8_t value)
{
    uint8_t old = __atomic_load_n(&m_flags, __ATOMIC_RELAXED);
    for (;;) {
        uint8_t updated = static_cast<uint8_t>((old & ~0x1c) | ((value & 7) << 2));
        if (__atomic_compare_exchange_n(&m_flags, &old, updated, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
            return;
    }
}

unsigned Thread::createSpecificKey(SpecificDestructor destructor)
{
    uint64_t index = s_specificKeyCount.fetch_add(1, std::memory_order_acq_rel);
    if (index >= maxSpecificKeys) {
        s_specificKeyCount.fetch_sub(1, std::memory_order_acq_rel);
        abort();
    }
    s_specificDestructors[index].exchange(destructor, std::memory_order_acq_rel);
    return static_cast<unsigned>(index);
}

// Suspensions of all threads are counted under one system mutex that no thread
// takes except to suspend or resume another. It cannot be the thread lock: the
// target may be queued on its own thread lock when the signal stops it, and
// releasing that lock would then wait for the stopped thread. Releasing a
// system mutex only wakes a waiter, whatever state the waiter is in.
static OS::PlatformMutex& suspensionMutex()
{
    static OS::PlatformMutex& mutex = *new OS::PlatformMutex;
    return mutex;
}

ThreadSuspendResult Thread::suspend()
{
    if (isCurrentThread())
        crashWithInfo(__LINE__, __FILE__, "Thread::suspend");
    Locker locker { suspensionMutex() };
    if (m_suspendCount) {
        ++m_suspendCount;
        return { true, 0 };
    }
    // An exiting thread detaches its suspension state before it goes, so a
    // thread that has exited, or exits now, fails here rather than leaving
    // this thread waiting for an answer.
    if (!m_threadID || OS::suspendThread(m_handle, m_suspension))
        return { false, 0xffffffff };
    m_suspendCount = 1;
    return { true, 0 };
}

void Thread::resume()
{
    Locker locker { suspensionMutex() };
    RELEASE_ASSERT(m_suspendCount);
    if (!--m_suspendCount)
        OS::resumeThread(m_suspension);
}

ThreadGroupAddResult Thread::addToThreadGroup(const AbstractLocker&, ThreadGroup& group)
{
    Locker locker { m_lock };
    if (isShuttingDown())
        return ThreadGroupAddResult::NotAdded;
    if (!group.addMember(*this))
        return ThreadGroupAddResult::AlreadyAdded;
    m_groupSet.add(group);
    return ThreadGroupAddResult::NewlyAdded;
}

bool Thread::isInThreadGroup(const AbstractLocker& locker, ThreadGroup& group)
{
    return group.contains(locker, *this);
}

int Thread::waitForCompletion()
{
    RELEASE_ASSERT(!isCurrentThread());
    {
        Locker locker { m_lock };
        if (!m_hasHandle || m_joinableState != JoinableState::Joinable)
            return 22; // EINVAL: adopted, detached or joined already.
        m_joinableState = JoinableState::Joined;
    }
    return OS::joinThread(m_handle);
}

void Thread::detach()
{
    Locker locker { m_lock };
    if (!m_hasHandle || hasExited() || m_joinableState != JoinableState::Joinable)
        return;
    m_joinableState = JoinableState::Detached;
    OS::detachThread(m_handle);
}

Thread::JoinableState Thread::joinableState()
{
    Locker locker { m_lock };
    return m_joinableState;
}

unsigned Thread::numberOfRegisteredThreads()
{
    return allThreads().liveCount();
}

void Thread::forEachRegisteredThread(void (*function)(const void* context, Thread&), const void* context)
{
    for (Ref<Thread>& thread : registeredThreads())
        function(context, thread.get());
}

Vector<Ref<Thread>> Thread::registeredThreads()
{
    Vector<Ref<Thread>> threads;
    LockedWeakSet<Thread>& set = allThreads();
    Locker locker { set.lock() };
    set.takeLiveReferences(locker, [&](Ref<Thread>&& thread) {
        threads.append(std::move(thread));
    });
    return threads;
}

// Thread groups.

// Member-table lookups by the thread alone; a new entry makes the node and
// links it at the end of the ring.
struct ThreadGroup::ThreadKey {
    static unsigned hash(const Thread* thread) { return PtrHash<const Thread*>::hash(thread); }
    static bool equal(const Node* node, const Thread* thread) { return node->thread == thread; }
    static void translate(Node*& slot, Thread* thread, Node& anchor)
    {
        Node* node = new Node;
        thread->ref();
        node->thread = thread;
        node->previous = anchor.previous;
        node->next = &anchor;
        anchor.previous->next = node;
        anchor.previous = node;
        slot = node;
    }
};

Ref<ThreadGroup> ThreadGroup::create()
{
    return adoptRef(*new ThreadGroup);
}

ThreadGroup::ThreadGroup()
{
    m_anchor.previous = &m_anchor;
    m_anchor.next = &m_anchor;
}

ThreadGroup::~ThreadGroup()
{
    // Detach the ring from the anchor, then drop every member; the table
    // frees itself.
    Node* node = m_anchor.next;
    m_anchor.previous->next = nullptr;
    m_anchor.next = m_anchor.previous = &m_anchor;
    while (node && node != &m_anchor) {
        Node* next = node->next;
        Thread* thread = node->thread;
        delete node;
        thread->deref();
        node = next;
    }
}

ThreadGroupAddResult ThreadGroup::addCurrentThread()
{
    Thread& thread = Thread::current();
    Locker locker { m_lock };
    return thread.addToThreadGroup(locker, *this);
}

ThreadGroupAddResult ThreadGroup::add(const AbstractLocker& locker, Thread& thread)
{
    return thread.addToThreadGroup(locker, *this);
}

bool ThreadGroup::contains(const AbstractLocker&, Thread& thread) const
{
    return m_members.contains<ThreadKey>(&thread);
}

bool ThreadGroup::addMember(Thread& thread)
{
    return m_members.add<ThreadKey>(&thread, m_anchor).isNewEntry;
}

void ThreadGroup::removeMember(Thread& thread)
{
    auto position = m_members.find<ThreadKey>(&thread);
    if (position == m_members.end())
        return;
    Node* node = *position;
    m_members.remove(position);
    node->previous->next = node->next;
    node->next->previous = node->previous;
    delete node;
    // The caller holds another reference to the thread (it is the exiting
    // thread itself), so this is never the last one.
    thread.deref();
}

#if defined(__SANITIZE_ADDRESS__)
// The thread whose atoms the check at exit sees. Its record is kept: the
// thread's own exit processing, which runs before the handlers registered
// with atexit, gives it up.
static Thread* s_threadWithAtomsSeenAtExit;
// The copies, read by the leak check only; volatile so that the store stays.
static const void* const* volatile s_atomsSeenAtExit;

static void copyAtomsForLeakCheckAtExit()
{
    Thread& thread = *s_threadWithAtomsSeenAtExit;
    const AtomStringTable* tables[] = { &thread.defaultAtomStringTable(), thread.atomStringTable() };
    if (tables[1] == tables[0])
        tables[1] = nullptr;
    size_t count = 0;
    for (const AtomStringTable* table : tables)
        count += table ? table->size() : 0;
    auto** atoms = static_cast<const void**>(mallocOrCrash((count + 1) * sizeof(void*)));
    size_t index = 0;
    for (const AtomStringTable* table : tables) {
        if (!table)
            continue;
        table->forEach([&](StringImpl* atom) {
            if (index < count)
                atoms[index++] = atom;
        });
    }
    atoms[index] = nullptr;
    s_atomsSeenAtExit = atoms;
}

void keepAtomsVisibleToLeakCheckAtExit(Thread& thread)
{
    // LeakSanitizer registered its own exit handler when the process
    // started, so this one runs before the check.
    thread.ref();
    s_threadWithAtomsSeenAtExit = &thread;
    std::atexit(copyAtomsForLeakCheckAtExit);
}
#else
void keepAtomsVisibleToLeakCheckAtExit(Thread& thread)
{ }
#endif

} // namespace KTL
