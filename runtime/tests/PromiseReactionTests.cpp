#include "ObjectModelTestSupport.h"
#include "RecordingVisitor.h"

#include "runtime/promise/JSPromiseReaction.h"

namespace ZVN {
namespace {

class PromiseReactions : public ObjectModelTest { };

TEST_F(PromiseReactions, CreatorsStoreKindFlagAndFields)
{
    JSObject* promise = plainObject(jsNull());
    JSObject* handler = plainObject(jsNull());
    JSValue context = jsNumber(7);
    JSValue second = jsNumber(8);
    JSSlimPromiseReaction* tail = JSSlimPromiseReaction::createWithHandler(vm(), promise, handler, false, nullptr);

    struct Case {
        const char* name;
        JSSlimPromiseReaction* reaction;
        uint8_t kind;
        bool flag;
        JSValue promiseOrCapability;
        JSValue handlerOrContext;
    };
    const Case cases[] = {
        { "fulfilment handler", JSSlimPromiseReaction::createWithHandler(vm(), promise, handler, true, tail), 0, true, promise, handler },
        { "rejection handler", JSSlimPromiseReaction::createWithHandler(vm(), promise, handler, false, tail), 0, false, promise, handler },
        { "internal", JSSlimPromiseReaction::createInternal(vm(), jsUndefined(), uint8_t(3), context, tail), 3, false, jsUndefined(), context },
        { "internal, other order", JSSlimPromiseReaction::createInternal(vm(), jsUndefined(), context, uint8_t(3), tail), 3, false, jsUndefined(), context },
        { "second context", JSSlimPromiseReaction::createInternalWithSecondContext(vm(), second, 4, context, tail), 4, true, second, context },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reaction->type(), JSSlimPromiseReactionType);
        EXPECT_EQ(c.reaction->structure(), vm().slimPromiseReactionStructure);
        EXPECT_TRUE(c.reaction->inherits(JSPromiseReaction::info()));
        EXPECT_EQ(c.reaction->kind(), c.kind);
        EXPECT_EQ(c.reaction->hasReactionFlag(), c.flag);
        EXPECT_EQ(c.reaction->promiseOrCapability(), c.promiseOrCapability);
        EXPECT_EQ(c.reaction->handlerOrContext(), c.handlerOrContext);
        EXPECT_EQ(c.reaction->next(), tail);
        EXPECT_EQ(c.reaction->isFulfillmentHandler(), !c.kind && c.flag);
        EXPECT_EQ(c.reaction->hasSecondContext(), c.kind && c.flag);
    }

