// The realm's eight Temporal classes, created on first use when the engine
// runs with useTemporal.
//
// Skeletons until the Temporal objects are built: the prototypes carry no
// members yet and the constructors throw "Temporal.<Name> is not implemented
// yet"; the prototype, instance and constructor structures already have
// their final type information and class records.

#include "ktl/text/StringBuilder.h"
#include "runtime/error/Error.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/options/Options.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {

constexpr unsigned readOnlyDontEnumDontDelete = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;

struct TemporalClassRecord {
    const char* name;
    unsigned length;
    ClassInfo prototypeInfo;
    ClassInfo instanceInfo;
    ClassInfo constructorInfo;
};

#define ZVN_TEMPORAL_CLASS(name, length)                                                                                         \
    {                                                                                                                            \
        name, length, ZVN_CLASS_INFO("Temporal." name, &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject), \
            ZVN_CLASS_INFO("Object", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject),                   \
            ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, noCellTypeRange(), InternalFunction)                  \
    }

const TemporalClassRecord temporalClassRecords[JSGlobalObject::numberOfTemporalClasses] = {
    ZVN_TEMPORAL_CLASS("Duration", 0),
    ZVN_TEMPORAL_CLASS("Instant", 1),
    ZVN_TEMPORAL_CLASS("PlainDate", 3),
    ZVN_TEMPORAL_CLASS("PlainDateTime", 3),
    ZVN_TEMPORAL_CLASS("PlainMonthDay", 2),
    ZVN_TEMPORAL_CLASS("PlainTime", 0),
    ZVN_TEMPORAL_CLASS("PlainYearMonth", 2),
    ZVN_TEMPORAL_CLASS("ZonedDateTime", 2),
};

#undef ZVN_TEMPORAL_CLASS

template<unsigned index>
EncodedJSValue notImplementedTemporalConstructor(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    StringBuilder message;
    message.append("Temporal."_s);
    message.append(String::fromUTF8(temporalClassRecords[index].name));
    message.append(" is not implemented yet"_s);
    return JSValue::encode(throwTypeError(globalObject, scope, message.toString()));
}

template<unsigned index>
void initializeTemporalClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    const TemporalClassRecord& record = temporalClassRecords[index];
    Structure* prototypeStructure = LazyClassSlot::createClassStructure(vm, global, JSValue(global->objectPrototype()), TypeInfo(ObjectType, UsesStaticPropertyTable), &record.prototypeInfo);
    JSObject* prototype = JSObject::create(vm, prototypeStructure);
    init.setPrototype(prototype);
    init.setStructure(LazyClassSlot::createClassStructure(vm, global, JSValue(prototype), TypeInfo(ObjectType), &record.instanceInfo));
    Structure* constructorStructure = LazyClassSlot::createClassStructure(vm, global, JSValue(global->functionPrototype()), TypeInfo(InternalFunctionType, StaticTableConstructorInlineTypeFlags, OverridesHasInstance), &record.constructorInfo);
    InternalFunction* constructor = InternalFunction::create(vm, constructorStructure, notImplementedTemporalConstructor<index>, notImplementedTemporalConstructor<index>);
    constructor->finishCreation(vm, record.length, String::fromUTF8(record.name), true);
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype), readOnlyDontEnumDontDelete);
    init.setConstructor(constructor);
}

template<unsigned index>
constexpr LazyClassSlot::Constant temporalClassConstant = LazyClassSlot::makeConstant(initializeTemporalClass<index>);

constexpr const LazyClassSlot::Constant* temporalClassConstants[] = {
    &temporalClassConstant<0>,
    &temporalClassConstant<1>,
    &temporalClassConstant<2>,
    &temporalClassConstant<3>,
    &temporalClassConstant<4>,
    &temporalClassConstant<5>,
    &temporalClassConstant<6>,
    &temporalClassConstant<7>,
};

} // namespace

void JSGlobalObject::initTemporalClasses()
{
    if (!Options::useTemporal())
        return;
    for (unsigned i = 0; i < numberOfTemporalClasses; ++i)
        m_temporalClasses[i].initLater(*temporalClassConstants[i]);
}

} // namespace ZVN
