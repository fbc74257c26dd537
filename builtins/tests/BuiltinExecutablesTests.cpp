#include "builtins/BuiltinExecutables.h"
#include "builtins/BuiltinNames.h"
#include "parser/FunctionMetadata.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <string>
#include <string_view>

namespace ZVN {
namespace {

class BuiltinExecutablesTest : public ObjectModelTest {
protected:
    static BuiltinExecutables& builtins() { return vm().builtinExecutables(); }

    static BuiltinMetadata scan(const char* text) { return BuiltinExecutables::scanMetadata({ reinterpret_cast<const LChar*>(text), strlen(text) }); }

    static std::string text(const String& string)
    {
        CString utf8 = string.utf8();
        return std::string(utf8.data(), utf8.length());
    }
};

class BuiltinExecutablesDeathTest : public BuiltinExecutablesTest {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        BuiltinExecutablesTest::SetUp();
    }
};

// What each builtin's text must declare, in builtin order: its "length",
// whether it is async and whether it is strict code.
struct ExpectedBuiltin {
    const char* owner;
    uint32_t length;
    bool isAsync;
    bool isStrict;
};
const ExpectedBuiltin expectedBuiltins[] = {
    { "Promise", 1, false, true },
    { "@addDisposableResource", 3, false, true },
    { "AsyncDisposableStack.prototype.adopt", 2, false, true },
    { "DisposableStack.prototype.adopt", 2, false, true },
    { "Function.prototype.apply", 2, false, true },
    { "Reflect.apply", 3, false, true },
    { "@arrayIteratorNextHelper", 3, false, true },
    { "%AsyncIteratorPrototype%[Symbol.asyncDispose]", 0, false, true },
    { "Array.prototype.at", 1, false, true },
    { "%TypedArray%.prototype.at", 1, false, true },
    { "@builtinMapIterable", 1, false, true },
    { "@builtinSetIterable", 1, false, true },
    { "Function.prototype.call", 1, false, true },
    { "Iterator.prototype.chunks", 1, false, true },
    { "@closeAllIterators", 1, false, true },
    { "Iterator.concat", 0, false, true },
    { "@createArrayWithoutPrototype", 0, false, false },
    { "@createDisposableResource", 2, false, true },
    { "@createInspectorInjectedScript", 3, false, false },
    { "@createObjectWithoutPrototype", 0, false, false },
    { "@crossRealmThrow", 1, false, true },
    { "@defaultAsyncFromAsyncArrayLike", 3, true, true },
    { "@defaultAsyncFromAsyncIterator", 3, true, true },
    { "@defaultAsyncFromAsyncIteratorWithNext", 3, true, true },
    { "AsyncDisposableStack.prototype.defer", 1, false, true },
    { "DisposableStack.prototype.defer", 1, false, true },
    { "Reflect.deleteProperty", 2, false, false },
    { "DisposableStack.prototype.dispose", 0, false, true },
    { "Iterator.prototype[Symbol.dispose]", 0, false, true },
    { "AsyncDisposableStack.prototype.disposeAsync", 0, false, true },
    { "Iterator.prototype.drop", 1, false, true },
    { "ShadowRealm.prototype.evaluate", 1, false, true },
    { "Array.prototype.every", 1, false, true },
    { "Iterator.prototype.every", 1, false, true },
    { "Array.prototype.filter", 1, false, true },
    { "Iterator.prototype.filter", 1, false, true },
    { "Array.prototype.find", 1, false, true },
    { "Iterator.prototype.find", 1, false, true },
    { "Array.prototype.findIndex", 1, false, true },
    { "Array.prototype.findLast", 1, false, true },
    { "Array.prototype.findLastIndex", 1, false, true },
    { "@flatIntoArray", 5, false, true },
    { "@flatIntoArrayWithCallback", 6, false, true },
    { "Array.prototype.flatMap", 1, false, true },
    { "Iterator.prototype.flatMap", 1, false, true },
    { "Array.prototype.forEach", 1, false, true },
    { "Map.prototype.forEach", 1, false, true },
    { "Set.prototype.forEach", 1, false, true },
    { "Array.from", 1, false, true },
    { "Iterator.from", 1, false, true },
    { "%TypedArray%.from", 1, false, true },
    { "Array.fromAsync", 1, false, true },
    { "Object.fromEntries", 1, false, true },
    { "@generatorResume", 4, false, true },
    { "Reflect.get", 2, false, true },
    { "@getAsyncDisposeMethod", 1, false, true },
    { "@getDisposeMethod", 1, false, true },
    { "@getIteratorFlattenable", 2, false, true },
    { "@getIteratorSync", 1, false, true },
    { "@getOptionsObject", 1, false, false },
    { "Map.groupBy", 2, false, true },
    { "Object.groupBy", 2, false, true },
    { "Reflect.has", 2, false, true },
    { "ShadowRealm.prototype.importValue", 2, false, true },
    { "@iteratorCloseAllNormal", 1, false, true },
    { "@iteratorZip", 5, false, true },
    { "Array.prototype.map", 1, false, true },
    { "Iterator.prototype.map", 1, false, true },
    { "AsyncDisposableStack.prototype.move", 0, false, true },
    { "DisposableStack.prototype.move", 0, false, true },
    { "%ArrayIteratorPrototype%.next", 0, false, true },
    { "%GeneratorPrototype%.next", 1, false, true },
    { "%IteratorHelperPrototype%.next", 0, false, true },
    { "%WrapForValidIteratorPrototype%.next", 0, false, true },
    { "@performIteration", 1, false, true },
    { "@performProxyObjectGet", 2, false, true },
    { "@performProxyObjectGetByVal", 2, false, true },
    { "@performProxyObjectHas", 1, false, true },
    { "@performProxyObjectHasByVal", 1, false, true },
    { "@performProxyObjectSetByValSloppy", 3, false, true },
    { "@performProxyObjectSetByValStrict", 3, false, true },
    { "@performProxyObjectSetSloppy", 3, false, true },
    { "@performProxyObjectSetStrict", 3, false, true },
    { "Array.prototype.reduce", 1, false, true },
    { "Iterator.prototype.reduce", 1, false, true },
    { "Array.prototype.reduceRight", 1, false, true },
    { "@removeFirstFromList", 2, false, true },
    { "%GeneratorPrototype%.return", 1, false, true },
    { "%IteratorHelperPrototype%.return", 0, false, true },
    { "%WrapForValidIteratorPrototype%.return", 0, false, true },
    { "Array.prototype.some", 1, false, true },
    { "Iterator.prototype.some", 1, false, true },
    { "Iterator.prototype.take", 1, false, true },
    { "%GeneratorPrototype%.throw", 1, false, true },
    { "%TypedArray%.prototype.toLocaleString", 0, false, true },
    { "Promise.try", 1, false, true },
    { "AsyncDisposableStack.prototype.use", 1, false, true },
    { "DisposableStack.prototype.use", 1, false, true },
    { "Iterator.prototype.windows", 1, false, true },
    { "@wrapRemoteValue", 3, false, true },
    { "@wrappedIterator", 1, false, false },
    { "Iterator.zip", 1, false, true },
    { "Iterator.zipKeyed", 1, false, true },
};

TEST_F(BuiltinExecutablesTest, EveryBuiltinsMetadataAgreesWithItsText)
{
    ASSERT_EQ(std::size(expectedBuiltins), numberOfBuiltinFunctions);
    std::span<const char> combined = BuiltinExecutables::combinedSource();
    uint32_t expectedStart = 0;
    for (unsigned i = 0; i < numberOfBuiltinFunctions; ++i) {
        auto builtin = static_cast<BuiltinFunction>(i);
        const ExpectedBuiltin& expected = expectedBuiltins[i];
        const BuiltinMetadata& metadata = BuiltinExecutables::metadata(builtin);
        SourceCode slice = builtins().source(builtin);
        EXPECT_EQ(BuiltinExecutables::startOffset(builtin), expectedStart) << expected.owner;
        EXPECT_EQ(static_cast<uint32_t>(slice.startOffset()), expectedStart) << expected.owner;
        EXPECT_EQ(slice.length(), metadata.sourceLength) << expected.owner;
        expectedStart += metadata.sourceLength;

        EXPECT_EQ(metadata.parameterCount, expected.length) << expected.owner;
        EXPECT_EQ(metadata.isAsync, expected.isAsync) << expected.owner;
        EXPECT_EQ(metadata.isStrict, expected.isStrict) << expected.owner;
        EXPECT_EQ(metadata.closingBraceFromEnd, 3u) << expected.owner;
        EXPECT_EQ(metadata.parametersStartOffset, expected.isAsync ? 16u : 10u) << expected.owner;

        // The run-time scan reads the slice the same way.
        std::string_view sliceText(combined.data() + slice.startOffset(), metadata.sourceLength);
        EXPECT_EQ(BuiltinExecutables::scanMetadata({ reinterpret_cast<const LChar*>(sliceText.data()), sliceText.size() }), metadata) << expected.owner;
        EXPECT_TRUE(sliceText.starts_with(expected.isAsync ? "(async function (" : "(function (")) << expected.owner;
        EXPECT_TRUE(sliceText.ends_with("})\n")) << expected.owner;
        // A body that says what is missing when it runs.
        EXPECT_NE(sliceText.find(std::string(expected.owner) + " is not implemented yet"), std::string_view::npos) << expected.owner;
    }
    EXPECT_EQ(expectedStart, combined.size());
    EXPECT_EQ(builtins().combinedSourceProvider().source().length(), combined.size());
    // The provider's text is the built-in characters, not a copy.
    EXPECT_EQ(static_cast<const void*>(builtins().combinedSourceProvider().source().characters8()), static_cast<const void*>(combined.data()));
}

TEST_F(BuiltinExecutablesTest, ScanOfFunctionTexts)
{
    struct Case {
        const char* text;
        uint32_t parameterCount;
        uint32_t parametersStartOffset;
        uint32_t closingBraceFromEnd;
        bool isAsync;
        bool isStrict;
    };
    static const Case cases[] = {
        { "(function (...args) { super(...args); })", 0, 10, 2, false, false },
        { "(function () { })", 0, 10, 2, false, false },
        { "(function (a, {b, c}, ...d) { })", 2, 10, 2, false, false },
        { "(function (a, b, c) {\n})\n", 3, 10, 3, false, false },
        { "(function ( \t ) { })", 0, 10, 2, false, false },
        { "(async function (a, b) { 'use strict'; })", 2, 16, 2, true, true },
        { "(function (a) { \"use strict\"; })", 1, 10, 2, false, true },
        // The scan sees the words in any string, directive or not.
        { "(function (a) { var s = 'x'; s = \"use strict\"; })", 1, 10, 2, false, true },
        // A quote too close to the end to hold the words.
        { "(function (a) { return 'use stric' })", 1, 10, 2, false, false },
        // Too short to be async: read as an ordinary function.
        { "(function (x) {})", 1, 10, 2, false, false },
    };
    for (const Case& c : cases) {
        BuiltinMetadata metadata = scan(c.text);
        EXPECT_EQ(metadata.parameterCount, c.parameterCount) << c.text;
        EXPECT_EQ(metadata.parametersStartOffset, c.parametersStartOffset) << c.text;
        EXPECT_EQ(metadata.closingBraceFromEnd, c.closingBraceFromEnd) << c.text;
        EXPECT_EQ(metadata.isAsync, c.isAsync) << c.text;
        EXPECT_EQ(metadata.isStrict, c.isStrict) << c.text;
        EXPECT_EQ(metadata.sourceLength, strlen(c.text)) << c.text;
    }
}

TEST_F(BuiltinExecutablesTest, PositionsAreRelativeToTheirBuiltin)
{
    const SourceProvider& provider = builtins().combinedSourceProvider();
    for (unsigned index : { 0u, 1u, 2u, 102u }) {
        uint32_t start = BuiltinExecutables::startOffset(static_cast<BuiltinFunction>(index));
        EXPECT_EQ(provider.lineAndColumnForOffset(start), (LineColumn { 0, 0 })) << index;
        EXPECT_EQ(provider.lineAndColumnForOffset(start + 3), (LineColumn { 0, 3 })) << index;
        // Just after the third line feed of the builtin.
        std::string_view text(BuiltinExecutables::combinedSource().data() + start, BuiltinExecutables::metadata(static_cast<BuiltinFunction>(index)).sourceLength);
        size_t position = 0;
        for (int lineFeeds = 0; lineFeeds < 3; ++lineFeeds)
            position = text.find('\n', position) + 1;
        EXPECT_EQ(provider.lineAndColumnForOffset(start + position), (LineColumn { 3, 0 })) << index;
    }
    // A plain provider counts from the start of its whole text.
    RefPtr<StringSourceProvider> plain = StringSourceProvider::create(String("a\r\nb\rc\nd"_s));
    EXPECT_EQ(plain->lineAndColumnForOffset(7), (LineColumn { 3, 0 }));
    EXPECT_EQ(plain->lineAndColumnForOffset(3), (LineColumn { 1, 0 }));
}

TEST_F(BuiltinExecutablesTest, GeneratorsMakeOneExecutablePerBuiltinWithItsOptions)
{
    const BuiltinNames& names = *vm().propertyNames->builtinNames;
    struct Case {
        BuiltinFunction builtin;
        const char* name;
        uint8_t visibility;
        bool constructible;
        uint8_t inlineAttribute;
        uint8_t parseMode;
    };
    static const Case cases[] = {
        { BuiltinFunction::PromiseConstructor, "Promise", 0, true, 0, 0 },
        { BuiltinFunction::addDisposableResource, "addDisposableResource", 1, false, 0, 0 },
        { BuiltinFunction::DisposableStackPrototypeDefer, "defer", 0, false, 0, 0 },
        { BuiltinFunction::AsyncDisposableStackPrototypeDefer, "defer", 0, false, 0, 0 },
        { BuiltinFunction::IteratorPrototypeSymbolDispose, "[Symbol.dispose]", 0, false, 0, 0 },
        { BuiltinFunction::AsyncIteratorPrototypeSymbolAsyncDispose, "[Symbol.asyncDispose]", 0, false, 0, 0 },
        { BuiltinFunction::ArrayPrototypeFilter, "filter", 0, false, 1, 0 },
        { BuiltinFunction::IteratorPrototypeFilter, "filter", 0, false, 0, 0 },
        { BuiltinFunction::createInspectorInjectedScript, "createInspectorInjectedScript", 2, false, 0, 0 },
        { BuiltinFunction::defaultAsyncFromAsyncIterator, "defaultAsyncFromAsyncIterator", 2, false, 0, 9 },
        { BuiltinFunction::ReflectDeleteProperty, "deleteProperty", 0, false, 0, 0 },
    };
    for (const Case& c : cases) {
        UnlinkedFunctionExecutable* executable = builtins().executable(c.builtin);
        ASSERT_NE(executable, nullptr) << c.name;
        EXPECT_EQ(builtins().executable(c.builtin), executable) << c.name;
        EXPECT_EQ(builtins().unlinkedExecutable(c.builtin), executable) << c.name;
        EXPECT_EQ(text(executable->declaredName()), c.name);
        EXPECT_EQ(executable->implementationVisibility(), c.visibility) << c.name;
        EXPECT_EQ(executable->isConstructible(), c.constructible) << c.name;
        EXPECT_EQ(executable->inlineAttribute(), c.inlineAttribute) << c.name;
        EXPECT_EQ(executable->parseMode(), c.parseMode) << c.name;
        EXPECT_TRUE(executable->isBuiltinFunction()) << c.name;
        EXPECT_FALSE(executable->isBuiltinDefaultClassConstructor()) << c.name;
        const BuiltinMetadata& metadata = BuiltinExecutables::metadata(c.builtin);
        EXPECT_EQ(executable->parameterCount(), metadata.parameterCount) << c.name;
        EXPECT_EQ(executable->isStrictMode(), metadata.isStrict != 0) << c.name;
        // The range runs from the parameter list through the closing brace.
        uint32_t start = BuiltinExecutables::startOffset(c.builtin);
        EXPECT_EQ(executable->source().provider(), &builtins().combinedSourceProvider()) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(executable->source().startOffset()), start + metadata.parametersStartOffset) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(executable->source().endOffset()), start + metadata.sourceLength - 2) << c.name;
        EXPECT_EQ(executable->functionStart(), start + 1) << c.name;
    }
    // The Promise constructor is the builtin constructor kind.
    EXPECT_EQ(builtins().executable(BuiltinFunction::PromiseConstructor)->constructorKind(), 3);
    EXPECT_EQ(text(builtins().executable(BuiltinFunction::ArrayPrototypeMap)->declaredName()), text(String(names.publicName(BuiltinName::map).impl())));
    EXPECT_EQ(builtins().executable(BuiltinFunction::ArrayPrototypeMap)->declaredName().impl(), names.publicName(BuiltinName::map).impl());
}

