#pragma once

// The cell behind a FinalizationRegistry object. Registrations hold their
// target and unregister token weakly and their held value strongly. After
// each collection the registry moves the registrations whose target died to
// its dead lists and queues a FinalizationRegistryCleanupTask on the VM's
// deferred-work timer, which later calls the cleanup callback with each held
// value on the script thread.
//
// The four containers are guarded by the cell's lock: registration,
// unregistration, the collector's pass, marking and the cleanup task take
// it.
//
// Each new registry is reported to its realm's host hook
// finalizationRegistryCreated.

#include "ktl/containers/HashMap.h"
#include "ktl/containers/Vector.h"
#include "runtime/iterator/JSInternalFieldObjects.h"

namespace ZVN {

class FinalizationRegistryCleanupTask;

class JSFinalizationRegistry final : public JSInternalFieldObjectImpl<1> {
public:
    DECLARE_INFO;

    struct Registration {
        JSCell* target;
        JSValue holdings;
    };
    struct LiveRegistrationSnapshot {
        JSCell* target;
        JSValue holdings;
        JSCell* token;
    };
    struct DeadRegistrationSnapshot {
        JSValue holdings;
        JSCell* token;
    };

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // The callback must be callable (the constructor checks it).
    static JSFinalizationRegistry* create(VM&, Structure*, JSObject* callback);

    JSValue callback() const { return internalField(0); }

    // The token is undefined for none, else a cell.
    void registerTarget(VM&, JSCell* target, JSValue holdings, JSValue token);
    // Removes the token's live and dead registrations; whether there were any.
    bool unregister(VM&, JSCell* token);

    // The collector's pass over a live registry after marking: registrations
    // whose target died become pending held values, those whose token died
    // lose their token; then a cleanup task is queued when values are
    // pending and none is queued yet.
    void finalizeUnconditionally(VM&);
    // The same pass with another notion of liveness (the collector's marks
    // above).
    using LivenessCheck = bool (*)(void* context, JSCell*);
    void finalizeUnconditionally(VM&, LivenessCheck, void* context);

    // For the inspector: token-less entries first (null token).
    Vector<LiveRegistrationSnapshot> liveRegistrationsSnapshot();
    Vector<DeadRegistrationSnapshot> deadRegistrationsSnapshot();

    bool cleanupScheduled() const { return m_cleanupScheduled; }
    size_t liveCount();
    size_t deadCount();

    static void destroy(JSCell*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    using JSInternalFieldObjectImpl::JSInternalFieldObjectImpl;

private:
    friend class FinalizationRegistryCleanupTask;

    template<typename Visitor>
    void markHeldValues(Visitor&);
    size_t extraMemorySize() const;

    HashMap<JSCell*, Vector<Registration>> m_liveRegistrations;
    HashMap<JSCell*, Vector<JSValue>> m_deadRegistrations;
    Vector<Registration> m_noTokenLiveRegistrations;
    Vector<JSValue> m_noTokenDeadHeldValues;
    uint8_t m_cleanupScheduled { 0 };
};

} // namespace ZVN
