#pragma once

// The host hooks of a realm: a constant table of 23 function pointers that an
// embedder hands to the global object's constructor. A null slot means the
// host offers nothing there and the caller takes its own default.

#include "ktl/text/String.h"
#include "runtime/object/JSValue.h"

#include <cstdint>

namespace ZVN {

class Exception;
class JSGlobalObject;
class JSObject;
class JSPromise;
class Structure;

// What the rejection tracker (slot 10) is told.
enum class JSPromiseRejectionOperation : uint8_t {
    Reject = 0, // rejected without a handler
    Handle = 1, // a handler was added later
};

struct GlobalObjectMethodTable {
    using FlagFunction = bool (*)(const JSGlobalObject*);
    using RuntimeFlagsFunction = void (*)(uint32_t& flags, const JSGlobalObject*);
    using ValueFunction = uint64_t (*)(const JSGlobalObject*);
    using ModuleLoaderFunction = void* (*)(JSGlobalObject*, void* loaderArguments);
    using RejectionTrackerFunction = void (*)(JSGlobalObject*, JSObject* promise, JSPromiseRejectionOperation);
    using ReportUncaughtExceptionFunction = void (*)(JSGlobalObject*, Exception*);
    using CurrentScriptExecutionOwnerFunction = JSObject* (*)(JSGlobalObject*);
    using ScriptExecutionStatusFunction = uint8_t (*)(JSGlobalObject*, JSObject* owner);
    using ReportViolationForUnsafeEvalFunction = void (*)(JSGlobalObject*, const String& message);
    using DefaultLanguageFunction = void (*)(void* outList, const JSGlobalObject*);
    using WebAssemblyStreamingFunction = void (*)(JSGlobalObject*, void* arguments);
    using DeriveShadowRealmGlobalObjectFunction = JSGlobalObject* (*)(JSGlobalObject*);
    using CodeForEvalFunction = void (*)(String& out, JSGlobalObject*, JSValue, uint8_t kind);
    using CanCompileStringsFunction = bool (*)(JSGlobalObject*, uint8_t kind, String&& code, JSValue context);
    using TrustedScriptStructureFunction = Structure* (*)(JSGlobalObject*);
    using FinalizationRegistryCreatedFunction = void (*)(JSGlobalObject*);

    FlagFunction supportsRichSourceInfo; // 0
    FlagFunction shouldInterruptScript; // 1
    RuntimeFlagsFunction javaScriptRuntimeFlags; // 2
    ValueFunction scriptProfilingValue; // 3
    ModuleLoaderFunction moduleLoaderImportModule; // 4
    ModuleLoaderFunction moduleLoaderResolve; // 5
    ModuleLoaderFunction moduleLoaderFetch; // 6
    ModuleLoaderFunction moduleLoaderCreateImportMetaProperties; // 7
    ModuleLoaderFunction moduleLoaderEvaluate; // 8
    ModuleLoaderFunction moduleLoaderLoad; // 9
    RejectionTrackerFunction promiseRejectionTracker; // 10
    ReportUncaughtExceptionFunction reportUncaughtExceptionAtEventLoop; // 11
    CurrentScriptExecutionOwnerFunction currentScriptExecutionOwner; // 12
    ScriptExecutionStatusFunction scriptExecutionStatus; // 13
    ReportViolationForUnsafeEvalFunction reportViolationForUnsafeEval; // 14
    DefaultLanguageFunction defaultLanguage; // 15
    WebAssemblyStreamingFunction compileStreaming; // 16
    WebAssemblyStreamingFunction instantiateStreaming; // 17
    DeriveShadowRealmGlobalObjectFunction deriveShadowRealmGlobalObject; // 18
    CodeForEvalFunction codeForEval; // 19
    CanCompileStringsFunction canCompileStrings; // 20
    TrustedScriptStructureFunction trustedScriptStructure; // 21
    // Told of each new FinalizationRegistry, with the realm of its structure.
    FinalizationRegistryCreatedFunction finalizationRegistryCreated; // 22
};
static_assert(sizeof(GlobalObjectMethodTable) == 23 * sizeof(void*));

} // namespace ZVN
