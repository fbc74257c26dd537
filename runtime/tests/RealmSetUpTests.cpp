// The realm set-up: the global object's builtins, its lazily created
// members and their registration groups, the globals options add, the
// watchpoints armed at the end, and a walk over everything reachable from
// the global object.

#include "BuiltinClassTestSupport.h"
#include "FunctionTestSupport.h"

#include "builtins/BuiltinNames.h"
#include "interpreter/CallFrame.h"
#include "runtime/array/ArrayConstructor.h"
#include "runtime/array/JSArray.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObjectLayout.h"
#include "runtime/global/JSGlobalObjectSkeletons.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/options/Options.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/vm/ApiLock.h"

#include <cmath>
#include <deque>
#include <functional>
#include <set>
#include <unordered_set>

namespace ZVN {
namespace {

using Group = JSGlobalObject::LazyGroupRow;
constexpr unsigned DontEnum = PropertyAttribute::DontEnum;
constexpr unsigned ReadOnlyDontEnum = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum;
constexpr unsigned ReadOnlyDontEnumDontDelete = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;
constexpr unsigned AccessorDontEnum = PropertyAttribute::Accessor | PropertyAttribute::DontEnum;

// Sets a boolean option for its life.
class ScopedOption {
public:
    ScopedOption(bool& option, bool value)
        : m_option(option)
        , m_saved(option)
    {
        option = value;
    }
    ~ScopedOption() { m_option = m_saved; }

private:
    bool& m_option;
    bool m_saved;
};

class RealmSetUp : public FunctionTest {
protected:
    static JSGlobalObject* freshRealm()
    {
        JSGlobalObject* realm = JSGlobalObject::create(vm());
        vm().heap.protect(reinterpret_cast<JSCell*>(realm));
        return realm;
    }
    // The own property's value and attributes, or the empty value.
    static JSValue ownProperty(JSObject* object, PropertyName name, unsigned& attributes)
    {
        attributes = 0;
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        if (!object->methodTable()->getOwnProperty(object, globalObject(), name, slot))
            return JSValue();
        attributes = slot.attributes();
        if (slot.isAccessor())
            return JSValue(slot.getterSetter());
        return slot.getValue(globalObject(), name);
    }
    static std::string nameOf(JSObject* function)
    {
        unsigned attributes;
        return stringValue(ownProperty(function, vm().propertyNames->name, attributes));
    }
    static int lengthOf(JSObject* function)
    {
        unsigned attributes;
        JSValue length = ownProperty(function, vm().propertyNames->length, attributes);
        return length.isInt32() ? length.asInt32() : -1;
    }
    static void assign(JSGlobalObject* realm, JSObject* object, PropertyName name, JSValue value, bool strict = true)
    {
        PutPropertySlot slot(JSValue(object), strict);
        JSCell::put(object, realm, name, value, slot);
    }
};

TEST_F(RealmSetUp, ChainsEndAtObjectPrototype)
{
    JSGlobalObject* realm = globalObject();
    JSObject* object = realm;
    JSObject* last = object;
    while (object) {
        last = object;
        JSValue next = object->getPrototypeDirect();
        object = next.isObject() ? asObject(next) : nullptr;
    }
    EXPECT_EQ(last, realm->objectPrototype());
    EXPECT_EQ(realm->functionPrototype()->structure()->storedPrototype(), JSValue(realm->objectPrototype()));
    EXPECT_TRUE(realm->objectPrototype()->getPrototypeDirect().isNull());
    EXPECT_EQ(realm->arrayPrototype()->getPrototypeDirect(), JSValue(realm->objectPrototype()));
    EXPECT_EQ(realm->generatorPrototype()->getPrototypeDirect(), JSValue(realm->iteratorPrototype()));
    EXPECT_EQ(realm->asyncGeneratorPrototype()->getPrototypeDirect(), JSValue(realm->asyncIteratorPrototype()));
    EXPECT_EQ(realm->structure()->dictionaryKind(), DictionaryKind::Dictionary);
    // Array structures take Array.prototype.
    EXPECT_EQ(realm->arrayStructureForIndexingType((IsArray | ContiguousShape))->storedPrototype(), JSValue(realm->arrayPrototype()));
}

TEST_F(RealmSetUp, NaNInfinityAndUndefinedAreReadOnlyGlobalVariables)
{
    JSGlobalObject* realm = freshRealm();
    struct Case {
        const Identifier& name;
        std::function<bool(JSValue)> isInitial;
    } cases[] = {
        { vm().propertyNames->NaN, [](JSValue value) { return value.isNumber() && std::isnan(value.asNumber()); } },
        { vm().propertyNames->Infinity, [](JSValue value) { return value.isNumber() && value.asNumber() == std::numeric_limits<double>::infinity(); } },
        { vm().propertyNames->keywordUndefined, [](JSValue value) { return value.isUndefined(); } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(String(test.name.impl()).utf8().data());
        {
            SymbolTable* table = realm->symbolTable();
            Locker locker { table->lock() };
            SymbolTableEntry* entry = table->get(locker, test.name.impl());
            ASSERT_TRUE(entry);
            EXPECT_TRUE(entry->isReadOnly());
        }
        unsigned attributes;
        EXPECT_TRUE(test.isInitial(ownProperty(realm, test.name, attributes)));
        EXPECT_EQ(attributes & ReadOnlyDontEnumDontDelete, ReadOnlyDontEnumDontDelete);
        // A sloppy assignment changes nothing and throws nothing.
        assign(realm, realm, test.name, jsNumber(7), false);
        EXPECT_FALSE(vm().exception());
        EXPECT_TRUE(test.isInitial(ownProperty(realm, test.name, attributes)));
        DeletePropertySlot deleteSlot;
        EXPECT_FALSE(realm->methodTable()->deleteProperty(realm, realm, test.name, deleteSlot));
        EXPECT_TRUE(test.isInitial(ownProperty(realm, test.name, attributes)));
    }
    // The module loader's private variable follows them.
    unsigned attributes;
    EXPECT_TRUE(ownProperty(realm, PropertyName(&BuiltinNames::privateName(BuiltinName::moduleLoader)), attributes).isObject());
    EXPECT_TRUE(ownProperty(realm, PropertyName(&BuiltinNames::privateName(BuiltinName::asyncContext)), attributes).isObject());
    EXPECT_EQ(attributes, ReadOnlyDontEnumDontDelete);
}

TEST_F(RealmSetUp, BuiltinPropertiesHaveTheirAttributes)
{
    JSGlobalObject* realm = globalObject();
    unsigned attributes;
    JSValue proto = ownProperty(realm->objectPrototype(), vm().propertyNames->dunderProto, attributes);
    ASSERT_TRUE(proto.isCell());
    EXPECT_EQ(attributes & (AccessorDontEnum | PropertyAttribute::ReadOnly), AccessorDontEnum);
    auto* pair = static_cast<GetterSetter*>(proto.asCell());
    EXPECT_EQ(nameOf(pair->getter()), "get __proto__");
    EXPECT_EQ(nameOf(pair->setter()), "set __proto__");
    EXPECT_EQ(lengthOf(pair->getter()), 0);
    EXPECT_EQ(lengthOf(pair->setter()), 0);

    struct Case {
        const char* what;
        JSObject* object;
        const Identifier& name;
        JSValue value;
        unsigned attributes;
    } cases[] = {
        { "Object.prototype.constructor", realm->objectPrototype(), vm().propertyNames->constructor, JSValue(realm->objectConstructor()), DontEnum },
        { "Function.prototype.constructor", realm->functionPrototype(), vm().propertyNames->constructor, JSValue(realm->functionConstructor()), DontEnum },
        { "Array.prototype.constructor", realm->arrayPrototype(), vm().propertyNames->constructor, JSValue(realm->arrayConstructor()), DontEnum },
        { "Function.prototype", realm->functionConstructor(), vm().propertyNames->prototype, JSValue(realm->functionPrototype()), ReadOnlyDontEnumDontDelete },
        { "Object.prototype", realm->objectConstructor(), vm().propertyNames->prototype, JSValue(realm->objectPrototype()), ReadOnlyDontEnumDontDelete },
        { "GeneratorFunction.prototype.prototype", realm->generatorFunctionPrototype(), vm().propertyNames->prototype, JSValue(realm->generatorPrototype()), ReadOnlyDontEnum },
        { "Generator.prototype.constructor", realm->generatorPrototype(), vm().propertyNames->constructor, JSValue(realm->generatorFunctionPrototype()), ReadOnlyDontEnum },
        { "AsyncGeneratorFunction.prototype.prototype", realm->asyncGeneratorFunctionPrototype(), vm().propertyNames->prototype, JSValue(realm->asyncGeneratorPrototype()), ReadOnlyDontEnum },
        { "Iterator.prototype", realm->iteratorConstructor(), vm().propertyNames->prototype, JSValue(realm->iteratorPrototype()), ReadOnlyDontEnumDontDelete },
        { "globalThis.Object", realm, vm().propertyNames->Object, JSValue(realm->objectConstructor()), DontEnum },
        { "globalThis.Iterator", realm, vm().propertyNames->Iterator, JSValue(realm->iteratorConstructor()), DontEnum },
        { "globalThis.String", realm, vm().propertyNames->String, JSValue(realm->stringConstructor()), DontEnum },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(ownProperty(test.object, test.name, attributes), test.value);
        EXPECT_EQ(attributes, test.attributes);
    }
    // Function.prototype is callable, named "" with length 0, and its
    // structure now has Object.prototype although it was made with null.
    EXPECT_EQ(nameOf(realm->functionPrototype()), "");
    EXPECT_EQ(lengthOf(realm->functionPrototype()), 0);
    EXPECT_TRUE(getCallData(JSValue(realm->functionPrototype())).type != CallData::Type::None);
}

TEST_F(RealmSetUp, EveryGroupRegistersWhatItsRowSays)
{
    // Group, count and option dependence, in registration order.
    struct Row {
        Group row;
        unsigned group;
        unsigned count;
    };
    const Row rows[] = {
        { Group::FunctionStructures, 1, 4 },
        { Group::IntrinsicFunctions, 2, 10 },
        { Group::TypedArrays, 3, 41 },
        { Group::ScopeStructures, 4, 4 },
        { Group::CallbackFunctionStructure, 4, 1 },
        { Group::CallbackStructures, 4, 3 },
        { Group::ModulesProxiesAndBuffers, 5, 11 },
        { Group::AsyncIteratorConstants, 6, 2 },
        { Group::StandardClasses, 7, 11 },
        { Group::NativeErrorClasses, 8, 8 },
        { Group::ObjectStructures, 9, 6 },
        { Group::Intl, 10, 23 },
        { Group::Temporal, 11, 8 },
        { Group::ModuleLoader, 12, 1 },
        { Group::LinkTimeConstants, 13, 117 },
        { Group::FFIStructures, 14, 2 },
        { Group::WebAssembly, 15, 16 },
    };
    ASSERT_EQ(std::size(rows), JSGlobalObject::numberOfLazyGroupRows);
    ScopedOption temporal(Options::useTemporal(), true);
    ScopedOption wasm(Options::useWasm(), true);
    JSGlobalObject* realm = freshRealm();
    unsigned total = 0;
    for (unsigned i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const JSGlobalObject::LazyGroup& group = JSGlobalObject::s_lazyGroups[static_cast<unsigned>(rows[i].row)];
        EXPECT_EQ(static_cast<unsigned>(rows[i].row), i);
        EXPECT_EQ(group.group, rows[i].group);
        EXPECT_EQ(group.count, rows[i].count);
        EXPECT_EQ(realm->lazyRegistrationCount(rows[i].row), rows[i].count);
        total += realm->lazyRegistrationCount(rows[i].row);
    }
    EXPECT_EQ(total, 268u);
}

TEST_F(RealmSetUp, LinkTimeConstantsAreRegisteredStoredOrEmpty)
{
    JSGlobalObject* realm = freshRealm();
    const std::set<unsigned> stored = { 35, 85, 86, 88, 89, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 114, 115, 116, 123, 124, 125, 126, 127, 131, 137 };
    // The proxy operations, and "substring", which String.prototype shares.
    const std::set<unsigned> forced = { 24, 25, 26, 27, 28, 29, 30, 31, 119 };
    unsigned registered = 0;
    for (unsigned entry = 0; entry < numberOfLinkTimeConstants; ++entry) {
        SCOPED_TRACE(entry);
        uintptr_t word = realm->linkTimeConstantSlot(static_cast<LinkTimeConstant>(entry)).rawWord();
        if (entry == 98 || entry == 113) {
            EXPECT_EQ(word, 0u);
            continue;
        }
        if (stored.count(entry) || forced.count(entry)) {
            EXPECT_NE(word, 0u);
            EXPECT_EQ(word & LazyCellProperty::lazyBit, 0u);
            continue;
        }
        EXPECT_EQ(word & LazyCellProperty::lazyBit, LazyCellProperty::lazyBit);
        ++registered;
    }
    EXPECT_EQ(registered + stored.size() + forced.size() + 2, numberOfLinkTimeConstants);
    EXPECT_EQ(stored.size(), 26u);

    // The proxy fast-path members are the forced entries, in their order.
    const unsigned order[] = { 26, 27, 24, 25, 31, 30, 29, 28 };
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(reinterpret_cast<JSCell*>(realm->proxyFastPathFunction(i)), realm->linkTimeConstant(static_cast<LinkTimeConstant>(order[i]))) << i;

    // Forcing twice gives one cell; the word then holds it.
    JSCell* first = realm->linkTimeConstant(LinkTimeConstant::isArray);
    ASSERT_TRUE(first);
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::isArray), first);
    EXPECT_EQ(realm->linkTimeConstantSlot(LinkTimeConstant::isArray).rawWord(), reinterpret_cast<uintptr_t>(first));
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::Object), reinterpret_cast<JSCell*>(realm->objectConstructor()));
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::dollarVM), reinterpret_cast<JSCell*>(vm().smallStrings.singleCharacterString('$')));
}

