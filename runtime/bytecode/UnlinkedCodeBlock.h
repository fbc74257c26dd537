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

    // On a code cache hit: takes the cached block's features and hands its
    // directives and provider record to the source provider.
    void applyCachedParseRecord(const SourceCode&, const UnlinkedCodeBlock*);

private:
    ScriptExecutable(VM&, Structure*, const SourceCode&);

    SourceCode m_source;
    uint16_t m_features { 0 };
    uint8_t m_lexicallyScopedFeatures { 0 };
    bool m_hasCapturedVariables { false };
};

} // namespace ZVN
