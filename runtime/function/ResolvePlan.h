#pragma once

// How linked code reaches a variable of the scope chain. The numbering of
// ResolveKind is what code-block linking and the JITs switch on.

#include "ktl/core/RefPtr.h"
#include "ktl/text/StringImpl.h"

#include <cstdint>

namespace ZVN {

class InlineWatchpointSet;
class JSScope;
class Structure;

enum ResolveKind : uint32_t {
    GlobalProperty = 0,
    GlobalVar = 1,
    GlobalLexicalVar = 2,
    ClosureVar = 3,
    ResolvedClosureVar = 4,
    ModuleVar = 5,
    LazyClosureVar = 6,
    ResolvedLazyClosureVar = 7,
    GlobalPropertyWithVarInjectionChecks = 8,
    GlobalVarWithVarInjectionChecks = 9,
    GlobalLexicalVarWithVarInjectionChecks = 10,
    ClosureVarWithVarInjectionChecks = 11,
    UnresolvedProperty = 12,
    UnresolvedPropertyWithVarInjectionChecks = 13,
    Dynamic = 14,
};
constexpr unsigned lastResolveKind = Dynamic;

// The name the bytecode dumper prints.
const char* resolveKindName(ResolveKind);

// The variant with var-injection checks of 0-3 and 12; others unchanged.
constexpr ResolveKind withVarInjectionChecks(ResolveKind kind)
{
    if (kind <= ClosureVar)
        return static_cast<ResolveKind>(kind + 8);
    if (kind == UnresolvedProperty)
        return UnresolvedPropertyWithVarInjectionChecks;
    return kind;
}

enum class InitializationKind : uint8_t {
    Initialization = 0,
    ConstInitialization = 1,
    NotInitialization = 2,
    ScopedArgumentInitialization = 3,
};

enum class AccessKind : uint8_t {
    Get = 0,
    Put = 1,
};

// An empty plan is Dynamic with everything else zero.
struct ResolvePlan {
    ResolveKind type { Dynamic };
    unsigned depth { 0 };
    Structure* structure { nullptr };
    JSScope* lexicalEnvironment { nullptr };
    InlineWatchpointSet* watchpointSet { nullptr };
    uintptr_t operand { 0 };
    RefPtr<StringImpl> importedName;
    uint32_t moduleSlot { 0 };
};

} // namespace ZVN
