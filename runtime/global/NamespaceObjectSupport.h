#pragma once

// What the namespace objects of the global object (Math, JSON, Reflect,
// Atomics, console) and the Proxy constructor share while they are built:
// their native functions, defined from a table of names and lengths, and
// their Symbol.toStringTag.

#include "runtime/function/CallData.h"
#include "runtime/object/JSValue.h"

#include <cstdint>

#include <span>

namespace ZVN {

class JSGlobalObject;
class JSObject;
class Structure;
class VM;
struct ClassInfo;

struct NamespaceFunction {
    const char* name;
    unsigned length;
};

// The structure of a namespace object: an ordinary object (cell type 33)
// of the class with the given inline type flags, no inline slots.
Structure* createNamespaceStructure(VM&, JSGlobalObject*, JSValue prototype, const ClassInfo*, uint8_t inlineTypeFlags);
// Memory for a namespace object cell (no inline slots).
void* allocateNamespaceCell(VM&);

// Each function a native of the realm that is not a constructor, with the
// given attributes, defined without transitions in table order.
void putNamespaceFunctions(VM&, JSGlobalObject*, JSObject*, std::span<const NamespaceFunction>, NativeFunction, unsigned attributes);
// Symbol.toStringTag: the tag string, read-only and not enumerable.
void putToStringTag(VM&, JSObject*, const char* tag);

} // namespace ZVN
