#include "runtime/iterator/IteratorOperations.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/vm/VM.h"

namespace ZVN {

JSObject* createIteratorResultObject(JSGlobalObject* globalObject, JSValue value, bool done)
{
    VM& vm = globalObject->vm();
    JSObject* result = JSObject::create(vm, globalObject->iteratorResultObjectStructure());
    result->putDirectOffset(vm, JSGlobalObject::iteratorResultValueOffset, value);
    result->putDirectOffset(vm, JSGlobalObject::iteratorResultDoneOffset, jsBoolean(done));
    return result;
}

} // namespace ZVN
