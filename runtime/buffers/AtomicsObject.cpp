#include "runtime/buffers/AtomicsObject.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NamespaceObjectSupport.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo AtomicsObject::s_info = ZVN_CLASS_INFO("Atomics", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), AtomicsObject);

static constexpr NamespaceFunction atomicsObjectFunctions[] = {
    { "add", 3 },
    { "and", 3 },
    { "compareExchange", 4 },
    { "exchange", 3 },
    { "isLockFree", 1 },
    { "load", 2 },
    { "notify", 3 },
    { "or", 3 },
    { "pause", 0 },
    { "store", 3 },
    { "sub", 3 },
    { "wait", 4 },
    { "waitAsync", 4 },
    { "xor", 3 },
};

Structure* AtomicsObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return createNamespaceStructure(vm, globalObject, prototype, info(), 0);
}

AtomicsObject* AtomicsObject::create(VM& vm, Structure* structure)
{
    return new (allocateNamespaceCell<AtomicsObject>(vm)) AtomicsObject(vm, structure);
}

void AtomicsObject::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    putNamespaceFunctions(vm, globalObject, this, atomicsObjectFunctions, notImplementedYetHostFunction, PropertyAttribute::DontEnum);
    putToStringTag(vm, this, "Atomics");
}

} // namespace ZVN
