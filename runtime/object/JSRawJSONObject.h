#pragma once

// The object JSON.rawJSON returns: a null prototype and one property,
// "rawJSON", holding the validated text. The realm's one structure for these
// objects has no inline slots, keeps "rawJSON" (read-only, not deletable,
// enumerable) in the first out-of-line slot (offset 64) and prevents
// extensions, so every such object is frozen from birth.

#include "runtime/object/JSObject.h"

namespace ZVN {

class JSString;

class JSRawJSONObject final : public JSObject {
public:
    DECLARE_INFO;

    static constexpr PropertyOffset rawJSONOffset = 64;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // An object of the structure with its out-of-line slot, holding the text.
    static JSRawJSONObject* create(VM&, Structure*, JSString* rawJSON);

    JSRawJSONObject(VM&, Structure*, Butterfly*);
    void setRawJSON(VM&, JSString*);
    JSValue rawJSON() { return getDirect(rawJSONOffset); }
};

} // namespace ZVN
