#include "wasm/WasmThreadGroup.h"

namespace ZVN::Wasm {

KTL::ThreadGroup& ThreadGroup::singleton()
{
    // Made on first use, kept for the life of the process.
    static KTL::ThreadGroup* group = &KTL::ThreadGroup::create().leakRef();
    return *group;
}

} // namespace ZVN::Wasm
