#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/intl/IntlCollator.h"
#include "runtime/intl/IntlDateTimeFormat.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>
#include <unicode/ucol.h>

namespace ZVN {

namespace {

const ClassInfo collatorPrototypeInfo = ZVN_CLASS_INFO("Intl.Collator", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject);
const ClassInfo dateTimeFormatPrototypeInfo = ZVN_CLASS_INFO("Intl.DateTimeFormat", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject);
const ClassInfo numberFormatPrototypeInfo = ZVN_CLASS_INFO("Intl.NumberFormat", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject);
const ClassInfo dateTimeFormatConstructorInfo = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, noCellTypeRange(), InternalFunction);
const ClassInfo numberFormatConstructorInfo = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, noCellTypeRange(), InternalFunction);

void throwIntlNotImplemented(JSGlobalObject* globalObject, ASCIILiteral what)
{
    ThrowScope scope(globalObject->vm());
    throwNotImplementedYet(globalObject, scope, what);
}

EncodedJSValue dateTimeFormatConstructorEntry(JSGlobalObject* globalObject, CallFrame*)
{
    throwIntlNotImplemented(globalObject, "Intl.DateTimeFormat"_s);
    return JSValue::encode(JSValue());
}

EncodedJSValue numberFormatConstructorEntry(JSGlobalObject* globalObject, CallFrame*)
{
    throwIntlNotImplemented(globalObject, "Intl.NumberFormat"_s);
    return JSValue::encode(JSValue());
}

InternalFunction* createIntlConstructor(VM& vm, Structure* structure, JSObject* prototype, NativeFunction entry, ASCIILiteral name)
{
    InternalFunction* constructor = InternalFunction::create(vm, structure, entry, entry);
    constructor->finishCreation(vm, 0, String(name), true);
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype), PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    return constructor;
}

} // namespace

// Instances: class records named "Object", one per class.
const ClassInfo IntlCollator::s_info = ZVN_CLASS_INFO("Object", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), IntlCollator);
const ClassInfo IntlDateTimeFormat::s_info = ZVN_CLASS_INFO("Object", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), IntlDateTimeFormat);
const ClassInfo IntlNumberFormat::s_info = ZVN_CLASS_INFO("Object", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), IntlNumberFormat);

// Collator.

IntlCollator* IntlCollator::create(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::IntlCollator, IntlCollator>();
    auto* collator = new (memory) IntlCollator(vm, structure);
    return collator;
}

void IntlCollator::destroy(JSCell* cell)
{
    auto* collator = static_cast<IntlCollator*>(cell);
    if (collator->m_collator)
        ucol_close(collator->m_collator);
    collator->~IntlCollator();
}

Structure* IntlCollator::createStructure(VM& vm, JSGlobalObject* global, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, global, prototype, TypeInfo(ObjectType), info());
}

Structure* IntlCollator::createPrototypeStructure(VM& vm, JSGlobalObject* global, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, global, prototype, TypeInfo(ObjectType, UsesStaticPropertyTable), &collatorPrototypeInfo);
}

JSObject* IntlCollator::createPrototype(VM& vm, JSGlobalObject*, Structure* structure)
{
    return JSObject::create(vm, structure);
}

void IntlCollator::initializeCollator(JSGlobalObject* globalObject, JSValue, JSValue)
{
    throwIntlNotImplemented(globalObject, "Intl.Collator"_s);
}

bool IntlCollator::canUseASCIIUCADUCETComparison(UCollator* collator)
{
    struct Expected {
        UColAttribute attribute;
        UColAttributeValue value;
    };
    static constexpr Expected expected[] = {
        { UCOL_FRENCH_COLLATION, UCOL_OFF },
        { UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE },
        { UCOL_STRENGTH, UCOL_TERTIARY },
        { UCOL_CASE_LEVEL, UCOL_OFF },
        { UCOL_CASE_FIRST, UCOL_OFF },
        { UCOL_NUMERIC_COLLATION, UCOL_OFF },
    };
    for (const Expected& entry : expected) {
        UErrorCode status = U_ZERO_ERROR;
        UColAttributeValue value = ucol_getAttribute(collator, entry.attribute, &status);
        if (U_FAILURE(status) || value != entry.value)
            return false;
    }
    int32_t length = 0;
    ucol_getRules(collator, &length);
    return !length;
}

