#include "runtime/json/JSONObject.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSONObject::s_info = ZVN_CLASS_INFO("JSON", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSONObject);

static constexpr NamespaceFunction jSONObjectFunctions[] = {
    { "parse", 2 },
    { "stringify", 3 },
    { "rawJSON", 1 },
    { "isRawJSON", 1 },
};

Structure* JSONObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createNamespaceStructure(vm, globalObject, prototype, info(), UsesStaticPropertyTable);
}

JSONObject* JSONObject::create(VM& vm, Structure* structure)
{
    return new (allocateNamespaceCell<JSONObject>(vm)) JSONObject(vm, structure);
}

void JSONObject::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    putNamespaceFunctions(vm, globalObject, this, jSONObjectFunctions, notImplementedYetHostFunction, PropertyAttribute::DontEnum);
    putToStringTag(vm, this, "JSON");
}

} // namespace ZVN
