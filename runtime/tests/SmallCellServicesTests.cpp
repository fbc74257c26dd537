#include "heap/MarkedBlock.h"
#include "heap/PreciseAllocation.h"
#include "interpreter/CallFrame.h"
#include "runtime/cache/BytecodeCacheVersion.h"
#include "runtime/function/DumpContext.h"
#include "runtime/function/JSFunction.h"
#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/tests/HostFunctionStubs.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/tests/RecordingSlotVisitor.h"
#include "runtime/vm/ApiLock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace ZVN {
namespace {

class SmallCellServicesTest : public ObjectModelTest {
protected:
    // A class's first cells may be lower-tier cells outside blocks, of the
    // same size as the block cells of their space.
    static size_t cellSizeOf(const JSCell* cell)
    {
        if (PreciseAllocation::isPreciseCell(cell))
            return PreciseAllocation::fromCell(cell)->cellSize();
        return MarkedBlock::blockFor(cell)->handle().cellSize();
    }
    static JSValue objectPrototype() { return JSValue(globalObject()->objectPrototype()); }
};

TEST_F(SmallCellServicesTest, EmptyObjectsHaveTheCellSizeOfTheirInlineCapacity)
{
    // The size asked of the allocator, in 16-byte steps, and the cell the
    // size classes give for it (528 bytes lie in the 608-byte class).
    const struct {
        unsigned inlineCapacity;
        size_t requested;
        size_t cellSize;
    } cases[] = { { 0, 16, 16 }, { 1, 32, 32 }, { 2, 32, 32 }, { 3, 48, 48 }, { 6, 64, 64 }, { 64, 528, 608 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inlineCapacity);
        EXPECT_EQ(JSFinalObject::allocationSizeStep(c.inlineCapacity) * 16, c.requested);
        JSObject* object = constructEmptyObject(globalObject(), globalObject()->objectPrototype(), c.inlineCapacity);
        EXPECT_EQ(cellSizeOf(object), c.cellSize);
        EXPECT_EQ(object->type(), FinalObjectType);
        EXPECT_EQ(object->classInfo(), JSFinalObject::info());
        EXPECT_TRUE(object->classInfo()->isSubClassOf(JSNonFinalObject::info()));
        EXPECT_EQ(object->butterfly(), nullptr);
        EXPECT_EQ(object->structure()->inlineCapacity(), c.inlineCapacity);
        EXPECT_EQ(object->structure()->indexingModeIncludingHistory(), NonArray);
        EXPECT_EQ(object->getPrototypeDirect(), objectPrototype());
        for (unsigned i = 0; i < c.inlineCapacity; ++i)
            EXPECT_TRUE(object->inlineStorage()[i].isEmpty()) << i;
    }
}

TEST_F(SmallCellServicesTest, EmptyObjectsShareTheStructureOfTheirPrototypeAndCapacity)
{
    JSObject* prototype = plainObject(objectPrototype());
    JSObject* a = constructEmptyObject(globalObject(), prototype, 4);
    JSObject* b = constructEmptyObject(globalObject(), prototype, 4);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->structure(), b->structure());
    EXPECT_EQ(a->getPrototypeDirect(), JSValue(prototype));
    // Another capacity or prototype is another structure.
    EXPECT_NE(constructEmptyObject(globalObject(), prototype, 5)->structure(), a->structure());
    EXPECT_NE(constructEmptyObject(globalObject(), globalObject()->objectPrototype(), 4)->structure(), a->structure());

    JSObject* bare = constructEmptyObject(globalObject(), nullptr, 2);
    EXPECT_EQ(bare->getPrototypeDirect(), jsNull());
    EXPECT_EQ(constructEmptyObject(globalObject(), nullptr, 2)->structure(), bare->structure());
    EXPECT_NE(constructEmptyObject(globalObject(), nullptr, 3)->structure(), bare->structure());
    // The object is usable: a property can be put and read.
    PutPropertySlot slot(JSValue(bare), true);
    EXPECT_TRUE(bare->methodTable()->put(bare, globalObject(), PropertyName(name("x")), jsNumber(7), slot));
    EXPECT_EQ(JSValue(bare).get(globalObject(), PropertyName(name("x"))), jsNumber(7));
}

