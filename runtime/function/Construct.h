#pragma once

// The one entry through which native code runs [[Construct]] on an arbitrary
// value with an explicit new.target.

#include "ktl/text/ASCIILiteral.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class JSGlobalObject;
class JSObject;
class MarkedArgumentBuffer;
struct CallData;

// What constructing the value runs: nothing for a value that cannot
// construct. A function object answers from its executable, any other cell
// through its class's construct target.
CallData getConstructData(JSValue);

// The constructed object; null with an exception pending, either the
// TypeError with errorMessage when the value cannot construct or whatever
// the construction threw.
JSObject* construct(JSGlobalObject*, const JSValue& constructor, const JSValue& newTarget, const MarkedArgumentBuffer&, ASCIILiteral errorMessage);

} // namespace ZVN