TEST_F(BuiltinExecutablesTest, DefaultConstructorsAreScannedAtRunTime)
{
    struct Case {
        uint8_t kind;
        const char* text;
        uint8_t superBinding;
    };
    static const Case cases[] = {
        { 1, "(function () { })", 1 },
        { 2, "(function (...args) { super(...args); })", 0 },
    };
    for (const Case& c : cases) {
        SourceCode source = BuiltinExecutables::createDefaultConstructorSource(c.kind);
        ASSERT_FALSE(source.isNull());
        EXPECT_EQ(text(String(source.view().toString())), c.text);
        // The process-wide text is made once.
        EXPECT_EQ(BuiltinExecutables::createDefaultConstructorSource(c.kind).view().characters8(), source.view().characters8());
        UnlinkedFunctionExecutable* executable = BuiltinExecutables::createBuiltinExecutable(vm(), source, vm().propertyNames->emptyName, 0, c.kind, 0, 1, 1, 0);
        EXPECT_FALSE(executable->isBuiltinFunction());
        EXPECT_TRUE(executable->isBuiltinDefaultClassConstructor());
        EXPECT_TRUE(executable->isClassConstructorFunction());
        EXPECT_TRUE(executable->needsClassFieldInitializer());
        EXPECT_TRUE(executable->isConstructible());
        EXPECT_EQ(executable->constructorKind(), c.kind);
        EXPECT_EQ(executable->superBinding(), c.superBinding);
        EXPECT_EQ(executable->parameterCount(), 0u);
        EXPECT_EQ(executable->parametersStartOffset(), 10u);
        EXPECT_EQ(static_cast<uint32_t>(executable->source().endOffset()), strlen(c.text) - 1);
    }
}

TEST_F(BuiltinExecutablesDeathTest, BrokenInvariantsEndTheProcess)
{
    EXPECT_DEATH(BuiltinExecutables::createDefaultConstructorSource(0), "");
    EXPECT_DEATH(BuiltinExecutables::createDefaultConstructorSource(3), "");
    EXPECT_DEATH(scan("(functio (a) { })"), "");
    EXPECT_DEATH(scan("(function (a)"), "");
    // A slice whose length differs from its record.
    BuiltinMetadata wrongLength = BuiltinExecutables::metadata(BuiltinFunction::ArrayPrototypeMap);
    wrongLength.sourceLength += 1;
    EXPECT_DEATH(BuiltinExecutables::createExecutable(vm(), builtins().source(BuiltinFunction::ArrayPrototypeMap), wrongLength, vm().propertyNames->emptyName, 0, 0, 1, 0, 0, 0), "");
}

} // namespace
} // namespace ZVN
