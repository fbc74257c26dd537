#pragma once

// Microtasks whose running someone else brackets. A dispatcher is a counted
// object that runs a task; the realm registers it as a cell that records the
// realm, and tags the task's owner word with that cell. The debugger's
// dispatcher tells the debugger before and after each task runs; until the
// debugger exists its realm never has one, so only the task itself runs.

#include "ktl/core/Allocation.h"
#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "runtime/object/JSCell.h"

#include <cstdint>

namespace ZVN {

class QueuedTask;

class MicrotaskDispatcher : public ThreadSafeRefCounted<MicrotaskDispatcher> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    // Result codes of run.
    static constexpr uint8_t ran = 0;
    static constexpr uint8_t keep = 2;

    virtual ~MicrotaskDispatcher();
    virtual uint8_t run(const QueuedTask&) = 0;
    virtual bool isDebuggerDispatcher() const = 0;
};

class DebuggerMicrotaskDispatcher final : public MicrotaskDispatcher {
public:
    static Ref<DebuggerMicrotaskDispatcher> create();
    // Runs the job in the task's realm; its exception goes to the realm's
    // report-uncaught-exception hook unless it is the termination.
    uint8_t run(const QueuedTask&) final;
    bool isDebuggerDispatcher() const final { return true; }

private:
    DebuggerMicrotaskDispatcher() = default;
};

class JSMicrotaskDispatcher final : public JSCell {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static JSMicrotaskDispatcher* create(VM&, JSGlobalObject* realm, Ref<MicrotaskDispatcher>&&);
    static Structure* createStructure(VM&);

    JSGlobalObject* realm() const { return m_realm; }
    MicrotaskDispatcher& dispatcher() const { return *m_dispatcher; }

    static void destroy(JSCell*);

private:
    JSMicrotaskDispatcher(VM&, JSGlobalObject*, Ref<MicrotaskDispatcher>&&);

    RefPtr<MicrotaskDispatcher> m_dispatcher;
    JSGlobalObject* m_realm;
};

} // namespace ZVN
