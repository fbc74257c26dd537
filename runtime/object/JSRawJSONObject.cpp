#include "runtime/object/JSRawJSONObject.h"

#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSRawJSONObject::s_info = ZVN_CLASS_INFO("Object", &JSObject::s_info, nullptr, noCellTypeRange(), JSRawJSONObject);

static_assert(sizeof(JSRawJSONObject) == sizeof(JSObject));

JSRawJSONObject::JSRawJSONObject(VM& vm, Structure* structure, Butterfly* butterfly)
    : JSObject(vm, structure, butterfly)
{
}

Structure* JSRawJSONObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    Structure* structure = Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType), info(), NonArray, 0);
    PropertyOffset offset = structure->add(vm, Identifier::fromString(vm, "rawJSON"), PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete);
    RELEASE_ASSERT(offset == rawJSONOffset);
    structure->setFlag(StructureFlag::ExtensionsPrevented, true);
    return structure;
}

JSRawJSONObject* JSRawJSONObject::create(VM& vm, Structure* structure, JSString* rawJSON)
{
    // The out-of-line slots lie below the butterfly pointer and its 8-byte
    // indexing header; zero-filled memory reads as empty values.
    size_t outOfLineBytes = 8 * static_cast<size_t>(structure->outOfLineCapacity());
    auto* storage = static_cast<char*>(vm.heap.auxiliarySpace.allocate(outOfLineBytes + 8, AllocationFailureMode::Assert));
    auto* butterfly = reinterpret_cast<Butterfly*>(storage + outOfLineBytes + 8);
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSRawJSONObject, JSRawJSONObject>();
    auto* object = new (memory) JSRawJSONObject(vm, structure, butterfly);
    object->setRawJSON(vm, rawJSON);
    return object;
}

void JSRawJSONObject::setRawJSON(VM& vm, JSString* rawJSON)
{
    putDirectOffset(vm, rawJSONOffset, rawJSON);
}

} // namespace ZVN
