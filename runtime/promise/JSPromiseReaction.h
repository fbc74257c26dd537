#pragma once

// The cells a pending promise keeps its reactions in: a singly linked list,
// newest first, whose head lives in the promise. Generated code and the
// promise machinery read the fields at fixed offsets:
//    0 cell header (bit 7 of the inline type flags byte is the reaction flag)
//    8 promiseOrCapability
//   16 nextAndKind: bits 0-47 the next reaction (0 ends the list), bits 48-55
//      the reaction kind, bits 56-63 zero
//   24 slim: handlerOrContext; full: onFulfilled, onRejected (32), context (40)
//
// Kind 0 is an ordinary handler reaction; any other kind names an internal
// continuation whose job the promise machinery defines. On a slim reaction of
// kind 0 the flag says the handler is the fulfilment handler; on one of
// another kind it says promiseOrCapability holds a second context value. On a
// full reaction the flag says the job also receives the context.
//
// Each class's marking cell operations list its edges once, in visitChildren.

#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

#include <cstdint>

namespace ZVN {

class JSPromiseReaction : public JSCell {
public:
    DECLARE_INFO;

    static constexpr uint8_t reactionFlag = 0x80;
    static constexpr unsigned kindShift = 48;
    static constexpr uint64_t nextMask = (uint64_t(1) << kindShift) - 1;

    JSValue promiseOrCapability() const { return m_promiseOrCapability; }
    uint64_t nextAndKind() const { return m_nextAndKind; }
    JSPromiseReaction* next() const { return reinterpret_cast<JSPromiseReaction*>(m_nextAndKind & nextMask); }
    uint8_t kind() const { return static_cast<uint8_t>(m_nextAndKind >> kindShift); }
    bool hasReactionFlag() const { return inlineTypeFlags() & reactionFlag; }

    // The structure, promiseOrCapability and the next reaction.
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static constexpr ptrdiff_t offsetOfPromiseOrCapability() { return 8; }
    static constexpr ptrdiff_t offsetOfNextAndKind() { return 16; }

protected:
    JSPromiseReaction(VM&, Structure*, JSValue promiseOrCapability, uint8_t kind, JSCell* next);
    static uint64_t packNextAndKind(JSCell* next, uint8_t kind);
    // Written once, only when the bit is not set yet.
    void setReactionFlag();

private:
    friend struct JSPromiseReactionLayoutChecks;
    JSValue m_promiseOrCapability;
    uint64_t m_nextAndKind;
};

class JSSlimPromiseReaction final : public JSPromiseReaction {
public:
    DECLARE_INFO;

    static JSSlimPromiseReaction* createWithHandler(VM&, JSValue promiseOrCapability, JSValue handler, bool isFulfillmentHandler, JSCell* next);
    static JSSlimPromiseReaction* createInternal(VM&, JSValue promiseOrCapability, uint8_t kind, JSValue context, JSCell* next);
    static JSSlimPromiseReaction* createInternal(VM& vm, JSValue promiseOrCapability, JSValue context, uint8_t kind, JSCell* next)
    {
        return createInternal(vm, promiseOrCapability, kind, context, next);
    }
    static JSSlimPromiseReaction* createInternalWithSecondContext(VM&, JSValue secondContext, uint8_t kind, JSValue context, JSCell* next);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    JSValue handlerOrContext() const { return m_handlerOrContext; }
    bool isFulfillmentHandler() const { return !kind() && hasReactionFlag(); }
    bool hasSecondContext() const { return kind() && hasReactionFlag(); }

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static constexpr ptrdiff_t offsetOfHandlerOrContext() { return 24; }

private:
    friend struct JSPromiseReactionLayoutChecks;
    JSSlimPromiseReaction(VM&, Structure*, JSValue promiseOrCapability, uint8_t kind, JSValue handlerOrContext, JSCell* next);
    static JSSlimPromiseReaction* create(VM&, JSValue promiseOrCapability, uint8_t kind, JSValue handlerOrContext, JSCell* next, bool flag);

    JSValue m_handlerOrContext;
};

class JSFullPromiseReaction final : public JSPromiseReaction {
public:
    DECLARE_INFO;

    static JSFullPromiseReaction* create(VM&, JSValue promiseOrCapability, JSValue onFulfilled, JSValue onRejected, JSValue context, JSCell* next);
    static JSFullPromiseReaction* createWithContext(VM&, JSValue promiseOrCapability, JSValue onFulfilled, JSValue onRejected, JSValue context, JSCell* next);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    JSValue onFulfilled() const { return m_onFulfilled; }
    JSValue onRejected() const { return m_onRejected; }
    JSValue context() const { return m_context; }

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static constexpr ptrdiff_t offsetOfOnFulfilled() { return 24; }
    static constexpr ptrdiff_t offsetOfOnRejected() { return 32; }
    static constexpr ptrdiff_t offsetOfContext() { return 40; }

private:
    friend struct JSPromiseReactionLayoutChecks;
    JSFullPromiseReaction(VM&, Structure*, JSValue promiseOrCapability, JSValue onFulfilled, JSValue onRejected, JSValue context, JSCell* next);
    static JSFullPromiseReaction* createImpl(VM&, JSValue, JSValue, JSValue, JSValue, JSCell*, bool flag);

    JSValue m_onFulfilled;
    JSValue m_onRejected;
    JSValue m_context;
};

template<typename Visitor>
void JSPromiseReaction::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* reaction = static_cast<JSPromiseReaction*>(cell);
    visitor.appendUnbarriered(reinterpret_cast<JSCell*>(reaction->structure()));
    visitor.appendUnbarriered(reaction->m_promiseOrCapability);
    if (JSPromiseReaction* next = reaction->next())
        visitor.appendUnbarriered(static_cast<JSCell*>(next));
}

template<typename Visitor>
void JSSlimPromiseReaction::visitChildren(JSCell* cell, Visitor& visitor)
{
    JSPromiseReaction::visitChildren(cell, visitor);
    visitor.appendUnbarriered(static_cast<JSSlimPromiseReaction*>(cell)->m_handlerOrContext);
}

template<typename Visitor>
void JSFullPromiseReaction::visitChildren(JSCell* cell, Visitor& visitor)
{
    JSPromiseReaction::visitChildren(cell, visitor);
    auto* reaction = static_cast<JSFullPromiseReaction*>(cell);
    visitor.appendUnbarriered(reaction->m_onFulfilled);
    visitor.appendUnbarriered(reaction->m_onRejected);
    visitor.appendUnbarriered(reaction->m_context);
}

} // namespace ZVN
