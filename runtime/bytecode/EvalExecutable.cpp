#include "runtime/bytecode/EvalExecutable.h"

#include "heap/ClassSpaces.h"
#include "runtime/error/Error.h"
#include "runtime/global/GlobalObjectMethodTable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo EvalExecutable::s_info
    = ZVN_CLASS_INFO("EvalExecutable", &ScriptExecutable::s_info, nullptr, cellTypeRange(EvalExecutableType, EvalExecutableType), EvalExecutable);

ZVN_DEFINE_MARK_CHILDREN(EvalExecutable, JSCell)

// Only a realm whose trusted-types policy has this value runs eval while
// its eval-enabled flag is clear.
static constexpr uint32_t evalPolicyThatPermitsEval = 3;

EvalExecutable::EvalExecutable(VM& vm, Structure* structure, const SourceCode& source, uint8_t lexicallyScopedFeatures,
    DerivedContextType derivedContextType, NeedsClassFieldInitializer needsClassFieldInitializer, PrivateBrandRequirement privateBrandRequirement,
    bool isArrowFunctionContext, bool isInsideOrdinaryFunction, EvalContextType evalContextType)
    : ScriptExecutable(vm, structure, source, lexicallyScopedFeatures, derivedContextType, isArrowFunctionContext, isInsideOrdinaryFunction, evalContextType)
    , m_needsClassFieldInitializer(static_cast<uint8_t>(needsClassFieldInitializer))
    , m_privateBrandRequirement(static_cast<uint8_t>(privateBrandRequirement))
{
}

EvalExecutable* EvalExecutable::createForDirectEval(JSGlobalObject* globalObject, const SourceCode& source, uint8_t lexicallyScopedFeatures,
    DerivedContextType derivedContextType, NeedsClassFieldInitializer needsClassFieldInitializer, PrivateBrandRequirement privateBrandRequirement,
    bool isArrowFunctionContext, bool isInsideOrdinaryFunction, EvalContextType evalContextType, const TDZEnvironmentLink*, const PrivateNameEnvironment*)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);

    if (!globalObject->evalEnabled() && globalObject->evalPolicy() != evalPolicyThatPermitsEval) {
        String text = source.provider() ? source.view().toString() : String();
        globalObject->globalObjectMethodTable()->reportViolationForUnsafeEval(globalObject, text);
        throwException(globalObject, throwScope, createEvalError(globalObject, globalObject->evalDisabledErrorMessage()));
        return nullptr;
    }

    void* memory = vm.heapClient.allocateCell<ClassSpace::EvalExecutable, EvalExecutable>();
    // Left to the collector: nothing generates its code block yet.
    new (memory) EvalExecutable(vm, vm.evalExecutableStructure, source, lexicallyScopedFeatures, derivedContextType, needsClassFieldInitializer,
        privateBrandRequirement, isArrowFunctionContext, isInsideOrdinaryFunction, evalContextType);
    throwNotImplementedYet(globalObject, throwScope, "Direct eval"_s);
    return nullptr;
}

void EvalExecutable::destroy(JSCell* cell)
{
    static_cast<EvalExecutable*>(cell)->~EvalExecutable();
}

} // namespace ZVN
