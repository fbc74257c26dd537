#pragma once

// The engine options as they sit in the process configuration block. Only the
// options the foundation library reads are here so far; the option catalogue
// fills in the rest.

#include <cstdint>

namespace ZVN {

struct OptionsRecord {
    bool exitOnResourceExhaustion { false };
    bool useWasm { true };
    bool useWasmFaultSignalHandler { true };
};

} // namespace ZVN
