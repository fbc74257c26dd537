#pragma once

// The name a function object shows in stack traces and the like.
//
// Stand-in: reads only the object's own "displayName" data property; the
// function's computed name and its executable's name come with function
// objects.

#include "ktl/text/String.h"

namespace ZVN {

class JSObject;
class VM;

// For function objects, a string "displayName" data property of their own
// (an accessor or a non-string value is ignored); any other object gives
// the empty string.
String functionDisplayName(VM&, JSObject*);

} // namespace ZVN
