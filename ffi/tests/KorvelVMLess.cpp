// korvel_vmless: korvel's groups that need no VM, run with korvel's filter,
// report and exit status. Options come from their defaults and the
// environment, and the executable region and the code-comment registry are
// made before any group links code, as the engine's initialisation does for
// korvel.

#include "assembler/ExecutableAllocator.h"
#include "assembler/LinkBuffer.h"
#include "ffi/tests/korvel/KorvelReport.h"
#include "ffi/tests/korvel/KorvelRunner.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/ProcessConfig.h"
#include "runtime/options/Options.h"

using namespace ZVN;

int main(int argc, char** argv)
{
    if (argc >= 3) {
        Korvel::printUsage();
        return 1;
    }
    const char* filter = argc == 2 ? argv[1] : nullptr;

    KTL::initialize();
    Options::initialize();
    // Without the JIT no region is reserved; generating a thunk then fails
    // and the groups report it.
    if (Options::useJIT())
        ExecutableAllocator::initialize();
    CodeCommentRegistry::initialize();

    Vector<Korvel::Group> vmlessGroups;
    for (const Korvel::Group& group : Korvel::groups()) {
        if (!group.needsVM)
            vmlessGroups.append(group);
    }
    Korvel::runGroups(vmlessGroups.span(), filter);
    return Korvel::printSummary();
}
