// Cells of classes that own memory outside the heap live in their classes'
// spaces, whose sweeps run the classes' destroy operations: a dead cell gives
// up what it owns, a live one keeps it across collections.

#include "runtime/tests/StringTestSupport.h"

#include "heap/Heap.h"
#include "heap/MarkedBlock.h"
#include "heap/PerClassSubspace.h"
#include "heap/PreciseAllocation.h"
#include "heap/tests/DeadStack.h"
#include "parser/SourceCode.h"
#include "runtime/array/JSArray.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/buffers/JSArrayBufferView.h"
#include "runtime/collections/JSMap.h"
#include "runtime/collections/JSSet.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSBoundFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/JSGenerator.h"
#include "runtime/function/JSWithScope.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalProxy.h"
#include "runtime/intl/IntlDateTimeFormat.h"
#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/iterator/JSIteratorPrototype.h"
#include "runtime/math/MathObject.h"
#include "runtime/object/CustomGetterSetter.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/StringObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureChain.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/promise/JSPromise.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/regexp/RegExpObject.h"
#include "runtime/typedarray/JSTypedArrayOf.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/Exception.h"

#include <functional>
#include <vector>

namespace ZVN {
namespace {

class ClassSpaceDestruction : public StringTest { };

EncodedJSValue hostFunction(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsUndefined());
}

// Each case makes a cell that holds the body it is given and names the
// space the cell must come from.
struct DestructionCase {
    const char* name;
    ClassSpace space;
    const ClassInfo* info;
    std::function<JSCell*(VM&, JSGlobalObject*, const String&)> make;
};

const DestructionCase destructionCases[] = {
    // Destroyed through the ClassInfo of its structure.
    { "NativeExecutable", ClassSpace::NativeExecutable, NativeExecutable::info(),
        [](VM& vm, JSGlobalObject*, const String& body) -> JSCell* {
            return NativeExecutable::create(vm, nullptr, hostFunction, nullptr, hostFunction, 0, 0, body);
        } },
    // The symbol's uid holds its description's body.
    { "Symbol", ClassSpace::Symbol, Symbol::info(),
        [](VM& vm, JSGlobalObject*, const String& body) -> JSCell* {
            return Symbol::create(vm, SymbolStringImpl::create(*body.impl()).get());
        } },
    // The table holds its keys.
    { "PropertyTable", ClassSpace::PropertyTable, PropertyTable::info(),
        [](VM& vm, JSGlobalObject*, const String& body) -> JSCell* {
            PropertyTable* table = PropertyTable::create(vm, 4);
            // Keys come hashed.
            body.impl()->hash();
            table->add(vm, { body.impl(), 0, 0 });
            return table;
        } },
    { "SymbolTable", ClassSpace::SymbolTable, SymbolTable::info(),
        [](VM& vm, JSGlobalObject*, const String& body) -> JSCell* {
            SymbolTable* table = SymbolTable::create(vm);
            body.impl()->hash();
            table->add(body.impl(), SymbolTableEntry(VarOffset::scope(0)));
            return table;
        } },
    // A structure reached by adding a property holds the property's name;
    // structures are destroyed through their own structure's ClassInfo.
    { "Structure", ClassSpace::Structure, Structure::info(),
        [](VM& vm, JSGlobalObject* globalObject, const String& body) -> JSCell* {
            JSObject* object = JSObject::create(vm, JSObject::createStructure(vm, globalObject, jsNull(), 2));
            EXPECT_TRUE(object->putDirect(vm, Identifier::fromString(vm, body), jsNumber(1)));
            return object->structure();
        } },
    // Destroyed by its class's own function.
    { "ErrorInstance", ClassSpace::ErrorInstance, ErrorInstance::info(),
        [](VM&, JSGlobalObject* globalObject, const String& body) -> JSCell* {
            return ErrorInstance::createFromParts(globalObject, String(), ErrorType::Error, 1, body, String(), String());
        } },
};

// The subspace of a block cell or of a lower-tier cell.
Subspace* subspaceOfCell(const JSCell* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return PreciseAllocation::fromCell(cell)->subspace();
    return MarkedBlock::blockFor(cell)->handle().directory()->subspace();
}

NEVER_INLINE static void dropCell(VM& vm, JSGlobalObject* globalObject, const DestructionCase& c, const String& body)
{
    JSCell* cell = c.make(vm, globalObject, body);
    EXPECT_EQ(subspaceOfCell(cell), vm.heap.classSpace(c.space));
}

NEVER_INLINE static void dropCells(VM& vm, JSGlobalObject* globalObject, const DestructionCase& c, const String& body, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        dropCell(vm, globalObject, c, body);
}

NEVER_INLINE static void collectAndSweepDestroying(VM& vm)
{
    clearDeadStack();
    vm.heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    vm.heap.sweepSynchronously();
}

TEST_F(ClassSpaceDestruction, ADeadCellReleasesWhatItOwnsAndALiveOneKeepsIt)
{
    ApiLockHolder holder(vm());
    for (const DestructionCase& c : destructionCases) {
        SCOPED_TRACE(c.name);
        String deadBody = String::fromUTF8("a body only a dead cell holds");
        String liveBody = String::fromUTF8("a body a live cell holds");

        JSCell* live = c.make(vm(), globalObject(), liveBody);
        vm().heap.protect(live);
        unsigned liveBefore = liveBody.impl()->refCount();
        ASSERT_GT(liveBefore, 1u);

        dropCell(vm(), globalObject(), c, deadBody);
        ASSERT_FALSE(deadBody.impl()->hasOneRef());
        collectAndSweepDestroying(vm());
        EXPECT_TRUE(deadBody.impl()->hasOneRef());
        EXPECT_EQ(liveBody.impl()->refCount(), liveBefore);

        // The freed cells are made again; the live one still holds its body
        // through the next collection.
        dropCells(vm(), globalObject(), c, deadBody, 64);
        collectAndSweepDestroying(vm());
        EXPECT_TRUE(deadBody.impl()->hasOneRef());
        EXPECT_EQ(liveBody.impl()->refCount(), liveBefore);
        EXPECT_EQ(live->classInfo(), c.info);
        vm().heap.unprotect(live);
    }
}

// Every class with a row of its own, and every subclass that shares its
// parent's, allocates its cells in that row's space; the spaces made on
// first use exist once their first cell does.
struct AllocationCase {
    const char* name;
    ClassSpace space;
    std::function<JSCell*(VM&, JSGlobalObject*)> make;
};

JSObject* ordinaryObject(VM& vm, JSGlobalObject* globalObject)
{
    return JSObject::create(vm, JSObject::createStructure(vm, globalObject, JSValue(globalObject->objectPrototype()), 0));
}

JSCell* viewOfType(VM& vm, JSGlobalObject* globalObject, TypedArrayType type)
{
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(8, 1);
    JSArrayBufferView::ConstructionContext context(vm, globalObject->structureForTypedArrayType(type), buffer, 0, 8 / elementSize(type));
    return JSArrayBufferView::create(vm, context);
}

const AllocationCase allocationCases[] = {
    { "JSArray", ClassSpace::JSArray, [](VM&, JSGlobalObject* g) -> JSCell* { return constructEmptyArray(g); } },
    { "JSFunction", ClassSpace::JSFunction,
        [](VM& vm, JSGlobalObject* g) -> JSCell* { return JSFunction::create(vm, g, 0, String("f"_s), hostFunction); } },
    // The realm's constructors share the row of their base class.
    { "ArrayConstructor", ClassSpace::InternalFunction, [](VM&, JSGlobalObject* g) -> JSCell* { return g->arrayConstructor(); } },
    { "ObjectConstructor", ClassSpace::InternalFunction, [](VM&, JSGlobalObject* g) -> JSCell* { return g->objectConstructor(); } },
    { "MathObject", ClassSpace::JSNonFinalObject,
        [](VM& vm, JSGlobalObject* g) -> JSCell* { return MathObject::create(vm, MathObject::createStructure(vm, g, JSValue(g->objectPrototype()))); } },
    { "JSGlobalProxy", ClassSpace::JSGlobalProxy, [](VM& vm, JSGlobalObject* g) -> JSCell* { return JSGlobalProxy::create(vm, JSGlobalProxy::createStructure(vm, g, jsNull()), g); } },
    { "GetterSetter", ClassSpace::GetterSetter, [](VM& vm, JSGlobalObject* g) -> JSCell* { return GetterSetter::create(vm, g, nullptr, nullptr); } },
    { "CustomGetterSetter", ClassSpace::CustomGetterSetter, [](VM& vm, JSGlobalObject*) -> JSCell* { return CustomGetterSetter::create(vm, nullptr, nullptr); } },
    { "DOMAttributeGetterSetter", ClassSpace::DOMAttributeGetterSetter,
        [](VM& vm, JSGlobalObject*) -> JSCell* { return DOMAttributeGetterSetter::create(vm, nullptr, nullptr, JSFunction::info(), nullptr); } },
    { "NumberObject", ClassSpace::NumberObject, [](VM& vm, JSGlobalObject* g) -> JSCell* { return NumberObject::create(vm, g->numberObjectStructure(), jsNumber(1)); } },
    { "BooleanObject", ClassSpace::BooleanObject, [](VM& vm, JSGlobalObject* g) -> JSCell* { return BooleanObject::create(vm, g->booleanObjectStructure(), jsBoolean(true)); } },
    { "StringObject", ClassSpace::StringObject, [](VM& vm, JSGlobalObject* g) -> JSCell* { return StringObject::create(vm, g->stringObjectStructure(), jsEmptyString(vm)); } },
    { "StringPrototype", ClassSpace::StringObject, [](VM&, JSGlobalObject* g) -> JSCell* { return g->stringPrototype(); } },
    { "JSPromise", ClassSpace::JSPromise, [](VM& vm, JSGlobalObject* g) -> JSCell* { return JSPromise::create(vm, JSPromise::createStructure(vm, g, JSValue(g->objectPrototype()))); } },
    { "JSIterator", ClassSpace::JSIterator, [](VM& vm, JSGlobalObject* g) -> JSCell* { return JSIterator::create(vm, JSIterator::createStructure(vm, g, JSValue(g->iteratorPrototype()))); } },
    { "RegExpObject", ClassSpace::RegExpObject,
        [](VM& vm, JSGlobalObject* g) -> JSCell* { return RegExpObject::create(vm, RegExpObject::createStructure(vm, g, JSValue(g->objectPrototype())), nullptr, true); } },
    { "InternalFieldTuple", ClassSpace::InternalFieldTuple, [](VM& vm, JSGlobalObject* g) -> JSCell* { return InternalFieldTuple::create(vm, InternalFieldTuple::createStructure(vm, g)); } },
    { "Exception", ClassSpace::Exception, [](VM& vm, JSGlobalObject*) -> JSCell* { return Exception::create(vm, jsNumber(1)); } },
    { "JSMap", ClassSpace::JSMap, [](VM& vm, JSGlobalObject* g) -> JSCell* { return JSMap::create(vm, g, JSMap::createStructure(vm, g, jsNull())); } },
    { "JSSet", ClassSpace::JSSet, [](VM& vm, JSGlobalObject* g) -> JSCell* { return JSSet::create(vm, JSSet::createStructure(vm, g, jsNull())); } },
    { "JSArrayIterator", ClassSpace::JSArrayIterator,
        [](VM& vm, JSGlobalObject* g) -> JSCell* { return JSArrayIterator::createWithInitialValues(vm, JSArrayIterator::createStructure(vm, g, jsNull())); } },
    { "JSGenerator", ClassSpace::JSGenerator, [](VM& vm, JSGlobalObject* g) -> JSCell* { return JSGenerator::create(vm, JSGenerator::createStructure(vm, g, jsNull())); } },
    { "JSWithScope", ClassSpace::JSWithScope,
        [](VM& vm, JSGlobalObject* g) -> JSCell* { return JSWithScope::create(vm, JSWithScope::createStructure(vm, g), nullptr, ordinaryObject(vm, g)); } },
    { "ProxyObject", ClassSpace::ProxyObject,
        [](VM& vm, JSGlobalObject* g) -> JSCell* { return ProxyObject::create(g, JSValue(ordinaryObject(vm, g)), JSValue(ordinaryObject(vm, g))); } },
    { "JSBoundFunction", ClassSpace::JSBoundFunction,
        [](VM& vm, JSGlobalObject* g) -> JSCell* {
            JSFunction* target = JSFunction::create(vm, g, 0, String("target"_s), hostFunction);
            return JSBoundFunction::create(vm, g, target, jsUndefined(), {}, 0, nullptr, SourceCode());
        } },
    { "JSArrayBuffer", ClassSpace::JSArrayBuffer,
        [](VM& vm, JSGlobalObject* g) -> JSCell* {
            return JSArrayBuffer::create(vm, JSArrayBuffer::createStructure(vm, g, jsNull()), ArrayBuffer::tryCreate(8, 1));
        } },
    // Each element type and DataView has its own row, whichever way the view
    // is made.
    { "JSInt8Array", ClassSpace::JSInt8Array, [](VM& vm, JSGlobalObject* g) -> JSCell* { return viewOfType(vm, g, TypeInt8); } },
    { "JSFloat64Array", ClassSpace::JSFloat64Array, [](VM& vm, JSGlobalObject* g) -> JSCell* { return viewOfType(vm, g, TypeFloat64); } },
    { "JSDataView", ClassSpace::JSDataView, [](VM& vm, JSGlobalObject* g) -> JSCell* { return viewOfType(vm, g, TypeDataView); } },
    { "JSUint16Array", ClassSpace::JSUint16Array,
        [](VM&, JSGlobalObject* g) -> JSCell* { return JSUint16Array::create(g, g->structureForTypedArrayType(TypeUint16), 4); } },
    { "IntlDateTimeFormat", ClassSpace::IntlDateTimeFormat,
        [](VM& vm, JSGlobalObject* g) -> JSCell* { return IntlDateTimeFormat::create(vm, IntlDateTimeFormat::createStructure(vm, g, JSValue(g->objectPrototype()))); } },
};

TEST_F(ClassSpaceDestruction, EachClassAllocatesFromItsRow)
{
    ApiLockHolder holder(vm());
    for (const AllocationCase& c : allocationCases) {
        SCOPED_TRACE(c.name);
        JSCell* cell = c.make(vm(), globalObject());
        ASSERT_NE(cell, nullptr);
        PerClassSubspace* space = vm().heap.classSpace(c.space);
        ASSERT_NE(space, nullptr);
        EXPECT_STREQ(space->name(), classSpaceRow(c.space).name);
        EXPECT_EQ(subspaceOfCell(cell), space);
        // Past the lower-tier cells, the next ones come from the row's blocks.
        for (unsigned i = 0; i < 10; ++i)
            EXPECT_EQ(subspaceOfCell(c.make(vm(), globalObject())), space);
    }
}

// The sweep of a row that destroys its cells runs the class's destroy on each
// dead cell and leaves it as a destroyed cell (header word 0 and the
// "destructed" reason at byte 8); a plain row's sweep destroys nothing. Live
// cells of either keep their header.
struct SweepCase {
    const char* name;
    ClassSpace space;
    const ClassInfo* info;
    bool destroysDeadCells;
    std::function<JSCell*(VM&, JSGlobalObject*)> make;
};

const SweepCase sweepCases[] = {
    // Destroyed by the class's own function.
    { "IntlDateTimeFormat", ClassSpace::IntlDateTimeFormat, IntlDateTimeFormat::info(), true,
        [](VM& vm, JSGlobalObject* g) -> JSCell* { return IntlDateTimeFormat::create(vm, IntlDateTimeFormat::createStructure(vm, g, JSValue(g->objectPrototype()))); } },
    { "IntlNumberFormat", ClassSpace::IntlNumberFormat, IntlNumberFormat::info(), true,
        [](VM& vm, JSGlobalObject* g) -> JSCell* { return IntlNumberFormat::create(vm, IntlNumberFormat::createStructure(vm, g, JSValue(g->objectPrototype()))); } },
    // Destroyed through the ClassInfo of its structure.
    { "Exception", ClassSpace::Exception, Exception::info(), true, [](VM& vm, JSGlobalObject*) -> JSCell* { return Exception::create(vm, jsNumber(1)); } },
    // Nothing to destroy.
    { "GetterSetter", ClassSpace::GetterSetter, GetterSetter::info(), false,
        [](VM& vm, JSGlobalObject* g) -> JSCell* { return GetterSetter::create(vm, g, nullptr, nullptr); } },
};

// Addresses only, which roots nothing.
NEVER_INLINE static std::vector<uintptr_t> deadCellsBeside(VM& vm, JSGlobalObject* globalObject, const SweepCase& c, const JSCell* live)
{
    std::vector<uintptr_t> dead;
    for (unsigned i = 0; i < 16; ++i) {
        JSCell* cell = c.make(vm, globalObject);
        // Cells in the live cell's block: the sweep keeps that block.
        if (MarkedBlock::blockFor(cell) == MarkedBlock::blockFor(live))
            dead.push_back(reinterpret_cast<uintptr_t>(cell));
    }
    return dead;
}

uint32_t cellWordAt(uintptr_t cell, size_t offset)
{
    return *reinterpret_cast<const uint32_t*>(cell + offset);
}

TEST_F(ClassSpaceDestruction, TheSweepOfADestroyingRowDestroysItsDeadCellsOnly)
{
    ApiLockHolder holder(vm());
    for (const SweepCase& c : sweepCases) {
        SCOPED_TRACE(c.name);
        // Spend the row's lower-tier cells so that the rest come from a block.
        std::vector<JSCell*> kept;
        JSCell* live = nullptr;
        do {
            live = c.make(vm(), globalObject());
            vm().heap.protect(live);
            kept.push_back(live);
        } while (PreciseAllocation::isPreciseCell(live));
        EXPECT_EQ(subspaceOfCell(live), vm().heap.classSpace(c.space));
        EXPECT_EQ(vm().heap.classSpace(c.space)->directory().needsDestruction(), c.destroysDeadCells);

        std::vector<uintptr_t> dead = deadCellsBeside(vm(), globalObject(), c, live);
        ASSERT_GE(dead.size(), 8u);
        collectAndSweepDestroying(vm());

        for (uintptr_t cell : dead) {
            if (c.destroysDeadCells) {
                EXPECT_EQ(cellWordAt(cell, 0), 0u);
                EXPECT_EQ(cellWordAt(cell, 8), MarkedBlock::zapReasonDestructed);
            } else
                EXPECT_NE(cellWordAt(cell, 0), 0u);
        }
        for (JSCell* cell : kept) {
            EXPECT_NE(cellWordAt(reinterpret_cast<uintptr_t>(cell), 0), 0u);
            EXPECT_EQ(cell->classInfo(), c.info);
            vm().heap.unprotect(cell);
        }
    }
}

// A structure's rare data holds the replacement watchpoint sets of its
// properties: the rare data of a dead structure lets them go, that of a live
// one keeps them.
NEVER_INLINE static WatchpointSet* watchedSetOfAStructure(VM& vm, JSGlobalObject* globalObject, JSObject** keep)
{
    JSObject* object = JSObject::create(vm, JSObject::createStructure(vm, globalObject, jsNull(), 2));
    EXPECT_TRUE(object->putDirect(vm, Identifier::fromString(vm, "a"), jsNumber(1)));
    Structure* structure = object->structure();
    WatchpointSet* set = structure->ensurePropertyReplacementWatchpointSet(vm, 0);
    EXPECT_NE(set, nullptr);
    EXPECT_EQ(subspaceOfCell(structure->rareData()), vm.heap.classSpace(ClassSpace::StructureRareData));
    set->ref();
    if (keep) {
        vm.heap.protect(object);
        *keep = object;
    }
    return set;
}

TEST_F(ClassSpaceDestruction, ADeadStructureRareDataLetsItsWatchpointSetsGo)
{
    ApiLockHolder holder(vm());
    JSObject* live = nullptr;
    WatchpointSet* liveSet = watchedSetOfAStructure(vm(), globalObject(), &live);
    WatchpointSet* deadSet = watchedSetOfAStructure(vm(), globalObject(), nullptr);
    EXPECT_EQ(deadSet->refCount(), 2u);
    collectAndSweepDestroying(vm());
    EXPECT_EQ(deadSet->refCount(), 1u);
    EXPECT_EQ(liveSet->refCount(), 2u);
    EXPECT_EQ(live->structure()->ensurePropertyReplacementWatchpointSet(vm(), 0), liveSet);

    vm().heap.unprotect(live);
    deadSet->deref();
    liveSet->deref();
}

// Chains own nothing outside the heap: their space's sweeper destroys
// nothing.
TEST_F(ClassSpaceDestruction, StructureChainsLiveInTheirPlainSpace)
{
    ApiLockHolder holder(vm());
    StructureChain* chain = StructureChain::create(vm(), nullptr);
    PerClassSubspace* subspace = vm().heap.classSpace(ClassSpace::StructureChain);
    ASSERT_NE(subspace, nullptr);
    EXPECT_EQ(subspaceOfCell(chain), subspace);
    EXPECT_EQ(subspace->cellSweeper(), &vm().heap.cellSweeper(CellSweeperID::Cell));
    EXPECT_FALSE(subspace->directory().needsDestruction());
    EXPECT_EQ(chain->head()[0], StructureID());
}

} // namespace
} // namespace ZVN
