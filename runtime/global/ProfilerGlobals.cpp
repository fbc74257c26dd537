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

} // namespace ZVN