TEST_F(RealmSetUp, LazyClassesStayUnmadeUntilForced)
{
    JSGlobalObject* realm = freshRealm();
    struct Case {
        const char* what;
        LazyClassSlot& slot;
    } cases[] = {
        { "Map", realm->mapClass() },
        { "Set", realm->setClass() },
        { "WeakRef", realm->weakRefClass() },
        { "ArrayBuffer", realm->arrayBufferClass() },
        { "RangeError", realm->nativeErrorClass(ErrorType::RangeError) },
        { "Int8Array", realm->typedArrayClass(TypeInt8) },
        { "DataView", realm->typedArrayClass(TypeDataView) },
        { "SharedArrayBuffer", realm->sharedArrayBufferClass() },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(test.slot.structureProperty().rawWord() & LazyCellProperty::lazyBit, LazyCellProperty::lazyBit);
        JSObject* constructor = test.slot.constructor(realm);
        ASSERT_TRUE(constructor);
        EXPECT_EQ(test.slot.constructor(realm), constructor);
        EXPECT_EQ(test.slot.structureProperty().rawWord() & LazyCellProperty::lazyBit, 0u);
        EXPECT_EQ(nameOf(constructor), test.what);
    }
    // With useJIT the Boolean and Number classes are made at once.
    EXPECT_EQ(realm->numberClass().structureProperty().isInitialized(), Options::useJIT());
}

