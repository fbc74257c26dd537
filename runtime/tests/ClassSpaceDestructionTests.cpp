// Cells of classes that own memory outside the heap live in their classes'
// spaces, whose sweeps run the classes' destroy operations: a dead cell gives
// up what it owns, a live one keeps it across collections.

#include "runtime/tests/StringTestSupport.h"

#include "heap/Heap.h"
#include "heap/PerClassSubspace.h"
#include "heap/PreciseAllocation.h"
#include "heap/tests/DeadStack.h"
#include "runtime/error/Error.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureChain.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/vm/ApiLock.h"

#include <functional>

namespace ZVN {
namespace {

class ClassSpaceDestruction : public StringTest { };

EncodedJSValue hostFunction(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsUndefined());
}

// Each case makes a cell that holds the body it is given and names the
// space the cell must come from.
struct Case {
    const char* name;
    ClassSpace space;
    const ClassInfo* info;
    std::function<JSCell*(VM&, JSGlobalObject*, const String&)> make;
};

const Case cases[] = {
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
Subspace* subspaceOf(const JSCell* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return PreciseAllocation::fromCell(cell)->subspace();
    return MarkedBlock::blockFor(cell)->handle().directory()->subspace();
}

NEVER_INLINE static void dropCell(VM& vm, JSGlobalObject* globalObject, const Case& c, const String& body)
{
    JSCell* cell = c.make(vm, globalObject, body);
    EXPECT_EQ(subspaceOf(cell), vm.heap.classSpace(c.space));
}

NEVER_INLINE static void dropCells(VM& vm, JSGlobalObject* globalObject, const Case& c, const String& body, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        dropCell(vm, globalObject, c, body);
}

NEVER_INLINE static void collectAndSweep(VM& vm)
{
    clearDeadStack();
    vm.heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    vm.heap.sweepSynchronously();
}

TEST_F(ClassSpaceDestruction, ADeadCellReleasesWhatItOwnsAndALiveOneKeepsIt)
{
    ApiLockHolder holder(vm());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        String deadBody = String::fromUTF8("a body only a dead cell holds");
        String liveBody = String::fromUTF8("a body a live cell holds");

        JSCell* live = c.make(vm(), globalObject(), liveBody);
        vm().heap.protect(live);
        unsigned liveBefore = liveBody.impl()->refCount();
        ASSERT_GT(liveBefore, 1u);

        dropCell(vm(), globalObject(), c, deadBody);
        ASSERT_FALSE(deadBody.impl()->hasOneRef());
        collectAndSweep(vm());
        EXPECT_TRUE(deadBody.impl()->hasOneRef());
        EXPECT_EQ(liveBody.impl()->refCount(), liveBefore);

        // The freed cells are made again; the live one still holds its body
        // through the next collection.
        dropCells(vm(), globalObject(), c, deadBody, 64);
        collectAndSweep(vm());
        EXPECT_TRUE(deadBody.impl()->hasOneRef());
        EXPECT_EQ(liveBody.impl()->refCount(), liveBefore);
        EXPECT_EQ(live->classInfo(), c.info);
        vm().heap.unprotect(live);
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
    EXPECT_EQ(subspaceOf(structure->rareData()), vm.heap.classSpace(ClassSpace::StructureRareData));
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
    collectAndSweep(vm());
    EXPECT_EQ(deadSet->refCount(), 1u);
    EXPECT_EQ(liveSet->refCount(), 2u);
    EXPECT_EQ(live->structure()->ensurePropertyReplacementWatchpointSet(vm(), 0), liveSet);

    vm().heap.unprotect(live);
    deadSet->deref();
    liveSet->deref();
}

// Chains own nothing outside the heap: their space has no sweeper.
TEST_F(ClassSpaceDestruction, StructureChainsLiveInTheirPlainSpace)
{
    ApiLockHolder holder(vm());
    StructureChain* chain = StructureChain::create(vm(), nullptr);
    PerClassSubspace* subspace = vm().heap.classSpace(ClassSpace::StructureChain);
    ASSERT_NE(subspace, nullptr);
    EXPECT_EQ(subspaceOf(chain), subspace);
    EXPECT_EQ(subspace->cellSweeper(), nullptr);
    EXPECT_FALSE(subspace->directory().needsDestruction());
    EXPECT_EQ(chain->head()[0], StructureID());
}

} // namespace
} // namespace ZVN
