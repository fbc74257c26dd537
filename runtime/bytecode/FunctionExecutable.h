#pragma once

// The executables of script functions: the unlinked executable the parser
// and code cache produce, and the linked one each function object holds.
//
// Stand-ins until code blocks and executables exist: only what function
// objects read of them (parse mode, flags, parameter count, construct
// ability and kind, declared name, strictness, the singleton-function
// record), and the executables made from a metadata record without a parse
// (builtins, default class constructors) with their source range and a link
// that carries the range and the realm-independent flags over; no code,
// bytecode-cache decoding or marking. Tests and later the parser fill the
// fields directly.

#include "ktl/text/CString.h"
#include "ktl/text/String.h"
#include "parser/SourceCode.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/Watchpoint.h"

#include <cstdint>

namespace ZVN {

// Parse modes as the parser numbers them (only those function objects test).
namespace SourceParseMode {
constexpr uint8_t NormalFunctionMode = 0;
constexpr uint8_t GeneratorBodyMode = 2;
constexpr uint8_t GetterMode = 3;
constexpr uint8_t SetterMode = 4;
constexpr uint8_t ArrowFunctionMode = 6;
constexpr uint8_t AsyncGeneratorBodyMode = 16;
constexpr uint8_t AsyncGeneratorWrapperFunctionMode = 17;
constexpr uint8_t GeneratorWrapperFunctionMode = 18;
} // namespace SourceParseMode

class FunctionExecutable;
class JSGlobalObject;
class JSString;
class PrintStream;
struct FunctionMetadata;

class UnlinkedFunctionExecutable : public JSCell {
public:
    DECLARE_INFO;

    static UnlinkedFunctionExecutable* create(VM&, uint8_t parseMode, const String& declaredName, uint32_t parameterCount);
    // An executable described by a metadata record, not parsed: the builtins
    // written in script and the default class constructors. The source range
    // is the record's (parameter list through the closing brace).
    static UnlinkedFunctionExecutable* create(VM&, const SourceCode& functionSource, const FunctionMetadata&, bool isBuiltinFunction,
        uint8_t constructAbility, uint8_t inlineAttribute, bool needsClassFieldInitializer, uint32_t privateBrandRequirement,
        bool isBuiltinDefaultClassConstructor);

    // The realm's executable of this function. A builtin's executable keeps
    // the range it was made with; other executables take the given one.
    FunctionExecutable* link(VM&, JSCell* topLevelExecutable, const SourceCode&, int overrideLineNumber = -1, uint8_t intrinsic = 0,
        bool isInsideOrdinaryFunction = false);

    const SourceCode& source() const { return m_source; }
    // A class constructor's whole class text; null for other functions.
    const SourceCode& classSource() const { return m_classSource; }
    void setClassSource(const SourceCode& source) { m_classSource = source; }
    bool isStrictMode() const { return m_lexicallyScopedFeatures & 1; }
    uint8_t implementationVisibility() const { return m_implementationVisibility; }
    uint8_t inlineAttribute() const { return m_inlineAttribute; }
    bool isBuiltinDefaultClassConstructor() const { return m_isBuiltinDefaultClassConstructor; }
    bool needsClassFieldInitializer() const { return m_needsClassFieldInitializer; }
    uint32_t privateBrandRequirement() const { return m_privateBrandRequirement; }
    uint8_t superBinding() const { return m_superBinding; }
    uint32_t functionStart() const { return m_functionStart; }
    uint32_t parametersStartOffset() const { return m_parametersStartOffset; }
    uint32_t functionEnd() const { return m_source.endOffset(); }

    // The low 30 bits of the word that also records, in bit 30, that more
    // than one function object was made from the executable.
    static constexpr uint32_t parameterCountMask = (1u << 30) - 1;
    static constexpr uint32_t hadMultipleFunctionsBit = 1u << 30;

    uint8_t parseMode() const { return m_parseMode; }
    bool isBuiltinFunction() const { return m_isBuiltinFunction; }
    bool isClassConstructorFunction() const { return m_isClassConstructorFunction; }
    uint32_t parameterCount() const { return m_parameterCountAndFlags & parameterCountMask; }
    bool hadMultipleFunctions() const { return m_parameterCountAndFlags & hadMultipleFunctionsBit; }
    void setHadMultipleFunctions() { m_parameterCountAndFlags |= hadMultipleFunctionsBit; }
    // The sign bit of its word clear: the function can be constructed.
    bool isConstructible() const { return !(m_constructAbility & 0x80000000u); }
    // The top two bits of the 16-bit field that holds it.
    uint8_t constructorKind() const { return static_cast<uint8_t>(m_constructorKindField >> 14); }
    // Null for an anonymous function.
    const String& declaredName() const { return m_declaredName; }

    // Filled by the parser.
    bool m_isBuiltinFunction { false };
    bool m_isClassConstructorFunction { false };
    uint32_t m_constructAbility { 0 };
    uint16_t m_constructorKindField { 0 };
    // Code features; 0x10: the parameter list is not simple.
    uint32_t m_features { 0 };

    static void destroy(JSCell*);

private:
    UnlinkedFunctionExecutable(VM&, Structure*, uint8_t parseMode, const String& declaredName, uint32_t parameterCount);