// Object.getOwnPropertyNames and Object.keys of the global object are the
// same before and after each name is looked up: the static table's names are
// listed whether or not a lookup has made them own properties yet.
TEST_F(RealmSetUp, GlobalOwnNamesDoNotDependOnLookups)
{
    JSGlobalObject* realm = freshRealm();
    auto list = [&](DontEnumPropertiesMode mode) {
        PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
        realm->methodTable()->ownKeys(realm, realm, names, mode);
        EXPECT_FALSE(vm().exception());
        std::vector<std::string> result;
        for (size_t i = 0; i < names.size(); ++i) {
            CString text = String(names[i]).utf8();
            result.emplace_back(text.data(), text.length());
        }
        return result;
    };
    std::vector<std::string> names = list(DontEnumPropertiesMode::Include);
    std::vector<std::string> keys = list(DontEnumPropertiesMode::Exclude);
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    for (const char* expected : { "Array", "Map", "ArrayBuffer", "RangeError", "DataView", "parseInt", "globalThis", "NaN" })
        EXPECT_TRUE(unique.contains(expected)) << expected;

    for (const std::string& text : names) {
        SCOPED_TRACE(text);
        PropertySlot slot(JSValue(realm), PropertySlot::InternalMethodType::GetOwnProperty);
        realm->methodTable()->getOwnProperty(realm, realm, Identifier::fromString(vm(), String::fromUTF8(text.c_str())), slot);
        ASSERT_FALSE(vm().exception());
    }
    EXPECT_EQ(list(DontEnumPropertiesMode::Include), names);
    EXPECT_EQ(list(DontEnumPropertiesMode::Exclude), keys);
}

TEST_F(RealmSetUp, WithoutDoubleShapeTheDoubleEntriesHoldTheContiguousStructures)
{
    for (bool allow : { false, true }) {
        SCOPED_TRACE(allow);
        ScopedOption option(Options::allowDoubleShape(), allow);
        JSGlobalObject* realm = freshRealm();
        using Getter = Structure* (JSGlobalObject::*)(IndexingType) const;
        for (Getter table : { &JSGlobalObject::arrayStructureForIndexingType, &JSGlobalObject::originalArrayStructureForIndexingType }) {
            Structure* doubles = (realm->*table)((IsArray | DoubleShape));
            Structure* contiguous = (realm->*table)((IsArray | ContiguousShape));
            Structure* cowDoubles = (realm->*table)((IsArray | CopyOnWrite | DoubleShape));
            Structure* cowContiguous = (realm->*table)((IsArray | CopyOnWrite | ContiguousShape));
            ASSERT_TRUE(doubles && contiguous && cowDoubles && cowContiguous);
            EXPECT_EQ(doubles == contiguous, !allow);
            EXPECT_EQ(cowDoubles == cowContiguous, !allow);
            EXPECT_NE((realm->*table)(IsArray), nullptr);
        }
        for (bool original : { false, true }) {
            EXPECT_FALSE(realm->arrayStructureTableEntry(original, 0));
            EXPECT_EQ(realm->arrayStructureTableEntry(original, 3) == realm->arrayStructureTableEntry(original, 4), !allow);
            EXPECT_EQ(realm->arrayStructureTableEntry(original, 8) == realm->arrayStructureTableEntry(original, 9), !allow);
            for (unsigned i = 1; i < JSGlobalObject::numberOfArrayStructures; ++i)
                EXPECT_EQ(realm->arrayStructureTableEntry(original, i), realm->arrayStructureTableEntry(!original, i)) << i;
        }
    }
}

