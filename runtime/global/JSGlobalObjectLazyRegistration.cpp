// The registrations of the realm's lazily created members, driven by one
// table: each row is a group registered at one point of the set-up, with the
// number of members it registers and the option it depends on.

#include "runtime/global/JSGlobalObject.h"

#include "heap/HeapCrash.h"
#include "runtime/error/Error.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/JSWithScope.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/iterator/IteratorPrototypes.h"
#include "runtime/module/AbstractModuleRecord.h"
#include "runtime/object/ClassInfo.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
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

// Class records of structures whose cell classes do not exist yet: each
// names its class as the structure routine does, over the nearest existing
// class's operations. Stand-in: no cell of these structures is made until
// the class itself arrives with the debugger, the module environment and
// the embedding interface.
const ClassInfo moduleEnvironmentInfo = ZVN_CLASS_INFO("JSModuleEnvironment", JSObject::info(), nullptr, cellTypeRange(ModuleEnvironmentType, ModuleEnvironmentType), JSObject);
const ClassInfo strictEvalActivationInfo = ZVN_CLASS_INFO("Object", JSObject::info(), nullptr, cellTypeRange(StrictEvalActivationType, StrictEvalActivationType), JSObject);
const ClassInfo debuggerScopeInfo = ZVN_CLASS_INFO("DebuggerScope", JSObject::info(), nullptr, noCellTypeRange(), JSObject);
const ClassInfo callbackFunctionInfo = ZVN_CLASS_INFO("CallbackFunction", InternalFunction::info(), nullptr, noCellTypeRange(), InternalFunction);
const ClassInfo callbackConstructorInfo = ZVN_CLASS_INFO("CallbackConstructor", JSObject::info(), nullptr, noCellTypeRange(), JSObject);
const ClassInfo callbackObjectInfo = ZVN_CLASS_INFO("CallbackObject", JSObject::info(), nullptr, noCellTypeRange(), JSObject);
const ClassInfo cyclicModuleRecordInfo = ZVN_CLASS_INFO("CyclicModuleRecord", AbstractModuleRecord::info(), nullptr, noCellTypeRange(), AbstractModuleRecord);
const ClassInfo moduleRecordInfo = ZVN_CLASS_INFO("ModuleRecord", &cyclicModuleRecordInfo, nullptr, noCellTypeRange(), AbstractModuleRecord);
const ClassInfo moduleNamespaceObjectInfo = ZVN_CLASS_INFO("ModuleNamespaceObject", JSObject::info(), nullptr, cellTypeRange(ModuleNamespaceObjectType, ModuleNamespaceObjectType), JSObject);
const ClassInfo nativeStdFunctionInfo = ZVN_CLASS_INFO("Function", JSFunction::info(), nullptr, cellTypeRange(JSFunctionType, JSFunctionType), JSFunction);

enum class OverPrototype : uint8_t { Null,
    ObjectPrototype,
    FunctionPrototype };

// A structure of one of the rows above: the prototype (marked as one when
// an object), the type and its flags, the record.
struct StructureRow {
    OverPrototype prototype;
    JSType type;
    uint8_t inlineFlags;
    uint16_t outOfLineFlags;
    const ClassInfo* info;
};

Structure* createRowStructure(VM& vm, JSGlobalObject* realm, const StructureRow& row)
{
    JSValue prototype = jsNull();
    if (row.prototype == OverPrototype::ObjectPrototype)
        prototype = JSValue(realm->objectPrototype());
    else if (row.prototype == OverPrototype::FunctionPrototype)
        prototype = JSValue(realm->functionPrototype());
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, realm, prototype, TypeInfo(row.type, row.inlineFlags, row.outOfLineFlags), row.info, NonArray, 0);
}

template<const StructureRow& row>
void initializeRowStructure(const LazyCellProperty::Initializer& init)
{
    init.set(createRowStructure(init.vm, static_cast<JSGlobalObject*>(init.owner), row));
}
template<const StructureRow& row>
constexpr LazyCellProperty::Constant rowStructureConstant { initializeRowStructure<row> };

