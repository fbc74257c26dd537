#include "runtime/intl/IntlServiceClasses.h"
#include "runtime/global/LazyClassSlot.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureCache.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

namespace {

EncodedJSValue segmentsIterator(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwNotImplementedYet(globalObject, scope, "Intl.Segmenter"_s);
    return JSValue::encode(JSValue());
}

// The prototypes' class records, named as the classes show themselves.
const ClassInfo displayNamesPrototypeInfo = ZVN_CLASS_INFO("Intl.DisplayNames", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject);
const ClassInfo durationFormatPrototypeInfo = ZVN_CLASS_INFO("Intl.DurationFormat", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject);
const ClassInfo listFormatPrototypeInfo = ZVN_CLASS_INFO("Intl.ListFormat", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject);
const ClassInfo localePrototypeInfo = ZVN_CLASS_INFO("Intl.Locale", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject);
const ClassInfo pluralRulesPrototypeInfo = ZVN_CLASS_INFO("Intl.PluralRules", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject);
const ClassInfo relativeTimeFormatPrototypeInfo = ZVN_CLASS_INFO("Intl.RelativeTimeFormat", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject);
const ClassInfo segmentIteratorPrototypeInfo = ZVN_CLASS_INFO("Segment String Iterator", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject);
const ClassInfo segmenterPrototypeInfo = ZVN_CLASS_INFO("Intl.Segmenter", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject);
const ClassInfo segmentsPrototypeInfo = ZVN_CLASS_INFO("%Segments%", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject);

// Plain objects of a fixed shape: the empty final-object structure of the
// name count's inline capacity, then one transition per name.
Structure* createFixedShapeStructure(VM& vm, JSGlobalObject* global, std::initializer_list<Identifier> names)
{
    Structure* structure = global->structureCache().createEmptyStructure(global, global->objectPrototype(), TypeInfo(FinalObjectType), JSObject::info(),
        NonArray, names.size(), false, nullptr);
    PropertyOffset expected = 0;
    for (const Identifier& name : names) {
        PropertyOffset offset;
        structure = Structure::addPropertyTransition(vm, structure, name, 0, offset);
        RELEASE_ASSERT(offset == expected);
        ++expected;
    }
    return structure;
}

} // namespace

#define ZVN_DEFINE_INTL_SERVICE_CLASS(ClassName, prototypeInfo)                                                                           \
    const ClassInfo ClassName::s_info = ZVN_CLASS_INFO("Object", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), ClassName);       \
    ClassName* ClassName::create(VM& vm, Structure* structure)                                                                            \
    {                                                                                                                                     \
        void* memory = vm.heap.cellSpace.allocate(sizeof(ClassName), AllocationFailureMode::Assert);                                      \
        return new (memory) ClassName(vm, structure);                                                                                     \
    }                                                                                                                                     \
    Structure* ClassName::createStructure(VM& vm, JSGlobalObject* global, JSValue prototype)                                              \
    {                                                                                                                                     \
        return LazyClassSlot::createClassStructure(vm, global, prototype, TypeInfo(ObjectType), info());                                  \
    }                                                                                                                                     \
    Structure* ClassName::createPrototypeStructure(VM& vm, JSGlobalObject* global, JSValue prototype)                                     \
    {                                                                                                                                     \
        return LazyClassSlot::createClassStructure(vm, global, prototype, TypeInfo(ObjectType, UsesStaticPropertyTable), &prototypeInfo); \
    }

