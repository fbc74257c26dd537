#pragma once

// korvel's entry and its process-wide state: the filter, the one VM and the
// one global object every group that needs the engine runs against.

namespace ZVN {
class JSGlobalObject;
class VM;
} // namespace ZVN

namespace ZVN::Korvel {

// The single command-line argument, or null.
extern const char* s_filter;
// Set by runAllTests; the VM is never destroyed.
extern VM* s_vm;
extern JSGlobalObject* s_globalObject;

// Initialises the engine, makes the VM and the global object, runs the
// selected groups under the VM's API lock and prints the summary. 0 when no
// check failed or the JIT is not usable, 1 otherwise.
int runAllTests();

// main's behaviour: the usage line and 1 for two or more arguments, before
// the engine is touched; otherwise the filter is kept and the groups run.
int korvelMain(int argc, char** argv);

} // namespace ZVN::Korvel
