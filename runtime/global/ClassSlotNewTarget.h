#pragma once

// The structure of an instance that a builtin class's constructor makes
// for new.target.

namespace ZVN {

class CallFrame;
class JSGlobalObject;
class LazyClassSlot;
class Structure;

// For the frame's new.target (in its this slot): the class's own structure
// when new.target is the callee, else one over new.target's "prototype"
// derived from the same class of new.target's realm. Null with an exception
// pending.
Structure* classStructureForNewTarget(JSGlobalObject*, CallFrame*, LazyClassSlot& (JSGlobalObject::*)());

} // namespace ZVN
