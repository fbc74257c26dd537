#pragma once

// What the namespace objects of the global object (Math, JSON, Reflect,
// Atomics, console) and the Proxy constructor share while they are built:
// their native functions, defined from a table of names and lengths, and
// their Symbol.toStringTag.

#include "builtins/BuiltinFunctions.h"
#include "runtime/function/BuiltinFunctionObjects.h"
#include "runtime/function/CallData.h"
#include "runtime/object/JSValue.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/StaticPropertyTable.h"

#include <cstdint>

#include <span>

namespace ZVN {

class FunctionExecutable;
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
// Memory for a namespace object cell (no inline slots) in the space of
// non-final objects, whose cells have no room for fields of their own.
void* allocateNonFinalObjectCell(VM&);
template<typename T>
void* allocateNamespaceCell(VM& vm)
{
    static_assert(sizeof(T) == 16, "a namespace object is a header and a butterfly");
    return allocateNonFinalObjectCell(vm);
}

// Each function a native of the realm that is not a constructor, with the
// given attributes, defined without transitions in table order.
void putNamespaceFunctions(VM&, JSGlobalObject*, JSObject*, std::span<const NamespaceFunction>, NativeFunction, unsigned attributes);
// Symbol.toStringTag: the tag string, read-only and not enumerable.
void putToStringTag(VM&, JSObject*, const char* tag);

// A static-table entry of a native function (not a constructor), reified
// with the given attributes, length and intrinsic.
template<size_t size>
StaticPropertyEntry staticHostFunctionEntry(const char (&name)[size], NativeFunction function, unsigned length, uint8_t intrinsic = 0, unsigned attributes = PropertyAttribute::DontEnum)
{
    return { name, size, StaticPropertyEntry::HostFunctionKind | attributes, intrinsic, reinterpret_cast<uint64_t>(function), length };
}

// A static-table entry of a function written in script, reified as a
// function of the object's realm.
template<BuiltinFunction builtin, size_t size>
StaticPropertyEntry staticBuiltinFunctionEntry(const char (&name)[size], unsigned length, unsigned attributes = PropertyAttribute::DontEnum)
{
    StaticPropertyEntry::BuiltinGenerator generator = builtinExecutableGenerator<builtin>;
    return { name, size, StaticPropertyEntry::BuiltinKind | attributes, 0, reinterpret_cast<uint64_t>(generator), length };
}

} // namespace ZVN
