#include "runtime/intl/IntlObject.h"

#include "interpreter/CallFrame.h"
#include "ktl/text/StringConcatenate.h"
#include "runtime/error/Error.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

static constexpr char intlOwner[] = "Intl.";

namespace {

JSGlobalObject* realmOf(JSObject* namespaceObject)
{
    return namespaceObject->structure()->realm();
}

EncodedJSValue dateTimeFormatProperty(VM&, JSObject* owner)
{
    JSGlobalObject* realm = realmOf(owner);
    return JSValue::encode(JSValue(realm->dateTimeFormatClass().constructor(realm)));
}

EncodedJSValue numberFormatProperty(VM&, JSObject* owner)
{
    JSGlobalObject* realm = realmOf(owner);
    return JSValue::encode(JSValue(realm->numberFormatClass().constructor(realm)));
}

// The prototype is the one the realm's instance structure of the class
// stores.
struct StandInClass {
    const char* name;
    unsigned length;
    JSGlobalObject::IntlStructure instanceStructure;
    ClassInfo constructorInfo;
};

#define ZVN_INTL_STAND_IN(name, length)                                                                         \
    {                                                                                                           \
#name, length, JSGlobalObject::IntlStructure::name,                                                     \
            ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, noCellTypeRange(), InternalFunction) \
    }

const StandInClass standInClasses[] = {
    ZVN_INTL_STAND_IN(Collator, 0),
    ZVN_INTL_STAND_IN(DisplayNames, 2),
    ZVN_INTL_STAND_IN(DurationFormat, 0),
    ZVN_INTL_STAND_IN(ListFormat, 0),
    ZVN_INTL_STAND_IN(Locale, 1),
    ZVN_INTL_STAND_IN(PluralRules, 0),
    ZVN_INTL_STAND_IN(RelativeTimeFormat, 0),
    ZVN_INTL_STAND_IN(Segmenter, 0),
};

#undef ZVN_INTL_STAND_IN

template<unsigned index>
EncodedJSValue standInConstructorEntry(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, makeString("Intl."_s, String::fromUTF8(standInClasses[index].name), " is not implemented yet"_s));
    return JSValue::encode(JSValue());
}

template<unsigned index>
EncodedJSValue standInProperty(VM& vm, JSObject* owner)
{
    JSGlobalObject* realm = realmOf(owner);
    const StandInClass& record = standInClasses[index];
    JSObject* prototype = asObject(realm->intlStructure(record.instanceStructure)->storedPrototype());
    JSObject* functionPrototype = realm->functionPrototype();
    functionPrototype->markAsPrototype(vm);
    Structure* constructorStructure = Structure::create(vm, realm, JSValue(functionPrototype),
        TypeInfo(InternalFunctionType, StaticTableConstructorInlineTypeFlags, OverridesHasInstance), &record.constructorInfo, NonArray, 0);
    InternalFunction* constructor = InternalFunction::create(vm, constructorStructure, standInConstructorEntry<index>, standInConstructorEntry<index>);
    constructor->finishCreation(vm, record.length, String::fromUTF8(record.name), true);
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    prototype->putDirectWithoutTransition(vm, vm.propertyNames->constructor, JSValue(constructor), PropertyAttribute::DontEnum);
    return JSValue::encode(JSValue(constructor));
}

template<size_t size>
constexpr StaticPropertyEntry functionEntry(const char (&name)[size], NativeFunction function)
{
    return { name, size, PropertyAttribute::DontEnum | StaticPropertyEntry::HostFunctionKind, 0, reinterpret_cast<uint64_t>(function), 1 };
}

template<size_t size>
constexpr StaticPropertyEntry lazyEntry(const char (&name)[size], StaticPropertyEntry::PropertyCallback callback)
{
    return { name, size, PropertyAttribute::DontEnum | StaticPropertyEntry::PropertyCallbackKind, 0, reinterpret_cast<uint64_t>(callback), 0 };
}

const StaticPropertyEntry intlObjectEntries[] = {
    functionEntry("getCanonicalLocales", IntlObject::getCanonicalLocales),
    functionEntry("supportedValuesOf", IntlObject::supportedValuesOf),
    lazyEntry("Collator", standInProperty<0>),
    lazyEntry("DateTimeFormat", dateTimeFormatProperty),
    lazyEntry("DisplayNames", standInProperty<1>),
    lazyEntry("DurationFormat", standInProperty<2>),
    lazyEntry("ListFormat", standInProperty<3>),
    lazyEntry("Locale", standInProperty<4>),
    lazyEntry("NumberFormat", numberFormatProperty),
    lazyEntry("PluralRules", standInProperty<5>),
    lazyEntry("RelativeTimeFormat", standInProperty<6>),
    lazyEntry("Segmenter", standInProperty<7>),
};
const StaticPropertyTableData<12> intlObjectTable { intlObjectEntries };

constexpr const char* simpleUnits[] = {
    "acre", "bit", "byte", "celsius", "centimeter", "day", "degree", "fahrenheit", "fluid-ounce", "foot", "gallon", "gigabit",
    "gigabyte", "gram", "hectare", "hour", "inch", "kilobit", "kilobyte", "kilogram", "kilometer", "liter", "megabit",
    "megabyte", "meter", "microsecond", "mile", "mile-scandinavian", "milliliter", "millimeter", "millisecond", "minute",
    "month", "nanosecond", "ounce", "percent", "petabyte", "pound", "second", "stone", "terabit", "terabyte", "week", "yard",
    "year"
};
static_assert(std::size(simpleUnits) == 45);

} // namespace

const ClassInfo IntlObject::s_info = ZVN_CLASS_INFO("Intl", &JSObject::s_info, &intlObjectTable.table, noCellTypeRange(), IntlObject);

std::span<const char* const> intlSimpleUnits()
{
    return simpleUnits;
}

Structure* IntlObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return createNamespaceStructure(vm, globalObject, prototype, info(), UsesStaticPropertyTable);
}

IntlObject* IntlObject::create(VM& vm, Structure* structure)
{
    auto* object = new (allocateNamespaceCell<IntlObject>(vm)) IntlObject(vm, structure);
    putToStringTag(vm, object, "Intl");
    return object;
}

void IntlObject::ownSpecialKeys(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    object->reifyStaticEntries(globalObject->vm());
    JSObject::ownSpecialKeys(object, globalObject, names, mode);
}

EncodedJSValue IntlObject::getCanonicalLocales(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return throwNotImplementedForCallee(globalObject, callFrame, intlOwner);
}

EncodedJSValue IntlObject::supportedValuesOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return throwNotImplementedForCallee(globalObject, callFrame, intlOwner);
}

} // namespace ZVN