ZVN_DEFINE_INTL_SERVICE_CLASS(IntlDisplayNames, displayNamesPrototypeInfo)
ZVN_DEFINE_INTL_SERVICE_CLASS(IntlDurationFormat, durationFormatPrototypeInfo)
ZVN_DEFINE_INTL_SERVICE_CLASS(IntlListFormat, listFormatPrototypeInfo)
ZVN_DEFINE_INTL_SERVICE_CLASS(IntlLocale, localePrototypeInfo)
ZVN_DEFINE_INTL_SERVICE_CLASS(IntlPluralRules, pluralRulesPrototypeInfo)
ZVN_DEFINE_INTL_SERVICE_CLASS(IntlRelativeTimeFormat, relativeTimeFormatPrototypeInfo)
ZVN_DEFINE_INTL_SERVICE_CLASS(IntlSegmentIterator, segmentIteratorPrototypeInfo)
ZVN_DEFINE_INTL_SERVICE_CLASS(IntlSegmenter, segmenterPrototypeInfo)
ZVN_DEFINE_INTL_SERVICE_CLASS(IntlSegments, segmentsPrototypeInfo)

#undef ZVN_DEFINE_INTL_SERVICE_CLASS

JSObject* IntlDisplayNames::createPrototype(VM& vm, JSGlobalObject*, Structure* structure)
{
    return JSObject::create(vm, structure);
}
JSObject* IntlDurationFormat::createPrototype(VM& vm, JSGlobalObject*, Structure* structure) { return JSObject::create(vm, structure); }
JSObject* IntlListFormat::createPrototype(VM& vm, JSGlobalObject*, Structure* structure) { return JSObject::create(vm, structure); }
JSObject* IntlLocale::createPrototype(VM& vm, JSGlobalObject*, Structure* structure) { return JSObject::create(vm, structure); }
JSObject* IntlPluralRules::createPrototype(VM& vm, JSGlobalObject*, Structure* structure) { return JSObject::create(vm, structure); }
JSObject* IntlRelativeTimeFormat::createPrototype(VM& vm, JSGlobalObject*, Structure* structure) { return JSObject::create(vm, structure); }
JSObject* IntlSegmentIterator::createPrototype(VM& vm, JSGlobalObject*, Structure* structure) { return JSObject::create(vm, structure); }
JSObject* IntlSegmenter::createPrototype(VM& vm, JSGlobalObject*, Structure* structure) { return JSObject::create(vm, structure); }

JSObject* IntlSegments::createPrototype(VM& vm, JSGlobalObject* global, Structure* structure)
{
    JSObject* prototype = JSObject::create(vm, structure);
    JSFunction* iterator = JSFunction::create(vm, global, 0, String("[Symbol.iterator]"_s), segmentsIterator);
    prototype->putDirect(vm, vm.propertyNames->symbolIterator, JSValue(iterator), PropertyAttribute::DontEnum);
    return prototype;
}

Structure* createSegmentIndexInputStructure(VM& vm, JSGlobalObject* global)
{
    const CommonIdentifiers& names = *vm.propertyNames;
    return createFixedShapeStructure(vm, global, { names.segment, names.index, names.input });
}

Structure* createSegmentIndexInputWordLikeStructure(VM& vm, JSGlobalObject* global)
{
    const CommonIdentifiers& names = *vm.propertyNames;
    return createFixedShapeStructure(vm, global, { names.segment, names.index, names.input, names.isWordLike });
}

Structure* createTypeValueStructure(VM& vm, JSGlobalObject* global)
{
    const CommonIdentifiers& names = *vm.propertyNames;
    return createFixedShapeStructure(vm, global, { names.type, names.value });
}

Structure* createTypeValueSourceStructure(VM& vm, JSGlobalObject* global)
{
    const CommonIdentifiers& names = *vm.propertyNames;
    return createFixedShapeStructure(vm, global, { names.type, names.value, names.source });
}

Structure* createTypeValueUnitStructure(VM& vm, JSGlobalObject* global)
{
    const CommonIdentifiers& names = *vm.propertyNames;
    return createFixedShapeStructure(vm, global, { names.type, names.value, Identifier::fromLiteral(vm, "unit"_s) });
}

Structure* createTypeValueUnitSourceStructure(VM& vm, JSGlobalObject* global)
{
    const CommonIdentifiers& names = *vm.propertyNames;
    return createFixedShapeStructure(vm, global, { names.type, names.value, Identifier::fromLiteral(vm, "unit"_s), names.source });
}

} // namespace ZVN
