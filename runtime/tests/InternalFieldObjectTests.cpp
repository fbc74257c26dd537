#include "heap/SlotVisitor.h"
#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/tests/RecordingSlotVisitor.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace ZVN {
namespace {

class InternalFieldObjectTest : public ObjectModelTest {
protected:
    static JSValue prototype() { return JSValue(globalObject()->objectPrototype()); }
};

TEST_F(InternalFieldObjectTest, CreationStoresTheInitialFieldValues)
{
    auto* arrayIterator = JSArrayIterator::createWithInitialValues(vm(), JSArrayIterator::createStructure(vm(), globalObject(), prototype()));
    EXPECT_EQ(arrayIterator->type(), JSArrayIteratorType);
    EXPECT_EQ(arrayIterator->internalField(JSArrayIterator::Index), jsNumber(0));
    EXPECT_EQ(arrayIterator->internalField(JSArrayIterator::IteratedObject), jsNull());
    EXPECT_EQ(arrayIterator->internalField(JSArrayIterator::Kind), jsNumber(0));
    EXPECT_EQ(arrayIterator->butterfly(), nullptr);

    auto* stack = JSAsyncDisposableStack::createWithInitialValues(vm(), JSAsyncDisposableStack::createStructure(vm(), globalObject(), prototype()));
    EXPECT_EQ(stack->internalField(0), jsNumber(0));
    EXPECT_EQ(stack->internalField(1), jsNull());

    auto* generator = JSAsyncFunctionGenerator::createWithInitialValues(vm(), JSAsyncFunctionGenerator::createStructure(vm(), globalObject(), prototype()));
    EXPECT_EQ(generator->type(), JSAsyncFunctionGeneratorType);
    EXPECT_EQ(generator->internalField(0), jsNumber(0));
    for (unsigned i = 1; i < 5; ++i)
        EXPECT_EQ(generator->internalField(i), jsUndefined());

    JSObject* underlying = plainObject(prototype());
    JSIteratorHelper* helper = iteratorHelperCreate(globalObject(), jsNumber(3), JSValue(underlying));
    EXPECT_EQ(helper->type(), JSIteratorHelperType);
    EXPECT_STREQ(helper->classInfo()->className, "Iterator Helper");
    EXPECT_EQ(helper->internalField(JSIteratorHelper::Generator), jsNumber(3));
    EXPECT_EQ(helper->internalField(JSIteratorHelper::UnderlyingIterator), JSValue(underlying));
    EXPECT_EQ(JSIteratorHelper::createWithInitialValues(vm(), helper->structure())->internalField(0), jsNull());
}

TEST_F(InternalFieldObjectTest, MarkingReportsEveryCellField)
{
    JSObject* iterated = plainObject(prototype());
    auto* arrayIterator = JSArrayIterator::createWithInitialValues(vm(), JSArrayIterator::createStructure(vm(), globalObject(), prototype()));
    arrayIterator->setInternalField(vm(), JSArrayIterator::IteratedObject, JSValue(iterated));
    RecordingSlotVisitor visitor;
    JSArrayIterator::markChildrenAbstract(arrayIterator, visitor);
    EXPECT_TRUE(visitor.visited(iterated));
}

// The iteration mode sits in the top bits of field 0, and the sync iterator
// is still found there.
TEST_F(InternalFieldObjectTest, AsyncFromSyncIteratorKeepsItsTaggedSyncIteratorReachable)
{
    JSObject* sync = plainObject(prototype());
    JSObject* next = plainObject(prototype());
    auto* iterator = JSAsyncFromSyncIterator::create(vm(), JSAsyncFromSyncIterator::createStructure(vm(), globalObject(), prototype()), sync, JSValue(next), 1);
    EXPECT_EQ(iterator->syncIterator(), sync);
    EXPECT_EQ(iterator->iterationMode(), 1);
    EXPECT_NE(iterator->taggedField(0) >> 48, 0u);
    EXPECT_EQ(iterator->taggedField(2), 0u);
    EXPECT_EQ(iterator->internalField(3), jsUndefined());
    RecordingSlotVisitor visitor;
    JSAsyncFromSyncIterator::markChildrenAbstract(iterator, visitor);
    EXPECT_TRUE(visitor.visited(sync));
    EXPECT_TRUE(visitor.visited(next));
}

} // namespace
} // namespace ZVN
