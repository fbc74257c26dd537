#include "runtime/bytecode/FunctionExecutable.h"

#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo UnlinkedFunctionExecutable::s_info = ZVN_CLASS_INFO("UnlinkedFunctionExecutable", nullptr, nullptr, cellTypeRange(UnlinkedFunctionExecutableType, UnlinkedFunctionExecutableType), UnlinkedFunctionExecutable);
const ClassInfo FunctionExecutable::s_info = ZVN_CLASS_INFO("FunctionExecutable", nullptr, nullptr, cellTypeRange(FunctionExecutableType, FunctionExecutableType), FunctionExecutable);

UnlinkedFunctionExecutable::UnlinkedFunctionExecutable(VM& vm, Structure* structure, uint8_t parseMode, const String& declaredName, uint32_t parameterCount)
    : JSCell(vm, structure)
    , m_declaredName(declaredName)
    , m_parameterCountAndFlags(parameterCount & parameterCountMask)
    , m_parseMode(parseMode)
{
}

UnlinkedFunctionExecutable* UnlinkedFunctionExecutable::create(VM& vm, uint8_t parseMode, const String& declaredName, uint32_t parameterCount)
{
    if (!vm.unlinkedFunctionExecutableStructure)
        vm.unlinkedFunctionExecutableStructure = Structure::create(vm, nullptr, jsNull(), TypeInfo(UnlinkedFunctionExecutableType), info());
    void* memory = vm.heap.destructibleObjectSpace.allocate(sizeof(UnlinkedFunctionExecutable), AllocationFailureMode::Assert);
    return new (memory) UnlinkedFunctionExecutable(vm, vm.unlinkedFunctionExecutableStructure, parseMode, declaredName, parameterCount);
}

void UnlinkedFunctionExecutable::destroy(JSCell* cell)
{
    static_cast<UnlinkedFunctionExecutable*>(cell)->~UnlinkedFunctionExecutable();
}

FunctionExecutable::FunctionExecutable(VM& vm, Structure* structure, UnlinkedFunctionExecutable* unlinked, bool isStrictMode)
    : JSCell(vm, structure)
    , m_unlinkedExecutable(unlinked)
    , m_lexicallyScopedFeatures(isStrictMode ? 1 : 0)
{
}

FunctionExecutable* FunctionExecutable::create(VM& vm, UnlinkedFunctionExecutable* unlinked, bool isStrictMode)
{
    if (!vm.functionExecutableStructure)
        vm.functionExecutableStructure = Structure::create(vm, nullptr, jsNull(), TypeInfo(FunctionExecutableType), info());
    void* memory = vm.heap.cellSpace.allocate(sizeof(FunctionExecutable), AllocationFailureMode::Assert);
    return new (memory) FunctionExecutable(vm, vm.functionExecutableStructure, unlinked, isStrictMode);
}

void FunctionExecutable::notifyCreation(VM& vm, JSCell* function, const char* detail)
{
    switch (m_singletonState) {
    case ClearWatchpoint:
        m_singleton = function;
        m_singletonState = IsWatched;
        vm.writeBarrier(this);
        return;
    case IsWatched:
        if (m_singleton == function)
            return;
        m_singleton = nullptr;
        m_singletonState = IsInvalidated;
        m_singletonWatchpointSet.fireAll(vm, detail);
        return;
    case IsInvalidated:
        return;
    }
}

} // namespace ZVN
