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
#include "runtime/object/Structure.h"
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
    std::function<JSCell*(VM&, JSGlobalObject*, const String&)> make;
};

const Case cases[] = {
    // Destroyed through the ClassInfo of its structure.
    { "NativeExecutable", ClassSpace::NativeExecutable,
        [](VM& vm, JSGlobalObject*, const String& body) -> JSCell* {
            return NativeExecutable::create(vm, nullptr, hostFunction, nullptr, hostFunction, 0, 0, body);
        } },
    // Destroyed by its class's own function.
    { "ErrorInstance", ClassSpace::ErrorInstance,
        [](VM&, JSGlobalObject* globalObject, const String& body) -> JSCell* {
            return ErrorInstance::createFromParts(globalObject, String(), ErrorType::Error, 1, body, String(), String());
        } },
};

NEVER_INLINE static void dropCell(VM& vm, JSGlobalObject* globalObject, const Case& c, const String& body)
{
    JSCell* cell = c.make(vm, globalObject, body);
    Subspace* subspace = PreciseAllocation::isPreciseCell(cell) ? PreciseAllocation::fromCell(cell)->subspace() : MarkedBlock::blockFor(cell)->handle().directory()->subspace();
    EXPECT_EQ(subspace, vm.heap.classSpace(c.space));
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
        EXPECT_EQ(live->classInfo(), c.space == ClassSpace::ErrorInstance ? ErrorInstance::info() : NativeExecutable::info());
        vm().heap.unprotect(live);
    }
}

} // namespace
} // namespace ZVN
