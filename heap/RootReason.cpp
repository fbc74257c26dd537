#include "heap/RootReason.h"

#include "ktl/print/PrintStream.h"

#include <iterator>

namespace ZVN {

static constexpr const char* rootReasonNames[] = {
    "ConservativeScan",
    "ExecutableToCodeBlockEdges",
    "ExternalRememberedSet",
    "StrongReferences",
    "ProtectedValues",
    "MarkListSet",
    "VMExceptions",
    "StrongHandles",
    "Debugger",
    "JITStubRoutines",
    "WeakMapSpace",
    "WeakSets",
    "Output",
    "JITWorkList",
    "CodeBlocks",
    "DOMGCOutput",
    "PinballCompletionConservativeRoots",
};

const char* rootReasonName(RootReason reason)
{
    unsigned value = static_cast<uint8_t>(reason);
    if (!value || value > std::size(rootReasonNames))
        return "None";
    return rootReasonNames[value - 1];
}

void printInternal(KTL::PrintStream& out, RootReason reason)
{
    out.print(rootReasonName(reason));
}

} // namespace ZVN
