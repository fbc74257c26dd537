// The registrations of the realm's lazily created members, driven by one
// table: each row is a group registered at one point of the set-up, with the
// number of members it registers and the option it depends on.

#include "runtime/global/JSGlobalObject.h"

#include "heap/HeapCrash.h"
#include "runtime/error/Error.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/global/RealmSpecialStructures.h"
#include "runtime/iterator/IteratorPrototypes.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/proxy/ProxyRealmSlots.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"

#include <array>
#include <cstring>

namespace ZVN {

namespace {

// The realm's own "parseInt" and "parseFloat", which the Number constructor
// shares.
void initializeParseIntFunction(const LazyCellProperty::Initializer& init)
{
    auto* realm = static_cast<JSGlobalObject*>(init.owner);
    init.set(JSFunction::create(init.vm, realm, 2, String("parseInt"_s), hostParseInt, 0, ParseIntIntrinsic));
}
void initializeParseFloatFunction(const LazyCellProperty::Initializer& init)
{
    auto* realm = static_cast<JSGlobalObject*>(init.owner);
    init.set(JSFunction::create(init.vm, realm, 1, String("parseFloat"_s), hostParseFloat));
}
constexpr LazyCellProperty::Constant parseIntFunctionConstant { initializeParseIntFunction };
constexpr LazyCellProperty::Constant parseFloatFunctionConstant { initializeParseFloatFunction };

// The realm's intrinsic functions after "parseInt" and "parseFloat". Those
// that a prototype installs and the runtime compares by identity are the
// realm's shared functions: the slot holds that same function.
template<JSObject* (JSGlobalObject::*read)() const>
void initializeSharedFunction(const LazyCellProperty::Initializer& init)
{
    init.set((static_cast<JSGlobalObject*>(init.owner)->*read)());
}
template<JSObject* (JSGlobalObject::*read)() const>
constexpr LazyCellProperty::Constant sharedFunctionConstant { initializeSharedFunction<read> };

void initializeObjectProtoToStringFunction(const LazyCellProperty::Initializer& init)
{
    init.set(static_cast<JSGlobalObject*>(init.owner)->objectProtoToStringFunction());
}
constexpr LazyCellProperty::Constant objectProtoToStringFunctionConstant { initializeObjectProtoToStringFunction };

struct FunctionRow {
    const char* name;
    unsigned length;
    NativeFunction function;
    Intrinsic intrinsic;
};
template<const FunctionRow& row>
void initializeRowFunction(const LazyCellProperty::Initializer& init)
{
    init.set(JSFunction::create(init.vm, static_cast<JSGlobalObject*>(init.owner), row.length, String(ASCIILiteral::fromLiteralUnsafe(row.name, strlen(row.name) + 1)),
        row.function, 0, row.intrinsic, notAConstructorHostFunction));
}
template<const FunctionRow& row>
constexpr LazyCellProperty::Constant rowFunctionConstant { initializeRowFunction<row> };

constexpr FunctionRow asyncFromSyncIteratorNextRow { "next", 1, asyncFromSyncIteratorProtoFuncNext, NoIntrinsic };

// Map.prototype.entries and Set.prototype.values: the functions the class's
// prototype installs (forcing the class).
template<LazyClassSlot& (JSGlobalObject::*classSlot)(), const char* name>
void initializePrototypeFunction(const LazyCellProperty::Initializer& init)
{
    auto* realm = static_cast<JSGlobalObject*>(init.owner);
    JSObject* prototype = (realm->*classSlot)().prototype(realm);
    JSValue function = prototype->getDirect(init.vm, Identifier::fromString(init.vm, name));
    RELEASE_ASSERT(function.isObject());
    init.set(asObject(function));
}
constexpr char entriesName[] = "entries";
constexpr char valuesName[] = "values";
constexpr LazyCellProperty::Constant mapEntriesFunctionConstant { initializePrototypeFunction<&JSGlobalObject::mapClass, entriesName> };
constexpr LazyCellProperty::Constant setValuesFunctionConstant { initializePrototypeFunction<&JSGlobalObject::setClass, valuesName> };

bool always() { return true; }
bool withTemporal() { return Options::useTemporal(); }
bool withWasm() { return Options::useWasm(); }

// The link-time constants registered in the big group: every entry but those
// stored directly, those of other groups, and the two empty ones.
constexpr bool registeredWithTheRest(unsigned entry)
{
    switch (entry) {
    case 35: // the throw-type-error function
    case 61: // "next"
    case 62: // "[Symbol.asyncIterator]"
    case 85: // RegExp
    case 86: // Iterator
    case 88: // Promise
    case 89: // "then"
    case 98:
    case 113:
    case 119: // "substring"
    case 123: // Object
    case 124: // Array
    case 125: // "apply"
    case 126: // "call"
    case 127: // "hasOwnProperty"
    case 131: // "$"
    case 137: // String
        return false;
    default:
        break;
    }
    if (entry >= 100 && entry <= 110)
        return false;
    if (entry >= 114 && entry <= 116)
        return false;
    if (entry >= 138 && entry <= 149)
        return false;
    return true;
}

constexpr unsigned countRegisteredWithTheRest()
{
    unsigned count = 0;
    for (unsigned entry = 0; entry < numberOfLinkTimeConstants; ++entry)
        count += registeredWithTheRest(entry);
    return count;
}
static_assert(countRegisteredWithTheRest() == 117);

} // namespace

const JSGlobalObject::LazyGroup JSGlobalObject::s_lazyGroups[numberOfLazyGroupRows] = {
    { 1, 4, always, &JSGlobalObject::registerFunctionStructureSlots },
    { 2, 10, always, &JSGlobalObject::registerIntrinsicFunctionSlots },
    { 3, 41, always, &JSGlobalObject::registerTypedArrayGroup },
    { 4, 4, always, &JSGlobalObject::registerScopeStructureSlots },
    { 4, 1, always, &JSGlobalObject::registerCallbackFunctionStructureSlot },
    { 4, 3, always, &JSGlobalObject::registerCallbackStructureSlots },
    { 5, 11, always, &JSGlobalObject::registerModuleProxyAndBufferSlots },
    { 6, 2, always, &JSGlobalObject::registerAsyncIteratorConstants },
    { 7, 11, always, &JSGlobalObject::registerStandardClasses },
    { 8, 8, always, &JSGlobalObject::registerNativeErrorClasses },
    { 9, 6, always, &JSGlobalObject::registerObjectStructureSlots },
    { 10, 23, always, &JSGlobalObject::initIntl },
    { 11, 8, withTemporal, &JSGlobalObject::initTemporalClasses },
    { 12, 1, always, &JSGlobalObject::registerModuleLoader },
    { 13, 117, always, &JSGlobalObject::registerRemainingLinkTimeConstants },
    { 14, 2, always, &JSGlobalObject::registerFFIStructures },
    { 15, 16, withWasm, &JSGlobalObject::registerWebAssemblySlots },
};

void JSGlobalObject::registerLazyGroup(LazyGroupRow row)
{
    const LazyGroup& group = s_lazyGroups[static_cast<unsigned>(row)];
    if (!group.condition())
        return;
    unsigned before = LazyCellProperty::registrationCount();
    (this->*group.registerMembers)();
    unsigned registered = LazyCellProperty::registrationCount() - before;
    m_lazyRegistrationCounts[static_cast<unsigned>(row)] = registered;
    // The tables and the members they name must agree.
    RELEASE_ASSERT(registered == group.count);
}

void JSGlobalObject::registerFunctionStructureSlots()
{
    for (unsigned i = 0; i < 4; ++i)
        m_functionStructureSlots[i].initLater(functionStructureConstants[i]);
}

void JSGlobalObject::registerIntrinsicFunctionSlots()
{
    // Object.prototype.toString, Array.prototype.toString and .values, the
    // AsyncFromSyncIterator's next, Map.prototype.entries,
    // Set.prototype.values, String.prototype[Symbol.iterator],
    // Number.prototype.toString and %IteratorPrototype%[Symbol.iterator].
    // The ninth is registered before the eighth.
    static const LazyCellProperty::Constant* const constants[] = {
        &objectProtoToStringFunctionConstant,
        &sharedFunctionConstant<&JSGlobalObject::arrayToStringFunction>,
        &sharedFunctionConstant<&JSGlobalObject::arrayProtoValuesFunction>,
        &rowFunctionConstant<asyncFromSyncIteratorNextRow>,
        &mapEntriesFunctionConstant,
        &setValuesFunctionConstant,
        &sharedFunctionConstant<&JSGlobalObject::stringPrototypeIteratorFunction>,
        &sharedFunctionConstant<&JSGlobalObject::numberPrototypeToStringFunction>,
        &sharedFunctionConstant<&JSGlobalObject::iteratorPrototypeIteratorFunction>,
    };
    for (unsigned i : { 2, 3, 4, 5, 6, 7, 8, 10, 9 })
        m_intrinsicFunctions[i].initLater(*constants[i - 2]);
    registerLinkTimeConstant(LinkTimeConstant::substring);
}

void JSGlobalObject::registerTypedArrayGroup()
{
    // Stand-in: what the further intrinsic function is has not been settled;
    // reading it ends the process.
    m_furtherIntrinsicFunction.initLater(LazyCellProperty::notBuiltYet);
    registerTypedArraySlots();
}

void JSGlobalObject::registerScopeStructureSlots()
{
    // The module environment, the strict-eval activation, the debugger scope
    // and the with scope.
    for (unsigned i : { 3, 2, 0, 1 })
        m_scopeAndCallbackStructures[i].initLater(scopeAndCallbackStructureConstants[i]);
}

void JSGlobalObject::registerCallbackFunctionStructureSlot()
{
    m_scopeAndCallbackStructures[5].initLater(scopeAndCallbackStructureConstants[5]);
}

void JSGlobalObject::registerCallbackStructureSlots()
{
    // The callback constructor, the callback object and raw-JSON objects.
    for (unsigned i : { 4, 6, 7 })
        m_scopeAndCallbackStructures[i].initLater(scopeAndCallbackStructureConstants[i]);
}

void JSGlobalObject::registerModuleProxyAndBufferSlots()
{
    for (unsigned i = 0; i < 2; ++i)
        m_moduleRecordStructures[i].initLater(moduleRecordStructureConstants[i]);
    m_moduleNamespaceObjectStructure.initLater(moduleNamespaceObjectStructureConstant);
    m_proxyStructures[0].initLater(plainProxyStructureConstant);
    m_proxyStructures[1].initLater(callableProxyStructureConstant);
    m_proxyRevokeFunction.initLater(proxyRevokeStructureConstant);
    // "parseInt" and "parseFloat".
    m_intrinsicFunctions[0].initLater(parseIntFunctionConstant);
    m_intrinsicFunctions[1].initLater(parseFloatFunctionConstant);
    registerSharedArrayBufferClass();
    registerDisposableStackClasses();
}

void JSGlobalObject::registerAsyncIteratorConstants()
{
    registerLinkTimeConstant(LinkTimeConstant::next);
    registerLinkTimeConstant(LinkTimeConstant::asyncIterator);
}

void JSGlobalObject::registerStandardClasses()
{
    registerBooleanClass();
    registerDateClass();
    registerErrorClass();
    for (StandardClass which : { MapClass, NumberClass, SetClass, WeakMapClass, WeakSetClass, WeakRefClass, FinalizationRegistryClass, ArrayBufferClass })
        registerCollectionClass(which);
}

void JSGlobalObject::registerObjectStructureSlots()
{
    // Stand-in: which object structures these six are has not been
    // settled; reading one ends the process.
    for (unsigned i : { 0, 3, 4, 5, 1, 2 })
        m_objectStructureSlots[i].initLater(LazyCellProperty::notBuiltYet);
}

void JSGlobalObject::registerRemainingLinkTimeConstants()
{
    for (unsigned entry = 0; entry < numberOfLinkTimeConstants; ++entry) {
        if (registeredWithTheRest(entry))
            registerLinkTimeConstant(static_cast<LinkTimeConstant>(entry));
    }
}

bool JSGlobalObject::isRegisteredWithTheRestOfTheLinkTimeConstants(unsigned entry)
{
    return registeredWithTheRest(entry);
}

} // namespace ZVN
