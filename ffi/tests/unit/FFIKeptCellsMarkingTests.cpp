// What FFI objects keep alive through collections: the kept value of a
// native function object lives as long as the function, and an open callback
// lives as long as its realm's FFI context keeps it, with nothing else
// referring to either.

#include "FFIRealmTestSupport.h"

#include "ffi/FFIContext.h"
#include "ffi/FFISignature.h"
#include "ffi/JSFFICallback.h"
#include "ffi/JSFFIFunction.h"
#include "ffi/NativeFixtures.h"
#include "heap/Heap.h"
#include "heap/tests/DeadStack.h"
#include "interpreter/CallFrame.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/options/Options.h"

#include <gtest/gtest.h>
#include <vector>

namespace ZVN {
namespace {

using FFI::Type;

constexpr unsigned count = 16;
unsigned s_deadKeptValues;
unsigned s_deadUnkeptObjects;
unsigned s_deadCallbacks;

EncodedJSValue returnsZero(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsNumber(0));
}

RefPtr<FFI::Signature> i32Signature()
{
    Type argument = Type::Int32;
    return FFI::Signature::tryCreate(std::span<const Type>(&argument, 1), Type::Int32);
}

class FFIKeptCells : public FFIRealmTest {
protected:
    void SetUp() override
    {
        FFIRealmTest::SetUp();
        m_savedUseGC = Options::useGC();
        Options::useGC() = true;
        s_deadKeptValues = 0;
        s_deadUnkeptObjects = 0;
        s_deadCallbacks = 0;
    }
    void TearDown() override
    {
        Options::useGC() = m_savedUseGC;
        FFIRealmTest::TearDown();
    }

    static void collect()
    {
        clearDeadStack();
        vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        // Sweeping runs the finalizers of the dead cells.
        vm().heap.sweepSynchronously();
    }

    static JSObject* freshObject() { return constructEmptyObject(globalObject(), globalObject()->objectPrototype(), 1); }

    // Protected functions, each keeping a fresh object that nothing else
    // refers to; beside them as many objects that nothing keeps.
    NEVER_INLINE static void makeFunctionsWithKeptValues(std::vector<JSFFIFunction*>& functions)
    {
        for (unsigned i = 0; i < count; ++i) {
            JSObject* kept = freshObject();
            vm().heap.addFinalizer(kept, [](JSCell*) { ++s_deadKeptValues; });
            JSFFIFunction* function = JSFFIFunction::create(vm(), globalObject(), nullptr, i32Signature(), reinterpret_cast<void*>(ffi_add_i32), "kept"_s, JSValue(kept));
            ASSERT_TRUE(function);
            vm().heap.protect(function);
            functions.push_back(function);
            vm().heap.addFinalizer(freshObject(), [](JSCell*) { ++s_deadUnkeptObjects; });
        }
    }

    // Open callbacks that only the realm's FFI context refers to.
    NEVER_INLINE static void makeCallbacks(std::vector<JSFFICallback*>& callbacks)
    {
        for (unsigned i = 0; i < count; ++i) {
            JSFunction* callable = JSFunction::create(vm(), globalObject(), 1, "target"_s, returnsZero);
            JSFFICallback* callback = JSFFICallback::create(vm(), globalObject(), nullptr, callable, i32Signature(), false);
            ASSERT_TRUE(callback);
            vm().heap.addFinalizer(callback, [](JSCell*) { ++s_deadCallbacks; });
            callbacks.push_back(callback);
        }
    }

private:
    bool m_savedUseGC { true };
};

TEST_F(FFIKeptCells, ANativeFunctionKeepsItsValueAlive)
{
    std::vector<JSFFIFunction*> functions;
    makeFunctionsWithKeptValues(functions);
    collect();
    collect();
    EXPECT_EQ(s_deadKeptValues, 0u);
    // The same objects die when nothing keeps them (a few stale copies on
    // the stack may root some).
    EXPECT_GE(s_deadUnkeptObjects, count * 3 / 4);
    for (JSFFIFunction* function : functions) {
        ASSERT_TRUE(function->keptValue().isObject());
        EXPECT_EQ(asObject(function->keptValue())->structure()->classInfoForCells(), JSFinalObject::info());
    }

    // Once the functions go, so do their values.
    for (JSFFIFunction* function : functions)
        vm().heap.unprotect(function);
    functions.clear();
    collect();
    EXPECT_GE(s_deadKeptValues, count * 3 / 4);
}

TEST_F(FFIKeptCells, AnOpenCallbackLivesWhileItsContextKeepsIt)
{
    unsigned keptBefore = ensureFFIContext(globalObject()).keptCellCount();
    // Held outside the collector's view: the vector's storage is not scanned.
    std::vector<JSFFICallback*> callbacks;
    makeCallbacks(callbacks);
    EXPECT_EQ(ensureFFIContext(globalObject()).keptCellCount(), keptBefore + count);
    collect();
    collect();
    EXPECT_EQ(s_deadCallbacks, 0u);
    // Native code can still call each one, and reaches its script target.
    for (JSFFICallback* callback : callbacks)
        EXPECT_EQ(ffi_call_cb_i32(reinterpret_cast<int32_t (*)(int32_t)>(callback->nativeEntrypoint()), 5), 0);
    EXPECT_EQ(vm().exception(), nullptr);

    // Closed, the context lets them go.
    for (JSFFICallback* callback : callbacks)
        callback->close();
    callbacks.clear();
    EXPECT_EQ(ensureFFIContext(globalObject()).keptCellCount(), keptBefore);
    collect();
    EXPECT_GE(s_deadCallbacks, count * 3 / 4);
}

} // namespace
} // namespace ZVN
