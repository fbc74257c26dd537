#pragma once

// The realm's scope of global `let`, `const` and `class` bindings: a
// segmented variable object whose next scope is the global object.

#include "runtime/object/JSSegmentedVariableObject.h"

namespace ZVN {

class JSGlobalLexicalEnvironment final : public JSSegmentedVariableObject {
public:
    using Base = JSSegmentedVariableObject;
    DECLARE_INFO;

    static JSGlobalLexicalEnvironment* create(VM&, Structure*, JSScope* next);
    static Structure* createStructure(VM&, JSGlobalObject*);

    static void destroy(JSCell*);
    // Stores into an existing binding; false, storing nothing, when the name
    // has none. A read-only binding throws unless the slot initialises it.
    static bool put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&);
    static bool getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&);

    // A new binding holding `initialValue`, with the entry's attributes
    // (read-only for `const`); its scope offset.
    uint32_t addBinding(PropertyName, JSValue initialValue, unsigned attributes);

private:
    JSGlobalLexicalEnvironment(VM&, Structure*, JSScope* next);
};

} // namespace ZVN
