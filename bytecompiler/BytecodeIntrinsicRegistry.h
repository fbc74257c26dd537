#pragma once

// The bytecode generator's table of intrinsics: the private names that
// compile to bytecode directly and the constants they stand for.
//
// Stand-in until the bytecode generator exists: no names and no constant
// slots yet.

#include "ktl/core/Allocation.h"

namespace ZVN {

class VM;

class BytecodeIntrinsicRegistry {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit BytecodeIntrinsicRegistry(VM&) { }
    BytecodeIntrinsicRegistry(const BytecodeIntrinsicRegistry&) = delete;
    BytecodeIntrinsicRegistry& operator=(const BytecodeIntrinsicRegistry&) = delete;
};

} // namespace ZVN
