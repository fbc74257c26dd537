#pragma once

// The object script sees as a function. A function cell is the object part,
// the scope it closes over (the realm for a native function) and one tagged
// word: the executable, or with bit 0 set the function's rare data, which
// holds the executable. "length", "name" and "prototype" are not created
// with the function: the first operation that could observe one creates it.
//
// Script functions are written against the stand-in executables; bound and
// remote functions, the allocation profile and the source text of toString
// come with their own classes.

#include "ktl/text/String.h"
#include "runtime/function/CallData.h"
#include "runtime/object/JSObject.h"

#include <cstdint>

namespace ZVN {

class FunctionExecutable;
class FunctionRareData;
class NativeExecutable;
class SignatureRecord;

class JSCallee : public JSObject {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    JSObject* scope() const { return m_scope; }

    static constexpr ptrdiff_t offsetOfScope() { return 16; }

protected:
    JSCallee(VM&, Structure*, JSObject* scope);

private:
    JSObject* m_scope;
};

// The construct entry of every function that is not a constructor: throws
// the "is not a constructor" TypeError for the callee.
EncodedJSValue notAConstructorHostFunction(JSGlobalObject*, CallFrame*);

class JSFunction : public JSCallee {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);
    // The records of the realm's arrow, strict and sloppy script-function
    // structures: each named "Function", derived from this one.
    static const ClassInfo s_arrowFunctionInfo;
    static const ClassInfo s_strictFunctionInfo;
    static const ClassInfo s_sloppyFunctionInfo;

    // The realm's script-function structures of one set (builtins or not).
    enum class ScriptStructureKind : uint8_t {
        Arrow = 0,
        StrictWithPrototype = 1,
        StrictWithoutPrototype = 2,
        SloppyWithPrototype = 3,
        SloppyWithoutPrototype = 4,
    };
    static constexpr unsigned numberOfScriptStructureKinds = 5;

    // What reifyLazyPropertyIfNeeded did.
    enum class PropertyStatus : uint8_t {
        NotLazy = 0,
        // Lazy but already there, or the attempt left an exception pending.
        Lazy = 1,
        Reified = 2,
    };

    // A native function of the realm, with the realm's host-function
    // structure.
    static JSFunction* create(VM&, JSGlobalObject*, unsigned length, const String& name, NativeFunction,
        uint8_t implementationVisibility = 0, uint8_t intrinsic = 0, NativeFunction constructor = notAConstructorHostFunction,
        const SignatureRecord* = nullptr);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // A script function closing over scope.
    static JSFunction* create(VM&, FunctionExecutable*, JSObject* scope, Structure*);
    static JSFunction* create(VM&, FunctionExecutable*, JSObject* scope, JSGlobalObject*);
    // One of the realm's ten script-function structures; null when the realm
    // has not made it.
    static Structure* selectStructure(JSGlobalObject*, FunctionExecutable*);
    static Structure* createScriptFunctionStructure(VM&, JSGlobalObject*, ScriptStructureKind);

    JSCell* executable() const;
    bool isHostFunction() const;
    // Host functions and script functions of the builtins.
    bool isHostOrBuiltinFunction() const;
    NativeExecutable* nativeExecutable() const;
    FunctionExecutable* jsExecutable() const;
    // A script function other than a builtin whose parse mode or class
    // constructor flag asks for a "prototype".
    bool hasLazyPrototype() const;

    FunctionRareData* rareData() const;
    FunctionRareData* ensureRareData(VM&);
    FunctionRareData* createRareData(VM&);
    // The prototype of objects this function constructs: its "prototype"
    // when that is an object, else the realm's default for its kind.
    JSObject* prototypeForAllocation(VM&, JSGlobalObject*);

    // Lazy own properties.
    PropertyStatus reifyLazyPropertyIfNeeded(VM&, JSGlobalObject*, PropertyName);
    PropertyStatus materializeLength(VM&, JSGlobalObject*);
    PropertyStatus materializeName(VM&, JSGlobalObject*, const String& name);
    PropertyStatus materializeHostName(VM&, JSGlobalObject*, PropertyName);
    PropertyStatus materializePrototype(VM&, JSGlobalObject*, PropertyName);
    JSObject* makePrototypeObject(VM&);

    // Names an anonymous function or a class member from its computed key
    // (a string cell or a symbol) unless "name" already exists.
    void setFunctionName(JSGlobalObject*, JSValue key);

    // The name without "get "/"set " or "bound " decorations where they
    // apply; nameWithoutCells makes no cells.
    String name(VM&);
    String nameWithoutCells(VM&);
    // An own "displayName" data property that is a string, else null.
    String displayName(VM&);
    String bestDisplayName(VM&);
    // The name diagnostics show, running no script: an own "displayName"
    // data string, else an own "name" data string, else the executable's
    // name; may be empty.
    String calculatedDisplayName(VM&);

    static void callTargetFor(JSCell*, CallData&);
    static void constructTargetFor(JSCell*, CallData&);
    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&);
    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);
    static void ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);
    static bool defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool shouldThrow);

    static constexpr ptrdiff_t offsetOfExecutableOrRareData() { return 24; }
    static constexpr uintptr_t rareDataTag = 1;

protected:
    JSFunction(VM&, Structure*, JSObject* scope, JSCell* executable);

private:
    friend struct JSFunctionLayoutChecks;
    // The lazy property steps shared by the cell operations that observe
    // own properties; status and exception as reifyLazyPropertyIfNeeded.
    PropertyStatus reifyLazyPropertyForHostOrBuiltinIfNeeded(VM&, JSGlobalObject*, PropertyName);
    PropertyStatus reifyLazyPropertyWithoutNotingTransitions(VM&, JSGlobalObject*, PropertyName);
    PropertyStatus reifyLazyLengthIfNeeded(VM&, JSGlobalObject*);
    // The declared name as "name" shows it: "default" for an anonymous
    // default export.
    String nameForReification(VM&);

    uintptr_t m_executableOrRareData;
};

// The name an error message or a stack trace gives an object: a function's
// display name, or the empty string.
String displayNameOfObject(VM&, JSObject*);

// An own data property's string value, or null when the property is absent,
// an accessor or not a string. A rope is resolved in the object's realm.
String ownDataPropertyString(VM&, JSObject*, PropertyName);

} // namespace ZVN
