#include "runtime/reflect/ReflectObject.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo ReflectObject::s_info = ZVN_CLASS_INFO("Reflect", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), ReflectObject);

static constexpr NamespaceFunction reflectObjectFunctions[] = {
    { "apply", 3 },
    { "construct", 2 },
    { "defineProperty", 3 },
    { "deleteProperty", 2 },
    { "get", 2 },
    { "getOwnPropertyDescriptor", 2 },
    { "getPrototypeOf", 1 },
    { "has", 2 },
    { "isExtensible", 1 },
    { "ownKeys", 1 },
    { "preventExtensions", 1 },
    { "set", 3 },
    { "setPrototypeOf", 2 },
};

Structure* ReflectObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createNamespaceStructure(vm, globalObject, prototype, info(), UsesStaticPropertyTable);
}

ReflectObject* ReflectObject::create(VM& vm, Structure* structure)
{
    return new (allocateNamespaceCell(vm)) ReflectObject(vm, structure);
}

void ReflectObject::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    putNamespaceFunctions(vm, globalObject, this, reflectObjectFunctions, notImplementedYetHostFunction, PropertyAttribute::DontEnum);
    putToStringTag(vm, this, "Reflect");
}

} // namespace ZVN
