#include "runtime/function/FunctionDisplayName.h"

#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

namespace ZVN {

String functionDisplayName(VM& vm, JSObject* object)
{
    JSType type = object->type();
    if (type < JSFunctionType || type > JSFunctionType + 2)
        return emptyString();
    Identifier name = Identifier::fromString(vm, "displayName");
    unsigned attributes = 0;
    PropertyOffset offset = object->structure()->get(vm, name.impl(), attributes);
    if (!isValidOffset(offset) || (attributes & (PropertyAttribute::Accessor | PropertyAttribute::CustomAccessor)))
        return emptyString();
    JSValue value = object->getDirect(offset);
    if (!value.isString())
        return emptyString();
    return asString(value)->value(nullptr);
}

} // namespace ZVN
