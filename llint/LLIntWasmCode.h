#pragma once

// What the WebAssembly fault handling needs of the interpreter: the range of
// machine code that holds its WebAssembly handlers (both ends inside) and the
// fault trampoline, the entry on which a thread resumes after a WebAssembly
// memory fault to raise the trap recorded in its instance.
//
// Stand-in until the interpreter exists: the range brackets a small private
// code area that no thread runs, and the trampoline is its first byte; tests
// may point both elsewhere.

#include <cstdint>

namespace ZVN::LLInt {

struct WasmCodeRange {
    uintptr_t begin;
    uintptr_t end;
};

namespace Detail {
alignas(16) inline const uint8_t wasmCodeArea[64] = { 0xCC };
inline WasmCodeRange wasmCode { reinterpret_cast<uintptr_t>(&wasmCodeArea[0]), reinterpret_cast<uintptr_t>(&wasmCodeArea[63]) };
inline uintptr_t wasmFaultTrampoline { reinterpret_cast<uintptr_t>(&wasmCodeArea[0]) };
} // namespace Detail

inline WasmCodeRange wasmCodeRange() { return Detail::wasmCode; }
inline uintptr_t wasmFaultTrampoline() { return Detail::wasmFaultTrampoline; }

// For tests that run the handler over code of their own.
inline void setWasmCodeForTesting(WasmCodeRange range, uintptr_t trampoline)
{
    Detail::wasmCode = range;
    Detail::wasmFaultTrampoline = trampoline;
}

} // namespace ZVN::LLInt
