#pragma once

// The objects iteration hands out.

namespace ZVN {

class JSGlobalObject;
class JSObject;
class JSValue;

// A plain object { value, done } of the realm's iterator-result structure.
JSObject* createIteratorResultObject(JSGlobalObject*, JSValue value, bool done);

} // namespace ZVN
