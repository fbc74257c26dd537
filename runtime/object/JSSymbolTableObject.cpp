#include "runtime/object/JSSymbolTableObject.h"

#include "ktl/text/SymbolImpl.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/Structure.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSSymbolTableObject::s_info = ZVN_CLASS_INFO("SymbolTableObject", JSScope::info(), nullptr, noCellTypeRange(), JSSymbolTableObject);

template<typename Visitor>
void JSSymbolTableObject::visitChildren(JSCell* cell, Visitor& visitor)
{
    visitor.appendUnbarriered(static_cast<JSSymbolTableObject*>(cell)->m_symbolTable);
}

ZVN_DEFINE_MARK_CHILDREN(JSSymbolTableObject, JSScope)

JSSymbolTableObject::JSSymbolTableObject(VM& vm, Structure* structure, JSScope* next, SymbolTable* symbolTable)
    : JSScope(vm, structure, next)
    , m_symbolTable(symbolTable)
{
    vm.writeBarrier(this, JSValue(symbolTable));
}

void JSSymbolTableObject::setSymbolTable(VM& vm, SymbolTable* symbolTable)
{
    m_symbolTable = symbolTable;
    vm.writeBarrier(this, JSValue(symbolTable));
}

Structure* JSSymbolTableObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(ObjectType), info());
}

JSSymbolTableObject* JSSymbolTableObject::create(VM& vm, Structure* structure, JSScope* next, SymbolTable* symbolTable)
{
    // The scope's own fields sit where inline slots would start.
    RELEASE_ASSERT(!structure->inlineCapacity());
    void* memory = vm.heap.cellSpace.allocate(sizeof(JSSymbolTableObject), AllocationFailureMode::Assert);
    return new (memory) JSSymbolTableObject(vm, structure, next, symbolTable);
}

bool JSSymbolTableObject::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    SymbolTable* table = static_cast<JSSymbolTableObject*>(cell)->m_symbolTable;
    {
        Locker locker { table->lock() };
        if (table->get(locker, name.uid()))
            return false;
    }
    return JSObject::deleteProperty(cell, globalObject, name, slot);
}

void JSSymbolTableObject::ownSpecialKeys(JSObject* object, JSGlobalObject*, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    SymbolTable* table = static_cast<JSSymbolTableObject*>(object)->m_symbolTable;
    Locker locker { table->lock() };
    SymbolTableRareData* rareData = table->rareData();
    bool excludePrivate = names.privateSymbolMode() == PrivateSymbolMode::Exclude;
    for (auto& bucket : table->map(locker)) {
        if (mode == DontEnumPropertiesMode::Exclude && bucket.value.isDontEnum())
            continue;
        StringImpl* name = bucket.key.get();
        if (excludePrivate && rareData && rareData->privateNameMap.contains(bucket.key))
            continue;
        // The collector checks the kind and private symbols.
        names.add(name);
    }
}

} // namespace ZVN