TEST_F(SmallCellServicesTest, FreshInternalFieldCells)
{
    auto* iterator = JSSetIterator::createWithInitialValues(vm(), JSSetIterator::createStructure(vm(), globalObject(), objectPrototype()));
    EXPECT_EQ(cellSizeOf(iterator), 48u);
    EXPECT_EQ(iterator->type(), JSSetIteratorType);
    EXPECT_STREQ(iterator->classInfo()->className, "Set Iterator");
    EXPECT_EQ(iterator->internalField(JSSetIterator::Entry), jsNumber(0));
    EXPECT_EQ(iterator->internalField(JSSetIterator::IteratedObject), jsNull());
    EXPECT_TRUE(iterator->internalField(JSSetIterator::Storage).isEmpty());
    EXPECT_EQ(iterator->internalField(JSSetIterator::Kind), jsNumber(0));

    auto* stack = JSDisposableStack::create(vm(), JSDisposableStack::createStructure(vm(), globalObject(), objectPrototype()));
    EXPECT_EQ(stack->type(), DisposableStackType);
    EXPECT_STREQ(stack->classInfo()->className, "DisposableStack");
    EXPECT_EQ(stack->internalField(JSDisposableStack::disposableStackFieldState), jsNumber(JSDisposableStack::DisposableStackStatePending));
    EXPECT_EQ(stack->internalField(JSDisposableStack::disposableStackFieldState), jsNumber(0));
    EXPECT_EQ(stack->internalField(JSDisposableStack::disposableStackFieldCapability), jsNull());

    Structure* tupleStructure = InternalFieldTuple::createStructure(vm(), globalObject());
    EXPECT_EQ(tupleStructure->typeInfoType(), InternalFieldTupleType);
    EXPECT_EQ(static_cast<unsigned>(InternalFieldTupleType), 97u);
    EXPECT_EQ(tupleStructure->inlineCapacity(), 0u);
    auto* tuple = InternalFieldTuple::create(vm(), tupleStructure);
    EXPECT_STREQ(tuple->classInfo()->className, "InternalFieldTuple");
    EXPECT_EQ(tuple->getPrototypeDirect(), jsNull());
    EXPECT_EQ(tuple->butterfly(), nullptr);
    EXPECT_TRUE(tuple->internalField(0).isEmpty());
    EXPECT_TRUE(tuple->internalField(1).isEmpty());
    unsigned attributes = 0;
    EXPECT_EQ(tuple->structure()->get(vm(), name("x").impl(), attributes), invalidOffset);
}

// A full collection keeps a string that only a tuple's field holds.
TEST_F(SmallCellServicesTest, ATupleKeepsItsFieldsCellsAcrossACollection)
{
    // A collection needs the heap access the API lock brings.
    ApiLockHolder holder(vm());
    auto* tuple = InternalFieldTuple::create(vm(), InternalFieldTuple::createStructure(vm(), globalObject()));
    tuple->setInternalField(vm(), 1, JSValue(JSString::create(vm(), String::fromUTF8("only in the tuple"))));
    // Enough garbage that the collection has something to free around it.
    for (unsigned i = 0; i < 1000; ++i)
        plainObject(objectPrototype());
    vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    JSValue field = tuple->internalField(1);
    ASSERT_TRUE(field.isCell());
    EXPECT_TRUE(vm().heap.isMarked(field.asCell()));
    EXPECT_EQ(static_cast<JSString*>(field.asCell())->value(globalObject()), String::fromUTF8("only in the tuple"));
}