TEST_F(RealmSetUp, OptionsDecideTheOptionalGlobals)
{
    struct Case {
        const char* what;
        bool& option;
        std::vector<const char*> names;
    } cases[] = {
        { "useShadowRealm", Options::useShadowRealm(), { "ShadowRealm" } },
        { "useExplicitResourceManagement", Options::useExplicitResourceManagement(), { "SuppressedError", "DisposableStack", "AsyncDisposableStack" } },
        { "useTemporal", Options::useTemporal(), { "Temporal" } },
        { "useSharedArrayBuffer", Options::useSharedArrayBuffer(), { "SharedArrayBuffer" } },
        { "exposeInternalModuleLoader", Options::exposeInternalModuleLoader(), { "Loader" } },
    };
    for (Case& test : cases) {
        for (bool on : { false, true }) {
            SCOPED_TRACE(std::string(test.what) + (on ? " on" : " off"));
            JSGlobalObject* realm;
            {
                ScopedOption option(test.option, on);
                realm = freshRealm();
            }
            for (const char* global : test.names) {
                unsigned attributes;
                JSValue value = ownProperty(realm, name(global), attributes);
                EXPECT_EQ(!value.isEmpty(), on) << global;
                if (on) {
                    EXPECT_EQ(attributes, DontEnum) << global;
                }
            }
        }
    }

    // Whatever the options, the realm holds ShadowRealm and the classes the
    // resource-management entries create.
    ScopedOption shadowRealm(Options::useShadowRealm(), false);
    ScopedOption resources(Options::useExplicitResourceManagement(), false);
    JSGlobalObject* realm = freshRealm();
    EXPECT_TRUE(realm->shadowRealmPrototype());
    EXPECT_TRUE(realm->shadowRealmConstructor());
    ASSERT_TRUE(realm->shadowRealmStructure());
    EXPECT_EQ(realm->shadowRealmStructure()->storedPrototype(), JSValue(realm->shadowRealmPrototype()));
    struct Entry {
        LinkTimeConstant entry;
        const char* name;
    } entries[] = {
        { LinkTimeConstant::SuppressedError, "SuppressedError" },
        { LinkTimeConstant::DisposableStack, "DisposableStack" },
        { LinkTimeConstant::AsyncDisposableStack, "AsyncDisposableStack" },
    };
    for (const Entry& entry : entries) {
        JSCell* constructor = realm->linkTimeConstant(entry.entry);
        ASSERT_TRUE(constructor) << entry.name;
        EXPECT_EQ(nameOf(static_cast<JSObject*>(constructor)), entry.name);
    }
}

TEST_F(RealmSetUp, TemporalAndWebAssemblySlotsStayEmptyWithoutTheirOptions)
{
    ScopedOption temporal(Options::useTemporal(), false);
    ScopedOption wasm(Options::useWasm(), false);
    JSGlobalObject* realm = freshRealm();
    for (unsigned i = 0; i < JSGlobalObject::numberOfTemporalClasses; ++i)
        EXPECT_EQ(realm->temporalClass(static_cast<JSGlobalObject::TemporalClass>(i)).structureProperty().rawWord(), 0u) << i;
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(realm->webAssemblyStructureProperty(i).rawWord(), 0u) << i;
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_EQ(realm->webAssemblyClass(i).structureProperty().rawWord(), 0u) << i;
    EXPECT_EQ(realm->lazyRegistrationCount(Group::Temporal), 0u);
    EXPECT_EQ(realm->lazyRegistrationCount(Group::WebAssembly), 0u);
    unsigned attributes;
    EXPECT_TRUE(ownProperty(realm, name("Temporal"), attributes).isEmpty());
}

TEST_F(RealmSetUp, ProfilerFunctionsOnlyWithTheirOption)
{
    struct Case {
        const char* global;
        int length;
    } cases[] = {
        { "__enableSamplingProfiler", 1 },
        { "__disableSamplingProfiler", 1 },
        { "__dumpAndClearSamplingProfilerSamples", 1 },
        { "__enableSuperSampler", 1 },
        { "__disableSuperSampler", 1 },
        { "__tracePointStart", 4 },
        { "__tracePointStop", 4 },
        { "__signpostStart", 1 },
        { "__signpostStop", 1 },
    };
    JSGlobalObject* without = freshRealm();
    JSGlobalObject* with;
    {
        ScopedOption option(Options::exposeProfilersOnGlobalObject(), true);
        with = freshRealm();
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(test.global);
        unsigned attributes;
        EXPECT_TRUE(ownProperty(without, name(test.global), attributes).isEmpty());
        JSValue function = ownProperty(with, name(test.global), attributes);
        ASSERT_TRUE(function.isObject());
        EXPECT_EQ(attributes & ReadOnlyDontEnum, ReadOnlyDontEnum);
        EXPECT_EQ(nameOf(asObject(function)), test.global + 2);
        EXPECT_EQ(lengthOf(asObject(function)), test.length);
    }
}

class RealmSetUpWatchpoints : public RealmSetUp { };

TEST_F(RealmSetUpWatchpoints, ArmedSetsFollowTheirConditions)
{
    struct Case {
        const char* change;
        std::function<void(JSGlobalObject*)> apply;
        std::vector<unsigned> invalidated;
    } cases[] = {
        { "then on Object.prototype", [](JSGlobalObject* realm) { assign(realm, realm->objectPrototype(), vm().propertyNames->then, jsNumber(1)); }, { 15 } },
        { "return on Object.prototype", [](JSGlobalObject* realm) { assign(realm, realm->objectPrototype(), vm().propertyNames->keywordReturn, jsNumber(1)); }, { 0, 1, 2, 3 } },
        { "Array.prototype[Symbol.iterator]", [](JSGlobalObject* realm) { assign(realm, realm->arrayPrototype(), vm().propertyNames->symbolIterator, jsNumber(1)); }, { 0 } },
        { "Iterator.prototype[Symbol.iterator]", [](JSGlobalObject* realm) { assign(realm, realm->iteratorPrototype(), vm().propertyNames->symbolIterator, jsNumber(1)); }, { 1, 2 } },
        { "RegExp.prototype.exec", [](JSGlobalObject* realm) { assign(realm, realm->regExpPrototype(), vm().propertyNames->exec, jsNumber(1)); }, { 11 } },
        { "RegExp.prototype.test", [](JSGlobalObject* realm) { assign(realm, realm->regExpPrototype(), vm().propertyNames->test, jsNumber(1)); }, { 12 } },
        { "an index on Object.prototype", [](JSGlobalObject* realm) { realm->objectPrototype()->putDirectIndex(realm, 0, jsNumber(1)); }, { 25, 26, 27, 28 } },
        { "Array.prototype.constructor", [](JSGlobalObject* realm) { assign(realm, realm->arrayPrototype(), vm().propertyNames->constructor, jsNumber(1)); }, { 19 } },
        // Adding an unrelated name keeps every assumption, valueOf's too.
        { "an unrelated name on Object.prototype", [](JSGlobalObject* realm) { assign(realm, realm->objectPrototype(), name("unrelated"), jsNumber(1)); }, {} },
        { "a defined name on Object.prototype", [](JSGlobalObject* realm) { realm->objectPrototype()->putDirect(vm(), name("defined"), jsNumber(1)); }, {} },
        { "Object.prototype.valueOf", [](JSGlobalObject* realm) { assign(realm, realm->objectPrototype(), vm().propertyNames->valueOf, jsNumber(1)); }, { 32 } },
        { "an unrelated name on String.prototype", [](JSGlobalObject* realm) { assign(realm, realm->stringPrototype(), name("unrelated"), jsNumber(1)); }, {} },
    };
    const unsigned watched[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 19, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32, 33 };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.change);
        JSGlobalObject* realm = freshRealm();
        for (unsigned set : watched)
            ASSERT_EQ(realm->inlineWatchpointSet(set).state(), IsWatched) << set;
        test.apply(realm);
        ASSERT_FALSE(vm().exception());
        for (unsigned set : watched) {
            bool expected = std::find(test.invalidated.begin(), test.invalidated.end(), set) != test.invalidated.end();
            EXPECT_EQ(realm->inlineWatchpointSet(set).state(), expected ? IsInvalidated : IsWatched) << set;
        }
    }
}

