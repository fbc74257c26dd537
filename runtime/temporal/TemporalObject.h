#pragma once

// The Temporal namespace object and Temporal.Now.
//
// The namespace object has Symbol.toStringTag "Temporal" and a static table
// of nine names made on first access: the eight class constructors, which
// force the realm's Temporal class slots, and "Now", a new Temporal.Now
// object. Temporal.Now has Symbol.toStringTag "Temporal.Now" and six
// functions of length 0 in its static table.
//
// Skeleton until the Temporal objects are built: the six Temporal.Now
// functions throw "Temporal.Now.<name> is not implemented yet"; the clock
// they will read is here.

#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class CallFrame;

// Epoch nanoseconds: nanoseconds since 1970-01-01T00:00:00Z.
using EpochNanoseconds = __int128;

class TemporalObject final : public JSNonFinalObject {
public:
    DECLARE_INFO;
    // Cell type 33 over the realm's Object.prototype, inline flags 0x20.
    static Structure* createStructure(VM&, JSGlobalObject*);
    // The namespace object with its Symbol.toStringTag.
    static TemporalObject* create(VM&, Structure*);
    // Listing the names makes every entry of the table first.
    static void ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

class TemporalNow final : public JSNonFinalObject {
public:
    DECLARE_INFO;
    // A new structure over the realm's Object.prototype and a new object.
    static TemporalNow* create(VM&, JSGlobalObject*);
    static void ownSpecialKeys(JSObject*, JSGlobalObject*, PropertyNameArray&, DontEnumPropertiesMode);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

// The current time from the system's wall clock.
EpochNanoseconds systemUTCEpochNanoseconds(JSGlobalObject*);

} // namespace ZVN
