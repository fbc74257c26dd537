#pragma once

// The cells behind Intl.DateTimeFormat and Intl.NumberFormat objects, with
// their classes' structures, prototypes and constructors.
//
// Stand-in until the Intl services are built: the initializers throw
// "Intl.DateTimeFormat is not implemented yet" and "Intl.NumberFormat is not
// implemented yet", as do the constructors; the prototypes have no members.

#include "runtime/object/JSObject.h"

#include <cstdint>

namespace ZVN {

class InternalFunction;

class IntlDateTimeFormat final : public JSObject {
public:
    DECLARE_INFO;

    // Which components a format must show, and which it shows by default.
    enum class RequiredComponent : uint8_t { Date = 0,
        Time = 1,
        Any = 2 };
    enum class Defaults : uint8_t { Date = 0,
        Time = 1,
        All = 2 };

    static IntlDateTimeFormat* create(VM&, Structure*);
    // Run by the sweep of the class's space for each dead cell.
    static void destroy(JSCell*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static Structure* createPrototypeStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSObject* createPrototype(VM&, JSGlobalObject*, Structure*);
    static Structure* createConstructorStructure(VM&, JSGlobalObject*, JSValue prototype);
    // "DateTimeFormat", length 0, with a read-only "prototype".
    static InternalFunction* createConstructor(VM&, Structure*, JSObject* prototype);

    void initializeDateTimeFormat(JSGlobalObject*, JSValue locales, JSValue options, RequiredComponent, Defaults);

private:
    using JSObject::JSObject;
};

class IntlNumberFormat final : public JSObject {
public:
    DECLARE_INFO;

    static IntlNumberFormat* create(VM&, Structure*);
    // Run by the sweep of the class's space for each dead cell.
    static void destroy(JSCell*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static Structure* createPrototypeStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSObject* createPrototype(VM&, JSGlobalObject*, Structure*);
    static Structure* createConstructorStructure(VM&, JSGlobalObject*, JSValue prototype);
    // "NumberFormat", length 0, with a read-only "prototype".
    static InternalFunction* createConstructor(VM&, Structure*, JSObject* prototype);

    void initializeNumberFormat(JSGlobalObject*, JSValue locales, JSValue options);

private:
    using JSObject::JSObject;
};

} // namespace ZVN
