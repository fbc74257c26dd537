#include "runtime/function/JSFunction.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"

namespace ZVN {

JSObject* JSObject::putDirectNativeFunction(VM& vm, JSGlobalObject* globalObject, const Identifier& name, unsigned length, NativeFunction function, uint8_t intrinsic, unsigned attributes)
{
    JSFunction* result = JSFunction::create(vm, globalObject, length, String(name.impl()), function, 0, intrinsic);
    putDirectWithoutTransition(vm, name, JSValue(result), attributes);
    return result;
}

} // namespace ZVN
