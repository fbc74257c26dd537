#pragma once

// RegExpExec: runs a regular expression object's exec (its own or the
// built-in one) on a string; the result is a match object or null.
//
// Stand-in until RegExp objects exist: no object has an exec to run yet, and
// calling it is an internal error.

namespace ZVN {

class JSGlobalObject;
class JSObject;
class JSString;
class JSValue;

JSValue regExpExec(JSGlobalObject*, JSObject* regExp, JSString*);

} // namespace ZVN
