// korvel: checks the engine's native function interface. At most one
// argument, a filter on the group names; exit status 0 when every selected
// check passed (or the JIT is not usable), 1 otherwise.

#include "ffi/tests/korvel/KorvelDriver.h"
#include "runtime/vm/FuzzerAgentHooks.h"

// The program links every library, so the VM it makes gets whichever fuzzer
// agent the options ask for; the makers must be in place before that VM, and
// are registered once even when a host calls the entry again.
static int startKorvel(int argc, char** argv)
{
    static bool makersRegistered = (ZVN::registerFuzzerAgentMakers(), true);
    (void)makersRegistered;
    return ZVN::Korvel::korvelMain(argc, argv);
}

int main(int argc, char** argv)
{
    return startKorvel(argc, argv);
}

// For hosts that load the program as a library and call it directly: the
// same entry as main.
extern "C" __attribute__((visibility("default"))) int dllLauncherEntryPoint(int argc, char** argv)
{
    return startKorvel(argc, argv);
}