TEST_F(RealmSetUpWatchpoints, RememberedBuiltinsOutliveTheirProperties)
{
    JSGlobalObject* realm = freshRealm();
    unsigned attributes;
    JSValue exec = ownProperty(realm->regExpPrototype(), vm().propertyNames->exec, attributes);
    ASSERT_TRUE(exec.isObject());
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::regExpBuiltinExec), exec.asCell());
    assign(realm, realm->regExpPrototype(), vm().propertyNames->exec, jsNumber(1));
    EXPECT_EQ(realm->inlineWatchpointSet(11).state(), IsInvalidated);
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::regExpBuiltinExec), exec.asCell());
    // The RegExp prototype's accessors are remembered as their pairs.
    JSValue flags = ownProperty(realm->regExpPrototype(), vm().propertyNames->flags, attributes);
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::regExpProtoFlagsGetter), flags.asCell());
    // Species is watched once per owner.
    EXPECT_TRUE(realm->speciesWatchpointOwner(0, false));
    EXPECT_TRUE(realm->speciesWatchpointOwner(1, true));
    EXPECT_TRUE(realm->speciesWatchpointOwner(2, true));
    EXPECT_EQ(realm->chainedWatchpointCount(), 3u);
}

// Calls a function object's host entry with arguments, this undefined.
JSValue callWith(JSGlobalObject* realm, JSObject* function, std::initializer_list<JSValue> arguments, JSValue thisValue = jsUndefined())
{
    return callHostFunction(realm, function, thisValue, arguments, false);
}

TEST_F(RealmSetUp, GlobalFunctionsAreMadeOnFirstLookupAndWork)
{
    JSGlobalObject* realm = freshRealm();
    auto text = [](const char* characters) { return JSValue(jsString(vm(), String::fromUTF8(characters))); };
    struct Case {
        const char* global;
        int length;
        std::vector<JSValue> arguments;
        std::function<bool(JSValue)> expected;
    } cases[] = {
        { "parseInt", 2, { text("12px") }, [](JSValue v) { return v.isNumber() && v.asNumber() == 12; } },
        { "parseFloat", 1, { text("2.5e1x") }, [](JSValue v) { return v.isNumber() && v.asNumber() == 25; } },
        { "isNaN", 1, { text("abc") }, [](JSValue v) { return v == jsBoolean(true); } },
        { "isNaN", 1, { text(" 12 ") }, [](JSValue v) { return v == jsBoolean(false); } },
        { "isNaN", 1, {}, [](JSValue v) { return v == jsBoolean(true); } },
        { "isFinite", 1, { jsNull() }, [](JSValue v) { return v == jsBoolean(true); } },
        { "isFinite", 1, { jsNumber(-std::numeric_limits<double>::infinity()) }, [](JSValue v) { return v == jsBoolean(false); } },
        { "isFinite", 1, {}, [](JSValue v) { return v == jsBoolean(false); } },
        { "escape", 1, { text("a b+") }, [](JSValue v) { return stringValue(v) == "a%20b+"; } },
        { "unescape", 1, { text("%41%u0042") }, [](JSValue v) { return stringValue(v) == "AB"; } },
        { "encodeURI", 1, { text("a b/c") }, [](JSValue v) { return stringValue(v) == "a%20b/c"; } },
        { "encodeURIComponent", 1, { text("a b/c") }, [](JSValue v) { return stringValue(v) == "a%20b%2Fc"; } },
        { "decodeURI", 1, { text("%2F%20") }, [](JSValue v) { return stringValue(v) == "%2F "; } },
        { "decodeURIComponent", 1, { text("%2F%20") }, [](JSValue v) { return stringValue(v) == "/ "; } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.global);
        unsigned attributes;
        JSValue function = ownProperty(realm, name(test.global), attributes);
        ASSERT_TRUE(function.isObject());
        EXPECT_EQ(attributes, DontEnum);
        EXPECT_EQ(nameOf(asObject(function)), test.global);
        EXPECT_EQ(lengthOf(asObject(function)), test.length);
        JSValue result = test.arguments.empty() ? callWith(realm, asObject(function), {}) : callWith(realm, asObject(function), { test.arguments[0] });
        ASSERT_FALSE(vm().exception());
        EXPECT_TRUE(test.expected(result));
        // A second lookup finds the same function.
        EXPECT_EQ(ownProperty(realm, name(test.global), attributes), function);
    }
    // parseInt and parseFloat are the realm's own, shared with Number.
    unsigned attributes;
    EXPECT_EQ(ownProperty(realm, name("parseInt"), attributes), JSValue(realm->parseIntFunction()));
    EXPECT_EQ(ownProperty(realm, name("parseFloat"), attributes), JSValue(realm->parseFloatFunction()));
    // A symbol, whose conversion throws, leaves the exception pending.
    JSValue isNaN = ownProperty(realm, name("isNaN"), attributes);
    callWith(realm, asObject(isNaN), { JSValue(Symbol::create(vm())) });
    EXPECT_TRUE(vm().exception());
    vm().clearPendingException();
}

TEST_F(RealmSetUp, ClassGlobalsAreTheirSlotsConstructors)
{
    JSGlobalObject* realm = freshRealm();
    struct Case {
        const char* global;
        LazyClassSlot& slot;
    } cases[] = {
        { "WeakSet", realm->weakSetClass() },
        { "Map", realm->mapClass() },
        { "SyntaxError", realm->nativeErrorClass(ErrorType::SyntaxError) },
        { "TypeError", realm->nativeErrorClass(ErrorType::TypeError) },
        { "AggregateError", realm->nativeErrorClass(ErrorType::AggregateError) },
        { "Uint8ClampedArray", realm->typedArrayClass(TypeUint8Clamped) },
        { "DataView", realm->typedArrayClass(TypeDataView) },
        { "ArrayBuffer", realm->arrayBufferClass() },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.global);
        // Nothing is made before the first lookup.
        EXPECT_EQ(test.slot.structureProperty().rawWord() & LazyCellProperty::lazyBit, LazyCellProperty::lazyBit);
        unsigned attributes;
        JSValue constructor = ownProperty(realm, name(test.global), attributes);
        ASSERT_TRUE(constructor.isObject());
        EXPECT_EQ(attributes, DontEnum);
        EXPECT_EQ(constructor, JSValue(test.slot.constructor(realm)));
        EXPECT_EQ(nameOf(asObject(constructor)), test.global);
    }
    // SuppressedError is a global only with its option.
    ScopedOption off(Options::useExplicitResourceManagement(), false);
    JSGlobalObject* without = freshRealm();
    unsigned attributes;
    EXPECT_TRUE(ownProperty(without, name("SuppressedError"), attributes).isEmpty());
}

