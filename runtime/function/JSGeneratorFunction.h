#pragma once

// The script function kinds beside plain functions: generator, async and
// async generator functions (each a JSFunction cell with its own class
// record and realm structure, chosen by the executable's parse mode), and
// functions with fields: a native function with two extra value slots whose
// meaning is the creator's (the promise machinery's resolving functions).
//
//   functions with fields: 0 header  8 butterfly  16 scope  24 executable
//                          32 first field  40 second field (both empty)

#include "runtime/function/JSFunction.h"

namespace ZVN {

class FunctionExecutable;
class JSScope;

class JSGeneratorFunction final : public JSFunction {
public:
    DECLARE_INFO;

    // Tells the executable's singleton record ("Allocating a generator
    // function").
    static JSGeneratorFunction* create(VM&, FunctionExecutable*, JSScope*, Structure*);
    // With the realm's generator-function structure (null when the realm
    // has none yet); leaves the singleton record alone, as the unrecorded
    // form does: optimized code whose compiler already gave up on the
    // singleton makes these.
    static JSGeneratorFunction* createWithRealmStructure(VM&, JSGlobalObject*, FunctionExecutable*, JSScope*);
    static JSGeneratorFunction* createUnrecorded(VM&, FunctionExecutable*, JSScope*, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    // Through the creation functions only.
    JSGeneratorFunction(VM& vm, Structure* structure, JSObject* scope, JSCell* executable)
        : JSFunction(vm, structure, scope, executable)
    {
    }
};

class JSAsyncFunction final : public JSFunction {
public:
    DECLARE_INFO;
    // "Allocating an async function".
    static JSAsyncFunction* create(VM&, FunctionExecutable*, JSScope*, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    // Through the creation functions only.
    JSAsyncFunction(VM& vm, Structure* structure, JSObject* scope, JSCell* executable)
        : JSFunction(vm, structure, scope, executable)
    {
    }
};

class JSAsyncGeneratorFunction final : public JSFunction {
public:
    DECLARE_INFO;
    // "Allocating an async generator".
    static JSAsyncGeneratorFunction* create(VM&, FunctionExecutable*, JSScope*, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    // Through the creation functions only.
    JSAsyncGeneratorFunction(VM& vm, Structure* structure, JSObject* scope, JSCell* executable)
        : JSFunction(vm, structure, scope, executable)
    {
    }
};

// The function kind a parse mode makes.
enum class ScriptFunctionKind : uint8_t {
    Plain,
    Generator,
    Async,
    AsyncGenerator,
};
ScriptFunctionKind scriptFunctionKindForParseMode(uint8_t parseMode);

class JSFunctionWithFields final : public JSFunction {
public:
    DECLARE_INFO;

    enum Field : unsigned {
        First = 0,
        Second = 1,
    };

    // A function of the realm over the executable, with the realm's
    // functions-with-fields structure.
    static JSFunctionWithFields* create(VM&, JSGlobalObject*, NativeExecutable*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    JSValue field(Field which) const { return m_fields[which]; }
    void setField(VM&, Field, JSValue);

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfField(Field which) { return 32 + 8 * static_cast<ptrdiff_t>(which); }

private:
    JSFunctionWithFields(VM&, Structure*, JSObject* scope, JSCell* executable);

    JSValue m_fields[2];
};

} // namespace ZVN
