#include "runtime/function/JSScope.h"

#include "ktl/threading/Locker.h"
#include "runtime/function/JSWithScope.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSSegmentedVariableObject.h"
#include "runtime/object/JSSymbolTableObject.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/options/Options.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

const ClassInfo JSScope::s_info = ZVN_CLASS_INFO("Scope", JSObject::info(), nullptr, cellTypeRange(GlobalObjectType, WithScopeType), JSScope);

template<typename Visitor>
void JSScope::visitChildren(JSCell* cell, Visitor& visitor)
{
    visitor.appendUnbarriered(static_cast<JSScope*>(cell)->m_next);
}

ZVN_DEFINE_MARK_CHILDREN(JSScope, JSObject)

static_assert(GlobalLexicalEnvironmentType == 63 && LexicalEnvironmentType == 64 && ModuleEnvironmentType == 65);
static_assert(StrictEvalActivationType == 66 && WithScopeType == 67);

const char* resolveKindName(ResolveKind kind)
{
    static constexpr const char* names[] = {
        "GlobalProperty",
        "GlobalVar",
        "GlobalLexicalVar",
        "ClosureVar",
        "ResolvedClosureVar",
        "ModuleVar",
        "LazyClosureVar",
        "ResolvedLazyClosureVar",
        "GlobalPropertyWithVarInjectionChecks",
        "GlobalVarWithVarInjectionChecks",
        "GlobalLexicalVarWithVarInjectionChecks",
        "ClosureVarWithVarInjectionChecks",
        "UnresolvedProperty",
        "UnresolvedPropertyWithVarInjectionChecks",
        "Dynamic",
    };
    RELEASE_ASSERT(kind <= lastResolveKind);
    return names[kind];
}

JSObject* JSScope::scopeObject()
{
    if (type() == WithScopeType)
        return static_cast<JSWithScope*>(this)->object();
    return this;
}

namespace {

constexpr uint8_t varInjectionBit = 1;

// Bits 2-4 of a symbol table's flags: 0 for a var scope.
unsigned scopeType(JSScope* scope)
{
    return (static_cast<JSSymbolTableObject*>(scope)->symbolTable()->scopeBits() >> 2) & 7;
}

// Bits 4-5 of an entry word: 0 for an ordinary scope variable.
bool isOrdinaryScopeVariable(const SymbolTableEntry& entry)
{
    return entry.varOffset().kind() == VarKind::Scope;
}

InlineWatchpointSet* prepareWatchpointSet(SymbolTableEntry& entry, AccessKind access)
{
    if (access == AccessKind::Put && !entry.isFat() && isOrdinaryScopeVariable(entry) && Options::useJIT())
        entry.inflate();
    return entry.watchpointSet();
}

} // namespace

