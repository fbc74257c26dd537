#pragma once

// The native functions that let a test script switch the sampling profiler
// and the super sampler and mark trace points; the realm puts them on the
// global object when exposeProfilersOnGlobalObject holds.
//
// The signposts are kept in the realm's table with their ids; no marker is
// written, since this platform has no performance log yet.

#include "runtime/object/JSValue.h"

namespace KTL {
class String;
}

namespace ZVN {

class CallFrame;
class JSGlobalObject;
class VM;

EncodedJSValue enableSamplingProfilerHostFunction(JSGlobalObject*, CallFrame*);
EncodedJSValue disableSamplingProfilerHostFunction(JSGlobalObject*, CallFrame*);
EncodedJSValue dumpAndClearSamplingProfilerSamplesHostFunction(JSGlobalObject*, CallFrame*);
EncodedJSValue enableSuperSamplerHostFunction(JSGlobalObject*, CallFrame*);
EncodedJSValue disableSuperSamplerHostFunction(JSGlobalObject*, CallFrame*);
EncodedJSValue tracePointStartHostFunction(JSGlobalObject*, CallFrame*);
EncodedJSValue tracePointStopHostFunction(JSGlobalObject*, CallFrame*);
// Argument 0 names the signpost: a start gives a new name the next id (two
// starts share the first id), a stop forgets the name.
EncodedJSValue signpostStartHostFunction(JSGlobalObject*, CallFrame*);
EncodedJSValue signpostStopHostFunction(JSGlobalObject*, CallFrame*);
// Starts less stops, over all realms.
uint64_t openSignposts();

// Writes the sampling profiler's traces (clearing them) to a new private
// temporary file whose name begins with the cleaned prefix and reports the
// path on the log stream. Without a sampling profiler nothing is written or
// printed. Answers the path (null when nothing was written).
KTL::String dumpAndClearSamplingProfilerSamples(VM&, const KTL::String& prefix);

// The process-wide switch the super-sampler thread reads.
bool superSamplerEnabled();

} // namespace ZVN
