// The realm's Intl pieces made on first use: the instance structures of ten
// Intl classes, the six fixed-shape structures of the plain objects the Intl
// services return, the Intl.DateTimeFormat and Intl.NumberFormat classes and
// the five default formatters.
//
// The default formatters' initialisation may throw (a termination request or
// an odd locale environment is enough): their initializers are the lazy
// properties allowed to leave with an exception pending, which their readers
// see as null with the exception pending; the next read tries again.

#include "runtime/function/InternalFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/intl/IntlCollator.h"
#include "runtime/intl/IntlDateTimeFormat.h"
#include "runtime/intl/IntlServiceClasses.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <iterator>

namespace ZVN {

struct JSGlobalObjectIntl {
    // The realm keeps only the instance structure; the prototype is its
    // stored prototype.
    template<typename Class, bool overIteratorPrototype = false>
    static void initializeInstanceStructure(const LazyCellProperty::Initializer& init)
    {
        auto* global = static_cast<JSGlobalObject*>(init.owner);
        VM& vm = init.vm;
        JSObject* parent = overIteratorPrototype ? global->iteratorPrototype() : global->objectPrototype();
        Structure* prototypeStructure = Class::createPrototypeStructure(vm, global, JSValue(parent));
        JSObject* prototype = Class::createPrototype(vm, global, prototypeStructure);
        init.set(Class::createStructure(vm, global, JSValue(prototype)));
    }

    template<Structure* (*create)(VM&, JSGlobalObject*)>
    static void initializeFixedShapeStructure(const LazyCellProperty::Initializer& init)
    {
        init.set(create(init.vm, static_cast<JSGlobalObject*>(init.owner)));
    }

    template<typename Format>
    static void initializeFormatClass(LazyClassSlot::Initializer& init)
    {
        VM& vm = init.vm;
        JSGlobalObject* global = init.global;
        Structure* prototypeStructure = Format::createPrototypeStructure(vm, global, JSValue(global->objectPrototype()));
        JSObject* prototype = Format::createPrototype(vm, global, prototypeStructure);
        init.setPrototype(prototype);
        init.setStructure(Format::createStructure(vm, global, JSValue(prototype)));
        Structure* constructorStructure = Format::createConstructorStructure(vm, global, JSValue(global->functionPrototype()));
        init.setConstructor(Format::createConstructor(vm, constructorStructure, prototype));
    }

    // The realm's fast-comparison flag, from the collator's resolved options
    // and its ICU collator.
    static void computeASCIIUCADUCETFlag(JSGlobalObject* global, IntlCollator* collator)
    {
        if (collator->asciiUCADUCETComparisonState() == 2) {
            bool usable = collator->hasDefaultSortOptions() && collator->icuCollator() && IntlCollator::canUseASCIIUCADUCETComparison(collator->icuCollator());
            collator->setASCIIUCADUCETComparisonState(usable ? 1 : 0);
        }
        global->m_canDoASCIIUCADUCETLocaleCompare = collator->asciiUCADUCETComparisonState() == 1;
    }

    static void initializeDefaultCollator(const LazyCellProperty::Initializer& init)
    {
        auto* global = static_cast<JSGlobalObject*>(init.owner);
        VM& vm = init.vm;
        Structure* structure = global->collatorStructure();
        if (!structure)
            return;
        IntlCollator* collator = IntlCollator::create(vm, structure);
        collator->initializeCollator(global, jsUndefined(), jsUndefined());
        if (vm.exceptionAfterServicingTraps())
            return;
        init.set(collator);
        computeASCIIUCADUCETFlag(global, collator);
    }

    template<IntlDateTimeFormat::RequiredComponent required, IntlDateTimeFormat::Defaults defaults>
    static void initializeDefaultDateTimeFormat(const LazyCellProperty::Initializer& init)
    {
        auto* global = static_cast<JSGlobalObject*>(init.owner);
        VM& vm = init.vm;
        Structure* structure = global->dateTimeFormatClass().structure(global);
        if (!structure)
            return;
        IntlDateTimeFormat* format = IntlDateTimeFormat::create(vm, structure);
        format->initializeDateTimeFormat(global, jsUndefined(), jsUndefined(), required, defaults);
        if (vm.exceptionAfterServicingTraps())
            return;
        init.set(format);
    }

