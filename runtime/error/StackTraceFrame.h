#pragma once

// One frame of a captured stack trace (innermost first), and what reading it
// gives: the frame's function name, its source URL, the line and column of
// its current instruction, and its one-line description. A frame keeps
// neither its callee nor its code block alive; the trace's owner asks
// cellsAreMarked after a collection.

#include "ktl/core/Compiler.h"
#include "ktl/text/String.h"

#include <cstdint>
#include <utility>

namespace ZVN {

class CodeBlock;
class JSCell;
class VM;

namespace Wasm {

// A function's name in a WebAssembly module: UTF-8 bytes.
struct NameBytes {
    const uint8_t* bytes;
    uint32_t length;
};

// A function's index or name: bit 62 set when neither is known; else bit 63
// set for an index in bits 0-61; else a pointer to its NameBytes.
using IndexOrName = uint64_t;
constexpr IndexOrName indexOrNameUnknownBit = uint64_t(1) << 62;
constexpr IndexOrName indexOrNameIndexBit = uint64_t(1) << 63;

// The names of one module, owned by the WebAssembly layer, which defines
// these operations.
class NameSection;
void refNameSection(NameSection&);
void derefNameSection(NameSection&);
NameBytes nameSectionModuleName(const NameSection&);
// Stands in when the module name is empty.
NameBytes nameSectionSecondName(const NameSection&);

} // namespace Wasm

class StackTraceFrame {
public:
    enum class Type : uint8_t {
        Script = 0,
        Wasm = 1,
        Invalid = 255,
    };

    // A frame of script or of a host function (no code block).
    static StackTraceFrame script(JSCell* callee, CodeBlock*, uint32_t bytecodeIndex, bool isAsync = false);
    // Takes a reference to the name section, which may be null.
    static StackTraceFrame wasm(Wasm::IndexOrName, Wasm::NameSection*, uint64_t functionIndex);

    StackTraceFrame() = default;
    StackTraceFrame(const StackTraceFrame&);
    StackTraceFrame& operator=(const StackTraceFrame&);
    ~StackTraceFrame();

    Type type() const { return m_type; }
    bool hasCodeBlock() const { return m_type == Type::Script && m_codeBlock; }
    // A script frame's callee and code block; null for other frames.
    JSCell* callee() const { return m_type == Type::Script ? m_callee : nullptr; }
    CodeBlock* codeBlock() const { return m_type == Type::Script ? m_codeBlock : nullptr; }

    bool cellsAreMarked(VM&) const;
    String functionName(VM&) const;
    String sourceURL(VM&) const;
    // One-based; 0 and 0 for frames without a line.
    std::pair<unsigned, unsigned> lineAndColumn() const;
    String toString(VM&) const;

    // The URL as a description shows it: a data URL longer than 1024
    // characters is cut to 1024, or just before a "%" at index 1022 or
    // 1023, so that no percent-escape is split.
    static String urlForDescription(const String&);

private:
    void checkValid() const;
    void derefNameSection();

    union {
        JSCell* m_callee { nullptr };
        Wasm::IndexOrName m_wasmName;
    };
    union {
        CodeBlock* m_codeBlock { nullptr };
        Wasm::NameSection* m_nameSection;
    };
    union {
        struct {
            uint32_t m_bytecodeIndex;
            uint8_t m_isAsync;
        } m_position { 0, 0 };
        uint64_t m_wasmFunctionIndex;
    };
    Type m_type { Type::Invalid };
};

static_assert(sizeof(StackTraceFrame) == 32);

} // namespace ZVN
