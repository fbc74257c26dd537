#include "runtime/function/JSLexicalEnvironment.h"

#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSLexicalEnvironment::s_info = ZVN_CLASS_INFO("JSLexicalEnvironment", JSSymbolTableObject::info(), nullptr, cellTypeRange(LexicalEnvironmentType, LexicalEnvironmentType), JSLexicalEnvironment);

static_assert(sizeof(JSSymbolTableObject) + 8 == JSLexicalEnvironment::offsetOfVariables());

JSLexicalEnvironment::JSLexicalEnvironment(VM& vm, Structure* structure, JSScope* next, SymbolTable* table, unsigned variableCount)
    : JSSymbolTableObject(vm, structure, next, table)
    , m_variableCount(variableCount)
{
}

Structure* JSLexicalEnvironment::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    return Structure::create(vm, globalObject, jsNull(), TypeInfo(LexicalEnvironmentType), info());
}

JSLexicalEnvironment* JSLexicalEnvironment::create(VM& vm, Structure* structure, JSScope* next, SymbolTable* table, unsigned variableCount, JSValue initialValue)
{
    RELEASE_ASSERT(!structure->inlineCapacity());
    size_t size = offsetOfVariables() + static_cast<size_t>(variableCount) * sizeof(JSValue);
    void* memory = vm.heap.cellSpace.allocate(size, AllocationFailureMode::Assert);
    auto* environment = new (memory) JSLexicalEnvironment(vm, structure, next, table, variableCount);
    for (unsigned i = 0; i < variableCount; ++i)
        environment->setVariableAt(vm, i, initialValue);
    return environment;
}

void JSLexicalEnvironment::setVariableAt(VM& vm, unsigned offset, JSValue value)
{
    RELEASE_ASSERT(offset < m_variableCount);
    variables()[offset] = value;
    vm.writeBarrier(this, value);
}

} // namespace ZVN
