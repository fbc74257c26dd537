// Destroying a VM that was used: realms made, cells allocated and collected,
// handles held, exit tasks left queued. The destruction finalises every cell
// while the VM's structures and identifiers still exist, then frees the heap.

#include "heap/Heap.h"
#include "heap/WeakBlock.h"
#include "heap/tests/DeadStack.h"
#include "ktl/text/String.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ClassInfo.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMEntryScope.h"
#include "runtime/vm/VMList.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace ZVN {
namespace {

// A VM with the one reference its creator holds, after the engine's
// initialisation.
VM* newVM()
{
    return VM::create().release();
}

// Makes a realm and a garbage-rich graph, collects both ways, and leaves
// live cells, a protected cell and strong handles for the destruction.
void useTheVM(VM& vm)
{
    ApiLockHolder holder(vm);
    JSGlobalObject* realm = JSGlobalObject::create(vm);
    vm.heap.protect(reinterpret_cast<JSCell*>(realm));
    JSObject* kept = JSObject::create(vm, realm->plainObjectStructure());
    vm.heap.protect(kept);
    for (unsigned round = 0; round < 3; ++round) {
        for (unsigned i = 0; i < 2000; ++i) {
            JSObject* object = JSObject::create(vm, realm->plainObjectStructure());
            object->putDirect(vm, Identifier::fromString(vm, ("p" + std::to_string(i % 7)).c_str()), JSString::create(vm, String::fromUTF8("a string")));
            if (!(i % 100))
                kept->putDirect(vm, Identifier::fromString(vm, ("k" + std::to_string(i)).c_str()), object);
        }
        // Another realm that dies: its destructor runs at a sweep.
        JSGlobalObject::create(vm);
        vm.heap.collect(true, { round == 1 ? CollectionScope::Eden : CollectionScope::Full, nullptr, 0 });
    }
    HandleSlot handle = vm.heap.handleSet().allocate();
    *handle = JSValue::encode(JSValue(kept));
    // A half-used free list in every busy allocator: the state that the
    // destruction once found and refused.
    JSObject::create(vm, realm->plainObjectStructure());
    JSGlobalObject::create(vm);
}

TEST(VMDestruction, AVMThatHeldRealmsAndCollectedIsDestroyedCleanlyAgainAndAgain)
{
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        VM* vm = newVM();
        useTheVM(*vm);
        vm->deref();
    }
}

#if defined(__SANITIZE_ADDRESS__)
// In a frame of its own, so that the dead stack can be cleared of the
// pointers it used before the leak check.
NEVER_INLINE void createUseAndDestroyAVM()
{
    VM* vm = newVM();
    useTheVM(*vm);
    vm->deref();
}
#endif

// Everything the VM allocated goes with it, its realms and cells included:
// afterwards the leak checker finds no block that nothing references. Only an
// AddressSanitizer build has the leak checker.
TEST(VMDestruction, CreatingAndDestroyingAUsedVMLeaksNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    createUseAndDestroyAVM();
    clearDeadStack();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the leak report is above";
#else
    GTEST_SKIP() << "needs LeakSanitizer";
#endif
}

TEST(VMDestruction, AVMDestroyedWhileItsApiLockIsHeldLeavesTheLockToItsHolder)
{
    VM* vm = newVM();
    {
        ApiLockHolder holder(*vm);
        JSGlobalObject::create(*vm);
        // The holder keeps the lock, not the VM: its release afterwards
        // reaches nothing of the destroyed VM.
        vm->deref();
    }
}

TEST(VMDestruction, TheMostRecentVMIsForgottenOnlyWithItself)
{
    VM* first = newVM();
    VM* second = newVM();
    ASSERT_EQ(VMList::mostRecentVM(), second);
    first->deref();
    EXPECT_EQ(VMList::mostRecentVM(), second);
    second->deref();
    EXPECT_EQ(VMList::mostRecentVM(), nullptr);
}

// Logs its run and its destruction.
class LoggingTask final : public VMExitTask {
public:
    LoggingTask(std::vector<std::string>& log, std::string name, VM* queueOnRun = nullptr)
        : m_log(log)
        , m_name(std::move(name))
        , m_queueOnRun(queueOnRun)
    {
    }
    ~LoggingTask() final { m_log.push_back("~" + m_name); }
    void run() final
    {
        m_log.push_back(m_name);
        if (m_queueOnRun)
            m_queueOnRun->queueExitTask(std::make_unique<LoggingTask>(m_log, "left queued"));
    }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    VM* m_queueOnRun;
};

TEST(VMDestruction, ExitTasksNeverRunAreDestroyedUnrun)
{
    std::vector<std::string> log;
    VM* vm = newVM();
    {
        ApiLockHolder holder(*vm);
        JSGlobalObject* realm = JSGlobalObject::create(*vm);
        VMEntryScope scope(*vm, realm);
        // Queued by a task that runs at the outermost exit: it waits for the
        // next exit, which never comes.
        vm->queueExitTask(std::make_unique<LoggingTask>(log, "ran", vm));
    }
    ASSERT_EQ(log, (std::vector<std::string> { "ran", "~ran" }));
    ASSERT_EQ(vm->exitTaskCount(), 1u);
    vm->deref();
    EXPECT_EQ(log, (std::vector<std::string> { "ran", "~ran", "~left queued" }));
}

// Records what a weak handle's finaliser finds when the destruction
// finalises it.
struct Finding {
    bool finalized { false };
    bool shuttingDown { false };
    std::string className;
    std::string identifier;
};

class RecordingOwner final : public WeakOwner {
public:
    RecordingOwner(VM& vm, Finding& finding)
        : m_vm(vm)
        , m_finding(finding)
    {
    }
    void finalize(WeakHandleSlot& slot, void*) final
    {
        m_finding.finalized = true;
        m_finding.shuttingDown = m_vm.heap.isShuttingDown();
        JSCell* cell = slot.jsValue().asCell();
        m_finding.className = cell->structure()->classInfoForCells()->className;
        CString text = String(m_vm.propertyNames->length.impl()).utf8();
        m_finding.identifier.assign(text.data(), text.length());
    }

private:
    VM& m_vm;
    Finding& m_finding;
};

TEST(VMDestruction, AFinaliserRunDuringTheDestructionStillSeesStructuresAndIdentifiers)
{
    Finding finding;
    VM* vm = newVM();
    RecordingOwner owner(*vm, finding);
    {
        ApiLockHolder holder(*vm);
        JSGlobalObject* realm = JSGlobalObject::create(*vm);
        JSObject* object = JSObject::create(*vm, realm->plainObjectStructure());
        vm->heap.protect(object);
        WeakBlock::allocateHandle(vm->heap, object, &owner, nullptr);
        vm->heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        EXPECT_FALSE(finding.finalized);
    }
    vm->deref();
    EXPECT_TRUE(finding.finalized);
    EXPECT_TRUE(finding.shuttingDown);
    EXPECT_EQ(finding.className, "Object");
    EXPECT_EQ(finding.identifier, "length");
}

} // namespace
} // namespace ZVN
