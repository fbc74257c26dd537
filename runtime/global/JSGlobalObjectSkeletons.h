#pragma once

// Skeleton builtins: the names, lengths and attributes of classes whose
// behaviour is not built yet. Every native made here throws the TypeError
// "<name> is not implemented yet" when called.

#include "runtime/function/CallData.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/object/JSType.h"

#include <initializer_list>

namespace KTL {
class String;
}

namespace ZVN {

class CommonIdentifiers;
class Identifier;
class InternalFunction;
class JSFunction;
class JSGlobalObject;
class JSObject;
class Structure;
class VM;

// A native function that is not a constructor.
JSFunction* createNativeFunction(VM&, JSGlobalObject*, unsigned length, const KTL::String& name, NativeFunction, Intrinsic = NoIntrinsic);
// A plain prototype object over `prototype`, with a structure of its own.
JSObject* createPlainPrototype(VM&, JSGlobalObject*, JSValue prototype, JSType = ObjectType);
// The structure of a builtin constructor over `prototype` (marked as one).
Structure* createConstructorStructure(VM&, JSGlobalObject*, JSObject* prototype);
// A constructor named `name` whose call and construct throw; "prototype"
// read-only, not enumerable and not deletable when given. Its own prototype
// is Function.prototype unless `constructorPrototype` is given.
InternalFunction* createSkeletonConstructor(VM&, JSGlobalObject*, const char* name, unsigned length, JSObject* prototype, JSObject* constructorPrototype = nullptr);
EncodedJSValue skeletonConstructorEntry(JSGlobalObject*, CallFrame*);

// One method (not enumerable) or getter (accessor, not enumerable) of a
// skeleton; a symbol key gives the function name in its "[Symbol.x]" form.
struct SkeletonMethod {
    const char* functionName;
    const Identifier CommonIdentifiers::*symbol;
    unsigned length;
    bool isGetter { false };
};
void putSkeletonMethods(VM&, JSGlobalObject*, JSObject*, std::initializer_list<SkeletonMethod>);

} // namespace ZVN
