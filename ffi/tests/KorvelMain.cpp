// korvel: checks the engine's native function interface. At most one
// argument, a filter on the group names; exit status 0 when every selected
// check passed (or the JIT is not usable), 1 otherwise.

#include "ffi/tests/korvel/KorvelDriver.h"

int main(int argc, char** argv)
{
    return ZVN::Korvel::korvelMain(argc, argv);
}

// For hosts that load the program as a library and call it directly: the
// same entry as main.
extern "C" __attribute__((visibility("default"))) int dllLauncherEntryPoint(int argc, char** argv)
{
    return ZVN::Korvel::korvelMain(argc, argv);
}
