#include "ktl/tests/StringTestSupport.h"
#include "runtime/error/StackTraceFrame.h"

#include "ktl/print/PrintStream.h"
#include "runtime/bytecode/WatchpointClients.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"
#include "wasm/WasmNameSection.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace ZVN {
namespace {

using StringTestSupport::lowByteText;

VM& vm()
{
    static VM* vm = VM::create().release();
    return *vm;
}

std::span<const uint8_t> bytes(const char* text)
{
    return { reinterpret_cast<const uint8_t*>(text), strlen(text) };
}

// A function object whose own "displayName" is the given name.
JSObject* namedFunction(const char* name)
{
    Structure* structure = Structure::create(vm(), nullptr, jsNull(), TypeInfo(JSFunctionType), JSObject::info(), NonArray, 6);
    PropertyOffset offset;
    structure = Structure::addPropertyTransition(vm(), structure, Identifier::fromString(vm(), "displayName"), 0, offset);
    JSObject* function = JSObject::create(vm(), structure);
    function->putDirectOffset(vm(), offset, JSString::create(vm(), String::fromUTF8(name)));
    return function;
}

class FakeCodeBlock final : public CodeBlock {
public:
    bool isLive() const final { return live; }
    void jettison(JettisonReason, bool, const FireDetail*) final { }
    void clearMetadata(const void*) final { }
    void dump(PrintStream&) const final { }
    CodeType codeType() const final { return type; }
    unsigned instructionCount() const final { return 100; }
    String ownerFunctionName() const final { return functionName; }
    String sourceDisplayURL() const final { return url; }
    unsigned sourceStartLine() const final { return startLine; }
    unsigned sourceStartColumn() const final { return startColumn; }
    std::pair<unsigned, unsigned> lineColumnOffsetForInstruction(unsigned offset) const final { return { offset / 10, offset % 10 * 4 }; }
    int overrideLineNumber() const final { return overrideLine; }

    bool live { true };
    CodeType type { CodeType::Function };
    String functionName;
    String url { String::fromUTF8("https://example.com/app.js") };
    unsigned startLine { 0 };
    unsigned startColumn { 0 };
    int overrideLine { -1 };
};

} // namespace

TEST(StackTraceFrame, HostFrameReadsItsNameAndNativeCode)
{
    StackTraceFrame frame = StackTraceFrame::script(namedFunction("hostFunction"), nullptr, 0);
    EXPECT_EQ(lowByteText(frame.functionName(vm())), "hostFunction");
    EXPECT_EQ(lowByteText(frame.sourceURL(vm())), "[native code]");
    EXPECT_EQ(frame.lineAndColumn(), std::make_pair(0u, 0u));
    EXPECT_EQ(lowByteText(frame.toString(vm())), "hostFunction@[native code]");

    // An async frame's name carries the prefix; a callee that is no object,
    // or an object that is no function, has no name.
    EXPECT_EQ(lowByteText(StackTraceFrame::script(namedFunction("later"), nullptr, 0, true).functionName(vm())), "async later");
    EXPECT_EQ(lowByteText(StackTraceFrame::script(nullptr, nullptr, 0).toString(vm())), "@[native code]");
    JSObject* plain = JSObject::create(vm(), JSObject::createStructure(vm(), nullptr, jsNull()));
    EXPECT_EQ(lowByteText(StackTraceFrame::script(plain, nullptr, 0).functionName(vm())), "");
}

