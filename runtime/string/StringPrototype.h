#pragma once

// String.prototype: a string object wrapping the empty string (cell type
// DerivedStringObjectType) with the String methods, and the HTML methods in
// its class's static table, made on first lookup.
//
// Skeleton until the String methods are built: toString and valueOf work;
// every other method throws "String.prototype.<name> is not implemented yet".

#include "runtime/object/StringObject.h"

namespace ZVN {

class StringPrototype final : public StringObject {
public:
    using Base = StringObject;
    DECLARE_INFO;

    static constexpr uint8_t inlineTypeFlags = HasCustomGetOwnProperty | UsesStaticPropertyTable;
    static constexpr uint16_t outOfLineTypeFlags = 0x0402;

    // The realm set-up's road: allocates the cell with the structure (made by
    // createStructure over Object.prototype) and runs finishCreation.
    static StringPrototype* create(VM&, JSGlobalObject*, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // Wraps the empty string and installs the methods; once per realm.
    void finishCreation(VM&, JSGlobalObject*);

    // Indexed elements are the plain object's: the wrapped string is empty.
    static bool getOwnIndex(JSObject*, JSGlobalObject*, uint32_t, PropertySlot&);

private:
    friend class JSWrapperObject;
    using StringObject::StringObject;
};

// The string that toString and valueOf answer for a receiver: a string, or
// the string of a string object (either cell type); null with the TypeError
// "Type error" pending otherwise. Nothing is converted.
JSString* thisStringValue(JSGlobalObject*, JSValue thisValue);

// String.prototype.toString and valueOf (two function objects on it).
EncodedJSValue stringPrototypeValueOf(JSGlobalObject*, CallFrame*);

} // namespace ZVN
