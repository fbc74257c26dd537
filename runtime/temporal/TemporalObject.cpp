#include "runtime/temporal/TemporalObject.h"

#include "interpreter/CallFrame.h"
#include "ktl/os/Clock.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

namespace {

// Temporal namespace objects and prototypes carry this inline type flag.
constexpr uint8_t temporalInlineFlags = UsesStaticPropertyTable;
static_assert(temporalInlineFlags == 0x20);

constexpr char temporalNowOwner[] = "Temporal.Now.";

JSGlobalObject* realmOf(JSObject* object)
{
    return object->structure()->realm();
}

template<JSGlobalObject::TemporalClass which>
EncodedJSValue temporalConstructorProperty(VM&, JSObject* owner)
{
    JSGlobalObject* realm = realmOf(owner);
    JSObject* constructor = realm->temporalClass(which).constructor(realm);
    RELEASE_ASSERT(constructor);
    return JSValue::encode(JSValue(constructor));
}

EncodedJSValue temporalNowProperty(VM& vm, JSObject* owner)
{
    return JSValue::encode(JSValue(TemporalNow::create(vm, realmOf(owner))));
}

template<size_t size>
constexpr StaticPropertyEntry lazyEntry(const char (&name)[size], StaticPropertyEntry::PropertyCallback callback)
{
    return { name, size, PropertyAttribute::DontEnum | StaticPropertyEntry::PropertyCallbackKind, 0, reinterpret_cast<uint64_t>(callback), 0 };
}

using Class = JSGlobalObject::TemporalClass;

const StaticPropertyEntry temporalObjectEntries[] = {
    lazyEntry("Duration", temporalConstructorProperty<Class::Duration>),
    lazyEntry("Instant", temporalConstructorProperty<Class::Instant>),
    lazyEntry("Now", temporalNowProperty),
    lazyEntry("PlainDate", temporalConstructorProperty<Class::PlainDate>),
    lazyEntry("PlainDateTime", temporalConstructorProperty<Class::PlainDateTime>),
    lazyEntry("PlainTime", temporalConstructorProperty<Class::PlainTime>),
    lazyEntry("PlainMonthDay", temporalConstructorProperty<Class::PlainMonthDay>),
    lazyEntry("PlainYearMonth", temporalConstructorProperty<Class::PlainYearMonth>),
    lazyEntry("ZonedDateTime", temporalConstructorProperty<Class::ZonedDateTime>),
};
const StaticPropertyTableData<9> temporalObjectTable { temporalObjectEntries };

template<size_t size>
constexpr StaticPropertyEntry nowEntry(const char (&name)[size])
{
    return { name, size, PropertyAttribute::DontEnum | StaticPropertyEntry::HostFunctionKind, 0, reinterpret_cast<uint64_t>(&notImplementedNative<temporalNowOwner>), 0 };
}

const StaticPropertyEntry temporalNowEntries[] = {
    nowEntry("instant"),
    nowEntry("timeZoneId"),
    nowEntry("plainDateISO"),
    nowEntry("plainDateTimeISO"),
    nowEntry("plainTimeISO"),
    nowEntry("zonedDateTimeISO"),
};
const StaticPropertyTableData<6> temporalNowTable { temporalNowEntries };

} // namespace

const ClassInfo TemporalObject::s_info = ZVN_CLASS_INFO("Temporal", &JSObject::s_info, &temporalObjectTable.table, noCellTypeRange(), TemporalObject);
const ClassInfo TemporalNow::s_info = ZVN_CLASS_INFO("Temporal.Now", &JSObject::s_info, &temporalNowTable.table, noCellTypeRange(), TemporalNow);

Structure* TemporalObject::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    JSObject* prototype = globalObject->objectPrototype();
    prototype->markAsPrototype(vm);
    return createNamespaceStructure(vm, globalObject, JSValue(prototype), info(), temporalInlineFlags);
}

TemporalObject* TemporalObject::create(VM& vm, Structure* structure)
{
    auto* object = new (allocateNamespaceCell<TemporalObject>(vm)) TemporalObject(vm, structure);
    putToStringTag(vm, object, "Temporal");
    return object;
}

void TemporalObject::ownSpecialKeys(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    object->reifyStaticEntries(globalObject->vm());
    JSObject::ownSpecialKeys(object, globalObject, names, mode);
}

void TemporalNow::ownSpecialKeys(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    TemporalObject::ownSpecialKeys(object, globalObject, names, mode);
}

TemporalNow* TemporalNow::create(VM& vm, JSGlobalObject* globalObject)
{
    JSObject* prototype = globalObject->objectPrototype();
    prototype->markAsPrototype(vm);
    Structure* structure = createNamespaceStructure(vm, globalObject, JSValue(prototype), info(), temporalInlineFlags);
    auto* object = new (allocateNamespaceCell<TemporalNow>(vm)) TemporalNow(vm, structure);
    putToStringTag(vm, object, "Temporal.Now");
    return object;
}

EpochNanoseconds systemUTCEpochNanoseconds(JSGlobalObject*)
{
    return static_cast<EpochNanoseconds>(KTL::OS::wallClockTicks());
}

} // namespace ZVN
