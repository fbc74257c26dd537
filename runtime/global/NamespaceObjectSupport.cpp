#include "runtime/global/NamespaceObjectSupport.h"

#include "runtime/function/Intrinsic.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

Structure* createNamespaceStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype, const ClassInfo* classInfo, uint8_t inlineTypeFlags)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType, inlineTypeFlags), classInfo, NonArray, 0);
}

void* allocateNonFinalObjectCell(VM& vm)
{
    return vm.heapClient.allocateCell<ClassSpace::JSNonFinalObject, JSNonFinalObject>();
}

void putNamespaceFunctions(VM& vm, JSGlobalObject* globalObject, JSObject* object, std::span<const NamespaceFunction> functions, NativeFunction native, unsigned attributes)
{
    for (const NamespaceFunction& function : functions)
        object->putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, function.name), function.length, native, 0, attributes);
}

void putToStringTag(VM& vm, JSObject* object, const char* tag)
{
    object->putDirectWithoutTransition(vm, vm.propertyNames->symbolToStringTag, JSValue(jsString(vm, String::fromUTF8(tag))),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
}

} // namespace ZVN
