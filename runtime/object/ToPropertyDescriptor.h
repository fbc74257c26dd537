#pragma once

// Conversion of a script descriptor object ({ value, writable, get, set,
// enumerable, configurable }) into a PropertyDescriptor. A plain object that
// inherits from an Object.prototype known to lack all six names, with no
// accessors and no indexed storage, is read straight from its property
// storage; everything else takes the standard road of one conditional read
// per field, which can run script.

#include "runtime/object/JSValue.h"

namespace ZVN {

class CallFrame;
class JSGlobalObject;
class PropertyDescriptor;

// Fills out (a fresh record). False with an exception pending on failure.
// usedFastPath, which the caller initialises to false, becomes true only
// when the fields were read from storage, so that no script can have run.
bool toPropertyDescriptor(JSGlobalObject*, JSValue descriptorObject, PropertyDescriptor& out, bool& usedFastPath);

// Object.defineProperty(O, P, Attributes): O must be an object (tested
// before the key is converted); the class's define throws its own errors.
EncodedJSValue objectConstructorDefineProperty(JSGlobalObject*, CallFrame*);

} // namespace ZVN