TEST(StackTraceFrame, ScriptFramesNameTheirCodeAndPosition)
{
    FakeCodeBlock codeBlock;
    struct Case {
        CodeBlock::CodeType type;
        const char* expected;
    } cases[] = {
        { CodeBlock::CodeType::Global, "global code@https://example.com/app.js:3:9" },
        { CodeBlock::CodeType::Eval, "eval code@https://example.com/app.js:3:9" },
        { CodeBlock::CodeType::Module, "module code@https://example.com/app.js:3:9" },
    };
    for (auto& testCase : cases) {
        codeBlock.type = testCase.type;
        // Instruction 22: line offset 2, column offset 8.
        EXPECT_EQ(lowByteText(StackTraceFrame::script(nullptr, &codeBlock, 22 << 2).toString(vm())), testCase.expected);
    }

    // Function code without a callee object takes the executable's name.
    codeBlock.type = CodeBlock::CodeType::Function;
    codeBlock.functionName = String::fromUTF8("fromExecutable");
    EXPECT_EQ(lowByteText(StackTraceFrame::script(nullptr, &codeBlock, 22 << 2).functionName(vm())), "fromExecutable");
    EXPECT_EQ(lowByteText(StackTraceFrame::script(namedFunction("fromCallee"), &codeBlock, 0).functionName(vm())), "fromCallee");

    // The first line adds the provider's starting column; later lines don't.
    codeBlock.startLine = 10;
    codeBlock.startColumn = 5;
    EXPECT_EQ(StackTraceFrame::script(nullptr, &codeBlock, 3 << 2).lineAndColumn(), std::make_pair(11u, 12u + 6u));
    EXPECT_EQ(StackTraceFrame::script(nullptr, &codeBlock, 13 << 2).lineAndColumn(), std::make_pair(12u, 13u));
    codeBlock.overrideLine = 77;
    EXPECT_EQ(StackTraceFrame::script(nullptr, &codeBlock, 13 << 2).lineAndColumn().first, 77u);

    // An empty source URL gives the name and "@" alone, even with a code block.
    codeBlock.url = String();
    EXPECT_EQ(lowByteText(StackTraceFrame::script(nullptr, &codeBlock, 0).toString(vm())), "fromExecutable@");
}

TEST(StackTraceFrame, WasmFramesNameTheirFunctionAndModule)
{
    Ref<Wasm::NameSection> named = Wasm::NameSection::create(bytes("m"), bytes("other"));
    Ref<Wasm::NameSection> secondOnly = Wasm::NameSection::create(bytes(""), bytes("second"));
    Ref<Wasm::NameSection> unnamed = Wasm::NameSection::create(bytes(""), bytes(""));
    Wasm::NameBytes functionName { reinterpret_cast<const uint8_t*>("f\xc3\xa9"), 3 };
    struct Case {
        Wasm::IndexOrName name;
        Wasm::NameSection* section;
        const char* expected;
    } cases[] = {
        { Wasm::indexOrNameIndexBit | 5, named.ptr(), "5@m:wasm-function[5]" },
        { Wasm::indexOrNameUnknownBit, named.ptr(), "wasm-stub@m:wasm-function[5]" },
        { Wasm::indexOrNameIndexBit | 5, secondOnly.ptr(), "5@second:wasm-function[5]" },
        { Wasm::indexOrNameIndexBit | 5, unnamed.ptr(), "5@wasm-function[5]" },
        // No name section: empty names rather than a crash.
        { Wasm::indexOrNameIndexBit | 5, nullptr, "wasm-stub@wasm-function[5]" },
    };
    for (auto& testCase : cases) {
        StackTraceFrame frame = StackTraceFrame::wasm(testCase.name, testCase.section, 5);
        EXPECT_EQ(lowByteText(frame.toString(vm())), testCase.expected);
        EXPECT_EQ(frame.lineAndColumn(), std::make_pair(0u, 0u));
        EXPECT_TRUE(frame.cellsAreMarked(vm()));
    }
    // A module name that is not valid UTF-8 shows its valid prefix.
    Ref<Wasm::NameSection> broken = Wasm::NameSection::create(bytes("mod\xff\xfe"), bytes(""));
    EXPECT_EQ(lowByteText(StackTraceFrame::wasm(Wasm::indexOrNameIndexBit | 1, broken.ptr(), 1).sourceURL(vm())), "mod:wasm-function[1]");

    StackTraceFrame frame = StackTraceFrame::wasm(reinterpret_cast<Wasm::IndexOrName>(&functionName), named.ptr(), 2);
    String name = frame.functionName(vm());
    EXPECT_EQ(name.length(), 2u);
    EXPECT_EQ(name[1], 0xe9);

    // A frame holds one reference to its name section while it lives.
    uint32_t references = named->refCount();
    {
        StackTraceFrame copy = frame;
        EXPECT_EQ(named->refCount(), references + 1);
    }
    EXPECT_EQ(named->refCount(), references);
}

