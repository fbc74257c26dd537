#pragma once

// The Intl namespace object: Symbol.toStringTag "Intl" and a static table
// of Intl.getCanonicalLocales, Intl.supportedValuesOf and the ten Intl
// constructors, each made on first access.
//
// Skeleton until the Intl services are built: the two functions throw
// "Intl.<name> is not implemented yet". DateTimeFormat and NumberFormat are
// the realm's own constructors; the other eight are stand-ins made by the
// callback itself (a constructor of the class's name and length that throws
// "Intl.<Name> is not implemented yet", over the prototype of the realm's
// instance structure of the class, which links back by "constructor").

#include "runtime/object/JSFinalObject.h"

#include <span>

namespace ZVN {

class CallFrame;

class IntlObject final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    // Cell type 33 over Object.prototype, using the static table.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // The namespace object with its Symbol.toStringTag.
    static IntlObject* create(VM&, Structure*);

    // Listing the names makes every entry of the table first.
    static void ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);

    static EncodedJSValue getCanonicalLocales(JSGlobalObject*, CallFrame*);
    static EncodedJSValue supportedValuesOf(JSGlobalObject*, CallFrame*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

// The 45 simple unit identifiers, in ascending code-unit order.
std::span<const char* const> intlSimpleUnits();

} // namespace ZVN
