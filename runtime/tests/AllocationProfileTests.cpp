#include "runtime/function/FunctionRareData.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/tests/ObjectModelTestSupport.h"

namespace ZVN {
namespace {

EncodedJSValue returnsNothing(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsUndefined()); }

class AllocationProfileTest : public ObjectModelTest {
protected:
    static unsigned capacity(JSObject* prototype, unsigned inferred, bool isPolyProto = false)
    {
        return FunctionRareData::inlineCapacityBeforeSlack(vm(), globalObject(), prototype, inferred, isPolyProto);
    }
};

TEST_F(AllocationProfileTest, InlineCapacityBeforeSlack)
{
    JSObject* twoData = plainObject(jsNull());
    twoData->putDirect(vm(), name("a"), jsNumber(1));
    twoData->putDirect(vm(), name("b"), jsNumber(2));
    // Methods of the prototype do not raise the capacity.
    twoData->putDirect(vm(), name("method"), JSValue(JSFunction::create(vm(), globalObject(), 0, String("method"), returnsNothing, 0, 0, notAConstructorHostFunction)));
    EXPECT_EQ(capacity(twoData, 1), 3u);
    EXPECT_EQ(capacity(twoData, 1, true), 4u);

    EXPECT_EQ(capacity(plainObject(jsNull()), 0), 6u);
    JSObject* objectPrototype = globalObject()->objectPrototype();
    if (objectPrototype) {
        EXPECT_EQ(capacity(objectPrototype, 0), 6u);
    }

    JSObject* manyData = plainObject(jsNull(), 8);
    for (const char* key : { "p", "q", "r", "s", "t", "u", "v" })
        manyData->putDirect(vm(), name(key), jsNumber(0));
    EXPECT_EQ(capacity(manyData, 2), 6u);

    EXPECT_EQ(capacity(twoData, 15), 15u);
    EXPECT_EQ(capacity(twoData, 80), 62u);
    EXPECT_EQ(capacity(twoData, 80, true), 62u);
}

} // namespace
} // namespace ZVN
