#include "runtime/function/JSLexicalEnvironment.h"

#include "heap/HeapCrash.h"
#include "heap/SlotVisitor.h"
#include "ktl/text/SymbolImpl.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSLexicalEnvironment::s_info = ZVN_CLASS_INFO("JSLexicalEnvironment", JSSymbolTableObject::info(), nullptr, cellTypeRange(LexicalEnvironmentType, LexicalEnvironmentType), JSLexicalEnvironment);

static_assert(sizeof(JSSymbolTableObject) == JSLexicalEnvironment::offsetOfVariables());
static_assert(LexicalEnvironmentType == 64 && ModuleEnvironmentType == 65);

// The scope type of a block's (lexical) scope in the table's flags.
static constexpr uint8_t lexicalScopeType = 2;

JSLexicalEnvironment::JSLexicalEnvironment(VM& vm, Structure* structure, JSScope* next, SymbolTable* table)
    : JSSymbolTableObject(vm, structure, next, table)
{
}

Structure* JSLexicalEnvironment::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    return Structure::create(vm, globalObject, jsNull(), TypeInfo(LexicalEnvironmentType), info());
}

JSLexicalEnvironment* JSLexicalEnvironment::create(VM& vm, Structure* structure, JSScope* next, SymbolTable* table, JSValue initialValue)
{
    RELEASE_ASSERT(!structure->inlineCapacity());
    uint32_t count = table->maxScopeOffset() + 1;
    size_t size = offsetOfVariables() + static_cast<size_t>(count) * sizeof(JSValue);
    void* memory = vm.heap.cellSpace.allocate(size, AllocationFailureMode::Assert);
    auto* environment = new (memory) JSLexicalEnvironment(vm, structure, next, table);
    for (uint32_t i = 0; i < count; ++i)
        environment->variables()[i] = initialValue;
    vm.writeBarrier(environment, initialValue);
    return environment;
}

void JSLexicalEnvironment::setVariableAt(VM& vm, unsigned offset, JSValue value)
{
    RELEASE_ASSERT(offset < variableCount());
    variables()[offset] = value;
    vm.writeBarrier(this, value);
}

bool JSLexicalEnvironment::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    auto* environment = static_cast<JSLexicalEnvironment*>(cell);
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    SymbolTable* table = environment->symbolTable();
    // A constant of a block scope is refused loudly even in sloppy code.
    bool shouldThrowReadOnly = slot.isStrictMode()
        || ((cell->type() == LexicalEnvironmentType || cell->type() == ModuleEnvironmentType) && ((table->scopeBits() >> 2) & 7) == lexicalScopeType);
    {
        Locker locker { table->lock() };
        if (SymbolTableEntry* entry = table->get(locker, name.uid())) {
            VarOffset offset = entry->varOffset();
            if (offset.isScope() && offset.rawOffset() < environment->variableCount()) {
                if (entry->isReadOnly()) {
                    if (shouldThrowReadOnly)
                        throwTypeError(globalObject, scope, "Attempted to assign to readonly property."_s);
                    return false;
                }
                environment->variables()[offset.rawOffset()] = value;
                vm.writeBarrier(environment, value);
                return true;
            }
        }
    }
    return environment->putDirectInternal(vm, name, value, 0, slot).isNull();
}

bool JSLexicalEnvironment::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    if (name == globalObject->vm().propertyNames->arguments)
        return false;
    return JSSymbolTableObject::deleteProperty(cell, globalObject, name, slot);
}

bool JSLexicalEnvironment::getOwnProperty(JSObject* object, JSGlobalObject*, PropertyName name, PropertySlot& slot)
{
    auto* environment = static_cast<JSLexicalEnvironment*>(object);
    VM& vm = environment->vm();
    SymbolTable* table = environment->symbolTable();
    {
        Locker locker { table->lock() };
        if (SymbolTableEntry* entry = table->get(locker, name.uid())) {
            VarOffset offset = entry->varOffset();
            if (offset.isScope() && offset.rawOffset() < environment->variableCount()) {
                unsigned attributes = PropertyAttribute::DontDelete
                    | (entry->isReadOnly() ? PropertyAttribute::ReadOnly : 0)
                    | (entry->isDontEnum() ? PropertyAttribute::DontEnum : 0);
                // Variables are read by offset, never through a cached
                // property access.
                slot.setValue(environment, attributes, environment->variables()[offset.rawOffset()], invalidOffset);
                slot.disableCaching();
                return true;
            }
        }
    }
    unsigned attributes = 0;
    JSValue value = environment->getDirect(vm, name, attributes);
    if (!value)
        return false;
    if (attributes & PropertyAttribute::Accessor)
        crashWithReason(103);
    slot.setValue(environment, attributes, value, invalidOffset);
    slot.disableCaching();
    return true;
}

void JSLexicalEnvironment::ownSpecialKeys(JSObject* object, JSGlobalObject*, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    auto* environment = static_cast<JSLexicalEnvironment*>(object);
    SymbolTable* table = environment->symbolTable();
    Locker locker { table->lock() };
    SymbolTableRareData* rareData = table->rareData();
    bool excludePrivate = names.privateSymbolMode() == PrivateSymbolMode::Exclude;
    uint32_t count = environment->variableCount();
    for (auto& bucket : table->map(locker)) {
        if (mode == DontEnumPropertiesMode::Exclude && bucket.value.isDontEnum())
            continue;
        VarOffset offset = bucket.value.varOffset();
        if (!offset.isScope() || offset.rawOffset() >= count)
            continue;
        if (excludePrivate && rareData && rareData->privateNameMap.contains(bucket.key))
            continue;
        // The list skips names of kinds it does not take and repeats.
        names.add(bucket.key.get());
    }
}

template<typename Visitor>
void JSLexicalEnvironment::visitVariables(JSLexicalEnvironment* environment, Visitor& visitor)
{
    if (!environment->symbolTable())
        return;
    // The largest offset only grows and the cell was made for it.
    uint32_t count = environment->variableCount();
    for (uint32_t i = 0; i < count; ++i) {
        JSValue value = environment->variables()[i];
        if (value.isCell())
            visitor.appendIfUnmarked(value.asCell());
    }
}

void JSLexicalEnvironment::markChildren(JSCell* cell, SlotVisitor& visitor)
{
    JSSymbolTableObject::markChildren(cell, visitor);
    visitVariables(static_cast<JSLexicalEnvironment*>(cell), visitor);
}

void JSLexicalEnvironment::markChildrenAbstract(JSCell* cell, AbstractSlotVisitor& visitor)
{
    JSSymbolTableObject::markChildrenAbstract(cell, visitor);
    visitVariables(static_cast<JSLexicalEnvironment*>(cell), visitor);
}

} // namespace ZVN
