#pragma once

// The cells behind the Intl objects whose classes the realm keeps only as
// instance structures: Intl.DisplayNames, Intl.DurationFormat,
// Intl.ListFormat, Intl.Locale, Intl.PluralRules, Intl.RelativeTimeFormat,
// Intl.Segmenter, the segments object segment() returns, and its iterator.
// Each class has an instance structure over a prototype made with it; the
// Intl namespace object makes the constructors.
//
// Each is a stand-in until the Intl services are built: a cell with no ICU
// object, over a prototype without members (the segments prototype has only
// a [Symbol.iterator] that throws "Intl.Segmenter is not implemented yet").

#include "runtime/object/JSObject.h"

namespace ZVN {

#define ZVN_DECLARE_INTL_SERVICE_CLASS(ClassName)                                            \
    class ClassName final : public JSObject {                                                \
    public:                                                                                  \
        DECLARE_INFO;                                                                        \
        static ClassName* create(VM&, Structure*);                                           \
        /* Instances: ObjectType, class record "Object". */                                  \
        static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);          \
        /* The prototype: ObjectType with inline flags 0x20, named after the class. */       \
        static Structure* createPrototypeStructure(VM&, JSGlobalObject*, JSValue prototype); \
        static JSObject* createPrototype(VM&, JSGlobalObject*, Structure*);                  \
                                                                                             \
    private:                                                                                 \
        using JSObject::JSObject;                                                            \
    };

ZVN_DECLARE_INTL_SERVICE_CLASS(IntlDisplayNames)
ZVN_DECLARE_INTL_SERVICE_CLASS(IntlDurationFormat)
ZVN_DECLARE_INTL_SERVICE_CLASS(IntlListFormat)
ZVN_DECLARE_INTL_SERVICE_CLASS(IntlLocale)
ZVN_DECLARE_INTL_SERVICE_CLASS(IntlPluralRules)
ZVN_DECLARE_INTL_SERVICE_CLASS(IntlRelativeTimeFormat)
// Its prototype's prototype is the realm's %IteratorPrototype%.
ZVN_DECLARE_INTL_SERVICE_CLASS(IntlSegmentIterator)
ZVN_DECLARE_INTL_SERVICE_CLASS(IntlSegmenter)
// Its prototype defines [Symbol.iterator].
ZVN_DECLARE_INTL_SERVICE_CLASS(IntlSegments)

#undef ZVN_DECLARE_INTL_SERVICE_CLASS

// The fixed-shape structures of the plain objects the Intl services return
// (segments and formatted parts): final objects over Object.prototype with
// the named properties, each writable, enumerable and configurable, at
// offsets 0, 1, ... in order. A property that lands elsewhere ends the
// process.
Structure* createSegmentIndexInputStructure(VM&, JSGlobalObject*);
Structure* createSegmentIndexInputWordLikeStructure(VM&, JSGlobalObject*);
Structure* createTypeValueStructure(VM&, JSGlobalObject*);
Structure* createTypeValueSourceStructure(VM&, JSGlobalObject*);
Structure* createTypeValueUnitStructure(VM&, JSGlobalObject*);
Structure* createTypeValueUnitSourceStructure(VM&, JSGlobalObject*);

} // namespace ZVN