constexpr StructureRow nativeStdFunctionRow { OverPrototype::FunctionPrototype, JSFunctionType, 0x0e, 0x0405, &nativeStdFunctionInfo };
constexpr StructureRow moduleEnvironmentRow { OverPrototype::Null, ModuleEnvironmentType, 0x08, 0x0404, &moduleEnvironmentInfo };
constexpr StructureRow strictEvalActivationRow { OverPrototype::Null, StrictEvalActivationType, 0, 0, &strictEvalActivationInfo };
constexpr StructureRow debuggerScopeRow { OverPrototype::Null, ObjectType, 0x08, 0x0402, &debuggerScopeInfo };
constexpr StructureRow callbackFunctionRow { OverPrototype::FunctionPrototype, InternalFunctionType, 0x06, 0x0001, &callbackFunctionInfo };
constexpr StructureRow callbackConstructorRow { OverPrototype::ObjectPrototype, ObjectType, 0x02, 0x0001, &callbackConstructorInfo };
constexpr StructureRow callbackObjectRow { OverPrototype::ObjectPrototype, ObjectType, 0x0c, 0x150d, &callbackObjectInfo };
constexpr StructureRow cyclicModuleRecordRow { OverPrototype::Null, ObjectType, 0, 0, &moduleRecordInfo };
constexpr StructureRow moduleNamespaceObjectRow { OverPrototype::Null, ModuleNamespaceObjectType, 0x08, 0x05c2, &moduleNamespaceObjectInfo };

// Structures another part of the realm makes on first use already: the
// slot holds that same structure.
template<Structure* (JSGlobalObject::*read)()>
void initializeSharedStructure(const LazyCellProperty::Initializer& init)
{
    init.set((static_cast<JSGlobalObject*>(init.owner)->*read)());
}
template<Structure* (JSGlobalObject::*read)()>
constexpr LazyCellProperty::Constant sharedStructureConstant { initializeSharedStructure<read> };

void initializeWithScopeStructure(const LazyCellProperty::Initializer& init)
{
    init.set(JSWithScope::createStructure(init.vm, static_cast<JSGlobalObject*>(init.owner)));
}
void initializeModuleRecordStructure(const LazyCellProperty::Initializer& init)
{
    init.set(AbstractModuleRecord::createStructure(init.vm, static_cast<JSGlobalObject*>(init.owner), jsNull()));
}
constexpr LazyCellProperty::Constant withScopeStructureConstant { initializeWithScopeStructure };
constexpr LazyCellProperty::Constant moduleRecordStructureConstant { initializeModuleRecordStructure };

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

// Map.prototype.entries and Set.prototype.values wait for the collections'
// iteration natives; until then they throw their "not implemented" error.
constexpr FunctionRow asyncFromSyncIteratorNextRow { "next", 1, asyncFromSyncIteratorProtoFuncNext, NoIntrinsic };
constexpr FunctionRow mapEntriesRow { "entries", 0, notImplementedYetHostFunction, JSMapEntriesIntrinsic };
constexpr FunctionRow setValuesRow { "values", 0, notImplementedYetHostFunction, JSSetValuesIntrinsic };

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
    // Custom-getter and custom-setter functions, native functions that own
    // a callable object, and functions of another realm.
    m_functionStructureSlots[0].initLater(sharedStructureConstant<&JSGlobalObject::customGetterFunctionStructure>);
    m_functionStructureSlots[1].initLater(sharedStructureConstant<&JSGlobalObject::customSetterFunctionStructure>);
    m_functionStructureSlots[2].initLater(rowStructureConstant<nativeStdFunctionRow>);
    m_functionStructureSlots[3].initLater(sharedStructureConstant<&JSGlobalObject::remoteFunctionStructure>);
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
        &rowFunctionConstant<mapEntriesRow>,
        &rowFunctionConstant<setValuesRow>,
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
    // The module environment, the strict-eval activation, the debugger
    // scope and the with scope.
    m_scopeAndCallbackStructures[3].initLater(rowStructureConstant<moduleEnvironmentRow>);
    m_scopeAndCallbackStructures[2].initLater(rowStructureConstant<strictEvalActivationRow>);
    m_scopeAndCallbackStructures[0].initLater(rowStructureConstant<debuggerScopeRow>);
    m_scopeAndCallbackStructures[1].initLater(withScopeStructureConstant);
}

void JSGlobalObject::registerCallbackFunctionStructureSlot()
{
    m_scopeAndCallbackStructures[5].initLater(rowStructureConstant<callbackFunctionRow>);
}

void JSGlobalObject::registerCallbackStructureSlots()
{
    // The callback constructor, the callback object and raw-JSON objects.
    m_scopeAndCallbackStructures[4].initLater(rowStructureConstant<callbackConstructorRow>);
    m_scopeAndCallbackStructures[6].initLater(rowStructureConstant<callbackObjectRow>);
    m_scopeAndCallbackStructures[7].initLater(sharedStructureConstant<&JSGlobalObject::rawJSONObjectStructure>);
}

void JSGlobalObject::registerModuleProxyAndBufferSlots()
{
    // Cyclic module records, the other module records, module namespace
    // objects.
    m_moduleRecordStructures[0].initLater(rowStructureConstant<cyclicModuleRecordRow>);
    m_moduleRecordStructures[1].initLater(moduleRecordStructureConstant);
    m_moduleNamespaceObjectStructure.initLater(rowStructureConstant<moduleNamespaceObjectRow>);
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