// Marking hands over the structure and every field that holds a cell, and
// nothing for the other fields.
TEST_F(SmallCellServicesTest, InternalFieldCellsMarkTheirCellFields)
{
    JSString* text = string("kept");
    JSObject* set = plainObject(objectPrototype());
    JSObject* capability = plainObject(objectPrototype());

    auto* tuple = InternalFieldTuple::create(vm(), InternalFieldTuple::createStructure(vm(), globalObject()));
    tuple->setInternalField(vm(), 0, jsNumber(3));
    tuple->setInternalField(vm(), 1, JSValue(text));
    auto* iterator = JSSetIterator::createWithInitialValues(vm(), JSSetIterator::createStructure(vm(), globalObject(), objectPrototype()));
    iterator->setInternalField(vm(), JSSetIterator::IteratedObject, JSValue(set));
    auto* stack = JSDisposableStack::create(vm(), JSDisposableStack::createStructure(vm(), globalObject(), objectPrototype()));
    stack->setInternalField(vm(), JSDisposableStack::disposableStackFieldCapability, JSValue(capability));

    const struct {
        JSCell* cell;
        std::vector<const JSCell*> fieldCells;
    } cases[] = {
        { tuple, { text } },
        { iterator, { set } },
        { stack, { capability } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell->classInfo()->className);
        RecordingSlotVisitor visitor;
        c.cell->methodTable()->markChildrenAbstract(c.cell, visitor);
        std::vector<const JSCell*> expected { c.cell->structure() };
        expected.insert(expected.end(), c.fieldCells.begin(), c.fieldCells.end());
        EXPECT_EQ(visitor.cells, expected);
    }
}

TEST_F(SmallCellServicesTest, TheBytecodeCacheVersionIsFixed)
{
    static_assert(bytecodeCacheVersion() == 0x42C2A1BC);
    EXPECT_EQ(bytecodeCacheVersion(), 1120051644u);
    EXPECT_EQ(bytecodeCacheVersion(), bytecodeCacheVersion());
}

TEST_F(SmallCellServicesTest, SixtyFourBitBigIntConversions)
{
    const struct {
        const char* text;
        int64_t asSigned;
        uint64_t asUnsigned;
    } cases[] = {
        { "0", 0, 0 },
        { "5", 5, 5 },
        { "18446744073709551621", 5, 5 }, // 2^64 + 5
        { "-1", -1, std::numeric_limits<uint64_t>::max() },
        { "-18446744073709551617", -1, std::numeric_limits<uint64_t>::max() }, // -(2^64 + 1)
        { "9223372036854775808", std::numeric_limits<int64_t>::min(), uint64_t(1) << 63 },
        { "-9223372036854775808", std::numeric_limits<int64_t>::min(), uint64_t(1) << 63 },
        { "340282366920938463463374607431768211455", -1, std::numeric_limits<uint64_t>::max() }, // 2^128 - 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JSValue value(string(c.text));
        EXPECT_EQ(value.toBigInt64(globalObject()), c.asSigned);
        EXPECT_EQ(value.toBigUint64(globalObject()), c.asUnsigned);
        EXPECT_EQ(vm().exception(), nullptr);
    }
    EXPECT_EQ(jsBoolean(true).toBigInt64(globalObject()), 1);

    // No BigInt form: 0 with the error pending.
    for (JSValue value : { jsUndefined(), jsNull(), jsNumber(1) }) {
        EXPECT_EQ(value.toBigInt64(globalObject()), 0);
        EXPECT_EQ(exceptionMessage(), "Invalid argument type in ToBigInt operation");
        vm().clearPendingException();
        EXPECT_EQ(value.toBigUint64(globalObject()), 0u);
        EXPECT_NE(vm().exception(), nullptr);
        vm().clearPendingException();
    }
}

