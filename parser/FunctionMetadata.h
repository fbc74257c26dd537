#pragma once

// What the parser records of one function for its unlinked executable.
//
// Stand-in until the parser exists: the record's fields, equality and dump;
// the syntax-tree node around it comes with the parser.

#include "ktl/print/PrintStream.h"
#include "parser/SourceCode.h"
#include "runtime/object/Identifier.h"

#include <cstdint>

namespace ZVN {

struct FunctionMetadata {
    uint8_t m_parseMode { 0 };
    uint8_t m_implementationVisibility : 2 { 0 };
    // Bit 0: strict mode.
    uint8_t m_lexicallyScopedFeatures : 2 { 0 };
    uint8_t m_superBinding : 1 { 0 };
    uint8_t m_constructorKind : 2 { 0 };
    uint8_t m_isArrowFunctionBodyExpression : 1 { 0 };
    uint8_t m_isSloppyModeHoistedFunction : 1 { 0 };
    Identifier m_ident;
    Identifier m_ecmaName;
    uint32_t m_functionMode { 0 };
    uint32_t m_functionStart { 0 };
    uint32_t m_functionNameStart { 0 };
    uint32_t m_parametersStart { 0 };
    SourceCode m_source;
    SourceCode m_classSource;
    uint32_t m_startStartOffset { 0 };
    uint32_t m_parameterCount { 0 };
    // The node position's offset.
    uint32_t m_positionOffset { 0 };

    bool isStrictMode() const { return m_lexicallyScopedFeatures & 1; }

    void dump(PrintStream& out) const
    {
        out.print("m_parseMode ", static_cast<unsigned>(m_parseMode), "\n");
        out.print("m_implementationVisibility ", static_cast<unsigned>(m_implementationVisibility), "\n");
        out.print("m_lexicallyScopedFeatures ", static_cast<unsigned>(m_lexicallyScopedFeatures), "\n");
        out.print("m_superBinding ", static_cast<unsigned>(m_superBinding), "\n");
        out.print("m_constructorKind ", static_cast<unsigned>(m_constructorKind), "\n");
        out.print("m_isArrowFunctionBodyExpression ", static_cast<unsigned>(m_isArrowFunctionBodyExpression), "\n");
        out.print("m_isSloppyModeHoistedFunction ", static_cast<unsigned>(m_isSloppyModeHoistedFunction), "\n");
        out.print("m_ident ", m_ident, "\n");
        out.print("m_ecmaName ", m_ecmaName, "\n");
        out.print("m_functionMode ", m_functionMode, "\n");
        out.print("m_functionStart ", m_functionStart, "\n");
        out.print("m_functionNameStart ", m_functionNameStart, "\n");
        out.print("m_parametersStart ", m_parametersStart, "\n");
        out.print("m_classSource.isNull() ", m_classSource.isNull() ? "true" : "false", "\n");
        out.print("m_startStartOffset ", m_startStartOffset, "\n");
        out.print("m_parameterCount ", m_parameterCount, "\n");
        out.print("position().offset ", m_positionOffset, "\n");
    }
};

} // namespace ZVN
