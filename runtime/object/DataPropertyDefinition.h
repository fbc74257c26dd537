#pragma once

// Helpers of direct property definition shared by the definition paths.

namespace ZVN {

class JSObject;
class Structure;
class VM;

// Grows the object's out-of-line storage to the capacity the structure needs.
void growOutOfLineStorageForStructure(VM&, JSObject*, unsigned oldCapacity, Structure*);

// A change to an object that may be a prototype makes the megamorphic cache's
// entries stale; the epoch tells them apart. The cache itself (whose entries a
// wrap resets) comes with the inline caches.
void noteChangeToPossiblePrototype(VM&, Structure*);

} // namespace ZVN
