#pragma once

// The objects a call of a generator or async generator function returns.
// Their suspended state lives in internal fields that the bytecode and the
// builtins written in JavaScript read and write by number, so the order and
// the initial values are fixed.
//
// Generator: state (0), next, this, frame (undefined).
// Async generator: state (0; -1 completed), next, this, frame (undefined),
// queue of further requests (null when empty), the held request's value
// (undefined), its resume mode (-1: none held), its promise (undefined), a
// cached done result (undefined) and the promise it was made for
// (undefined).
//
// Settling requests needs promises: a request on a completed generator, a
// request while one is already held (the queue's nodes) and resuming are
// the promise work's, and throw a "not implemented yet" TypeError until it
// lands.

#include "runtime/iterator/JSInternalFieldObjects.h"

namespace ZVN {

class JSGenerator final : public JSInternalFieldObjectImpl<4> {
public:
    DECLARE_INFO;

    enum Field : unsigned {
        State = 0,
        Next = 1,
        This = 2,
        Frame = 3,
    };

    static JSGenerator* create(VM&, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static void markChildren(JSCell* cell, SlotVisitor& visitor) { markFields(cell, visitor); }
    static void markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor) { markFieldsAbstract(cell, visitor); }

    using JSInternalFieldObjectImpl::JSInternalFieldObjectImpl;
};

class JSAsyncGenerator final : public JSInternalFieldObjectImpl<10> {
public:
    DECLARE_INFO;

    enum Field : unsigned {
        State = 0,
        Next = 1,
        This = 2,
        Frame = 3,
        Queue = 4,
        HeldValue = 5,
        HeldResumeMode = 6,
        HeldPromise = 7,
        CachedDoneResult = 8,
        CachedDoneResultPromise = 9,
    };
    static constexpr int32_t completedState = -1;
    static constexpr int32_t noRequestHeld = -1;
    static constexpr int32_t normalResumeMode = 0;

    static JSAsyncGenerator* create(VM&, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static void markChildren(JSCell* cell, SlotVisitor& visitor) { markFields(cell, visitor); }
    static void markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor) { markFieldsAbstract(cell, visitor); }

    // Queues a request (an empty value means none was given): the first
    // pending request is held in the cell without a queue node.
    void enqueueRequest(JSGlobalObject*, JSValue promise, JSValue value, JSValue resumeContext);

    using JSInternalFieldObjectImpl::JSInternalFieldObjectImpl;
};

// The private builtin "asyncFunctionDrive" (value, context): awaits the
// value for the async function unless it is the VM's async sentinel.
EncodedJSValue asyncFunctionDrive(JSGlobalObject*, CallFrame*);

} // namespace ZVN
