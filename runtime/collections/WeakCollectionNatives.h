#pragma once

// The host functions of WeakMap.prototype, WeakSet.prototype and
// WeakRef.prototype, and the construction of their instances. The realm's
// class set-up installs them.

#include "runtime/function/CallData.h"

namespace ZVN {

class JSGlobalObject;
class Structure;

EncodedJSValue weakMapPrototypeDelete(JSGlobalObject*, CallFrame*);
EncodedJSValue weakMapPrototypeGet(JSGlobalObject*, CallFrame*);
EncodedJSValue weakMapPrototypeHas(JSGlobalObject*, CallFrame*);
EncodedJSValue weakMapPrototypeSet(JSGlobalObject*, CallFrame*);
EncodedJSValue weakMapPrototypeGetOrInsert(JSGlobalObject*, CallFrame*);
EncodedJSValue weakMapPrototypeGetOrInsertComputed(JSGlobalObject*, CallFrame*);

EncodedJSValue weakSetPrototypeAdd(JSGlobalObject*, CallFrame*);
EncodedJSValue weakSetPrototypeDelete(JSGlobalObject*, CallFrame*);
EncodedJSValue weakSetPrototypeHas(JSGlobalObject*, CallFrame*);

EncodedJSValue weakRefPrototypeDeref(JSGlobalObject*, CallFrame*);

// The WeakRef construction after the structure was chosen: the target check
// comes first, so the caller runs it before looking at new.target.
bool checkWeakRefTarget(JSGlobalObject*, JSValue target);

} // namespace ZVN
