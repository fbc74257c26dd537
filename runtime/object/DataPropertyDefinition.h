#pragma once

// Defining one own data property directly, without the checks of an ordinary
// put: an existing property takes the value (and the attributes, by an
// attribute change), a dictionary grows in place, any other structure
// transitions; the out-of-line storage grows as the new structure needs.
//
// Stand-in until named property definition is built: no read-only refusal, no
// replacement watchpoints, no indexed names, and storage growth only for
// objects without indexed storage.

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
