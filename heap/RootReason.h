#pragma once

// Why the cells a visitor appends now are reached, reported with every edge
// while the heap is analysed.

#include <cstdint>

namespace KTL {
class PrintStream;
}

namespace ZVN {

enum class RootReason : uint8_t {
    None = 0,
    ConservativeScan = 1,
    ExecutableToCodeBlockEdges = 2,
    ExternalRememberedSet = 3,
    StrongReferences = 4,
    ProtectedValues = 5,
    MarkListSet = 6,
    VMExceptions = 7,
    StrongHandles = 8,
    Debugger = 9,
    JITStubRoutines = 10,
    WeakMapSpace = 11,
    WeakSets = 12,
    Output = 13,
    JITWorkList = 14,
    CodeBlocks = 15,
    DOMGCOutput = 16,
    PinballCompletionConservativeRoots = 17,
};

// "None" for 0 and for values above 17.
const char* rootReasonName(RootReason);
void printInternal(KTL::PrintStream&, RootReason);

} // namespace ZVN