TEST_F(RealmSetUp, PrivateFunctionsCallTheirNatives)
{
    JSGlobalObject* realm = freshRealm();
    auto function = [&](LinkTimeConstant entry) { return static_cast<JSObject*>(realm->linkTimeConstant(entry)); };
    // eval gives back anything but program text.
    EXPECT_EQ(callWith(realm, function(LinkTimeConstant::eval), { jsNumber(5) }), jsNumber(5));
    EXPECT_TRUE(callWith(realm, function(LinkTimeConstant::eval), {}).isUndefined());
    EXPECT_EQ(callWith(realm, function(LinkTimeConstant::min), { jsNumber(3), jsNumber(1) }), jsNumber(1));
    EXPECT_EQ(callWith(realm, function(LinkTimeConstant::isArray), { JSValue(constructEmptyArray(realm)) }), jsBoolean(true));
    EXPECT_EQ(callWith(realm, function(LinkTimeConstant::isArray), { JSValue(JSObject::create(vm(), realm->plainObjectStructure())) }), jsBoolean(false));
    EXPECT_EQ(callWith(realm, function(LinkTimeConstant::isFinite), { jsNumber(1) }), jsBoolean(true));
    // The builtins' integer conversions: int32 results where they fit.
    struct Conversion {
        LinkTimeConstant entry;
        JSValue argument;
        bool isInt32;
        double expected;
    } conversions[] = {
        { LinkTimeConstant::toIntegerOrInfinity, jsNumber(-0.5), true, 0 },
        { LinkTimeConstant::toIntegerOrInfinity, jsNumber(std::nan("")), true, 0 },
        { LinkTimeConstant::toIntegerOrInfinity, jsNumber(1099511627776.5), false, 1099511627776.0 },
        { LinkTimeConstant::toIntegerOrInfinity, jsNumber(-std::numeric_limits<double>::infinity()), false, -std::numeric_limits<double>::infinity() },
        { LinkTimeConstant::toIntegerOrInfinity, jsNumber(-7), true, -7 },
        { LinkTimeConstant::toLength, jsNumber(-1), true, 0 },
        { LinkTimeConstant::toLength, jsNumber(-std::numeric_limits<double>::infinity()), true, 0 },
        { LinkTimeConstant::toLength, jsNumber(2147483648.0), false, 2147483648.0 },
        { LinkTimeConstant::toLength, jsNumber(1152921504606846976.0), false, 9007199254740991.0 },
        { LinkTimeConstant::toLength, jsNumber(12.9), true, 12 },
    };
    for (const Conversion& test : conversions) {
        SCOPED_TRACE(test.expected);
        JSValue result = callWith(realm, function(test.entry), { test.argument });
        EXPECT_EQ(result.isInt32(), test.isInt32);
        ASSERT_TRUE(result.isNumber());
        EXPECT_EQ(result.asNumber(), test.expected);
        EXPECT_FALSE(std::signbit(result.asNumber()) && !result.asNumber());
    }
    // makeTypeError returns the error rather than throwing it.
    JSValue error = callWith(realm, function(LinkTimeConstant::makeTypeError), { jsString(vm(), String("bad"_s)) });
    ASSERT_FALSE(vm().exception());
    ASSERT_TRUE(error.isObject());
    EXPECT_EQ(asObject(error)->type(), ErrorInstanceType);
    // setPrototypeDirect changes this object's prototype.
    JSObject* object = JSObject::create(vm(), realm->plainObjectStructure());
    callWith(realm, function(LinkTimeConstant::setPrototypeDirect), { jsNull() }, JSValue(object));
    EXPECT_TRUE(object->getPrototypeDirect().isNull());
    // Number.prototype.toString and the iterator prototype's
    // [Symbol.iterator] are the realm's shared functions, and work.
    JSObject* toString = realm->numberPrototypeToStringFunction();
    EXPECT_EQ(stringValue(callWith(realm, toString, { jsNumber(16) }, jsNumber(255))), "ff");
    JSObject* iterator = realm->iteratorPrototypeIteratorFunction();
    EXPECT_EQ(callWith(realm, iterator, {}, JSValue(object)), JSValue(object));
    unsigned attributes;
    EXPECT_EQ(ownProperty(realm->iteratorPrototype(), vm().propertyNames->symbolIterator, attributes), JSValue(iterator));
}

TEST_F(RealmSetUp, ArrayConstructorHasItsPropertyTable)
{
    JSGlobalObject* realm = freshRealm();
    JSObject* array = realm->arrayConstructor();
    EXPECT_TRUE(jsDynamicCast<ArrayConstructor>(array));
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::Array), reinterpret_cast<JSCell*>(array));
    EXPECT_EQ(nameOf(array), "Array");
    EXPECT_EQ(lengthOf(array), 1);
    unsigned attributes;
    EXPECT_EQ(ownProperty(array, vm().propertyNames->prototype, attributes), JSValue(realm->arrayPrototype()));
    EXPECT_EQ(attributes, ReadOnlyDontEnumDontDelete);
    JSValue species = ownProperty(array, vm().propertyNames->symbolSpecies, attributes);
    EXPECT_EQ(species, JSValue(reinterpret_cast<JSCell*>(realm->speciesGetterSetter(0))));
    EXPECT_EQ(attributes, AccessorDontEnum | PropertyAttribute::ReadOnly);
    struct Case {
        const char* method;
        int length;
    } methods[] = { { "of", 0 }, { "isArray", 1 }, { "from", 1 }, { "fromAsync", 1 } };
    for (const Case& test : methods) {
        SCOPED_TRACE(test.method);
        JSValue method = ownProperty(array, name(test.method), attributes);
        ASSERT_TRUE(method.isObject());
        EXPECT_EQ(attributes, DontEnum);
        EXPECT_EQ(nameOf(asObject(method)), test.method);
        EXPECT_EQ(lengthOf(asObject(method)), test.length);
    }
    JSObject* isArray = asObject(ownProperty(array, name("isArray"), attributes));
    EXPECT_EQ(callWith(realm, isArray, { JSValue(constructEmptyArray(realm)) }), jsBoolean(true));
    EXPECT_EQ(callWith(realm, isArray, { JSValue(realm->arrayPrototype()) }), jsBoolean(true));
    EXPECT_EQ(callWith(realm, isArray, { jsNumber(1) }), jsBoolean(false));
    // Array() and new Array(3) make arrays.
    JSValue made = callWith(realm, array, { jsNumber(3) });
    ASSERT_TRUE(made.isObject());
    EXPECT_EQ(asObject(made)->type(), ArrayType);
}