    String m_declaredName;
    uint32_t m_parameterCountAndFlags;
    uint8_t m_parseMode;
    // Of executables made from a metadata record.
    SourceCode m_source;
    SourceCode m_classSource;
    uint32_t m_functionStart { 0 };
    uint32_t m_parametersStartOffset { 0 };
    uint32_t m_privateBrandRequirement { 0 };
    uint8_t m_lexicallyScopedFeatures { 0 };
    uint8_t m_implementationVisibility { 0 };
    uint8_t m_inlineAttribute { 0 };
    uint8_t m_superBinding { 0 };
    bool m_needsClassFieldInitializer { false };
    bool m_isBuiltinDefaultClassConstructor { false };
};

// What an executable keeps only once asked: created on first need and owned
// until the executable is destroyed. Once it exists its offsets win over the
// unlinked executable's.
struct FunctionExecutableRareData {
    KTL_MAKE_FAST_ALLOCATED;

public:
    // The type profiler's set of return types; there is no type profiler
    // yet, so it stays null.
    void* returnTypeSet { nullptr };
    int32_t overriddenLine { -1 };
    uint32_t parametersStart { 0 };
    uint32_t polyProtoStructure { 0 };
    JSString* asString { nullptr };
    uint32_t functionStart { 0 };
    uint32_t functionEnd { 0 };
};

// The range and offsets a source override gives a function.
struct SourceOverride {
    SourceCode source;
    uint32_t parametersStart { 0 };
    uint32_t functionStart { 0 };
    uint32_t functionEnd { 0 };
};

// The two code blocks of a function, by kind.
enum class CodeBlockKind : uint8_t { Call = 0,
    Construct = 1 };
class CodeBlock;

class FunctionExecutable : public JSCell {
public:
    DECLARE_INFO;

    static void destroy(JSCell*);

    FunctionExecutableRareData* rareData() const { return m_rareData; }
    FunctionExecutableRareData& ensureRareData();
    uint32_t parametersStart() const;
    uint32_t functionStart() const;
    uint32_t functionEnd() const;

    // The text Function.prototype.toString shows, made once; null with an
    // exception pending when it cannot be made.
    JSString* asString(JSGlobalObject*);
    void applySourceOverride(const SourceOverride&);
    // The function's name in UTF-8; "<name not materialized>" where it is
    // still pending and this thread may not decode it.
    CString nameAsUTF8() const;
    // "name#<call hash>/<construct hash>:[0x<address>]", "<nogen>" for a
    // missing code block.
    void dump(PrintStream&) const;
    // Code blocks do not exist yet: always null. A kind other than call or
    // construct ends the process.
    CodeBlock* findBaselineCodeBlock(CodeBlockKind) const;
    // Six characters of the alphabet A-Z a-z 0-9, most significant first.
    static void appendCodeBlockHash(PrintStream&, uint32_t hash);

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static FunctionExecutable* create(VM&, UnlinkedFunctionExecutable*, bool isStrictMode);

    // The linked range. A builtin's provider is kept alive by its unlinked
    // executable; any other by the code that linked it.
    SourceProvider* sourceProvider() const { return m_sourceProvider; }
    int32_t sourceStartOffset() const { return m_sourceStartOffset; }
    int32_t sourceEndOffset() const { return m_sourceEndOffset; }
    uint8_t intrinsic() const { return m_intrinsic; }

    UnlinkedFunctionExecutable* unlinkedExecutable() const { return m_unlinkedExecutable; }
    uint8_t parseMode() const { return m_unlinkedExecutable->parseMode(); }
    bool isBuiltinFunction() const { return m_unlinkedExecutable->isBuiltinFunction(); }
    // Bit 0 of the lexically scoped features.
    bool isInStrictContext() const { return m_lexicallyScopedFeatures & 1; }

    // The singleton-function record: empty, then the first function made
    // from the executable, then invalidated by a second one (firing its
    // watchpoints with the detail), never back.
    JSCell* singleton() const { return m_singletonState == IsWatched ? m_singleton : nullptr; }
    bool singletonIsInvalidated() const { return m_singletonState == IsInvalidated; }
    void notifyCreation(VM&, JSCell* function, const char* detail);
    InlineWatchpointSet& singletonWatchpointSet() { return m_singletonWatchpointSet; }

private:
    FunctionExecutable(VM&, Structure*, UnlinkedFunctionExecutable*, bool isStrictMode);

    friend class UnlinkedFunctionExecutable;

    JSString* buildSourceText(JSGlobalObject*);

    UnlinkedFunctionExecutable* m_unlinkedExecutable;
    FunctionExecutableRareData* m_rareData { nullptr };
    SourceProvider* m_sourceProvider { nullptr };
    int32_t m_sourceStartOffset { 0 };
    int32_t m_sourceEndOffset { 0 };
    uint8_t m_intrinsic { 0 };
    JSCell* m_singleton { nullptr };
    InlineWatchpointSet m_singletonWatchpointSet { IsWatched };
    uint8_t m_lexicallyScopedFeatures;
    WatchpointState m_singletonState { ClearWatchpoint };
};

} // namespace ZVN