TEST_F(SmallCellServicesTest, NumbersFromPrimitivesWithoutSideEffects)
{
    const struct {
        JSValue value;
        std::optional<double> number;
    } cases[] = {
        { jsNumber(-7), -7.0 },
        { jsDoubleNumber(2.5), 2.5 },
        { jsBoolean(true), 1.0 },
        { jsBoolean(false), 0.0 },
        { jsNull(), 0.0 },
        { JSValue(), std::nullopt },
        { JSValue(string("3")), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(printed(c.value));
        EXPECT_EQ(c.value.toNumberFromPrimitive(), c.number);
    }
    std::optional<double> undefinedNumber = jsUndefined().toNumberFromPrimitive();
    ASSERT_TRUE(undefinedNumber);
    EXPECT_TRUE(std::isnan(*undefinedNumber));
}

using HostFunctionStubs::g_setterThis;
using HostFunctionStubs::g_setterValue;
using HostFunctionStubs::recordsSet;

TEST_F(SmallCellServicesTest, IndexedPutsOnPrimitives)
{
    JSValue text(string("abc"));
    const struct {
        JSValue base;
        uint32_t index;
    } refused[] = { { text, 0 }, { text, 7 }, { jsNumber(4), 0 }, { jsBoolean(true), 2 }, { jsNumber(4), std::numeric_limits<uint32_t>::max() } };
    for (const auto& c : refused) {
        SCOPED_TRACE(printed(c.base) + " at " + std::to_string(c.index));
        EXPECT_FALSE(c.base.putToPrimitiveByIndex(globalObject(), c.index, jsNumber(1), false));
        EXPECT_EQ(vm().exception(), nullptr);
        EXPECT_FALSE(c.base.putToPrimitiveByIndex(globalObject(), c.index, jsNumber(1), true));
        EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
        vm().clearPendingException();
    }

    // A realm of its own, so that the setters stay out of the shared one.
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* setter = JSFunction::create(vm(), realm, 1, String("set"), recordsSet);
    PropertyDescriptor withSetter;
    withSetter.setSetter(setter);
    withSetter.setConfigurable(true);
    ASSERT_TRUE(realm->stringPrototype()->defineOwnIndexedProperty(realm, 0, withSetter, true));
    g_setterThis = JSValue();
    EXPECT_TRUE(text.putToPrimitiveByIndex(realm, 0, jsNumber(9), true));
    EXPECT_EQ(vm().exception(), nullptr);
    EXPECT_EQ(g_setterThis, text);
    EXPECT_EQ(g_setterValue, jsNumber(9));

    // 2^32 - 1 is a property name, not an element: a named setter of that
    // name takes the put.
    JSObject* numberPrototype = realm->numberPrototype();
    ASSERT_TRUE(JSObject::defineOwnProperty(numberPrototype, realm, PropertyName(Identifier::from(vm(), 4294967295u)), withSetter, true));
    g_setterThis = JSValue();
    EXPECT_TRUE(jsNumber(4).putToPrimitiveByIndex(realm, std::numeric_limits<uint32_t>::max(), jsNumber(5), true));
    EXPECT_EQ(g_setterThis, jsNumber(4));
    EXPECT_EQ(g_setterValue, jsNumber(5));
    // The same setter at index 4294967294 is not consulted.
    EXPECT_FALSE(jsNumber(4).putToPrimitiveByIndex(realm, 4294967294u, jsNumber(5), false));
}

TEST_F(SmallCellServicesTest, PutsOnNullOrUndefinedThrowNotAnObject)
{
    for (JSValue base : { jsNull(), jsUndefined() }) {
        EXPECT_FALSE(base.putToPrimitiveByIndex(globalObject(), 0, jsNumber(1), false));
        EXPECT_EQ(exceptionMessage(), base.isNull() ? "null is not an object" : "undefined is not an object");
        vm().clearPendingException();
        throwNotAnObjectError(globalObject(), base);
        EXPECT_EQ(exceptionMessage(), base.isNull() ? "null is not an object" : "undefined is not an object");
        vm().clearPendingException();
    }
}

TEST_F(SmallCellServicesTest, ObjectDumpsNameTheButterflyBaseAndTheStructure)
{
    JSObject* object = constructEmptyObject(globalObject(), globalObject()->objectPrototype(), 0);
    std::string plain = printed(JSValue(object));
    EXPECT_NE(plain.find("Object: 0x"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("(base="), std::string::npos) << plain;
    EXPECT_NE(plain.find(" (Structure "), std::string::npos) << plain;

    // With a context, the structure is printed in brief under its name.
    DumpContext context;
    StringPrintStream out;
    JSValue(object).dumpInContext(out, &context, object->structure());
    CString named = context.structures.nameFor(object->structure());
    std::string text(out.toCString().data());
    EXPECT_NE(text.find(std::string(" (Structure %") + named.data()), std::string::npos) << text;

    // Elements give a butterfly: its base lies one header word below it
    // when there are no out-of-line slots.
    JSObject* withElements = plainObject(objectPrototype(), 0);
    withElements->createInitialContiguous(vm(), 2);
    std::string elements = printed(JSValue(withElements));
    char expected[64];
    snprintf(expected, sizeof(expected), "(base=0x%016llX)", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(withElements->butterfly()) - 8));
    EXPECT_NE(elements.find(expected), std::string::npos) << elements;
}

} // namespace
} // namespace ZVN
