#pragma once

// The objects iteration hands out, and the iteration protocol as native code
// runs it.
//
// Stand-in until the iteration work lands: the protocol steps call "next"
// through the ordinary call path; there is no prepared call for a script
// "next" yet (iteratorStepWithCachedCall).

#include "runtime/object/JSValue.h"

namespace ZVN {

class JSGlobalObject;
class JSObject;

// A plain object { value, done } of the realm's iterator-result structure.
JSObject* createIteratorResultObject(JSGlobalObject*, JSValue value, bool done);

// An iterator and its "next" method, read once.
struct IterationRecord {
    JSValue iterator;
    JSValue nextMethod;
};

// GetIterator for a sync iterable: its Symbol.iterator method, called with
// the iterable as this, and that iterator's "next". A TypeError when the
// method cannot be called or gives no object; with an exception pending the
// record is empty.
IterationRecord iteratorForIterable(JSGlobalObject*, JSValue iterable);
// Calls "next" and reads "done": false when done, else the result object;
// the empty value with an exception pending.
JSValue iteratorStep(JSGlobalObject*, const IterationRecord&);
// The "value" of an iterator result.
JSValue iteratorValue(JSGlobalObject*, JSValue result);
// Closes an iterator. With an exception pending (an abrupt completion) that
// exception stays pending whatever "return" does; a termination is never
// handed to "return". Without one, "return" must give an object.
void iteratorClose(JSGlobalObject*, JSValue iterator);

} // namespace ZVN