// A declared global variable is reached by its slot's address; an own data
// property of a structure that caching may rely on by structure and offset;
// any other property only by its kind.
static ResolvePlan planGlobalObjectResolution(JSGlobalObject* globalObject, JSGlobalObject* realm, unsigned depth, const Identifier& ident, AccessKind access, bool checks)
{
    auto kind = [&](ResolveKind plain) { return checks ? withVarInjectionChecks(plain) : plain; };
    ResolvePlan plan;
    plan.depth = depth;
    if (SymbolTable* table = realm->symbolTable()) {
        Locker locker { table->lock() };
        if (SymbolTableEntry* entry = table->get(locker, ident.impl())) {
            if (access == AccessKind::Put && entry->isReadOnly())
                return ResolvePlan();
            plan.type = kind(GlobalVar);
            plan.watchpointSet = prepareWatchpointSet(*entry, access);
            plan.operand = reinterpret_cast<uintptr_t>(&realm->variableAt(entry->varOffset().rawOffset()));
            return plan;
        }
    }

    // An inquiry: no getter or other script runs.
    VM& vm = globalObject->vm();
    PropertySlot slot(realm, PropertySlot::InternalMethodType::VMInquiry, vm);
    if (!realm->methodTable()->getOwnProperty(realm, globalObject, ident, slot)) {
        plan.type = kind(UnresolvedProperty);
        return plan;
    }
    plan.type = kind(GlobalProperty);
    Structure* structure = realm->structure();
    // Out-of-line type flags that make the structure's table alone an
    // unsafe answer: bit 3, and the value 1 in bits 4-5.
    uint16_t typeFlags = structure->outOfLineTypeFlags();
    bool trustedTable = !(typeFlags & 0x08) && (typeFlags & 0x30) != 0x10;
    bool cacheable = slot.isValue() && slot.isCacheable() && slot.slotBase() == realm && isValidOffset(slot.cachedOffset())
        && structure->dictionaryKind() != DictionaryKind::UncacheableDictionary && trustedTable
        && (access == AccessKind::Get || !structure->hasFlag(StructureFlag::HasReadOnlyOrAccessorProperties));
    if (!cacheable)
        return plan;
    WatchpointSet* replacement = structure->ensurePropertyReplacementWatchpointSet(vm, slot.cachedOffset());
    // A put to a watched value would fire the set at once: it keeps to the
    // generic store.
    if (access == AccessKind::Put && replacement && replacement->state() == IsWatched)
        return plan;
    plan.structure = structure;
    plan.operand = static_cast<uintptr_t>(slot.cachedOffset());
    return plan;
}

ResolvePlan JSScope::planResolution(JSGlobalObject* globalObject, unsigned depthOffset, JSScope* start, const Identifier& ident, AccessKind access, ResolveKind requested, InitializationKind initialization)
{
    RELEASE_ASSERT(requested <= lastResolveKind);
    ResolvePlan plan;
    if (requested == Dynamic || !start)
        return plan;
    bool checks = (requested >= GlobalPropertyWithVarInjectionChecks && requested <= ClosureVarWithVarInjectionChecks) || requested == UnresolvedPropertyWithVarInjectionChecks;
    auto withChecks = [&](ResolveKind kind) { return checks ? withVarInjectionChecks(kind) : kind; };

    unsigned depth = depthOffset;
    for (JSScope* scope = start; scope; scope = scope->next(), ++depth) {
        switch (scope->type()) {
        case LexicalEnvironmentType:
        case ModuleEnvironmentType: {
            SymbolTable* table = static_cast<JSSymbolTableObject*>(scope)->symbolTable();
            table->materializeCachedEntries();
            Locker locker { table->lock() };
            if (SymbolTableEntry* entry = table->get(locker, ident.impl())) {
                if (access == AccessKind::Put && entry->isReadOnly())
                    return ResolvePlan();
                plan.type = withChecks(ClosureVar);
                plan.depth = depth;
                plan.lexicalEnvironment = scope;
                plan.watchpointSet = prepareWatchpointSet(*entry, access);
                plan.operand = entry->varOffset().rawOffset();
                return plan;
            }
            if (table->scopeBits() & varInjectionBit)
                checks = true;
            break;
        }
        case GlobalLexicalEnvironmentType: {
            auto* environment = static_cast<JSSegmentedVariableObject*>(scope);
            SymbolTable* table = environment->symbolTable();
            Locker locker { table->lock() };
            if (SymbolTableEntry* entry = table->get(locker, ident.impl())) {
                bool notInitializing = initialization == InitializationKind::NotInitialization || initialization == InitializationKind::ScopedArgumentInitialization;
                if (access == AccessKind::Put && notInitializing && entry->isReadOnly())
                    return ResolvePlan();
                plan.type = checks && initialization != InitializationKind::ConstInitialization ? GlobalLexicalVarWithVarInjectionChecks : GlobalLexicalVar;
                plan.depth = depth;
                plan.watchpointSet = prepareWatchpointSet(*entry, access);
                plan.operand = reinterpret_cast<uintptr_t>(&environment->variableAt(entry->varOffset().rawOffset()));
                return plan;
            }
            break;
        }
        case GlobalObjectType:
            return planGlobalObjectResolution(globalObject, static_cast<JSGlobalObject*>(scope), depth, ident, access, checks);
        default:
            return ResolvePlan();
        }
    }
    return plan;
}

