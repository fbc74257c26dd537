#pragma once

// The hidden constructors GeneratorFunction, AsyncFunction and
// AsyncGeneratorFunction, their prototypes, and the prototypes of generator
// and async generator objects.
//
// Shapes complete. Skeleton until functions can be made from source text:
// the three constructors throw "<Name> is not implemented yet" when called
// or constructed; AsyncGenerator.prototype.next, return and throw throw
// "AsyncGenerator.prototype.<name> is not implemented yet" until the promise
// machinery exists. Generator.prototype's methods are the builtins written
// in script.
//
// The realm links them: each prototype's "constructor", the
// GeneratorFunction and AsyncGeneratorFunction prototypes' "prototype", and
// the prototype chains.

#include "runtime/function/InternalFunction.h"
#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class CallFrame;

// A prototype object of this family: a plain object (cell type 33, no
// inline slots) whose set-up defines its own properties.
#define ZVN_DECLARE_GENERATOR_FAMILY_PROTOTYPE(ClassName)                           \
    class ClassName final : public JSNonFinalObject {                               \
    public:                                                                         \
        DECLARE_INFO;                                                               \
        static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype); \
        static ClassName* create(VM&, JSGlobalObject*, Structure*);                 \
        void finishCreation(VM&, JSGlobalObject*);                                  \
                                                                                    \
    private:                                                                        \
        using JSNonFinalObject::JSNonFinalObject;                                   \
    };

// Symbol.toStringTag "GeneratorFunction".
ZVN_DECLARE_GENERATOR_FAMILY_PROTOTYPE(GeneratorFunctionPrototype)
// "next", "return", "throw" (static table), Symbol.toStringTag "Generator".
ZVN_DECLARE_GENERATOR_FAMILY_PROTOTYPE(GeneratorPrototype)
// Symbol.toStringTag "AsyncFunction".
ZVN_DECLARE_GENERATOR_FAMILY_PROTOTYPE(AsyncFunctionPrototype)
// Symbol.toStringTag "AsyncGeneratorFunction".
ZVN_DECLARE_GENERATOR_FAMILY_PROTOTYPE(AsyncGeneratorFunctionPrototype)
// "next", Symbol.toStringTag "AsyncGenerator"; "return" and "throw" in the
// static table.
ZVN_DECLARE_GENERATOR_FAMILY_PROTOTYPE(AsyncGeneratorPrototype)
// %AsyncIteratorPrototype%: Symbol.asyncIterator, and Symbol.asyncDispose
// with useExplicitResourceManagement.
ZVN_DECLARE_GENERATOR_FAMILY_PROTOTYPE(AsyncIteratorPrototype)

#undef ZVN_DECLARE_GENERATOR_FAMILY_PROTOTYPE

// A constructor of this family: an internal function whose structure has
// the Function constructor as prototype; finishing gives it "length" 1, its
// name and "prototype" (read-only, not enumerable, not deletable).
#define ZVN_DECLARE_GENERATOR_FAMILY_CONSTRUCTOR(ClassName)                         \
    class ClassName final : public InternalFunction {                               \
    public:                                                                         \
        DECLARE_INFO;                                                               \
        static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype); \
        /* Allocates the constructor and runs finishCreation. */                    \
        static ClassName* create(VM&, Structure*, JSObject* prototype);             \
        void finishCreation(VM&, JSObject* prototype);                              \
        static EncodedJSValue call(JSGlobalObject*, CallFrame*);                    \
        static EncodedJSValue construct(JSGlobalObject*, CallFrame*);               \
    };

ZVN_DECLARE_GENERATOR_FAMILY_CONSTRUCTOR(GeneratorFunctionConstructor)
ZVN_DECLARE_GENERATOR_FAMILY_CONSTRUCTOR(AsyncFunctionConstructor)
ZVN_DECLARE_GENERATOR_FAMILY_CONSTRUCTOR(AsyncGeneratorFunctionConstructor)

#undef ZVN_DECLARE_GENERATOR_FAMILY_CONSTRUCTOR

// AsyncGenerator.prototype.next, the realm's "next" of async generators.
EncodedJSValue asyncGeneratorProtoFuncNext(JSGlobalObject*, CallFrame*);
// %AsyncIteratorPrototype%[Symbol.asyncIterator]: the this value, a scope
// object giving undefined.
EncodedJSValue asyncIteratorProtoFuncAsyncIterator(JSGlobalObject*, CallFrame*);

} // namespace ZVN
