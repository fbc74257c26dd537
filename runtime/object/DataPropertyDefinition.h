#pragma once

// Defining one own data property directly, without the checks of an ordinary
// put: JSObject::putDirect with a slot of its own (named keys only).

#include "runtime/object/Identifier.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class JSObject;
class Structure;
class VM;

void putDirectDataProperty(VM&, JSObject*, PropertyName, JSValue, unsigned attributes);

// Grows the object's out-of-line storage to the capacity the structure needs.
void growOutOfLineStorageForStructure(VM&, JSObject*, unsigned oldCapacity, Structure*);

// A change to an object that may be a prototype makes the megamorphic cache's
// entries stale; the epoch tells them apart. The cache itself (whose entries a
// wrap resets) comes with the inline caches.
void noteChangeToPossiblePrototype(VM&, Structure*);

} // namespace ZVN
