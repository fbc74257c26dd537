#pragma once

// The executable of direct eval code: a script executable that remembers the
// class-field context of the code around the eval and owns the unlinked eval
// code block once generated.
//
// Stand-in until the parser and code generation exist: the eval-disabled
// check and the allocation are real; parsing and generating the eval code is
// not built, so a permitted direct eval throws "Direct eval is not
// implemented yet" and hands out no executable.

#include "runtime/bytecode/UnlinkedCodeBlock.h"

namespace ZVN {

class JSGlobalObject;
class PrivateNameEnvironment;
class TDZEnvironmentLink;

enum class NeedsClassFieldInitializer : uint8_t {
    No = 0,
    Yes = 1,
};
enum class PrivateBrandRequirement : uint8_t {
    None = 0,
    Needed = 1,
};

class EvalExecutable final : public ScriptExecutable {
public:
    DECLARE_INFO;

    // The executable of a direct eval of source in realm, or null with an
    // exception pending: an EvalError when the realm refuses eval, the
    // parser's error when the source does not parse.
    static EvalExecutable* createForDirectEval(JSGlobalObject*, const SourceCode&, uint8_t lexicallyScopedFeatures, DerivedContextType,
        NeedsClassFieldInitializer, PrivateBrandRequirement, bool isArrowFunctionContext, bool isInsideOrdinaryFunction, EvalContextType,
        const TDZEnvironmentLink* variablesUnderTDZ, const PrivateNameEnvironment*);

    NeedsClassFieldInitializer needsClassFieldInitializer() const { return static_cast<NeedsClassFieldInitializer>(m_needsClassFieldInitializer); }
    PrivateBrandRequirement privateBrandRequirement() const { return static_cast<PrivateBrandRequirement>(m_privateBrandRequirement); }
    UnlinkedCodeBlock* unlinkedEvalCodeBlock() const { return m_unlinkedEvalCodeBlock; }

    static void destroy(JSCell*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

private:
    EvalExecutable(VM&, Structure*, const SourceCode&, uint8_t lexicallyScopedFeatures, DerivedContextType, NeedsClassFieldInitializer,
        PrivateBrandRequirement, bool isArrowFunctionContext, bool isInsideOrdinaryFunction, EvalContextType);

    uint8_t m_needsClassFieldInitializer : 1;
    uint8_t m_privateBrandRequirement : 1;
    UnlinkedCodeBlock* m_unlinkedEvalCodeBlock { nullptr };
};

template<typename Visitor>
void EvalExecutable::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* executable = static_cast<EvalExecutable*>(cell);
    visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(executable->m_unlinkedEvalCodeBlock));
}

} // namespace ZVN