    static void initializeDefaultNumberFormat(const LazyCellProperty::Initializer& init)
    {
        auto* global = static_cast<JSGlobalObject*>(init.owner);
        VM& vm = init.vm;
        Structure* structure = global->numberFormatClass().structure(global);
        if (!structure)
            return;
        IntlNumberFormat* format = IntlNumberFormat::create(vm, structure);
        format->initializeNumberFormat(global, jsUndefined(), jsUndefined());
        if (vm.exceptionAfterServicingTraps())
            return;
        init.set(format);
    }
};

namespace {

using Required = IntlDateTimeFormat::RequiredComponent;
using Defaults = IntlDateTimeFormat::Defaults;

// In the order of JSGlobalObject::IntlStructure.
constexpr LazyCellProperty::Constant intlStructureConstants[] = {
    { JSGlobalObjectIntl::initializeInstanceStructure<IntlCollator> },
    { JSGlobalObjectIntl::initializeInstanceStructure<IntlDisplayNames> },
    { JSGlobalObjectIntl::initializeInstanceStructure<IntlDurationFormat> },
    { JSGlobalObjectIntl::initializeInstanceStructure<IntlListFormat> },
    { JSGlobalObjectIntl::initializeInstanceStructure<IntlLocale> },
    { JSGlobalObjectIntl::initializeInstanceStructure<IntlPluralRules> },
    { JSGlobalObjectIntl::initializeInstanceStructure<IntlRelativeTimeFormat> },
    { JSGlobalObjectIntl::initializeInstanceStructure<IntlSegmentIterator, true> },
    { JSGlobalObjectIntl::initializeInstanceStructure<IntlSegmenter> },
    { JSGlobalObjectIntl::initializeInstanceStructure<IntlSegments> },
    { JSGlobalObjectIntl::initializeFixedShapeStructure<createSegmentIndexInputStructure> },
    { JSGlobalObjectIntl::initializeFixedShapeStructure<createSegmentIndexInputWordLikeStructure> },
    { JSGlobalObjectIntl::initializeFixedShapeStructure<createTypeValueStructure> },
    { JSGlobalObjectIntl::initializeFixedShapeStructure<createTypeValueSourceStructure> },
    { JSGlobalObjectIntl::initializeFixedShapeStructure<createTypeValueUnitStructure> },
    { JSGlobalObjectIntl::initializeFixedShapeStructure<createTypeValueUnitSourceStructure> },
};
static_assert(std::size(intlStructureConstants) == JSGlobalObject::numberOfIntlStructures);
constexpr LazyClassSlot::Constant dateTimeFormatClassConstant = LazyClassSlot::makeConstant(JSGlobalObjectIntl::initializeFormatClass<IntlDateTimeFormat>);
constexpr LazyClassSlot::Constant numberFormatClassConstant = LazyClassSlot::makeConstant(JSGlobalObjectIntl::initializeFormatClass<IntlNumberFormat>);
constexpr LazyCellProperty::Constant defaultCollatorConstant { JSGlobalObjectIntl::initializeDefaultCollator, true };
constexpr LazyCellProperty::Constant defaultDateTimeFormatConstants[] = {
    { JSGlobalObjectIntl::initializeDefaultDateTimeFormat<Required::Any, Defaults::All>, true },
    { JSGlobalObjectIntl::initializeDefaultDateTimeFormat<Required::Date, Defaults::Date>, true },
    { JSGlobalObjectIntl::initializeDefaultDateTimeFormat<Required::Time, Defaults::Time>, true },
};
constexpr LazyCellProperty::Constant defaultNumberFormatConstant { JSGlobalObjectIntl::initializeDefaultNumberFormat, true };

} // namespace

void JSGlobalObject::initIntl()
{
    for (unsigned i = 0; i < numberOfIntlStructures; ++i)
        m_intlStructures[i].initLater(intlStructureConstants[i]);
    m_dateTimeFormatClass.initLater(dateTimeFormatClassConstant);
    m_numberFormatClass.initLater(numberFormatClassConstant);
    m_defaultCollator.initLater(defaultCollatorConstant);
    for (unsigned i = 0; i < std::size(m_dateTimeFormats); ++i)
        m_dateTimeFormats[i].initLater(defaultDateTimeFormatConstants[i]);
    m_defaultNumberFormat.initLater(defaultNumberFormatConstant);
}

} // namespace ZVN
