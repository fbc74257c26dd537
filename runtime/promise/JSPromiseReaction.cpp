#include "runtime/promise/JSPromiseReaction.h"

#include "runtime/object/ChildAppender.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSPromiseReaction::s_info = ZVN_CLASS_INFO("PromiseReaction", nullptr, nullptr, cellTypeRange(JSSlimPromiseReactionType, JSFullPromiseReactionType), JSPromiseReaction);
const ClassInfo JSSlimPromiseReaction::s_info = ZVN_CLASS_INFO("SlimPromiseReaction", &JSPromiseReaction::s_info, nullptr, cellTypeRange(JSSlimPromiseReactionType, JSSlimPromiseReactionType), JSSlimPromiseReaction);
const ClassInfo JSFullPromiseReaction::s_info = ZVN_CLASS_INFO("FullPromiseReaction", &JSPromiseReaction::s_info, nullptr, cellTypeRange(JSFullPromiseReactionType, JSFullPromiseReactionType), JSFullPromiseReaction);

// Each derived reaction's visitChildren visits the shared part first.
ZVN_DEFINE_MARK_CHILDREN(JSPromiseReaction, JSCell)
ZVN_DEFINE_MARK_CHILDREN(JSSlimPromiseReaction, JSCell)
ZVN_DEFINE_MARK_CHILDREN(JSFullPromiseReaction, JSCell)

struct JSPromiseReactionLayoutChecks {
    static_assert(sizeof(JSPromiseReaction) == 24);
    static_assert(sizeof(JSSlimPromiseReaction) == 32);
    static_assert(sizeof(JSFullPromiseReaction) == 48);
    static_assert(JSSlimPromiseReactionType == 21 && JSFullPromiseReactionType == 22);
    static_assert(JSCell::offsetOfTypeInfoFlags() == 6);
    static_assert(ZVN_FIELD_OFFSET(JSPromiseReaction, m_promiseOrCapability) == JSPromiseReaction::offsetOfPromiseOrCapability());
    static_assert(ZVN_FIELD_OFFSET(JSPromiseReaction, m_nextAndKind) == JSPromiseReaction::offsetOfNextAndKind());
    static_assert(ZVN_FIELD_OFFSET(JSSlimPromiseReaction, m_handlerOrContext) == JSSlimPromiseReaction::offsetOfHandlerOrContext());
    static_assert(ZVN_FIELD_OFFSET(JSFullPromiseReaction, m_onFulfilled) == JSFullPromiseReaction::offsetOfOnFulfilled());
    static_assert(ZVN_FIELD_OFFSET(JSFullPromiseReaction, m_onRejected) == JSFullPromiseReaction::offsetOfOnRejected());
    static_assert(ZVN_FIELD_OFFSET(JSFullPromiseReaction, m_context) == JSFullPromiseReaction::offsetOfContext());
};

JSPromiseReaction::JSPromiseReaction(VM& vm, Structure* structure, JSValue promiseOrCapability, uint8_t kind, JSCell* next)
    : JSCell(vm, structure)
    , m_promiseOrCapability(promiseOrCapability)
    , m_nextAndKind(packNextAndKind(next, kind))
{
}

uint64_t JSPromiseReaction::packNextAndKind(JSCell* next, uint8_t kind)
{
    uint64_t pointer = reinterpret_cast<uintptr_t>(next);
    RELEASE_ASSERT(!(pointer & ~nextMask));
    return pointer | (static_cast<uint64_t>(kind) << kindShift);
}

void JSPromiseReaction::setReactionFlag()
{
    // The flag shares the header byte the structure filled in; nothing else
    // writes that byte after creation.
    uint8_t* flags = reinterpret_cast<uint8_t*>(this) + offsetOfTypeInfoFlags();
    if (!(*flags & reactionFlag))
        *flags |= reactionFlag;
}

// Reactions are not objects: no indexing type, no inline slots. A prototype
// that is an object learns it serves as one.
static Structure* createReactionStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype, JSType type, const ClassInfo* info)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(type), info, NonArray, 0);
}

JSSlimPromiseReaction::JSSlimPromiseReaction(VM& vm, Structure* structure, JSValue promiseOrCapability, uint8_t kind, JSValue handlerOrContext, JSCell* next)
    : JSPromiseReaction(vm, structure, promiseOrCapability, kind, next)
    , m_handlerOrContext(handlerOrContext)
{
}

Structure* JSSlimPromiseReaction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createReactionStructure(vm, globalObject, prototype, JSSlimPromiseReactionType, info());
}

JSSlimPromiseReaction* JSSlimPromiseReaction::create(VM& vm, JSValue promiseOrCapability, uint8_t kind, JSValue handlerOrContext, JSCell* next, bool flag)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSSlimPromiseReaction, JSSlimPromiseReaction>();
    auto* reaction = new (memory) JSSlimPromiseReaction(vm, vm.slimPromiseReactionStructure, promiseOrCapability, kind, handlerOrContext, next);
    if (flag)
        reaction->setReactionFlag();
    return reaction;
}

JSSlimPromiseReaction* JSSlimPromiseReaction::createWithHandler(VM& vm, JSValue promiseOrCapability, JSValue handler, bool isFulfillmentHandler, JSCell* next)
{
    return create(vm, promiseOrCapability, 0, handler, next, isFulfillmentHandler);
}

JSSlimPromiseReaction* JSSlimPromiseReaction::createInternal(VM& vm, JSValue promiseOrCapability, uint8_t kind, JSValue context, JSCell* next)
{
    return create(vm, promiseOrCapability, kind, context, next, false);
}

JSSlimPromiseReaction* JSSlimPromiseReaction::createInternalWithSecondContext(VM& vm, JSValue secondContext, uint8_t kind, JSValue context, JSCell* next)
{
    return create(vm, secondContext, kind, context, next, true);
}

JSFullPromiseReaction::JSFullPromiseReaction(VM& vm, Structure* structure, JSValue promiseOrCapability, JSValue onFulfilled, JSValue onRejected, JSValue context, JSCell* next)
    : JSPromiseReaction(vm, structure, promiseOrCapability, 0, next)
    , m_onFulfilled(onFulfilled)
    , m_onRejected(onRejected)
    , m_context(context)
{
}

Structure* JSFullPromiseReaction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createReactionStructure(vm, globalObject, prototype, JSFullPromiseReactionType, info());
}

JSFullPromiseReaction* JSFullPromiseReaction::createImpl(VM& vm, JSValue promiseOrCapability, JSValue onFulfilled, JSValue onRejected, JSValue context, JSCell* next, bool flag)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSFullPromiseReaction, JSFullPromiseReaction>();
    auto* reaction = new (memory) JSFullPromiseReaction(vm, vm.fullPromiseReactionStructure, promiseOrCapability, onFulfilled, onRejected, context, next);
    if (flag)
        reaction->setReactionFlag();
    return reaction;
}

JSFullPromiseReaction* JSFullPromiseReaction::create(VM& vm, JSValue promiseOrCapability, JSValue onFulfilled, JSValue onRejected, JSValue context, JSCell* next)
{
    return createImpl(vm, promiseOrCapability, onFulfilled, onRejected, context, next, false);
}

JSFullPromiseReaction* JSFullPromiseReaction::createWithContext(VM& vm, JSValue promiseOrCapability, JSValue onFulfilled, JSValue onRejected, JSValue context, JSCell* next)
{
    return createImpl(vm, promiseOrCapability, onFulfilled, onRejected, context, next, true);
}

} // namespace ZVN