    JSFullPromiseReaction* plain = JSFullPromiseReaction::create(vm(), promise, handler, jsUndefined(), context, tail);
    JSFullPromiseReaction* withContext = JSFullPromiseReaction::createWithContext(vm(), promise, handler, handler, context, nullptr);
    EXPECT_EQ(plain->type(), JSFullPromiseReactionType);
    EXPECT_FALSE(plain->hasReactionFlag());
    EXPECT_TRUE(withContext->hasReactionFlag());
    EXPECT_EQ(plain->kind(), 0);
    EXPECT_EQ(plain->onFulfilled(), JSValue(handler));
    EXPECT_EQ(plain->onRejected(), jsUndefined());
    EXPECT_EQ(plain->context(), context);
    EXPECT_EQ(plain->next(), tail);
    EXPECT_EQ(withContext->next(), nullptr);
    // The flag is the header's bit 7 of the inline type flags, nothing else.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(withContext)[6], JSPromiseReaction::reactionFlag);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(plain)[6], 0);
}

TEST_F(PromiseReactions, NextAndKindPacksTheKindAboveTheNextPointer)
{
    JSSlimPromiseReaction* next = JSSlimPromiseReaction::createInternal(vm(), jsUndefined(), uint8_t(1), jsUndefined(), nullptr);
    JSSlimPromiseReaction* reaction = JSSlimPromiseReaction::createInternal(vm(), jsUndefined(), uint8_t(0x2a), jsNumber(1), next);
    uint64_t word = *reinterpret_cast<const uint64_t*>(reinterpret_cast<const char*>(reaction) + JSPromiseReaction::offsetOfNextAndKind());
    EXPECT_EQ(word, reaction->nextAndKind());
    EXPECT_EQ((word >> 48) & 0xff, 0x2au);
    EXPECT_EQ(word >> 56, 0u);
    EXPECT_EQ(word & 0xffffffffffffull, reinterpret_cast<uintptr_t>(next));
    EXPECT_EQ(reaction->next(), next);
    // The end of a list: bits 0-47 are zero whatever the kind.
    EXPECT_EQ(next->nextAndKind(), uint64_t(1) << 48);
    EXPECT_EQ(next->next(), nullptr);

    // A list pushed at its head, walked until the pointer bits are zero.
    JSPromiseReaction* head = nullptr;
    for (uint8_t kind = 0xfd; kind; ++kind)
        head = JSSlimPromiseReaction::createInternal(vm(), jsUndefined(), kind, jsUndefined(), head);
    std::vector<uint8_t> kinds;
    for (JSPromiseReaction* reaction = head; reaction; reaction = reaction->next())
        kinds.push_back(reaction->kind());
    EXPECT_EQ(kinds, (std::vector<uint8_t> { 0xff, 0xfe, 0xfd }));
}

TEST_F(PromiseReactions, TracingVisitsOnlyCells)
{
    JSSlimPromiseReaction* next = JSSlimPromiseReaction::createInternal(vm(), jsUndefined(), uint8_t(1), jsUndefined(), nullptr);
    JSSlimPromiseReaction* bare = JSSlimPromiseReaction::createInternal(vm(), jsUndefined(), uint8_t(0x2a), jsUndefined(), next);
    RecordingVisitor bareVisitor;
    JSSlimPromiseReaction::visitChildren(bare, bareVisitor);
    EXPECT_EQ(bareVisitor.cells, (std::vector<const JSCell*> { bare->structure(), next }));

    JSFullPromiseReaction* emptyFull = JSFullPromiseReaction::create(vm(), jsUndefined(), jsUndefined(), jsUndefined(), jsNumber(3), nullptr);
    RecordingVisitor emptyVisitor;
    JSFullPromiseReaction::visitChildren(emptyFull, emptyVisitor);
    EXPECT_EQ(emptyVisitor.cells, (std::vector<const JSCell*> { emptyFull->structure() }));

    JSObject* promise = plainObject(jsNull());
    JSObject* onFulfilled = plainObject(jsNull());
    JSObject* onRejected = plainObject(jsNull());
    JSString* context = string("context");
    JSFullPromiseReaction* full = JSFullPromiseReaction::createWithContext(vm(), promise, onFulfilled, onRejected, context, next);
    RecordingVisitor fullVisitor;
    JSFullPromiseReaction::visitChildren(full, fullVisitor);
    EXPECT_EQ(fullVisitor.cells, (std::vector<const JSCell*> { full->structure(), promise, next, onFulfilled, onRejected, context }));
}

TEST_F(PromiseReactions, StructuresHaveNoIndexingAndNoInlineSlots)
{
    for (Structure* structure : { vm().slimPromiseReactionStructure, vm().fullPromiseReactionStructure }) {
        EXPECT_EQ(structure->indexingModeIncludingHistory(), NonArray);
        EXPECT_EQ(structure->inlineCapacity(), 0u);
        EXPECT_EQ(structure->realm(), nullptr);
        EXPECT_TRUE(structure->storedPrototype().isNull());
    }
    EXPECT_EQ(vm().slimPromiseReactionStructure->classInfoForCells(), JSSlimPromiseReaction::info());
    EXPECT_EQ(vm().fullPromiseReactionStructure->classInfoForCells(), JSFullPromiseReaction::info());
    EXPECT_STREQ(JSPromiseReaction::info()->className, "PromiseReaction");
}

} // namespace
} // namespace ZVN
