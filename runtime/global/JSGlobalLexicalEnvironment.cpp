#include "runtime/global/JSGlobalLexicalEnvironment.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSGlobalLexicalEnvironment::s_info = ZVN_CLASS_INFO("JSGlobalLexicalEnvironment", JSSegmentedVariableObject::info(), nullptr, cellTypeRange(GlobalLexicalEnvironmentType, GlobalLexicalEnvironmentType), JSGlobalLexicalEnvironment);

JSGlobalLexicalEnvironment::JSGlobalLexicalEnvironment(VM& vm, Structure* structure, JSScope* next)
    : JSSegmentedVariableObject(vm, structure, next)
{
}

Structure* JSGlobalLexicalEnvironment::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    return Structure::create(vm, globalObject, jsNull(), TypeInfo(GlobalLexicalEnvironmentType, HasCustomGetOwnProperty), info(), NonArray, 0);
}

JSGlobalLexicalEnvironment* JSGlobalLexicalEnvironment::create(VM& vm, Structure* structure, JSScope* next)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSGlobalLexicalEnvironment, JSGlobalLexicalEnvironment>();
    auto* environment = new (memory) JSGlobalLexicalEnvironment(vm, structure, next);
    environment->finishCreation(vm);
    return environment;
}

void JSGlobalLexicalEnvironment::destroy(JSCell* cell)
{
    JSSegmentedVariableObject::destroy(cell);
}

bool JSGlobalLexicalEnvironment::getOwnProperty(JSObject* object, JSGlobalObject*, PropertyName name, PropertySlot& slot)
{
    return symbolTableGet(static_cast<JSSegmentedVariableObject*>(object), name, slot);
}

bool JSGlobalLexicalEnvironment::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    // A read-only binding throws in sloppy code too, unless the put
    // initialises it.
    bool result = false;
    if (!JSGlobalObject::putInSymbolTable(static_cast<JSGlobalLexicalEnvironment*>(cell), globalObject, name, value, true, slot.isInitialization(), result))
        return false;
    return result;
}

uint32_t JSGlobalLexicalEnvironment::addBinding(PropertyName name, JSValue initialValue, unsigned attributes)
{
    return addSymbolTableVariable(name, initialValue, attributes);
}

} // namespace ZVN
