// Stand-in until OrdinaryToPrimitive is built: it calls no Symbol.toPrimitive,
// valueOf or toString; a wrapper object gives its primitive and any other
// object throws the TypeError "No default value".

#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

JSValue JSObject::toPrimitive(JSGlobalObject* globalObject, PreferredPrimitiveType) const
{
    if (auto* wrapper = jsDynamicCast<JSWrapperObject>(const_cast<JSObject*>(this)))
        return wrapper->internalValue();
    ThrowScope scope(globalObject->vm());
    return throwTypeError(globalObject, scope, "No default value"_s);
}

JSString* JSObject::toString(JSGlobalObject* globalObject) const
{
    ThrowScope scope(globalObject->vm());
    JSValue primitive = toPrimitive(globalObject, PreferString);
    RETURN_IF_EXCEPTION(scope, nullptr);
    return primitive.toString(globalObject);
}

} // namespace ZVN