// The lazy members without accessors of their own, read where they live.
LazyCellProperty& memberAt(JSGlobalObject* realm, ptrdiff_t offset, unsigned index = 0)
{
    return *reinterpret_cast<LazyCellProperty*>(reinterpret_cast<char*>(realm) + offset + index * sizeof(LazyCellProperty));
}

TEST_F(RealmSetUp, LazyStructureSlotsMakeTheirStructures)
{
    using Layout = JSGlobalObjectLayout;
    enum Over { Null,
        ObjectPrototype,
        FunctionPrototype };
    struct Case {
        const char* what;
        ptrdiff_t offset;
        unsigned index;
        JSType type;
        Over prototype;
        const char* className;
    } cases[] = {
        { "custom getter function", Layout::functionStructureSlots, 0, JSFunctionType, FunctionPrototype, "Function" },
        { "custom setter function", Layout::functionStructureSlots, 1, JSFunctionType, FunctionPrototype, "Function" },
        { "function owning a callable", Layout::functionStructureSlots, 2, JSFunctionType, FunctionPrototype, "Function" },
        { "remote function", Layout::functionStructureSlots, 3, JSFunctionType, FunctionPrototype, "Function" },
        { "debugger scope", Layout::scopeAndCallbackStructures, 0, ObjectType, Null, "DebuggerScope" },
        { "with scope", Layout::scopeAndCallbackStructures, 1, WithScopeType, Null, "WithScope" },
        { "strict eval activation", Layout::scopeAndCallbackStructures, 2, StrictEvalActivationType, Null, "Object" },
        { "module environment", Layout::scopeAndCallbackStructures, 3, ModuleEnvironmentType, Null, "JSModuleEnvironment" },
        { "callback constructor", Layout::scopeAndCallbackStructures, 4, ObjectType, ObjectPrototype, "CallbackConstructor" },
        { "callback function", Layout::scopeAndCallbackStructures, 5, InternalFunctionType, FunctionPrototype, "CallbackFunction" },
        { "callback object", Layout::scopeAndCallbackStructures, 6, ObjectType, ObjectPrototype, "CallbackObject" },
        { "cyclic module record", Layout::moduleRecordStructures, 0, ObjectType, Null, "ModuleRecord" },
        { "module namespace object", Layout::moduleNamespaceObjectStructure, 0, ModuleNamespaceObjectType, Null, "ModuleNamespaceObject" },
    };
    JSGlobalObject* realm = freshRealm();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        LazyCellProperty& slot = memberAt(realm, test.offset, test.index);
        ASSERT_EQ(slot.rawWord() & LazyCellProperty::lazyBit, LazyCellProperty::lazyBit);
        auto* structure = reinterpret_cast<Structure*>(slot.get(realm));
        ASSERT_TRUE(structure);
        EXPECT_EQ(reinterpret_cast<Structure*>(slot.get(realm)), structure);
        EXPECT_EQ(structure->typeInfoType(), test.type);
        JSValue expected = test.prototype == Null ? jsNull() : JSValue(test.prototype == ObjectPrototype ? realm->objectPrototype() : realm->functionPrototype());
        EXPECT_EQ(structure->storedPrototype(), expected);
        EXPECT_STREQ(structure->classInfoForCells()->className, test.className);
    }
    // Structures that the realm already makes elsewhere are shared.
    EXPECT_EQ(reinterpret_cast<Structure*>(memberAt(realm, Layout::functionStructureSlots, 0).get(realm)), realm->customGetterFunctionStructure());
    EXPECT_EQ(reinterpret_cast<Structure*>(memberAt(realm, Layout::functionStructureSlots, 3).get(realm)), realm->remoteFunctionStructure());
    EXPECT_EQ(reinterpret_cast<Structure*>(memberAt(realm, Layout::scopeAndCallbackStructures, 7).get(realm)), realm->rawJSONObjectStructure());
}

TEST_F(RealmSetUp, IntrinsicFunctionSlotsAreTheSharedFunctions)
{
    using Layout = JSGlobalObjectLayout;
    JSGlobalObject* realm = freshRealm();
    struct Case {
        unsigned index;
        const char* name;
        int length;
        std::function<JSObject*()> shared;
    } cases[] = {
        { 2, "toString", 0, [&] { return realm->objectProtoToStringFunction(); } },
        { 3, "toString", 0, [&] { return realm->arrayToStringFunction(); } },
        { 4, "values", 0, [&] { return realm->arrayProtoValuesFunction(); } },
        { 5, "next", 1, nullptr },
        { 6, "entries", 0, [&] { return asObject(realm->mapClass().prototype(realm)->getDirect(vm(), name("entries"))); } },
        { 7, "values", 0, [&] { return asObject(realm->setClass().prototype(realm)->getDirect(vm(), name("values"))); } },
        { 8, "[Symbol.iterator]", 0, [&] { return realm->stringPrototypeIteratorFunction(); } },
        { 9, "toString", 1, [&] { return realm->numberPrototypeToStringFunction(); } },
        { 10, "[Symbol.iterator]", 0, [&] { return realm->iteratorPrototypeIteratorFunction(); } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.index);
        LazyCellProperty& slot = memberAt(realm, Layout::parseIntFunction, test.index);
        auto* function = static_cast<JSObject*>(slot.get(realm));
        ASSERT_TRUE(function);
        EXPECT_EQ(nameOf(function), test.name);
        EXPECT_EQ(lengthOf(function), test.length);
        if (test.shared) {
            EXPECT_EQ(function, test.shared());
        }
    }
}

// Walks every object reachable from the global object through own
// properties and prototypes.
class RealmWalk : public RealmSetUp {
protected:
    struct Finding {
        std::string where;
        std::string what;
    };

    static std::string keyText(PropertyName key)
    {
        StringImpl* uid = key.uid();
        CString text = String(uid).utf8();
        std::string result(text.data(), text.length());
        if (uid->isSymbol())
            return "[" + result + "]";
        return result;
    }

    // Calls a native as a script call would: the callee, undefined as this,
    // no arguments.
    static JSValue callNative(JSGlobalObject* realm, NativeFunction entry, JSObject* callee)
    {
        uint64_t registers[9] = {};
        registers[CallFrame::calleeSlot] = reinterpret_cast<uint64_t>(callee);
        registers[CallFrame::argumentCountIncludingThisSlot] = 1;
        registers[CallFrame::thisArgumentSlot] = JSValue::encode(jsUndefined());
        return JSValue::decode(entry(realm, CallFrame::fromRegisters(registers)));
    }

