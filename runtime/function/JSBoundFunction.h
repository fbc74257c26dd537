#pragma once

// The function object that bind makes: a target callable, a this value and
// leading arguments fixed at creation. Calling it calls the target with the
// bound this value and the bound arguments ahead of the passed ones;
// constructing it constructs the target.
//
//   0-31 the function part (scope: the realm; executable: one of the VM's
//   two shared bound executables)   32 targetFunction   40 boundThis
//   48/56/64 boundArg0-2   72 nameMayBeNull   80 length (double)
//   88 boundArgsLength   92 canConstruct   93 highOriginLevel
//
// Up to three bound arguments live in the cell; with four or more boundArg0
// holds a JSCellButterfly of all of them. Name, length and constructibility
// are worked out from the chain of targets on first use and cached: null,
// NaN and 2 mean "not yet".

#include "runtime/function/JSFunction.h"

#include <cstdint>
#include <span>

namespace ZVN {

class JSCellButterfly;
class JSString;
class SourceCode;

class JSBoundFunction final : public JSFunction {
public:
    DECLARE_INFO;

    static constexpr uint32_t maximumInlineBoundArguments = 3;
    // More bound arguments than this throw the out-of-memory error.
    static constexpr uint32_t maximumBoundArguments = 1u << 28;
    static constexpr uint8_t canConstructUnknown = 2;

    // Null with an exception pending on failure. A null name and a NaN
    // length are computed from the target on first use.
    static JSBoundFunction* create(VM&, JSGlobalObject*, JSObject* target, JSValue boundThis, std::span<const JSValue> boundArguments, double length,
        JSString* nameMayBeNull, const SourceCode& creator);
    // For optimized code: a plain-function target on the realm's default
    // function structure, at most three arguments (empty beyond the count).
    static JSBoundFunction* createFast(VM&, JSGlobalObject*, JSObject* target, uint32_t boundArgumentCount, JSValue boundThis, JSValue argument0,
        JSValue argument1, JSValue argument2, const SourceCode& creator);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    JSObject* targetFunction() const { return m_targetFunction; }
    JSValue boundThis() const { return m_boundThis; }
    uint32_t boundArgsLength() const { return m_boundArgsLength; }
    // Bound argument i, re-boxed when the storage keeps raw doubles.
    JSValue boundArgument(uint32_t index) const;
    // The out-of-line storage of four or more bound arguments, else null.
    JSCellButterfly* boundArgumentStorage() const;
    JSString* nameMayBeNull() const { return m_nameMayBeNull; }
    double lengthMayBeNaN() const { return m_length; }
    uint8_t canConstructState() const { return m_canConstruct; }
    uint8_t highOriginLevel() const { return m_highOriginLevel; }

    // The cached values, computed on first use.
    JSString* name(VM& vm) { return m_nameMayBeNull ? m_nameMayBeNull : nameSlow(vm); }
    double length(VM& vm) { return m_length == m_length ? m_length : lengthSlow(vm); }
    bool canConstruct() { return m_canConstruct == canConstructUnknown ? canConstructSlow() : m_canConstruct == 1; }

    // The target's name with one "bound " per bound target passed; never
    // leaves an exception pending (failures give the empty string).
    JSString* nameSlow(VM&);
    // The same text without making cells or storing it.
    String nameString(VM&);
    double lengthSlow(VM&);
    bool canConstructSlow();

    // A new array of the bound arguments; null with an exception pending.
    JSObject* boundArgsCopy(JSGlobalObject*);

    static bool instanceOfHook(JSObject*, JSGlobalObject*, JSValue value, JSValue prototype);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfTargetFunction() { return 32; }
    static constexpr ptrdiff_t offsetOfBoundThis() { return 40; }
    static constexpr ptrdiff_t offsetOfBoundArgs() { return 48; }
    static constexpr ptrdiff_t offsetOfNameMayBeNull() { return 72; }
    static constexpr ptrdiff_t offsetOfLength() { return 80; }
    static constexpr ptrdiff_t offsetOfBoundArgsLength() { return 88; }
    static constexpr ptrdiff_t offsetOfCanConstruct() { return 92; }
    static constexpr ptrdiff_t offsetOfHighOriginLevel() { return 93; }

private:
    friend struct JSBoundFunctionLayoutChecks;
    JSBoundFunction(VM&, Structure*, JSGlobalObject*, NativeExecutable*, JSObject* target, JSValue boundThis, const JSValue (&boundArgs)[3],
        uint32_t boundArgsLength, JSString* nameMayBeNull, double length, uint8_t highOriginLevel);
    static JSBoundFunction* allocate(VM&, Structure*, JSGlobalObject*, NativeExecutable*, JSObject* target, JSValue boundThis,
        const JSValue (&boundArgs)[3], uint32_t boundArgsLength, JSString* nameMayBeNull, double length, uint8_t highOriginLevel);

    JSObject* m_targetFunction;
    JSValue m_boundThis;
    JSValue m_boundArgs[3];
    JSString* m_nameMayBeNull;
    double m_length;
    uint32_t m_boundArgsLength;
    uint8_t m_canConstruct { canConstructUnknown };
    uint8_t m_highOriginLevel;
};

// The host entries of the shared bound executables: calls for targets of the
// plain function type and for any other target, and construction.
EncodedJSValue boundScriptFunctionCall(JSGlobalObject*, CallFrame*);
EncodedJSValue boundFunctionCall(JSGlobalObject*, CallFrame*);
EncodedJSValue boundFunctionConstruct(JSGlobalObject*, CallFrame*);

// The length bind uses for a target: a bound function's (computed), a
// wrapper's stored length, a native function's declared length, a script
// function's parameter count; 0 for anything else.
double lengthOfFunctionForBind(VM&, JSObject*);

} // namespace ZVN
