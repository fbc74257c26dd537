#pragma once

// The exception fuzzer: with useExceptionFuzz on, slow paths call
// doExceptionFuzzing, and the check numbered fireExceptionFuzzAt (counted
// across the process, from 1) throws the Error "Exception Fuzz", so that a
// run exercises each path's handling of an exception it did not expect.

#include <cstdint>

namespace ZVN {

class JSGlobalObject;
class ThrowScope;

// where names the caller's family ("CommonSlowPaths", "LLIntSlowPaths",
// "LLIntSlowPaths/call", "JITOperations"); returnAddress is the caller's own.
// Returns normally whether or not it threw.
void doExceptionFuzzing(JSGlobalObject*, ThrowScope&, const char* where, void* returnAddress);

// The number of fuzz checks made so far.
uint32_t exceptionFuzzCheckCount();

} // namespace ZVN
