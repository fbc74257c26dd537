#include "runtime/error/StackTraceFrame.h"

#include "heap/MarkedBlock.h"
#include "heap/MarkedSpace.h"
#include "heap/PreciseAllocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/text/StringBuilder.h"
#include "runtime/bytecode/WatchpointClients.h"
#include "runtime/function/FunctionDisplayName.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSObject.h"
#include "runtime/vm/VM.h"

#include <span>

namespace ZVN {

static constexpr unsigned maximumDataURLLengthInDescription = 1024;

StackTraceFrame StackTraceFrame::script(JSCell* callee, CodeBlock* codeBlock, uint32_t bytecodeIndex, bool isAsync)
{
    StackTraceFrame frame;
    frame.m_callee = callee;
    frame.m_codeBlock = codeBlock;
    frame.m_position = { bytecodeIndex, static_cast<uint8_t>(isAsync) };
    frame.m_type = Type::Script;
    return frame;
}

StackTraceFrame StackTraceFrame::wasm(Wasm::IndexOrName name, Wasm::NameSection* nameSection, uint64_t functionIndex)
{
    StackTraceFrame frame;
    frame.m_wasmName = name;
    frame.m_nameSection = nameSection;
    if (nameSection)
        Wasm::refNameSection(*nameSection);
    frame.m_wasmFunctionIndex = functionIndex;
    frame.m_type = Type::Wasm;
    return frame;
}

StackTraceFrame::StackTraceFrame(const StackTraceFrame& other)
{
    *this = other;
}

StackTraceFrame& StackTraceFrame::operator=(const StackTraceFrame& other)
{
    if (this == &other)
        return *this;
    if (other.m_type == Type::Wasm && other.m_nameSection)
        Wasm::refNameSection(*other.m_nameSection);
    derefNameSection();
    m_wasmName = other.m_wasmName;
    m_nameSection = other.m_nameSection;
    m_wasmFunctionIndex = other.m_wasmFunctionIndex;
    m_type = other.m_type;
    return *this;
}

StackTraceFrame::~StackTraceFrame()
{
    derefNameSection();
}

void StackTraceFrame::derefNameSection()
{
    if (m_type == Type::Wasm && m_nameSection)
        Wasm::derefNameSection(*std::exchange(m_nameSection, nullptr));
}

void StackTraceFrame::checkValid() const
{
    RELEASE_ASSERT(m_type == Type::Script || m_type == Type::Wasm);
}

static bool isCellMarked(VM& vm, const JSCell* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return PreciseAllocation::fromCell(cell)->isMarked();
    MarkedBlock& block = *MarkedBlock::blockFor(cell);
    // A block still at an older marking version counts as unmarked.
    if (block.markingVersion() != vm.heap.objectSpace().markingVersion())
        return false;
    return block.marks().get(MarkedBlock::atomNumber(cell));
}

bool StackTraceFrame::cellsAreMarked(VM& vm) const
{
    checkValid();
    if (m_type == Type::Wasm)
        return true;
    if (m_callee && !isCellMarked(vm, m_callee))
        return false;
    if (!m_codeBlock)
        return true;
    return m_codeBlock->isLive();
}

static String stringFromUTF8(Wasm::NameBytes name)
{
    String result = String::fromUTF8(reinterpret_cast<const char*>(name.bytes), name.length);
    return result.isNull() ? emptyString() : result;
}

// The longest prefix of the bytes that is valid UTF-8, decoded.
static String validUTF8Prefix(Wasm::NameBytes name)
{
    for (uint32_t length = name.length; length; --length) {
        String result = String::fromUTF8(reinterpret_cast<const char*>(name.bytes), length);
        if (!result.isNull())
            return result;
    }
    return emptyString();
}

String StackTraceFrame::functionName(VM& vm) const
{
    checkValid();
    if (m_type == Type::Wasm) {
        if ((m_wasmName & Wasm::indexOrNameUnknownBit) || !m_nameSection)
            return "wasm-stub"_s;
        if (m_wasmName & Wasm::indexOrNameIndexBit) {
            StringBuilder builder;
            builder.appendUnsigned64(m_wasmName & ~(Wasm::indexOrNameIndexBit | Wasm::indexOrNameUnknownBit));
            return builder.toString();
        }
        return stringFromUTF8(*reinterpret_cast<const Wasm::NameBytes*>(m_wasmName));
    }

    String name;
    if (m_codeBlock) {
        switch (m_codeBlock->codeType()) {
        case CodeBlock::CodeType::Global:
            return "global code"_s;
        case CodeBlock::CodeType::Eval:
            return "eval code"_s;
        case CodeBlock::CodeType::Module:
            return "module code"_s;
        case CodeBlock::CodeType::Function:
            break;
        }
    }
    if (m_callee && m_callee->type() >= ObjectType)
        name = functionDisplayName(vm, static_cast<JSObject*>(m_callee));
    else if (m_codeBlock)
        name = m_codeBlock->ownerFunctionName();
    if (name.isNull())
        return emptyString();
    if (m_position.m_isAsync) {
        StringBuilder builder;
        builder.append("async "_s);
        builder.append(name);
        return builder.toString();
    }
    return name;
}

String StackTraceFrame::sourceURL(VM&) const
{
    checkValid();
    if (m_type == Type::Wasm) {
        // A frame without a name section has empty names.
        Wasm::NameBytes moduleName { nullptr, 0 };
        if (m_nameSection) {
            moduleName = Wasm::nameSectionModuleName(*m_nameSection);
            if (!moduleName.length)
                moduleName = Wasm::nameSectionSecondName(*m_nameSection);
        }
        StringBuilder builder;
        if (moduleName.length) {
            builder.append(validUTF8Prefix(moduleName));
            builder.append(':');
        }
        builder.append("wasm-function["_s);
        builder.appendUnsigned64(m_wasmFunctionIndex);
        builder.append(']');
        return builder.toString();
    }
    // An async frame whose code block is gone would read its callee's
    // executable, which comes with function objects; such frames are not
    // captured yet.
    if (!m_codeBlock)
        return "[native code]"_s;
    // No source-URL hook is installed: the URL as given, or the empty string.
    String url = m_codeBlock->sourceDisplayURL();
    return url.isNull() ? emptyString() : url;
}

std::pair<unsigned, unsigned> StackTraceFrame::lineAndColumn() const
{
    checkValid();
    if (m_type == Type::Wasm || !m_codeBlock)
        return { 0, 0 };
    unsigned offset = m_position.m_bytecodeIndex >> 2;
    RELEASE_ASSERT(offset < m_codeBlock->instructionCount());
    auto [lineOffset, columnOffset] = m_codeBlock->lineColumnOffsetForInstruction(offset);
    unsigned line = m_codeBlock->sourceStartLine() + lineOffset + 1;
    unsigned column = columnOffset + 1;
    if (!lineOffset)
        column += m_codeBlock->sourceStartColumn();
    int overrideLine = m_codeBlock->overrideLineNumber();
    if (overrideLine != -1)
        line = static_cast<unsigned>(overrideLine);
    return { line, column };
}

static bool isDataURL(const String& url)
{
    unsigned length = url.length();
    unsigned i = 0;
    while (i < length && url[i] <= 0x20)
        ++i;
    const char* scheme = "data:";
    for (unsigned matched = 0; matched < 5; ++i) {
        if (i >= length)
            return false;
        UChar character = url[i];
        if (character == '\t' || character == '\n' || character == '\r')
            continue;
        UChar lower = (character >= 'A' && character <= 'Z') ? character + ('a' - 'A') : character;
        if (lower != static_cast<UChar>(scheme[matched]))
            return false;
        ++matched;
    }
    return true;
}

String StackTraceFrame::urlForDescription(const String& url)
{
    if (url.length() <= maximumDataURLLengthInDescription || !isDataURL(url))
        return url;
    unsigned keptLength = maximumDataURLLengthInDescription;
    for (unsigned i = maximumDataURLLengthInDescription; i-- > 0;) {
        if (url[i] == '%') {
            if (i >= maximumDataURLLengthInDescription - 2)
                keptLength = i;
            break;
        }
    }
    return url.substringSharingImpl(0, keptLength);
}

String StackTraceFrame::toString(VM& vm) const
{
    checkValid();
    String name = functionName(vm);
    String url = urlForDescription(sourceURL(vm));
    StringBuilder builder;
    builder.append(name);
    builder.append('@');
    if (url.isEmpty())
        return builder.toString();
    builder.append(url);
    if (hasCodeBlock()) {
        auto [line, column] = lineAndColumn();
        builder.append(':');
        builder.appendUnsigned64(line);
        builder.append(':');
        builder.appendUnsigned64(column);
    }
    return builder.toString();
}

} // namespace ZVN
