#pragma once

// A WeakRef cell: one target cell held weakly. The target stays alive until
// the VM's weak-ref epoch moves on after the WeakRef was created or last
// dereferenced (the end of the current job): until then the VM's kept list
// protects it. After that only other references keep it, and the
// collector's weak-collection pass clears the target once it died.

#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class JSWeakObjectRef final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // The target must pass canBeHeldWeakly.
    static JSWeakObjectRef* create(VM&, Structure*, JSCell* target);

    // The target, kept alive until the epoch advances again; null once
    // cleared.
    JSCell* deref(VM&);
    JSCell* target() const { return m_target; }
    uint64_t keepAliveEpoch() const { return m_keepAliveEpoch; }
    // The collector's pass: a target it did not mark is dropped.
    void clearDeadTarget(Heap&);

    // The VM's epoch, and its move at the end of a job, which releases the
    // targets kept since the previous move.
    static uint64_t currentEpoch(VM&);
    static void advanceEpoch(VM&);

private:
    JSWeakObjectRef(VM&, Structure*, JSCell* target);

    uint64_t m_keepAliveEpoch;
    JSCell* m_target;
};
static_assert(sizeof(JSWeakObjectRef) == 32);

} // namespace ZVN
