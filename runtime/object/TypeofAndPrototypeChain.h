#pragma once

// The typeof operator's answer and the prototype-chain walk that inline
// caches run before they are built over a chain.

#include "runtime/object/JSValue.h"

#include <cstdint>

namespace ZVN {

class JSCell;
class JSGlobalObject;
class JSString;
class VM;

// The inline type flag (cell header byte 6) of classes whose objects are
// callable or not as their class's call target says: typeof and the callable
// tests ask it.
constexpr uint8_t CallabilityFromClass = 0x04;

// One of the VM's type-name strings; no allocation. An object whose class
// decides its callability answers through its call target, unless
// cannotRunClassCode is set (a compiler thread folding typeof): null then.
JSString* jsTypeStringForValue(VM&, JSGlobalObject*, JSValue, bool cannotRunClassCode = false);

// The number of prototypes before null, flattening dictionary prototypes on
// the way; -1 when the chain cannot be cached over: it passes through a
// Proxy or the global proxy, or a prototype became a dictionary again after
// being flattened once. sawPolyProto tells whether some object on the walk
// keeps its prototype in itself.
int normalizePrototypeChain(JSGlobalObject*, JSCell* base, bool& sawPolyProto);

} // namespace ZVN
