#include "wasm/WasmThreadGroup.h"

#include <mutex>

namespace ZVN::Wasm {

KTL::ThreadGroup& ThreadGroup::singleton()
{
    static std::once_flag once;
    static KTL::ThreadGroup* group;
    std::call_once(once, [] {
        // Kept for the life of the process.
        group = &KTL::ThreadGroup::create().leakRef();
    });
    return *group;
}

} // namespace ZVN::Wasm
