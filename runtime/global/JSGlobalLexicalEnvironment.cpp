#include "runtime/global/JSGlobalLexicalEnvironment.h"

#include "heap/DeferGC.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ThrowScope.h"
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
    void* memory = vm.heap.destructibleObjectSpace.allocate(sizeof(JSGlobalLexicalEnvironment), AllocationFailureMode::Assert);
    auto* environment = new (memory) JSGlobalLexicalEnvironment(vm, structure, next);
    vm.heap.destructibleObjectSpace.setBlockDestructible(environment);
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
    auto* environment = static_cast<JSGlobalLexicalEnvironment*>(cell);
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    SymbolTable* table = environment->symbolTable();
    uint64_t offset;
    InlineWatchpointSet* watchpoints;
    {
        DeferGC deferGC(vm.heap);
        Locker locker { table->lock() };
        SymbolTableEntry* entry = table->get(locker, name.uid());
        if (!entry)
            return false;
        VarOffset varOffset = entry->varOffset();
        if (!varOffset.isScope() || varOffset.rawOffset() >= environment->variableCount())
            return false;
        if (entry->isReadOnly() && !slot.isInitialization()) {
            throwTypeError(globalObject, scope, "Attempted to assign to readonly property."_s);
            return false;
        }
        offset = varOffset.rawOffset();
        watchpoints = entry->watchpointSet();
    }
    environment->variableAt(offset) = value;
    vm.writeBarrier(environment, value);
    if (watchpoints)
        watchpoints->noteWrite(vm, environment, Identifier::fromUid(*name.uid()));
    return true;
}

uint32_t JSGlobalLexicalEnvironment::addBinding(PropertyName name, JSValue initialValue, unsigned attributes)
{
    return addSymbolTableVariable(name, initialValue, attributes);
}

} // namespace ZVN
