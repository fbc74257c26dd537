#pragma once

// The engine's one-time preparation of the process, before the first VM.
//
// Not yet: the super sampler, the WebAssembly
// registries and fault handler, and the thread's saved stack top are left to
// their owners.

#include "runtime/options/Options.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace ZVN {

// Foundation library, options (calling callback once, after the
// environment), the JIT decision, the structure region, the code-comment
// registry and the interpreter's tables, once per process; later calls
// return at once.
void initialize(Options::InitializationCallback = {});

// Whether generated code may run in this process: useJIT holds and
// "ZorvaneUseJIT" is unset or a non-zero number, and the executable region
// could be reserved. Decided once.
bool isJITAvailable();

// "ZorvaneUseJIT" as a signed 32-bit decimal: white space around it, one sign,
// at least one digit and nothing else; none when it does not parse.
std::optional<int32_t> parseJITEnvironmentValue(const char*);

// A process-wide epoch that Intl caches compare against. Any thread may raise
// it (the epoch callback runs where the locale environment changed) while VMs
// read it on entry and in their caches: it is atomic, and a reader's load is a
// plain move on x86, so checking it costs the entry path nothing.
extern std::atomic<uint64_t> g_localeEpoch;
void bumpLocaleEpoch();

} // namespace ZVN
