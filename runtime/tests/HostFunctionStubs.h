#pragma once

// Host functions that tests install as natives, getters or setters when only
// the call itself matters.

#include "interpreter/CallFrame.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class JSGlobalObject;

namespace HostFunctionStubs {

// Does nothing and answers undefined.
inline EncodedJSValue returnsUndefined(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsUndefined());
}

// The receiver and value of the last call of recordsSet. The test that reads
// them keeps the values alive itself.
inline JSValue g_setterThis;
inline JSValue g_setterValue;

inline EncodedJSValue recordsSet(JSGlobalObject*, CallFrame* callFrame)
{
    g_setterThis = callFrame->thisValue();
    g_setterValue = callFrame->argument(0);
    return JSValue::encode(jsUndefined());
}

} // namespace HostFunctionStubs
} // namespace ZVN
