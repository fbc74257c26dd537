#include "runtime/regexp/RegExpStringIteratorPrototype.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/iterator/JSRegExpStringIterator.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

const ClassInfo RegExpStringIteratorPrototype::s_info = ZVN_CLASS_INFO("RegExp String Iterator", &JSObject::s_info, nullptr, noCellTypeRange(), RegExpStringIteratorPrototype);

RegExpStringIteratorPrototype* RegExpStringIteratorPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    auto* prototype = static_cast<RegExpStringIteratorPrototype*>(JSObject::create(vm, structure));
    prototype->finishCreation(vm, globalObject);
    return prototype;
}

Structure* RegExpStringIteratorPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType), info(), NonArray, 0);
}

void RegExpStringIteratorPrototype::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    putDirectNativeFunction(vm, globalObject, vm.propertyNames->next, 0, regExpStringIteratorPrototypeNext, RegExpStringIteratorNextIntrinsic, PropertyAttribute::DontEnum);
    // The tag's characters are a static literal, not copied.
    putDirectWithoutTransition(vm, vm.propertyNames->symbolToStringTag, JSValue(jsString(vm, String("RegExp String Iterator"_s))),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
}

EncodedJSValue regExpStringIteratorPrototypeNext(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue thisValue = callFrame->thisValue();
    // Only the exact class passes.
    if (thisValue.isCell() && thisValue.asCell()->classInfo() == JSRegExpStringIterator::info()) {
        JSObject* result = static_cast<JSRegExpStringIterator*>(thisValue.asCell())->next(globalObject);
        return JSValue::encode(result ? JSValue(result) : JSValue());
    }
    if (!thisValue.isObject())
        return JSValue::encode(throwTypeError(globalObject, scope, "%RegExpStringIteratorPrototype%.next requires |this| to be an Object"_s));
    return JSValue::encode(throwTypeError(globalObject, scope, "%RegExpStringIteratorPrototype%.next requires |this| to be a RegExp String Iterator instance"_s));
}

} // namespace ZVN