bool JSScope::isBlockedByUnscopables(JSGlobalObject* globalObject, JSScope* scope, JSObject* scopeObject, const Identifier& ident)
{
    if (scope->type() != WithScopeType)
        return false;
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    JSValue unscopables = scopeObject->get(globalObject, vm.propertyNames->symbolUnscopables);
    RETURN_IF_EXCEPTION(throwScope, false);
    if (!unscopables.isObject())
        return false;
    JSValue blocked = asObject(unscopables)->get(globalObject, ident);
    RETURN_IF_EXCEPTION(throwScope, false);
    bool result = blocked.toBoolean(globalObject);
    RETURN_IF_EXCEPTION(throwScope, false);
    return result;
}

JSObject* JSScope::resolve(JSGlobalObject* globalObject, JSScope* scope, const Identifier& ident)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    RELEASE_ASSERT(scope);
    for (; scope->next(); scope = scope->next()) {
        JSObject* object = scope->scopeObject();
        bool has = object->hasProperty(globalObject, ident);
        RETURN_IF_EXCEPTION(throwScope, nullptr);
        if (!has)
            continue;
        bool blocked = isBlockedByUnscopables(globalObject, scope, object, ident);
        RETURN_IF_EXCEPTION(throwScope, nullptr);
        if (!blocked)
            return object;
    }
    // No realm keeps a global scope extension yet, so the outermost scope's
    // object answers.
    RELEASE_ASSERT(scope->structure()->realm());
    return scope->scopeObject();
}

JSValue JSScope::resolveForHoisting(JSGlobalObject* globalObject, JSScope* scope, const Identifier& ident)
{
    VM& vm = globalObject->vm();
    DECLARE_THROW_SCOPE(vm);
    RELEASE_ASSERT(scope);
    for (; scope->next(); scope = scope->next()) {
        if (scope->type() == WithScopeType)
            continue;
        bool isLexical = scope->type() == LexicalEnvironmentType;
        if (isLexical && scopeType(scope) == 4)
            continue;
        if (isLexical && !scopeType(scope))
            break;
        JSObject* object = scope->scopeObject();
        bool has = object->hasProperty(globalObject, ident);
        RETURN_IF_EXCEPTION(throwScope, JSValue());
        if (has)
            break;
    }
    RELEASE_ASSERT(scope->structure()->realm());
    JSType type = scope->type();
    if (type < GlobalObjectType || type > ModuleEnvironmentType)
        return jsUndefined();
    if (type == GlobalObjectType)
        return JSValue(scope);
    auto* symbolTableObject = static_cast<JSSymbolTableObject*>(scope);
    if (!symbolTableObject->symbolTable() || scopeType(scope))
        return jsUndefined();
    return JSValue(scope);
}

void JSScope::collectTDZVariables(JSScope* scope, TDZNameSet& names, PrivateNameMap& privateNames)
{
    for (; scope; scope = scope->next()) {
        JSType type = scope->type();
        if (type != LexicalEnvironmentType && type != ModuleEnvironmentType)
            continue;
        unsigned kind = scopeType(scope);
        if (kind != 2 && !(type == LexicalEnvironmentType && (kind == 3 || kind == 4)))
            continue;
        SymbolTable* table = static_cast<JSSymbolTableObject*>(scope)->symbolTable();
        table->materializeCachedEntries();
        Locker locker { table->lock() };
        for (auto& entry : table->map(locker))
            names.add(entry.key);
        if (SymbolTableRareData* rareData = table->rareData()) {
            for (auto& entry : rareData->privateNameMap)
                privateNames.add(entry.key, entry.value);
        }
    }
}

} // namespace ZVN
