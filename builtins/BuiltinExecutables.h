#pragma once

// The builtins written in script, compiled lazily from one combined source
// text built into the program. One BuiltinExecutables per VM owns the
// provider of that text and one cached unlinked executable per builtin,
// made on first request from a metadata record computed at compile time,
// without a parse. It also serves the class default constructors: their
// fixed texts and a run-time scan that computes their metadata.

#include "builtins/BuiltinFunctions.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/RefPtr.h"
#include "parser/SourceCode.h"

#include <cstdint>
#include <span>

namespace ZVN {

class Identifier;
class JSCell;
class UnlinkedFunctionExecutable;
class VM;

struct BuiltinMetadata {
    uint32_t sourceLength;
    // 10 after "(function ", 16 after "(async function ".
    uint32_t parametersStartOffset;
    // Formal parameters, a rest parameter not counted.
    uint32_t parameterCount;
    // The body's closing brace counted back from the end, the last
    // character being 1.
    uint32_t closingBraceFromEnd;
    uint8_t isAsync;
    uint8_t isStrict;
    bool operator==(const BuiltinMetadata&) const = default;
};

// The provider of the combined builtin source: positions are reported
// relative to the start of the builtin that holds them.
class BuiltinSourceProvider final : public StringSourceProvider {
public:
    static RefPtr<BuiltinSourceProvider> create(String source, const uint32_t* builtinStartOffsets, size_t builtinCount)
    {
        return adoptRef(*new BuiltinSourceProvider(std::move(source), builtinStartOffsets, builtinCount));
    }

    LineColumn lineAndColumnForOffset(uint32_t offset) const override;

private:
    BuiltinSourceProvider(String source, const uint32_t* builtinStartOffsets, size_t builtinCount)
        : StringSourceProvider(std::move(source), String(), {}, 0)
        , m_builtinStartOffsets(builtinStartOffsets)
        , m_builtinCount(builtinCount)
    {
    }

    const uint32_t* m_builtinStartOffsets;
    size_t m_builtinCount;
};

class BuiltinExecutables {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit BuiltinExecutables(VM&);
    BuiltinExecutables(const BuiltinExecutables&) = delete;
    BuiltinExecutables& operator=(const BuiltinExecutables&) = delete;

    BuiltinSourceProvider& combinedSourceProvider() const { return *m_combinedSourceProvider; }
    // The cache slot of a builtin: null until its generator first runs.
    UnlinkedFunctionExecutable*& unlinkedExecutable(BuiltinFunction builtin) { return m_unlinkedExecutables[static_cast<unsigned>(builtin)]; }

    // The generator of a builtin: its unlinked executable, made from its
    // slice and metadata on the first call, the cached one afterwards.
    UnlinkedFunctionExecutable* executable(BuiltinFunction);
    // The builtin's slice of the combined source.
    SourceCode source(BuiltinFunction) const;

    static const BuiltinMetadata& metadata(BuiltinFunction);
    static uint32_t startOffset(BuiltinFunction);
    static std::span<const char> combinedSource();

    // Makes the executable of a slice described by `metadata`; the slice's
    // length must match the record's. Constructor kind 1 and 2 are the base
    // and derived class default constructors, 3 the builtin constructor.
    static UnlinkedFunctionExecutable* createExecutable(VM&, const SourceCode&, const BuiltinMetadata&, const Identifier& name,
        uint8_t implementationVisibility, uint8_t constructorKind, uint8_t constructAbility, uint8_t inlineAttribute,
        uint8_t needsClassFieldInitializer, uint32_t privateBrandRequirement);
    // The same, with the metadata computed by scanning the 8-bit text.
    static UnlinkedFunctionExecutable* createBuiltinExecutable(VM&, const SourceCode&, const Identifier& name,
        uint8_t implementationVisibility, uint8_t constructorKind, uint8_t constructAbility, uint8_t inlineAttribute,
        uint8_t needsClassFieldInitializer, uint32_t privateBrandRequirement);
    // The scan behind createBuiltinExecutable; ends the process on a text it
    // cannot read.
    static BuiltinMetadata scanMetadata(std::span<const LChar>);
    // "(function () { })" for kind 1, "(function (...args) { super(...args); })"
    // for kind 2; any other kind ends the process.
    static SourceCode createDefaultConstructorSource(uint8_t constructorKind);

    template<typename Visitor>
    void visit(Visitor& visitor) const
    {
        for (UnlinkedFunctionExecutable* executable : m_unlinkedExecutables) {
            if (executable)
                visitor.appendUnbarriered(reinterpret_cast<JSCell*>(executable));
        }
    }

private:
    VM& m_vm;
    RefPtr<BuiltinSourceProvider> m_combinedSourceProvider;
    UnlinkedFunctionExecutable* m_unlinkedExecutables[numberOfBuiltinFunctions] {};
};

} // namespace ZVN
