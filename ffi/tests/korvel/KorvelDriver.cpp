#include "ffi/tests/korvel/KorvelDriver.h"

#include "ffi/tests/korvel/KorvelReport.h"
#include "ffi/tests/korvel/KorvelRunner.h"
#include "ktl/print/DataLog.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VM.h"

#include <optional>

namespace ZVN::Korvel {

const char* s_filter = nullptr;
VM* s_vm = nullptr;
JSGlobalObject* s_globalObject = nullptr;

int runAllTests()
{
    // korvel sets no option of its own: defaults and the environment only.
    initialize({ [](void*) {}, nullptr });
    if (!Options::useJIT()) {
        dataLog("korvel: JIT is disabled; skipping.", "\n");
        return 0;
    }
    s_vm = VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
    {
        std::optional<ApiLockHolder> locker;
        locker.emplace(*s_vm);
        // The global object lives to the end of the process: this frame,
        // which the collector scans, holds it while the groups run.
        JSGlobalObject* volatile globalObject = JSGlobalObject::create(*s_vm);
        s_globalObject = globalObject;
        runGroups(groups(), s_filter);
        locker.reset();
    }
    int status = printSummary();
    // Dropped without releasing the reference: the VM is never torn down.
    s_vm = nullptr;
    return status;
}

int korvelMain(int argc, char** argv)
{
    if (argc >= 3) {
        printUsage();
        return 1;
    }
    if (argc == 2)
        s_filter = argv[1];
    return runAllTests();
}

} // namespace ZVN::Korvel