    // Checks one function: its name and length are own, read-only and not
    // enumerable; when called, a skeleton throws its not-implemented
    // TypeError.
    static void checkFunction(JSGlobalObject* realm, JSObject* function, const std::string& where, const std::string& expectedName, std::vector<Finding>& findings, unsigned& skeletonsCalled)
    {
        unsigned attributes;
        JSValue nameValue = ownProperty(function, vm().propertyNames->name, attributes);
        if (nameValue.isEmpty() || !nameValue.isString())
            findings.push_back({ where, "no string name" });
        else if (!expectedName.empty() && stringValue(nameValue) != expectedName)
            findings.push_back({ where, "named \"" + stringValue(nameValue) + "\"" });
        else if ((attributes & ReadOnlyDontEnumDontDelete) != ReadOnlyDontEnum)
            findings.push_back({ where, "name attributes " + std::to_string(attributes) });
        JSValue lengthValue = ownProperty(function, vm().propertyNames->length, attributes);
        if (!lengthValue.isInt32() || lengthValue.asInt32() < 0)
            findings.push_back({ where, "no length" });
        else if ((attributes & ReadOnlyDontEnumDontDelete) != ReadOnlyDontEnum)
            findings.push_back({ where, "length attributes " + std::to_string(attributes) });

        NativeFunction entry = nullptr;
        if (auto* internal = jsDynamicCast<InternalFunction>(function))
            entry = internal->callEntry();
        else if (auto* host = jsDynamicCast<JSFunction>(function); host && host->isHostFunction())
            entry = static_cast<NativeExecutable*>(host->executable())->function();
        if (!entry || !isSkeleton(entry))
            return;
        ++skeletonsCalled;
        JSValue result = callNative(realm, entry, function);
        std::string message = exceptionMessage();
        vm().clearPendingException();
        if (!result.isEmpty() || message.find("is not implemented yet") == std::string::npos)
            findings.push_back({ where, "skeleton call gave \"" + message + "\"" });
    }

    static bool isSkeleton(NativeFunction entry);

    struct Result {
        std::vector<Finding> findings;
        std::set<std::string> properties;
        unsigned skeletonsCalled { 0 };
        size_t objects { 0 };
    };
    static Result walk(JSGlobalObject*);
};

bool RealmWalk::isSkeleton(NativeFunction entry)
{
    return entry == notImplementedYetHostFunction;
}

RealmWalk::Result RealmWalk::walk(JSGlobalObject* realm)
{
    Result result;
    std::unordered_set<JSObject*> seen;
    struct Pending {
        JSObject* object;
        std::string where;
        std::string expectedName;
    };
    std::deque<Pending> pending { { realm, "globalThis", "" } };
    // Properties whose function is named after another property.
    const std::set<std::string> aliases = { "constructor", "[Symbol.iterator]", "[Symbol.dispose]", "[Symbol.asyncDispose]", "keys" };
    while (!pending.empty()) {
        // Breadth first: every object is named by its shortest path.
        auto [object, where, expectedName] = pending.front();
        pending.pop_front();
        if (!seen.insert(object).second)
            continue;
        if (getCallData(JSValue(object)).type != CallData::Type::None && object != realm->functionPrototype())
            checkFunction(realm, object, where, expectedName, result.findings, result.skeletonsCalled);
        JSValue prototype = object->getPrototypeDirect();
        if (prototype.isObject())
            pending.push_back({ asObject(prototype), where + ".[[Prototype]]", "" });
        // Entries of a class's static table, the global object's among
        // them, are listed once they are own properties.
        object->reifyStaticEntries(vm());
        PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
        object->methodTable()->ownKeys(object, realm, names, DontEnumPropertiesMode::Include);
        if (vm().exception()) {
            vm().clearPendingException();
            result.findings.push_back({ where, "names threw" });
            continue;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            PropertyName key(names[i]);
            unsigned attributes;
            JSValue value = ownProperty(object, key, attributes);
            vm().clearPendingException();
            std::string text = keyText(key);
            std::string path = where + "." + text;
            std::string expected = aliases.count(text) ? "" : text;
            if (value.isEmpty())
                continue;
            result.properties.insert(path + " " + std::to_string(attributes));
            if (attributes & PropertyAttribute::Accessor) {
                auto* pair = static_cast<GetterSetter*>(value.asCell());
                if (JSObject* getter = pair->getter(); getter && getter != realm->nullGetterFunction())
                    pending.push_back({ getter, path + ".get", expected.empty() ? "" : "get " + expected });
                if (JSObject* setter = pair->setter(); setter && setter != realm->nullSetterFunction())
                    pending.push_back({ setter, path + ".set", expected.empty() ? "" : "set " + expected });
                continue;
            }
            if (value.isObject())
                pending.push_back({ asObject(value), path, expected });
        }
    }
    result.objects = seen.size();
    return result;
}

TEST_F(RealmWalk, EveryReachableFunctionHasItsShapeAndSkeletonsThrow)
{
    Result result = walk(freshRealm());
    EXPECT_GT(result.objects, 80u);
    // The skeleton methods some real classes keep (JSON, the typed arrays).
    EXPECT_GT(result.skeletonsCalled, 0u);
    for (const Finding& finding : result.findings)
        ADD_FAILURE() << finding.where << ": " << finding.what;
    // A few entries of the tables, by path and attributes.
    for (const char* expected : { "globalThis.Object 4", "globalThis.NaN 14", "globalThis.Object.prototype 14", "globalThis.[[Prototype]].__proto__ 20",
             "globalThis.Array.prototype.constructor 4", "globalThis.Function.prototype 14", "globalThis.parseInt 4", "globalThis.encodeURIComponent 4", "globalThis.globalThis 4",
             "globalThis.Map 4", "globalThis.Int8Array 4", "globalThis.TypeError.prototype 14", "globalThis.Array.isArray 4", "globalThis.Array.[Symbol.species] 22" })
        EXPECT_TRUE(result.properties.count(expected)) << expected;
}

TEST_F(RealmWalk, CollectionsDuringTheSetUpMakeTheSameRealm)
{
    Result plain = walk(freshRealm());
    JSGlobalObject* stressed;
    {
        // Collections need the heap access the lock gives.
        ApiLockHolder holder(vm());
        ScopedOption collections(Options::useGC(), true);
        unsigned saved = Options::slowPathAllocsBetweenGCs();
        Options::slowPathAllocsBetweenGCs() = 3;
        stressed = freshRealm();
        Options::slowPathAllocsBetweenGCs() = saved;
    }
    Result result = walk(stressed);
    for (const Finding& finding : result.findings)
        ADD_FAILURE() << finding.where << ": " << finding.what;
    EXPECT_EQ(result.objects, plain.objects);
    EXPECT_EQ(result.skeletonsCalled, plain.skeletonsCalled);
    EXPECT_EQ(result.properties, plain.properties);
}

} // namespace
} // namespace ZVN
