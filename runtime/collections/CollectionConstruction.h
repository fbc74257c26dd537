#pragma once

// new Map(iterable), new Set(iterable), new WeakMap(iterable) and new
// WeakSet(iterable) once the structure is known: the new collection filled
// from the iterable through its "set" (Map, WeakMap) or "add" (Set,
// WeakSet). Whenever the result cannot differ from the iteration protocol the
// fill takes a shortcut: a copy of another collection's table, or a direct
// walk of an array, a Map's table or a Set's table, adding straight into the
// new table while "set" or "add" is still the built-in one.
// A weak collection's adder counts as built-in when it is the host function
// of any realm's WeakMap.prototype.set or WeakSet.prototype.add.
//
// Not yet: a script "next" is called through the ordinary call path, not a
// prepared call; a throwing step while a Map is filled from a Set walked
// directly (or a WeakMap or WeakSet from a Set) closes no Set iterator (there is no Set iterator class yet), which
// only a "return" added to the iterator prototypes during the walk could see.

namespace ZVN {

class InlineWatchpointSet;
class JSGlobalObject;
class JSValue;
class JSWeakMap;
class JSWeakSet;
class Structure;

// Watched while Map.prototype's "set" keeps the realm's own function.
InlineWatchpointSet& mapPrototypeSetWatchpointSet(JSGlobalObject*);

// The new collection, or the empty value with an exception pending. The
// iterable is neither undefined nor null.
JSValue constructMapFromIterable(JSGlobalObject*, Structure*, JSValue iterable);
JSValue constructSetFromIterable(JSGlobalObject*, Structure*, JSValue iterable);
// Fills a new WeakMap or WeakSet; the table, or the empty value with an
// exception pending.
JSValue fillFromIterable(JSGlobalObject*, JSWeakMap*, JSValue iterable);
JSValue fillFromIterable(JSGlobalObject*, JSWeakSet*, JSValue iterable);

} // namespace ZVN
