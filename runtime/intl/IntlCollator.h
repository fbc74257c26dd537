#pragma once

// The cell behind an Intl.Collator object.
//
// Stand-in until the Intl services are built: the cell, its structures and
// prototype, and the check whether its ICU collator sorts like the root
// collation of ASCII text. initializeCollator throws "Intl.Collator is not
// implemented yet".

#include "runtime/object/JSObject.h"

#include <cstdint>

struct UCollator;

namespace ZVN {

class IntlCollator final : public JSObject {
public:
    DECLARE_INFO;

    static IntlCollator* create(VM&, Structure*);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static Structure* createPrototypeStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSObject* createPrototype(VM&, JSGlobalObject*, Structure*);

    // Throws; see the class comment.
    void initializeCollator(JSGlobalObject*, JSValue locales, JSValue options);

    // Whether the collator compares ASCII strings like the root collation
    // with default attributes: French collation, case level, case first and
    // numeric collation off, alternate handling non-ignorable, strength
    // tertiary, and no tailoring rules.
    static bool canUseASCIIUCADUCETComparison(UCollator*);

    // 0 no, 1 yes, 2 not known yet (the value at creation).
    uint8_t asciiUCADUCETComparisonState() const { return m_canUseASCIIUCADUCETComparison; }
    void setASCIIUCADUCETComparisonState(uint8_t state) { m_canUseASCIIUCADUCETComparison = state; }
    // The resolved options the realm's check reads; the defaults until the
    // Intl services resolve them.
    bool hasDefaultSortOptions() const { return m_hasDefaultSortOptions; }
    UCollator* icuCollator() const { return m_collator; }

    static void destroy(JSCell*);

private:
    IntlCollator(VM& vm, Structure* structure)
        : JSObject(vm, structure)
    {
    }

    UCollator* m_collator { nullptr };
    uint8_t m_canUseASCIIUCADUCETComparison { 2 };
    bool m_hasDefaultSortOptions { true };
};

} // namespace ZVN
