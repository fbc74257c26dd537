#pragma once

// The Date class of a realm: its constructor ("Date", length 7, a
// non-writable, non-enumerable, non-configurable "prototype"), its
// prototype's methods and the class record of its instances.
//
// Stand-in until dates are built: the class has its real shape (names,
// lengths, attributes), and every call, construction and method throws a
// TypeError "<name> is not implemented yet".

#include "runtime/function/InternalFunction.h"

namespace ZVN {

class DateInstance final : public JSObject {
public:
    using Base = JSObject;
    DECLARE_INFO;
};

class DatePrototype final : public JSObject {
public:
    using Base = JSObject;
    DECLARE_INFO;
    // Adds the prototype's methods to a fresh prototype object.
    static void finishCreation(JSObject* prototype, VM&, JSGlobalObject*);
};

class DateConstructor final : public InternalFunction {
public:
    using Base = InternalFunction;
    DECLARE_INFO;
    static InternalFunction* create(VM&, JSGlobalObject*, Structure*, JSObject* prototype);
};

} // namespace ZVN
