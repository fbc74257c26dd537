#pragma once

// Callees that are not garbage-collected cells: the common header of every
// native callee, and WebAssembly callees, whose mode says which tier or stub
// the code belongs to.
//
// Stand-in until the WebAssembly plans exist: a callee here is only its
// header (no reference counting, name, handlers or entry record) and the code
// range its creator gives it.

#include "ktl/core/Compiler.h"

#include <cstdint>

namespace ZVN {

class NativeCallee {
public:
    enum class Category : uint8_t {
        JIT = 0,
        Wasm = 1,
    };

    Category category() const { return m_category; }

protected:
    explicit NativeCallee(Category category)
        : m_category(category)
    {
    }

    uint64_t m_referenceWord { 3 };
    Category m_category;
    uint8_t m_implementationVisibility { 0 };
};

namespace Wasm {

enum class CalleeMode : uint8_t {
    IPIntMode = 0,
    BBQMode = 1,
    OMGMode = 2,
    OMGForOSREntryMode = 3,
    JSToWasmMode = 4,
    JSToWasmICMode = 5,
    WasmToJSMode = 6,
    WasmBuiltinMode = 7,
    RestoreFrameMode = 8,
};

// The modes whose code is an executable-memory allocation.
inline bool isCompiledMode(CalleeMode mode)
{
    return mode == CalleeMode::BBQMode || mode == CalleeMode::OMGMode || mode == CalleeMode::OMGForOSREntryMode;
}

struct CodeRange {
    uintptr_t start;
    uintptr_t end; // exclusive
};

class Callee : public NativeCallee {
public:
    Callee(CalleeMode mode, CodeRange codeRange)
        : NativeCallee(Category::Wasm)
        , m_mode(mode)
        , m_codeRange(codeRange)
    {
    }

    CalleeMode mode() const { return m_mode; }
    // For compiled modes: [start, end) of the callee's machine code.
    CodeRange codeRange() const { return m_codeRange; }

private:
    CalleeMode m_mode;
    CodeRange m_codeRange;
};

} // namespace Wasm
} // namespace ZVN