TEST(StackTraceFrame, OnlyLongDataURLsAreCut)
{
    auto url = [](const char* prefix, size_t length, std::initializer_list<std::pair<size_t, char>> characters = {}) {
        std::string text(prefix);
        text.resize(length, 'x');
        for (auto [index, character] : characters)
            text[index] = character;
        return String::fromUTF8(text.c_str());
    };
    struct Case {
        const char* name;
        String url;
        unsigned keptLength;
    } cases[] = {
        { "escape whole in the first 1024", url("data:text/plain,", 2000, { { 1021, '%' }, { 1022, '4' }, { 1023, '1' } }), 1024 },
        { "percent at 1022", url("data:text/plain,", 2000, { { 1022, '%' }, { 1023, '4' }, { 1024, '1' } }), 1022 },
        { "percent at 1023", url("data:text/plain,", 2000, { { 1023, '%' }, { 1024, '4' }, { 1025, '1' } }), 1023 },
        { "no percent", url("data:text/plain,", 2000), 1024 },
        { "leading blanks, mixed case, a tab in the scheme", url("  \tDa\tTA:x", 2000), 1024 },
        { "exactly 1024", url("data:text/plain,", 1024, { { 1023, '%' } }), 1024 },
        { "http is never cut", url("http://example.com/", 5000, { { 1023, '%' } }), 5000 },
        { "not quite data", url("dat:", 2000), 2000 },
    };
    for (auto& testCase : cases)
        EXPECT_EQ(StackTraceFrame::urlForDescription(testCase.url).length(), testCase.keptLength) << testCase.name;

    // The description of a host frame shows the cut form.
    FakeCodeBlock codeBlock;
    codeBlock.type = CodeBlock::CodeType::Global;
    codeBlock.url = url("data:text/plain,", 2000, { { 1023, '%' } });
    String description = StackTraceFrame::script(nullptr, &codeBlock, 0).toString(vm());
    EXPECT_EQ(lowByteText(description), "global code@" + lowByteText(codeBlock.url).substr(0, 1023) + ":1:1");
}

TEST(StackTraceFrame, CellsAreMarkedFollowsTheCalleeAndTheCodeBlock)
{
    FakeCodeBlock codeBlock;
    EXPECT_TRUE(StackTraceFrame::script(nullptr, nullptr, 0).cellsAreMarked(vm()));
    EXPECT_TRUE(StackTraceFrame::script(nullptr, &codeBlock, 0).cellsAreMarked(vm()));
    codeBlock.live = false;
    EXPECT_FALSE(StackTraceFrame::script(nullptr, &codeBlock, 0).cellsAreMarked(vm()));
    // No collection has marked the callee.
    EXPECT_FALSE(StackTraceFrame::script(namedFunction("unmarked"), nullptr, 0).cellsAreMarked(vm()));
}

TEST(StackTraceFrameDeathTest, InvalidFramesAndOffsetsBeyondTheCodeEndTheProcess)
{
    StackTraceFrame invalid;
    EXPECT_DEATH((void)invalid.toString(vm()), "");
    FakeCodeBlock codeBlock;
    EXPECT_DEATH((void)StackTraceFrame::script(nullptr, &codeBlock, 100 << 2).lineAndColumn(), "");
}

} // namespace ZVN
