#pragma once

// VMs for tests. For tests that construct VMs of their own in a child
// process: the engine's initialisation with the given options in the
// environment (collections off), then a default VM, whose reference the
// caller holds. For suites that run real collections: fixtures that keep a
// collecting VM (and a realm) for the suite or make one for each test.

#include "runtime/global/JSGlobalObject.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VM.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

// A check inside such a child: a failure prints its text and exits 1, which
// the parent's exit-status expectation reports.
#define CHECK(condition)                                       \
    do {                                                       \
        if (!(condition)) {                                    \
            fprintf(stderr, "check failed: %s\n", #condition); \
            exit(1);                                           \
        }                                                      \
    } while (0)

namespace ZVN {

inline VM& constructVMWithOptions(std::initializer_list<std::pair<const char*, const char*>> options)
{
    setenv("ZVN_useGC", "false", 1);
    for (auto& [name, value] : options)
        setenv(name, value, 1);
    initialize();
    return *VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
}

// A VM whose heap collects, whatever useGC says at the moment, for a suite
// that keeps it to the end of the process and runs real collections.
inline VM* createCollectingVM()
{
    bool saved = Options::useGC();
    Options::useGC() = true;
    VM* created = VM::create().release();
    Options::useGC() = saved;
    return created;
}

// One collecting VM for the suite, made by its first test and kept to the
// end of the process, with the API lock held through each test. Suite is
// the fixture deriving from this one, so that every suite has a VM of its
// own even when a process runs several.
template<typename Suite>
class SharedCollectingVMTest : public ::testing::Test {
protected:
    static VM& sharedVM()
    {
        static VM* vm = createCollectingVM();
        return *vm;
    }
    void SetUp() override { m_holder.emplace(sharedVM()); }
    void TearDown() override { m_holder.reset(); }
    VM& vm() { return sharedVM(); }
    Heap& heap() { return sharedVM().heap; }

    std::optional<ApiLockHolder> m_holder;
};

// The same with one protected realm for the suite, made with the VM.
template<typename Suite>
class SharedCollectingRealmTest : public SharedCollectingVMTest<Suite> {
protected:
    using VMTest = SharedCollectingVMTest<Suite>;

    void SetUp() override
    {
        VMTest::SetUp();
        static JSGlobalObject* global = [] {
            JSGlobalObject* created = JSGlobalObject::create(VMTest::sharedVM());
            VMTest::sharedVM().heap.protect(created);
            return created;
        }();
        m_global = global;
    }

    JSGlobalObject* m_global { nullptr };
};

// A collecting VM made for each test and destroyed after it, with useGC on
// through the test and the API lock held.
class FreshCollectingVMTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedUseGC = Options::useGC();
        Options::useGC() = true;
        m_vm = VM::create();
        m_holder.emplace(*m_vm);
    }
    void TearDown() override
    {
        m_holder.reset();
        m_vm.reset();
        Options::useGC() = m_savedUseGC;
    }
    VM& vm() { return *m_vm; }
    Heap& heap() { return m_vm->heap; }

    std::unique_ptr<VM> m_vm;
    std::optional<ApiLockHolder> m_holder;
    bool m_savedUseGC { true };
};

} // namespace ZVN
