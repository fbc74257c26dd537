#include "runtime/iterator/JSRegExpStringIterator.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/iterator/IteratorOperations.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/regexp/RegExpExec.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <new>

namespace ZVN {

const ClassInfo JSRegExpStringIterator::s_info = ZVN_CLASS_INFO("RegExpStringIterator", &JSObject::s_info, nullptr, cellTypeRange(JSRegExpStringIteratorType, JSRegExpStringIteratorType), JSRegExpStringIterator);

ZVN_DEFINE_MARK_CHILDREN(JSRegExpStringIterator, JSObject)

struct JSRegExpStringIteratorLayoutChecks {
    static_assert(sizeof(JSRegExpStringIterator) == 40);
    static_assert(ZVN_FIELD_OFFSET(JSRegExpStringIterator, m_internalFields) == JSRegExpStringIterator::offsetOfInternalField(JSRegExpStringIterator::Field::RegExp));
    static_assert(JSRegExpStringIterator::offsetOfInternalField(JSRegExpStringIterator::Field::Flags) == 32);
};

JSRegExpStringIterator::JSRegExpStringIterator(VM& vm, Structure* structure)
    : JSObject(vm, structure)
    , m_internalFields { jsNull(), jsNull(), jsNumber(0) }
{
}

Structure* JSRegExpStringIterator::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, globalObject, prototype, TypeInfo(JSRegExpStringIteratorType), info(), NonArray, 0);
}

JSRegExpStringIterator* JSRegExpStringIterator::createFresh(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSRegExpStringIterator, JSRegExpStringIterator>();
    return new (memory) JSRegExpStringIterator(vm, structure);
}

void JSRegExpStringIterator::setInternalField(VM& vm, Field field, JSValue value)
{
    m_internalFields[static_cast<unsigned>(field)] = value;
    vm.writeBarrier(this, value);
}

void JSRegExpStringIterator::setDone(VM& vm)
{
    setInternalField(vm, Field::Flags, jsNumber(flags() | doneFlag));
}

JSRegExpStringIterator* regExpStringIteratorCreate(JSGlobalObject* globalObject, JSValue regExp, JSValue string, JSValue global, JSValue fullUnicode)
{
    VM& vm = globalObject->vm();
    JSRegExpStringIterator* iterator = JSRegExpStringIterator::createFresh(vm, globalObject->regExpStringIteratorStructure());
    iterator->setInternalField(vm, JSRegExpStringIterator::Field::RegExp, regExp);
    iterator->setInternalField(vm, JSRegExpStringIterator::Field::String, string);
    int32_t flags = (global == jsBoolean(true) ? JSRegExpStringIterator::globalFlag : 0) | (fullUnicode == jsBoolean(true) ? JSRegExpStringIterator::fullUnicodeFlag : 0);
    iterator->setInternalField(vm, JSRegExpStringIterator::Field::Flags, jsNumber(flags));
    return iterator;
}

uint64_t advanceStringIndex(JSGlobalObject* globalObject, JSString* string, uint64_t index, bool fullUnicode)
{
    if (!fullUnicode || string->is8Bit() || index + 1 >= string->length())
        return index + 1;
    StringView characters = string->view(globalObject);
    if (characters.isNull())
        return index + 1;
    UChar lead = characters[index];
    UChar trail = characters[index + 1];
    if (lead >= 0xd800 && lead <= 0xdbff && trail >= 0xdc00 && trail <= 0xdfff)
        return index + 2;
    return index + 1;
}

JSValue JSRegExpStringIterator::step(JSGlobalObject* globalObject)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSObject* regExp = asObject(internalField(Field::RegExp));
    JSString* string = asString(internalField(Field::String));

    JSValue match = regExpExec(globalObject, regExp, string);
    RETURN_IF_EXCEPTION(scope, JSValue());
    if (match.isNull()) {
        setDone(vm);
        return jsNull();
    }
    if (!global()) {
        setDone(vm);
        return match;
    }

    JSValue matched = asObject(match)->get(globalObject, static_cast<uint64_t>(0));
    RETURN_IF_EXCEPTION(scope, JSValue());
    JSString* matchedString = matched.isString() ? asString(matched) : matched.toString(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue());
    if (matchedString->length())
        return match;

    Identifier lastIndexName = Identifier::fromString(vm, "lastIndex");
    JSValue lastIndexValue = regExp->get(globalObject, lastIndexName);
    RETURN_IF_EXCEPTION(scope, JSValue());
    uint64_t thisIndex = lastIndexValue.isInt32() ? static_cast<uint64_t>(std::max(lastIndexValue.asInt32(), 0)) : lastIndexValue.toLength(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue());
    uint64_t nextIndex = advanceStringIndex(globalObject, string, thisIndex, fullUnicode());
    PutPropertySlot slot(regExp, true);
    regExp->methodTable()->put(regExp, globalObject, lastIndexName, jsNumber(nextIndex), slot);
    RETURN_IF_EXCEPTION(scope, JSValue());
    return match;
}

JSObject* JSRegExpStringIterator::next(JSGlobalObject* globalObject)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (done())
        return createIteratorResultObject(globalObject, jsUndefined(), true);
    JSValue match = step(globalObject);
    RETURN_IF_EXCEPTION(scope, nullptr);
    if (match.isNull())
        return createIteratorResultObject(globalObject, jsUndefined(), true);
    return createIteratorResultObject(globalObject, match, false);
}

} // namespace ZVN
