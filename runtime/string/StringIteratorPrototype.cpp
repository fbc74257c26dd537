#include "runtime/string/StringIteratorPrototype.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/iterator/IteratorOperations.h"
#include "runtime/object/JSString.h"
#include "runtime/object/JSStringIterator.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

const ClassInfo StringIteratorPrototype::s_info = ZVN_CLASS_INFO("String Iterator", &JSObject::s_info, nullptr, noCellTypeRange(), StringIteratorPrototype);

StringIteratorPrototype* StringIteratorPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    auto* prototype = static_cast<StringIteratorPrototype*>(JSObject::create(vm, structure));
    prototype->finishCreation(vm, globalObject);
    return prototype;
}

Structure* StringIteratorPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType), info(), NonArray, 0);
}

void StringIteratorPrototype::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    putDirectNativeFunction(vm, globalObject, vm.propertyNames->next, 0, stringIteratorPrototypeNext, JSStringIteratorNextIntrinsic, PropertyAttribute::DontEnum);
    putToStringTag(vm, this, "String Iterator");
}

EncodedJSValue stringIteratorPrototypeNext(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue thisValue = callFrame->thisValue();
    if (!thisValue.isCell() || thisValue.asCell()->type() != JSStringIteratorType)
        return JSValue::encode(throwTypeError(globalObject, scope, "%StringIteratorPrototype%.next requires that |this| be a String Iterator instance"_s));
    auto* iterator = static_cast<JSStringIterator*>(thisValue.asCell());
    // A finished iterator stays finished without looking at the string.
    int32_t index = iterator->internalField(JSStringIterator::Field::Index).asInt32();
    JSString* string = asString(iterator->internalField(JSStringIterator::Field::IteratedString));
    unsigned length = string->length();
    if (static_cast<uint32_t>(index) >= length) {
        iterator->setInternalField(vm, JSStringIterator::Field::Index, jsNumber(-1));
        return JSValue::encode(createIteratorResultObject(globalObject, jsUndefined(), true));
    }

    StringView characters = string->view(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    unsigned position = static_cast<unsigned>(index);
    UChar first = characters[position];
    JSString* value;
    unsigned next = position + 1;
    bool isLead = first >= 0xd800 && first <= 0xdbff;
    if (isLead && position + 1 < length && !characters.is8Bit() && characters[position + 1] >= 0xdc00 && characters[position + 1] <= 0xdfff) {
        value = tryJSSubstringOfRope(vm, string, position, 2);
        if (!value)
            value = jsSubstring(vm, nullptr, string, position, 2);
        next = position + 2;
    } else
        value = jsSingleCharacterString(vm, first);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    iterator->setInternalField(vm, JSStringIterator::Field::Index, jsNumber(static_cast<int32_t>(next)));
    return JSValue::encode(createIteratorResultObject(globalObject, JSValue(value), false));
}

} // namespace ZVN
