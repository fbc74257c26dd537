#pragma once

// The engine's promise object: an ordinary object whose whole promise state
// is two words after the butterfly, invisible to script.
//
//   0 header   8 butterfly   16 state (packed, below)   24 value
//
// State word: bits 0-47 the reaction pointer (list head or inline reaction
// word), 48-49 the status, 50 handled, 51 first resolving function called,
// 52-53 the inline reaction form, 54-61 the inline reaction kind, 62 the
// inline pointer is an async context, 63 reserved.
//
// The cell, its structure, creation, the state accessors and marking are
// built; settling and reactions come with the promise machinery.

#include "runtime/object/JSFinalObject.h"

#include <cstdint>

namespace ZVN {

class AbstractSlotVisitor;
class SlotVisitor;

class JSPromise final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    enum class Status : uint8_t {
        Pending = 0,
        Fulfilled = 1,
        Rejected = 2,
    };

    static constexpr uint64_t reactionPointerMask = (uint64_t(1) << 48) - 1;
    static constexpr unsigned statusShift = 48;
    static constexpr uint64_t statusMask = uint64_t(3) << statusShift;
    static constexpr uint64_t isHandledBit = uint64_t(1) << 50;
    static constexpr uint64_t isFirstResolvingFunctionCalledBit = uint64_t(1) << 51;
    static constexpr unsigned inlineReactionFormShift = 52;
    static constexpr unsigned inlineReactionKindShift = 54;
    static constexpr uint64_t inlinePointerIsAsyncContextBit = uint64_t(1) << 62;

    // A pending promise: state 0, value empty, no butterfly.
    static JSPromise* create(VM&, Structure*);
    // Class "Promise", cell type JSPromiseType, no indexing, no inline
    // slots; an object prototype is marked as a prototype first.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    uint64_t state() const { return m_state; }
    Status status() const { return static_cast<Status>((m_state & statusMask) >> statusShift); }
    bool isPending() const { return status() == Status::Pending; }
    bool isHandled() const { return m_state & isHandledBit; }
    bool isFirstResolvingFunctionCalled() const { return m_state & isFirstResolvingFunctionCalledBit; }
    void markFirstResolvingFunctionCalled() { m_state |= isFirstResolvingFunctionCalledBit; }
    // The settled value; undefined while pending.
    JSValue result() const { return isPending() ? jsUndefined() : m_value; }

    static constexpr ptrdiff_t offsetOfState() { return 16; }
    static constexpr ptrdiff_t offsetOfValue() { return 24; }

    // The object part, then the value word and the cell of the reaction
    // pointer (the list head or the inline reaction's cell).
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    // Through create only.
    JSPromise(VM& vm, Structure* structure)
        : JSNonFinalObject(vm, structure)
    {
    }

private:
    friend struct JSPromiseLayoutChecks;
    uint64_t m_state { 0 };
    JSValue m_value {};
};

} // namespace ZVN
