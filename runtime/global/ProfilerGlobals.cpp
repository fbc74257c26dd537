#include "runtime/global/ProfilerGlobals.h"

#include "interpreter/CallFrame.h"
#include "ktl/print/DataLog.h"
#include "ktl/system/FileSystem.h"
#include "ktl/text/CString.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/Locker.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/profiler/SamplingProfiler.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <atomic>

namespace ZVN {

using namespace KTL::FileSystem;

static Lock superSamplerLock;
static bool superSamplerFlag;

bool superSamplerEnabled()
{
    Locker locker { superSamplerLock };
    return superSamplerFlag;
}

static EncodedJSValue setSuperSampler(bool enabled)
{
    Locker locker { superSamplerLock };
    superSamplerFlag = enabled;
    return JSValue::encode(jsUndefined());
}

EncodedJSValue enableSamplingProfilerHostFunction(JSGlobalObject* globalObject, CallFrame*)
{
    globalObject->vm().startSamplingProfiler();
    return JSValue::encode(jsUndefined());
}

EncodedJSValue disableSamplingProfilerHostFunction(JSGlobalObject* globalObject, CallFrame*)
{
    globalObject->vm().pauseSamplingProfiler();
    return JSValue::encode(jsUndefined());
}

String dumpAndClearSamplingProfilerSamples(VM& vm, const String& prefix)
{
    SamplingProfiler* profiler = vm.samplingProfiler();
    if (!profiler)
        return String();
    String json;
    {
        Locker locker { profiler->lock() };
        json = profiler->stackTracesAsJSON();
    }
    auto [path, handle] = openTemporaryFile(StringView(prefix));
    if (!isHandleValid(handle)) {
        dataLog("Dumping sampling profiler samples failed to open temporary file\n");
        return String();
    }
    CString text = json.utf8();
    writeToFile(handle, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.length()));
    dataLog("Dumped sampling profiler samples to ", path.utf8().data(), "\n");
    closeFile(handle);
    return path;
}

EncodedJSValue dumpAndClearSamplingProfilerSamplesHostFunction(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue argument = callFrame->argument(0);
    String prefix = emptyString();
    if (!argument.isUndefinedOrNull()) {
        JSString* string = argument.toString(globalObject);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        prefix = string->value(globalObject);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    }
    dumpAndClearSamplingProfilerSamples(vm, prefix);
    return JSValue::encode(jsUndefined());
}

EncodedJSValue enableSuperSamplerHostFunction(JSGlobalObject*, CallFrame*)
{
    return setSuperSampler(true);
}

EncodedJSValue disableSuperSamplerHostFunction(JSGlobalObject*, CallFrame*)
{
    return setSuperSampler(false);
}

// The numbers are not recorded: this platform has no trace points. The
// conversions still run, so that their exceptions reach the script.
static EncodedJSValue convertTracePointArguments(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    for (unsigned i = 0; i < 4 && i < callFrame->argumentCount(); ++i) {
        JSValue argument = callFrame->argument(i);
        if (!argument.isCell())
            continue;
        argument.asCell()->toNumber(globalObject);
        if (vm.exceptionAfterServicingTraps())
            return JSValue::encode(JSValue());
    }
    return JSValue::encode(jsUndefined());
}

EncodedJSValue tracePointStartHostFunction(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return convertTracePointArguments(globalObject, callFrame);
}

EncodedJSValue tracePointStopHostFunction(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return convertTracePointArguments(globalObject, callFrame);
}

static std::atomic<uint64_t> lastSignpostID;
static std::atomic<int64_t> openSignpostCount;

// Argument 0 as a string; null with the exception pending.
static String signpostName(JSGlobalObject* globalObject, CallFrame* callFrame, ThrowScope& scope)
{
    JSString* string = callFrame->argument(0).toString(globalObject);
    RETURN_IF_EXCEPTION(scope, String());
    String name = string->value(globalObject);
    RETURN_IF_EXCEPTION(scope, String());
    return name;
}

EncodedJSValue signpostStartHostFunction(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    String name = signpostName(globalObject, callFrame, scope);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    openSignpostCount.fetch_add(1);
    // A name already open keeps its first id.
    [[maybe_unused]] uint64_t id = globalObject->signpostTable().ensure(name, [] { return lastSignpostID.fetch_add(1) + 1; }).iterator->value;
    // The perf log's interval marks (markStart) come with the marker file; no start marker is written yet.
    return JSValue::encode(jsUndefined());
}

// The id a stop marks: the name's open signpost, or the realm's identity when
// the name has none.
static uint64_t takeSignpostID(JSGlobalObject* globalObject, const String& name)
{
    uint64_t id = globalObject->signpostTable().take(name);
    return id ? id : reinterpret_cast<uintptr_t>(globalObject);
}

EncodedJSValue signpostStopHostFunction(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    String name = signpostName(globalObject, callFrame, scope);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    [[maybe_unused]] uint64_t id = takeSignpostID(globalObject, name);
    // The perf log's interval marks (markEnd) come with the marker file; no end marker is written yet.
    openSignpostCount.fetch_sub(1);
    return JSValue::encode(jsUndefined());
}

uint64_t openSignposts()
{
    return openSignpostCount.load();
}

} // namespace ZVN
