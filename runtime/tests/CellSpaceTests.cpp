// Where the cells of the classes without a space of their own in the heap's
// complete subspaces live: their class rows, the VM's BigInt space, the
// immutable-butterfly space and the primitive space of typed-array vectors.
// A cell held only by a local is found by the conservative scan in each; the
// string rows release a dead cell's body through their sweepers.

#include "runtime/tests/StringTestSupport.h"

#include "heap/Heap.h"
#include "heap/PerClassSubspace.h"
#include "heap/PreciseAllocation.h"
#include "heap/tests/DeadStack.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/buffers/JSArrayBufferView.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/JSRemoteFunction.h"
#include "runtime/iterator/JSPropertyNameEnumerator.h"
#include "runtime/iterator/JSRegExpStringIterator.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/JSStringIterator.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/Structure.h"
#include "runtime/promise/JSPromiseReaction.h"
#include "runtime/vm/ApiLock.h"

#include <functional>
#include <vector>

namespace ZVN {
namespace {

class CellSpaces : public StringTest { };

EncodedJSValue cellSpaceReturnsUndefined(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsUndefined());
}

Subspace* subspaceOf(const void* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return PreciseAllocation::fromCell(cell)->subspace();
    return MarkedBlock::blockFor(cell)->handle().directory()->subspace();
}

struct SpaceCase {
    const char* name;
    std::function<Subspace*(VM&)> space;
    // The cell, and the allocation the scan must find for it when that is
    // not the cell itself.
    std::function<std::pair<JSCell*, const void*>(VM&, JSGlobalObject*)> make;
};

Subspace* row(VM& vm, ClassSpace space)
{
    return vm.heap.classSpace(space);
}

const SpaceCase spaceCases[] = {
    { "JSString", [](VM& vm) { return row(vm, ClassSpace::JSString); },
        [](VM& vm, JSGlobalObject*) -> std::pair<JSCell*, const void*> { return { JSString::create(vm, String::fromUTF8("a string body")), nullptr }; } },
    { "JSRopeString", [](VM& vm) { return row(vm, ClassSpace::JSRopeString); },
        [](VM& vm, JSGlobalObject*) -> std::pair<JSCell*, const void*> {
            return { JSRopeString::create(vm, JSString::create(vm, String::fromUTF8("left")), JSString::create(vm, String::fromUTF8("right"))), nullptr };
        } },
    { "Structure", [](VM& vm) { return row(vm, ClassSpace::Structure); },
        [](VM& vm, JSGlobalObject*) -> std::pair<JSCell*, const void*> { return { JSPropertyNameEnumerator::createStructure(vm), nullptr }; } },
    { "BrandedStructure", [](VM& vm) { return row(vm, ClassSpace::BrandedStructure); },
        [](VM& vm, JSGlobalObject*) -> std::pair<JSCell*, const void*> {
            Structure* previous = JSPropertyNameEnumerator::createStructure(vm);
            return { BrandedStructure::create(vm, previous, nullptr, nullptr), nullptr };
        } },
    { "JSPropertyNameEnumerator", [](VM& vm) { return row(vm, ClassSpace::JSPropertyNameEnumerator); },
        [](VM& vm, JSGlobalObject*) -> std::pair<JSCell*, const void*> {
            PropertyNameArray names(vm, PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
            return { JSPropertyNameEnumerator::create(vm, vm.propertyNameEnumeratorStructure, 0, 0, names), nullptr };
        } },
    { "JSStringIterator", [](VM& vm) { return row(vm, ClassSpace::JSStringIterator); },
        [](VM& vm, JSGlobalObject* globalObject) -> std::pair<JSCell*, const void*> {
            return { JSStringIterator::createWithInitialValues(vm, JSStringIterator::createStructure(vm, globalObject, jsNull())), nullptr };
        } },
    { "JSRegExpStringIterator", [](VM& vm) { return row(vm, ClassSpace::JSRegExpStringIterator); },
        [](VM& vm, JSGlobalObject* globalObject) -> std::pair<JSCell*, const void*> {
            return { JSRegExpStringIterator::createFresh(vm, globalObject->regExpStringIteratorStructure()), nullptr };
        } },
    { "JSSlimPromiseReaction", [](VM& vm) { return row(vm, ClassSpace::JSSlimPromiseReaction); },
        [](VM& vm, JSGlobalObject*) -> std::pair<JSCell*, const void*> {
            return { JSSlimPromiseReaction::createWithHandler(vm, jsUndefined(), jsUndefined(), true, nullptr), nullptr };
        } },
    { "JSFullPromiseReaction", [](VM& vm) { return row(vm, ClassSpace::JSFullPromiseReaction); },
        [](VM& vm, JSGlobalObject*) -> std::pair<JSCell*, const void*> {
            return { JSFullPromiseReaction::create(vm, jsUndefined(), jsUndefined(), jsUndefined(), jsUndefined(), nullptr), nullptr };
        } },
    { "JSRemoteFunction", [](VM& vm) { return row(vm, ClassSpace::JSRemoteFunction); },
        [](VM& vm, JSGlobalObject* globalObject) -> std::pair<JSCell*, const void*> {
            JSFunction* target = JSFunction::create(vm, globalObject, 0, String::fromUTF8("target"), cellSpaceReturnsUndefined);
            return { JSRemoteFunction::create(globalObject, vm, target), nullptr };
        } },
    { "JSBigInt", [](VM& vm) -> Subspace* { return &vm.bigIntSpace; },
        [](VM& vm, JSGlobalObject* globalObject) -> std::pair<JSCell*, const void*> { return { JSBigInt::createFromInt32(globalObject, vm, 77), nullptr }; } },
    { "JSCellButterfly", [](VM& vm) -> Subspace* { return &vm.heap.immutableButterflySpace; },
        [](VM& vm, JSGlobalObject*) -> std::pair<JSCell*, const void*> { return { JSCellButterfly::tryCreate(vm, 3), nullptr }; } },
    // The view's fast vector is primitive storage the view keeps alive.
    { "typed-array vector", [](VM& vm) -> Subspace* { return &vm.heap.primitiveDizizuviAuxiliarySpace; },
        [](VM& vm, JSGlobalObject* globalObject) -> std::pair<JSCell*, const void*> {
            Structure* structure = JSArrayBufferView::createStructure(vm, globalObject, JSValue(globalObject->objectPrototype()), Uint8ArrayType);
            JSArrayBufferView::ConstructionContext context(vm, structure, 24, 1, ZeroingPolicy::ZeroFill);
            JSArrayBufferView* view = JSArrayBufferView::create(vm, context);
            return { view, view->vector() };
        } },
};

NEVER_INLINE static void collectFull(VM& vm)
{
    clearDeadStack();
    vm.heap.collect(true, { CollectionScope::Full, nullptr, 0 });
}

TEST_F(CellSpaces, EachCellLivesInItsSpaceAndTheScanFindsIt)
{
    ApiLockHolder holder(vm());
    for (const SpaceCase& c : spaceCases) {
        SCOPED_TRACE(c.name);
        auto [cell, storage] = c.make(vm(), globalObject());
        ASSERT_NE(cell, nullptr);
        // A lazy row's space exists from its first cell on.
        Subspace* space = c.space(vm());
        ASSERT_NE(space, nullptr);
        const void* allocation = storage ? storage : cell;
        EXPECT_EQ(subspaceOf(allocation), space);
        // Held by nothing but this frame.
        collectFull(vm());
        EXPECT_TRUE(vm().heap.isMarked(cell));
        EXPECT_TRUE(vm().heap.isMarked(allocation));
        // Still whole after the sweep.
        vm().heap.sweepSynchronously();
        EXPECT_NE(cell->structureID(), StructureID());
        EXPECT_EQ(subspaceOf(allocation), space);
    }
}

NEVER_INLINE static void dropString(VM& vm, const String& body)
{
    JSString::create(vm, body);
}

NEVER_INLINE static void dropRope(VM& vm, JSGlobalObject* globalObject, const String& left, const String& right, bool resolve, RefPtr<StringImpl>* resolved)
{
    JSRopeString* rope = JSRopeString::create(vm, JSString::create(vm, left), JSString::create(vm, right));
    if (resolve)
        *resolved = rope->value(globalObject).impl();
}

NEVER_INLINE static void collectAndSweep(VM& vm)
{
    collectFull(vm);
    vm.heap.sweepSynchronously();
}

TEST_F(CellSpaces, DeadStringCellsReleaseTheirBodiesThroughTheStringSweepers)
{
    ApiLockHolder holder(vm());
    String body = String::fromUTF8("held by a dead string cell");
    dropString(vm(), body);
    EXPECT_FALSE(body.impl()->hasOneRef());
    collectAndSweep(vm());
    EXPECT_TRUE(body.impl()->hasOneRef());

    // A resolved rope releases its flat body; a rope never resolved holds
    // only its fibers, which die as string cells of their own.
    String left = String::fromUTF8("left part ");
    String right = String::fromUTF8("right part");
    for (bool resolve : { true, false }) {
        SCOPED_TRACE(resolve);
        RefPtr<StringImpl> resolved;
        dropRope(vm(), globalObject(), left, right, resolve, &resolved);
        if (resolve) {
            ASSERT_TRUE(resolved);
            EXPECT_FALSE(resolved->hasOneRef());
        }
        collectAndSweep(vm());
        if (resolve) {
            EXPECT_TRUE(resolved->hasOneRef());
        }
        EXPECT_TRUE(left.impl()->hasOneRef());
        EXPECT_TRUE(right.impl()->hasOneRef());
    }
}

NEVER_INLINE static void dropBrandedStructure(VM& vm, StringImpl* brand)
{
    BrandedStructure::create(vm, JSPropertyNameEnumerator::createStructure(vm), brand, nullptr);
}

TEST_F(CellSpaces, ADeadBrandedStructureLetsItsBrandGo)
{
    ApiLockHolder holder(vm());
    String brand = String::fromUTF8("#brand");
    dropBrandedStructure(vm(), brand.impl());
    EXPECT_FALSE(brand.impl()->hasOneRef());
    collectAndSweep(vm());
    EXPECT_TRUE(brand.impl()->hasOneRef());
}

} // namespace
} // namespace ZVN
