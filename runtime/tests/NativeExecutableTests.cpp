#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/tests/RecordingVisitor.h"
#include "runtime/tests/StringTestSupport.h"

namespace ZVN {
namespace {

EncodedJSValue callsHost(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(1)); }
EncodedJSValue constructsHost(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(2)); }

class NativeExecutableTest : public StringTest {
protected:
    static NativeExecutable* executable(const char* name)
    {
        return vm().getHostFunction(callsHost, 0, 0, constructsHost, nullptr, 0, String::fromUTF8(name));
    }
    static std::string text(JSString* string)
    {
        CString utf8 = String(string->tryGetValueImpl()).utf8();
        return std::string(utf8.data(), utf8.length());
    }
};

TEST_F(NativeExecutableTest, SourceTextIsMadeOnceAndKept)
{
    NativeExecutable* max = executable("max");
    EXPECT_EQ(max->asString(), nullptr);
    JSString* first = max->toString(globalObject());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(text(first), "function max() { [native code] }");
    EXPECT_EQ(max->asString(), first);
    EXPECT_EQ(max->toString(globalObject()), first);

    JSString* anonymous = executable("")->toString(globalObject());
    ASSERT_NE(anonymous, nullptr);
    EXPECT_EQ(text(anonymous), "function () { [native code] }");
    EXPECT_FALSE(vm().hasPendingException());

    RecordingVisitor visitor;
    NativeExecutable::visitChildren(max, visitor);
    ASSERT_EQ(visitor.cells.size(), 2u);
    EXPECT_EQ(visitor.cells[1], first);
}

TEST_F(NativeExecutableTest, CodeHashesFollowTheHostFunctionOfTheirKind)
{
    NativeExecutable* host = executable("f");
    EXPECT_EQ(host->hashFor(CodeSpecializationKind::CodeForCall), static_cast<unsigned>(reinterpret_cast<uintptr_t>(callsHost)));
    EXPECT_EQ(host->hashFor(CodeSpecializationKind::CodeForConstruct), static_cast<unsigned>(reinterpret_cast<uintptr_t>(constructsHost)));
}

TEST_F(NativeExecutableTest, NameStringsReuseTheSmallStrings)
{
    EXPECT_EQ(executable("")->nameString(vm()), vm().smallStrings.emptyString());
    EXPECT_EQ(executable("x")->nameString(vm()), vm().smallStrings.singleCharacterString('x'));
    JSString* longer = executable("max")->nameString(vm());
    EXPECT_EQ(text(longer), "max");
}

TEST_F(NativeExecutableTest, ThunksGiveTheArityCheckingEntries)
{
    static char callCode[2];
    static char constructCode[2];
    RefPtr<JITCode> call = adoptRef(new JITCode(&callCode[0], &callCode[1]));
    RefPtr<JITCode> construct = adoptRef(new JITCode(&constructCode[0], &constructCode[1]));
    NativeExecutable* host = NativeExecutable::create(vm(), RefPtr<JITCode>(call), callsHost, RefPtr<JITCode>(construct), constructsHost, 1, 7, String("g"));
    EXPECT_EQ(host->callEntryWithArityCheck(), &callCode[1]);
    EXPECT_EQ(host->constructEntryWithArityCheck(), &constructCode[1]);
    EXPECT_EQ(host->callJITCode(), call.get());
    EXPECT_EQ(call->refCount(), 2u);
    EXPECT_EQ(host->intrinsic(), 7u);
    EXPECT_EQ(host->implementationVisibility(), 1u);
}

} // namespace
} // namespace ZVN