// Date-time format.

IntlDateTimeFormat* IntlDateTimeFormat::create(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::IntlDateTimeFormat, IntlDateTimeFormat>();
    return new (memory) IntlDateTimeFormat(vm, structure);
}

void IntlDateTimeFormat::destroy(JSCell* cell)
{
    static_cast<IntlDateTimeFormat*>(cell)->~IntlDateTimeFormat();
}

Structure* IntlDateTimeFormat::createStructure(VM& vm, JSGlobalObject* global, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, global, prototype, TypeInfo(ObjectType), info());
}

Structure* IntlDateTimeFormat::createPrototypeStructure(VM& vm, JSGlobalObject* global, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, global, prototype, TypeInfo(ObjectType, UsesStaticPropertyTable), &dateTimeFormatPrototypeInfo);
}

JSObject* IntlDateTimeFormat::createPrototype(VM& vm, JSGlobalObject*, Structure* structure)
{
    return JSObject::create(vm, structure);
}

Structure* IntlDateTimeFormat::createConstructorStructure(VM& vm, JSGlobalObject* global, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, global, prototype, TypeInfo(InternalFunctionType, StaticTableConstructorInlineTypeFlags, OverridesHasInstance), &dateTimeFormatConstructorInfo);
}

InternalFunction* IntlDateTimeFormat::createConstructor(VM& vm, Structure* structure, JSObject* prototype)
{
    return createIntlConstructor(vm, structure, prototype, dateTimeFormatConstructorEntry, "DateTimeFormat"_s);
}

void IntlDateTimeFormat::initializeDateTimeFormat(JSGlobalObject* globalObject, JSValue, JSValue, RequiredComponent, Defaults)
{
    throwIntlNotImplemented(globalObject, "Intl.DateTimeFormat"_s);
}

// Number format.

IntlNumberFormat* IntlNumberFormat::create(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::IntlNumberFormat, IntlNumberFormat>();
    return new (memory) IntlNumberFormat(vm, structure);
}

void IntlNumberFormat::destroy(JSCell* cell)
{
    static_cast<IntlNumberFormat*>(cell)->~IntlNumberFormat();
}

Structure* IntlNumberFormat::createStructure(VM& vm, JSGlobalObject* global, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, global, prototype, TypeInfo(ObjectType), info());
}

Structure* IntlNumberFormat::createPrototypeStructure(VM& vm, JSGlobalObject* global, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, global, prototype, TypeInfo(ObjectType, UsesStaticPropertyTable), &numberFormatPrototypeInfo);
}

JSObject* IntlNumberFormat::createPrototype(VM& vm, JSGlobalObject*, Structure* structure)
{
    return JSObject::create(vm, structure);
}

Structure* IntlNumberFormat::createConstructorStructure(VM& vm, JSGlobalObject* global, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, global, prototype, TypeInfo(InternalFunctionType, StaticTableConstructorInlineTypeFlags, OverridesHasInstance), &numberFormatConstructorInfo);
}

InternalFunction* IntlNumberFormat::createConstructor(VM& vm, Structure* structure, JSObject* prototype)
{
    return createIntlConstructor(vm, structure, prototype, numberFormatConstructorEntry, "NumberFormat"_s);
}

void IntlNumberFormat::initializeNumberFormat(JSGlobalObject* globalObject, JSValue, JSValue)
{
    throwIntlNotImplemented(globalObject, "Intl.NumberFormat"_s);
}

} // namespace ZVN
