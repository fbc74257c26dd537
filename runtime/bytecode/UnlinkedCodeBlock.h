#pragma once

// Code made for a range of source without a realm: what the code cache hands
// out, and the parse record that comes with it.
//
// Stand-ins until code blocks and executables exist: the unlinked code block
// holds only its parse record (feature bits, directives, provider record) and
// the script executable only the features a cache hit copies into it; no
// instructions, constants, linking or marking.

#include "parser/SourceCode.h"
#include "runtime/object/JSCell.h"

#include <cstdint>

namespace ZVN {

class CodeBlock;

class UnlinkedCodeBlock : public JSCell {
public:
    DECLARE_INFO;

    // One structure per VM: the caller keeps it.
    static Structure* createStructure(VM&, JSType = UnlinkedProgramCodeBlockType);
    static UnlinkedCodeBlock* create(VM&, Structure*);
    static void destroy(JSCell*);

    // The parse record.
    uint16_t m_codeFeatures { 0 };
    uint8_t m_lexicallyScopedFeatures { 0 }; // 2 bits
    bool m_hasCapturedVariables { false };
    // Null when the source had no such directive.
    String m_sourceURLDirective;
    String m_sourceMappingURLDirective;
    SourceProviderRecord m_providerRecord;

private:
    UnlinkedCodeBlock(VM&, Structure*);
};

// Context of script code that the parser and code generation read: whether
// it sits in a derived constructor or method, and what kind of eval it is.
enum class DerivedContextType : uint8_t {
    None = 0,
    DerivedConstructorContext = 1,
    DerivedMethodContext = 2,
};
enum class EvalContextType : uint8_t {
    None = 0,
    FunctionEvalContext = 1,
    InstanceFieldEvalContext = 2,
};

class ScriptExecutable : public JSCell {
public:
    DECLARE_INFO;

    static Structure* createStructure(VM&, JSType = ProgramExecutableType);
    static ScriptExecutable* create(VM&, Structure*, const SourceCode&);
    static void destroy(JSCell*);

    const SourceCode& source() const { return m_source; }
    uint16_t features() const { return m_features; }
    uint8_t lexicallyScopedFeatures() const { return m_lexicallyScopedFeatures; }
    bool hasCapturedVariables() const { return m_hasCapturedVariables; }
    DerivedContextType derivedContextType() const { return m_derivedContextType; }
    EvalContextType evalContextType() const { return m_evalContextType; }
    bool isArrowFunctionContext() const { return m_isArrowFunctionContext; }
    bool isInsideOrdinaryFunction() const { return m_isInsideOrdinaryFunction; }

    // On a code cache hit: takes the cached block's features and hands its
    // directives and provider record to the source provider.
    void applyCachedParseRecord(const SourceCode&, const UnlinkedCodeBlock*);

    // Marks the edge from an executable to one of its code blocks: strongly
    // unless the block is old or optimized, its alternative, its realm, and
    // its transitions and liveness. Built with code blocks; nothing calls it
    // before they exist.
    template<typename Visitor>
    static void markCodeBlockEdge(Visitor&, CodeBlock*);

protected:
    ScriptExecutable(VM&, Structure*, const SourceCode&);
    ScriptExecutable(VM&, Structure*, const SourceCode&, uint8_t lexicallyScopedFeatures, DerivedContextType, bool isArrowFunctionContext,
        bool isInsideOrdinaryFunction, EvalContextType);

private:
    SourceCode m_source;
    uint16_t m_features { 0 };
    uint8_t m_lexicallyScopedFeatures { 0 };
    bool m_hasCapturedVariables { false };
    DerivedContextType m_derivedContextType { DerivedContextType::None };
    EvalContextType m_evalContextType { EvalContextType::None };
    bool m_isArrowFunctionContext { false };
    bool m_isInsideOrdinaryFunction { false };
};

} // namespace ZVN
