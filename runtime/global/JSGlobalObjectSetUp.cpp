// The realm set-up: the one fixed sequence that turns a freshly constructed
// global object into a working realm. Its order is a dependency order:
// structures need their prototypes, functions need Function.prototype's
// structures, "constructor" links need both ends, and the watchpoints at the
// end need the finished prototypes. No step runs script. Every cell stored
// into the realm (a structure by its ID too) is followed by the write barrier
// before the next allocation: any allocation may collect, and an eden
// collection rescans the old realm only when a barrier has remembered it, so
// a new cell held by the realm alone would be freed while the realm still
// names it.

#include "runtime/global/JSGlobalObject.h"

#include "builtins/BuiltinNames.h"
#include "heap/HeapCrash.h"
#include "interpreter/CallFrame.h"
#include "ktl/text/StringConcatenate.h"
#include "runtime/array/ArrayConstructor.h"
#include "runtime/array/ArrayPrototype.h"
#include "runtime/array/JSArray.h"
#include "runtime/bigint/BigIntConstructor.h"
#include "runtime/collections/CollectionIteratorPrototypes.h"
#include "runtime/collections/JSMapIterator.h"
#include "runtime/error/Error.h"
#include "runtime/function/FunctionConstructor.h"
#include "runtime/function/FunctionPrototype.h"
#include "runtime/function/GeneratorClasses.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSBoundFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/JSGenerator.h"
#include "runtime/function/JSGeneratorFunction.h"
#include "runtime/global/JSGlobalLexicalEnvironment.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/global/JSGlobalObjectSkeletons.h"
#include "runtime/global/NullSetterFunction.h"
#include "runtime/global/ProfilerGlobals.h"
#include "runtime/intl/IntlObject.h"
#include "runtime/iterator/IteratorPrototypes.h"
#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/iterator/JSIteratorPrototype.h"
#include "runtime/iterator/JSRegExpStringIterator.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/JSStringIterator.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/ObjectConstructor.h"
#include "runtime/object/ObjectPrototype.h"
#include "runtime/object/ObjectPrototypeToString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureCache.h"
#include "runtime/object/SymbolConstructor.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/options/Options.h"
#include "runtime/promise/JSPromise.h"
#include "runtime/promise/JSPromiseConstructor.h"
#include "runtime/promise/JSPromisePrototype.h"
#include "runtime/regexp/RegExpConstructor.h"
#include "runtime/regexp/RegExpObject.h"
#include "runtime/regexp/RegExpPrototype.h"
#include "runtime/regexp/RegExpStringIteratorPrototype.h"
#include "runtime/shadowrealm/ShadowRealmObject.h"
#include "runtime/string/StringConstructor.h"
#include "runtime/string/StringIteratorPrototype.h"
#include "runtime/string/StringPrototype.h"
#include "runtime/temporal/TemporalObject.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>
#include <limits>

namespace ZVN {

namespace {

constexpr unsigned DontEnum = PropertyAttribute::DontEnum;
constexpr unsigned ReadOnlyDontEnum = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum;
constexpr unsigned ReadOnlyDontEnumDontDelete = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;
constexpr unsigned AccessorDontEnum = PropertyAttribute::Accessor | PropertyAttribute::DontEnum;

// An object about to become the prototype of a structure, marked as one.
JSValue asPrototype(VM& vm, JSObject* object)
{
    object->markAsPrototype(vm);
    return JSValue(object);
}

// The profiler functions that exposeProfilersOnGlobalObject adds, each under
// its name prefixed with "__".
struct ProfilerGlobal {
    const char* name;
    unsigned length;
    NativeFunction function;
};
constexpr ProfilerGlobal profilerGlobals[] = {
    { "enableSamplingProfiler", 1, enableSamplingProfilerHostFunction },
    { "disableSamplingProfiler", 1, disableSamplingProfilerHostFunction },
    { "dumpAndClearSamplingProfilerSamples", 1, dumpAndClearSamplingProfilerSamplesHostFunction },
    { "enableSuperSampler", 1, enableSuperSamplerHostFunction },
    { "disableSuperSampler", 1, disableSuperSamplerHostFunction },
    { "tracePointStart", 4, tracePointStartHostFunction },
    { "tracePointStop", 4, tracePointStopHostFunction },
    { "signpostStart", 1, signpostStartHostFunction },
    { "signpostStop", 1, signpostStopHostFunction },
};

} // namespace

void JSGlobalObject::init(VM& vm)
{
    initPreparation(vm);
    registerSharedFunctionsAndStructures();
    initFunctionsAndScopes(vm);
    initObjectPrototype(vm);
    initScopeAndObjectStructures(vm);
    initArrays(vm);
    initPrototypesAndInstanceStructures(vm);
    initConstructorsAndGlobalProperties(vm);
    initRememberedBuiltins(vm);

    // The async-context tuple, both fields undefined.
    Structure* tupleStructure = InternalFieldTuple::createStructure(vm, this);
    m_internalFieldTupleStructure = tupleStructure->id();
    vm.writeBarrier(this);
    m_asyncContextData = InternalFieldTuple::create(vm, tupleStructure);
    vm.writeBarrier(this, JSValue(m_asyncContextData));
    putDirectWithoutTransition(vm, PropertyName(&BuiltinNames::privateName(BuiltinName::asyncContext)), JSValue(m_asyncContextData), ReadOnlyDontEnumDontDelete);

    registerLazyGroup(LazyGroupRow::FFIStructures);
    forceProxyFastPathFunctions();

    if (Options::exposeProfilersOnGlobalObject()) {
        for (const ProfilerGlobal& entry : profilerGlobals) {
            JSFunction* function = createNativeFunction(vm, this, entry.length, String(ASCIILiteral::fromLiteralUnsafe(entry.name, strlen(entry.name) + 1)), entry.function);
            putDirectWithoutTransition(vm, Identifier::fromString(vm, makeString("__"_s, String::fromUTF8(entry.name))), JSValue(function), ReadOnlyDontEnumDontDelete);
        }
    }

    initGlobalVariables(vm);

    if (Options::useWasm())
        registerLazyGroup(LazyGroupRow::WebAssembly);

    installRealmWatchpoints(vm);

    if (Options::useJIT()) {
        booleanConstructor();
        numberClass().constructor(this);
    }

    // The chain from the global object ends at Object.prototype, whatever
    // the global object's structure was created with.
    JSObject* last = this;
    while (true) {
        JSValue next = last->getPrototypeDirect();
        if (!next.isObject())
            break;
        last = asObject(next);
    }
    if (last != m_objectPrototype)
        last->setPrototypeDirect(vm, JSValue(m_objectPrototype));

    vm.writeBarrier(this);
    if (Options::alwaysHaveABadTime())
        haveABadTime(vm);
}

void JSGlobalObject::initPreparation(VM& vm)
{
    // The global object holds many properties and changes them often: a
    // cacheable dictionary from the start.
    setStructure(vm, Structure::toDictionaryTransition(vm, structure(), DictionaryKind::Dictionary));
    m_debugger = nullptr;
    m_realmFlags[2] = m_realmFlags[1];

    setUpInspector();
}

void JSGlobalObject::initFunctionsAndScopes(VM& vm)
{
    // Function.prototype: callable, returns undefined, not a constructor. Its
    // prototype becomes Object.prototype once that exists.
    FunctionPrototypeObject* functionPrototype = FunctionPrototypeObject::create(vm, FunctionPrototypeObject::createStructure(vm, this, jsNull()));
    m_functionPrototype = functionPrototype;
    vm.writeBarrier(this, JSValue(m_functionPrototype));

    m_calleeStructure = Structure::create(vm, this, jsNull(), TypeInfo(JSCalleeType), JSCallee::info())->id();
    vm.writeBarrier(this);
    m_globalLexicalEnvironment = JSGlobalLexicalEnvironment::create(vm, JSGlobalLexicalEnvironment::createStructure(vm, this), this);
    vm.writeBarrier(this, JSValue(m_globalLexicalEnvironment));

    m_functionPrototype->markAsPrototype(vm);
    m_functionStructure = JSFunction::createStructure(vm, this, m_functionPrototype)->id();
    vm.writeBarrier(this);
    for (auto& table : m_scriptFunctionStructures)
        fillFunctionStructures(vm, this, table);
    m_boundFunctionStructure = JSBoundFunction::createStructure(vm, this, m_functionPrototype)->id();
    vm.writeBarrier(this);
    registerLazyGroup(LazyGroupRow::FunctionStructures);

    // Its methods, once functions have their structures; call and apply are
    // remembered with the other builtins.
    JSFunction* callFunction = nullptr;
    JSFunction* applyFunction = nullptr;
    JSFunction* hasInstance = nullptr;
    functionPrototype->defineFunctionMethods(vm, this, &callFunction, &applyFunction, &hasInstance);
    m_functionProtoHasInstanceSymbolFunction = hasInstance;
    vm.writeBarrier(this, JSValue(hasInstance));
    registerLazyGroup(LazyGroupRow::IntrinsicFunctions);

    m_nullGetterFunction = JSFunction::create(vm, this, 0, emptyString(), nullGetterCall);
    vm.writeBarrier(this);
    Structure* nullSetterStructure = NullSetterFunction::createStructure(vm, this, m_functionPrototype);
    m_nullSetterFunction = createNullSetterFunction(vm, nullSetterStructure, true);
    vm.writeBarrier(this);
    m_nullSetterStrictFunction = createNullSetterFunction(vm, nullSetterStructure, false);
    vm.writeBarrier(this);
}

void JSGlobalObject::initObjectPrototype(VM& vm)
{
    // Its toString is the realm's shared function, made on first read.
    m_objectProtoToStringFunctionInitializer = createObjectProtoToStringFunction;
    m_objectPrototype = ObjectPrototypeObject::create(vm, this, ObjectPrototypeObject::createStructure(vm, this));
    vm.writeBarrier(this, JSValue(m_objectPrototype));
    m_objectPrototype->markAsPrototype(vm);

    // "__proto__": an accessor pair named "get __proto__" and "set __proto__".
    String protoName = String(vm.propertyNames->dunderProto.impl());
    JSFunction* setter = createNativeFunction(vm, this, 0, makeString("set "_s, protoName), globalFuncProtoSetter);
    JSFunction* getter = createNativeFunction(vm, this, 0, makeString("get "_s, protoName), globalFuncProtoGetter, UnderscoreProtoIntrinsic);
    m_objectPrototype->putDirectAccessorWithoutTransition(vm, vm.propertyNames->dunderProto, GetterSetter::create(vm, this, getter, setter), AccessorDontEnum);

    // Function.prototype was made before Object.prototype existed.
    m_functionPrototype->setPrototypeDirect(vm, JSValue(m_objectPrototype));

    Structure* emptyObjectStructure = structureCache().createEmptyStructure(this, m_objectPrototype, TypeInfo(FinalObjectType), JSObject::info(), NonArray, 6, false, nullptr);
    m_emptyObjectStructure = emptyObjectStructure ? emptyObjectStructure->id() : StructureID();
    vm.writeBarrier(this);

    JSValue valueOf = m_objectPrototype->getDirect(vm, vm.propertyNames->valueOf);
    if (valueOf.isObject()) {
        m_objectProtoValueOfFunction = asObject(valueOf);
        vm.writeBarrier(this);
    }

    for (unsigned i = 0; i < std::size(m_speciesGetterSetters); ++i) {
        JSFunction* getter = createNativeFunction(vm, this, 0, String("get [Symbol.species]"_s), globalFuncSpeciesGetter, SpeciesGetterIntrinsic);
        m_speciesGetterSetters[i] = GetterSetter::create(vm, this, getter, nullptr);
        vm.writeBarrier(this);
    }
    registerLazyGroup(LazyGroupRow::TypedArrays);
}

void JSGlobalObject::initScopeAndObjectStructures(VM& vm)
{
    m_lexicalEnvironmentStructure = Structure::create(vm, this, jsNull(), TypeInfo(LexicalEnvironmentType), JSObject::info())->id();
    vm.writeBarrier(this);
    registerLazyGroup(LazyGroupRow::ScopeStructures);
    m_nullPrototypeObjectStructure = Structure::create(vm, this, jsNull(), TypeInfo(FinalObjectType), JSObject::info(), NonArray, 6)->id();
    vm.writeBarrier(this);
    registerLazyGroup(LazyGroupRow::CallbackFunctionStructure);
    registerLazyGroup(LazyGroupRow::CallbackStructures);
}

void JSGlobalObject::initArrays(VM& vm)
{
    ArrayPrototypeObject* arrayPrototype = ArrayPrototypeObject::create(vm, ArrayPrototypeObject::createStructure(vm, this, JSValue(m_objectPrototype)));
    m_arrayPrototype = arrayPrototype;
    vm.writeBarrier(this, JSValue(m_arrayPrototype));
    arrayPrototype->finishCreation(vm, this);
    m_arrayPrototype->markAsPrototype(vm);

    struct Shape {
        IndexingType mode;
        bool isDouble;
    };
    static constexpr Shape shapes[] = {
        { IsArray | UndecidedShape, false },
        { IsArray | Int32Shape, false },
        { IsArray | ContiguousShape, false },
        { IsArray | DoubleShape, true },
        { IsArray | ArrayStorageShape, false },
        { IsArray | SlowPutArrayStorageShape, false },
        { IsArray | CopyOnWrite | Int32Shape, false },
        { IsArray | CopyOnWrite | ContiguousShape, false },
        { IsArray | CopyOnWrite | DoubleShape, true },
    };
    bool allowDoubleShape = Options::allowDoubleShape();
    for (const Shape& shape : shapes) {
        int index = arrayStructureIndex(shape.mode);
        if (shape.isDouble && !allowDoubleShape) {
            // Without double shapes the double entries hold the contiguous
            // structures.
            IndexingType contiguous = (shape.mode & ~IndexingShapeMask) | ContiguousShape;
            m_originalArrayStructures[index] = m_originalArrayStructures[arrayStructureIndex(contiguous)];
            continue;
        }
        m_originalArrayStructures[index] = JSArray::createStructure(vm, this, JSValue(m_arrayPrototype), shape.mode)->id();
        vm.writeBarrier(this);
    }
    for (unsigned i = 0; i < numberOfArrayStructures; ++i)
        m_arrayStructures[i] = m_originalArrayStructures[i];
    // Arrays made before their first element keep no shape.
    m_shapelessArrayStructures[0] = JSArray::createStructure(vm, this, JSValue(m_arrayPrototype), IsArray)->id();
    vm.writeBarrier(this);
    m_shapelessArrayStructures[1] = m_shapelessArrayStructures[0];
}

} // namespace ZVN

namespace ZVN {

void JSGlobalObject::initPrototypesAndInstanceStructures(VM& vm)
{
    JSValue objectPrototype(m_objectPrototype);
    auto setStructure = [&](IntrinsicStructure which, Structure* structure) {
        m_intrinsicStructures[which] = structure ? structure->id() : StructureID();
        vm.writeBarrier(this);
    };

    m_shadowRealmPrototype = ShadowRealmPrototype::create(vm, this, ShadowRealmPrototype::createStructure(vm, this, asPrototype(vm, m_objectPrototype)));
    vm.writeBarrier(this);
    setStructure(ShadowRealmStructure, ShadowRealmObject::createStructure(vm, this, asPrototype(vm, m_shadowRealmPrototype)));

    m_regExpPrototype = RegExpPrototype::create(vm, this, RegExpPrototype::createStructure(vm, this, objectPrototype));
    vm.writeBarrier(this);
    setStructure(RegExpStructure, RegExpObject::createStructure(vm, this, asPrototype(vm, m_regExpPrototype)));
    vm.writeBarrier(this);

    // The match results: contiguous arrays with their named properties.
    Structure* contiguous = decodeOrNull(m_arrayStructures[arrayStructureIndex(IsArray | ContiguousShape)]);
    auto withProperties = [&](std::initializer_list<const Identifier*> names) {
        Structure* structure = contiguous;
        for (const Identifier* name : names) {
            PropertyOffset offset;
            structure = Structure::addPropertyTransition(vm, structure, *name, 0, offset);
        }
        return structure;
    };
    const CommonIdentifiers& names = *vm.propertyNames;
    setStructure(RegExpMatchesArrayStructure, withProperties({ &names.index, &names.input, &names.groups }));
    setStructure(RegExpMatchesArrayWithIndicesStructure, withProperties({ &names.index, &names.input, &names.groups, &names.indices }));
    setStructure(RegExpMatchesIndicesArrayStructure, withProperties({ &names.groups }));

    JSCell* hostStructure = m_globalObjectMethodTable->trustedScriptStructure ? m_globalObjectMethodTable->trustedScriptStructure(this) : nullptr;
    m_intrinsicStructures[HostTrustedScriptStructure] = hostStructure ? static_cast<Structure*>(hostStructure)->id() : StructureID();
    vm.writeBarrier(this);
    registerLazyGroup(LazyGroupRow::ModulesProxiesAndBuffers);

    JSIteratorPrototype* iteratorPrototypeObject = JSIteratorPrototype::create(vm, this, JSIteratorPrototype::createStructure(vm, this, objectPrototype));
    m_iteratorPrototype = iteratorPrototypeObject;
    vm.writeBarrier(this);
    setStructure(IteratorStructure, JSIterator::createStructure(vm, this, asPrototype(vm, m_iteratorPrototype)));
    JSValue iteratorPrototype = asPrototype(vm, m_iteratorPrototype);
    m_iteratorHelperPrototype = JSIteratorHelperPrototype::create(vm, this, JSIteratorHelperPrototype::createStructure(vm, this, iteratorPrototype));
    vm.writeBarrier(this);
    setStructure(IteratorHelperStructure, JSIteratorHelper::createStructure(vm, this, asPrototype(vm, m_iteratorHelperPrototype)));
    registerLazyGroup(LazyGroupRow::AsyncIteratorConstants);

    m_asyncIteratorPrototype = AsyncIteratorPrototype::create(vm, this, AsyncIteratorPrototype::createStructure(vm, this, objectPrototype));
    vm.writeBarrier(this);
    m_generatorPrototype = GeneratorPrototype::create(vm, this, GeneratorPrototype::createStructure(vm, this, iteratorPrototype));
    vm.writeBarrier(this);
    m_asyncGeneratorPrototype = AsyncGeneratorPrototype::create(vm, this, AsyncGeneratorPrototype::createStructure(vm, this, asPrototype(vm, m_asyncIteratorPrototype)));
    vm.writeBarrier(this);
    ArrayIteratorPrototypeObject* arrayIteratorPrototype = ArrayIteratorPrototypeObject::create(vm, ArrayIteratorPrototypeObject::createStructure(vm, this, iteratorPrototype));
    m_arrayIteratorPrototype = arrayIteratorPrototype;
    vm.writeBarrier(this);
    arrayIteratorPrototype->finishCreation(vm, this);
    setStructure(ArrayIteratorStructure, JSArrayIterator::createStructure(vm, this, asPrototype(vm, m_arrayIteratorPrototype)));
    m_mapIteratorPrototype = MapIteratorPrototype::create(vm, this, MapIteratorPrototype::createStructure(vm, this, iteratorPrototype));
    vm.writeBarrier(this);
    setStructure(MapIteratorStructure, JSMapIterator::createStructure(vm, this, asPrototype(vm, m_mapIteratorPrototype)));
    m_setIteratorPrototype = SetIteratorPrototype::create(vm, this, SetIteratorPrototype::createStructure(vm, this, iteratorPrototype));
    vm.writeBarrier(this);
    setStructure(SetIteratorStructure, JSSetIterator::createStructure(vm, this, asPrototype(vm, m_setIteratorPrototype)));
    JSObject* wrappedIteratorPrototype = WrapForValidIteratorPrototype::create(vm, this, WrapForValidIteratorPrototype::createStructure(vm, this, iteratorPrototype));
    setStructure(WrappedIteratorStructure, JSWrapForValidIterator::createStructure(vm, this, asPrototype(vm, wrappedIteratorPrototype)));
    JSObject* asyncFromSyncIteratorPrototype = JSAsyncFromSyncIteratorPrototype::create(vm, this, JSAsyncFromSyncIteratorPrototype::createStructure(vm, this, iteratorPrototype));
    setStructure(AsyncFromSyncIteratorStructure, JSAsyncFromSyncIterator::createStructure(vm, this, asPrototype(vm, asyncFromSyncIteratorPrototype)));
    JSObject* regExpStringIteratorPrototype = RegExpStringIteratorPrototype::create(vm, this, RegExpStringIteratorPrototype::createStructure(vm, this, iteratorPrototype));
    setStructure(RegExpStringIteratorStructure, JSRegExpStringIterator::createStructure(vm, this, asPrototype(vm, regExpStringIteratorPrototype)));
    vm.writeBarrier(this);
}

void JSGlobalObject::initConstructorsAndGlobalProperties(VM& vm)
{
    JSValue objectPrototype(m_objectPrototype);
    auto storeDirect = [&](LinkTimeConstant entry, JSCell* value) {
        // Stored directly, never through an initializer.
        RELEASE_ASSERT_WITH_MESSAGE(value && !(reinterpret_cast<uintptr_t>(value) & LazyCellProperty::lazyBit), "Link-time constant %u", static_cast<unsigned>(entry));
        linkTimeConstantSlot(entry).set(vm, this, value);
    };

    storeDirect(LinkTimeConstant::dollarVM, vm.smallStrings.singleCharacterString('$'));
    storeDirect(LinkTimeConstant::then, JSPromisePrototype::createIntrinsicThenFunction(vm, this));

    // The primitive wrappers' prototypes and the String Iterator prototype.
    StringPrototype* stringPrototype = StringPrototype::create(vm, this, StringPrototype::createStructure(vm, this, objectPrototype));
    m_stringPrototype = stringPrototype;
    vm.writeBarrier(this);
    JSPromisePrototype* promisePrototype = JSPromisePrototype::create(vm, this, JSPromisePrototype::createStructure(vm, this, objectPrototype));
    m_promisePrototype = promisePrototype;
    vm.writeBarrier(this);
    m_promiseStructure = JSPromise::createStructure(vm, this, asPrototype(vm, m_promisePrototype))->id();
    vm.writeBarrier(this);
    m_bigIntPrototype = BigIntPrototype::create(vm, this, BigIntPrototype::createStructure(vm, this, objectPrototype));
    vm.writeBarrier(this);
    m_symbolPrototype = SymbolPrototype::create(vm, this, SymbolPrototype::createStructure(vm, this, objectPrototype));
    vm.writeBarrier(this);
    for (JSObject* prototype : { m_stringPrototype, m_bigIntPrototype, m_symbolPrototype })
        prototype->markAsPrototype(vm);
    createWrapperStructures(vm);
    m_stringIteratorPrototype = StringIteratorPrototype::create(vm, this, StringIteratorPrototype::createStructure(vm, this, JSValue(m_iteratorPrototype)));
    vm.writeBarrier(this);
    m_stringIteratorStructure = JSStringIterator::createStructure(vm, this, asPrototype(vm, m_stringIteratorPrototype))->id();
    vm.writeBarrier(this);
    registerLazyGroup(LazyGroupRow::StandardClasses);

    // Object, with its call and construct entries.
    JSValue functionPrototype(m_functionPrototype);
    m_objectConstructor = ObjectConstructorFunction::create(vm, ObjectConstructorFunction::createStructure(vm, this, functionPrototype), m_objectPrototype);
    vm.writeBarrier(this, JSValue(m_objectConstructor));
    storeDirect(LinkTimeConstant::Object, m_objectConstructor);

    storeDirect(LinkTimeConstant::throwTypeErrorFunction, createNativeFunction(vm, this, 0, emptyString(), globalFuncThrowTypeError));

    m_functionConstructor = FunctionConstructor::create(vm, FunctionConstructor::createStructure(vm, this, functionPrototype), m_functionPrototype);
    vm.writeBarrier(this);
    m_arrayConstructor = ArrayConstructor::create(vm, ArrayConstructor::createStructure(vm, this, functionPrototype), this, m_arrayPrototype);
    vm.writeBarrier(this);
    storeDirect(LinkTimeConstant::Array, m_arrayConstructor);
    m_shadowRealmConstructor = ShadowRealmConstructor::create(vm, ShadowRealmConstructor::createStructure(vm, this, functionPrototype), static_cast<ShadowRealmPrototype*>(m_shadowRealmPrototype));
    vm.writeBarrier(this);
    // Its species accessor is the realm's RegExp pair.
    m_regExpConstructor = RegExpConstructor::create(vm, RegExpConstructor::createStructure(vm, this, functionPrototype), m_regExpPrototype);
    vm.writeBarrier(this);
    storeDirect(LinkTimeConstant::RegExp, m_regExpConstructor);

    m_regExpGlobalData = RegExpGlobalData();

    auto linkConstructor = [&](JSObject* prototype, JSObject* constructor, unsigned attributes) {
        prototype->putDirectWithoutTransition(vm, vm.propertyNames->constructor, JSValue(constructor), attributes);
    };
    m_stringConstructor = StringConstructor::create(vm, StringConstructor::createStructure(vm, this, functionPrototype), stringPrototype);
    vm.writeBarrier(this);
    linkConstructor(m_stringPrototype, m_stringConstructor, DontEnum);
    storeDirect(LinkTimeConstant::String, m_stringConstructor);
    // Its species accessor is the realm's Promise pair.
    m_promiseConstructor = JSPromiseConstructor::create(vm, JSPromiseConstructor::createStructure(vm, this, functionPrototype), promisePrototype);
    vm.writeBarrier(this);
    linkConstructor(m_promisePrototype, m_promiseConstructor, DontEnum);
    storeDirect(LinkTimeConstant::Promise, m_promiseConstructor);
    JSObject* bigIntConstructor = BigIntConstructor::create(vm, BigIntConstructor::createStructure(vm, this, functionPrototype), m_bigIntPrototype);
    linkConstructor(m_bigIntPrototype, bigIntConstructor, DontEnum);
    JSObject* symbolConstructor = SymbolConstructor::create(vm, SymbolConstructor::createStructure(vm, this, functionPrototype), m_symbolPrototype);
    linkConstructor(m_symbolPrototype, symbolConstructor, DontEnum);
    vm.writeBarrier(this);

    registerLazyGroup(LazyGroupRow::NativeErrorClasses);
    initGeneratorAndAsyncFamilies(vm);

    linkConstructor(m_objectPrototype, m_objectConstructor, DontEnum);
    linkConstructor(m_functionPrototype, m_functionConstructor, DontEnum);
    linkConstructor(m_arrayPrototype, m_arrayConstructor, DontEnum);
    linkConstructor(m_regExpPrototype, m_regExpConstructor, DontEnum);
    linkConstructor(m_shadowRealmPrototype, m_shadowRealmConstructor, DontEnum);

    putDirectWithoutTransition(vm, vm.propertyNames->Object, JSValue(m_objectConstructor), DontEnum);
    putDirectWithoutTransition(vm, vm.propertyNames->Function, JSValue(m_functionConstructor), DontEnum);
    putDirectWithoutTransition(vm, vm.propertyNames->Array, JSValue(m_arrayConstructor), DontEnum);
    putDirectWithoutTransition(vm, vm.propertyNames->RegExp, JSValue(m_regExpConstructor), DontEnum);

    m_iteratorConstructor = IteratorConstructor::create(vm, IteratorConstructor::createStructure(vm, this, functionPrototype), static_cast<JSIteratorPrototype*>(m_iteratorPrototype));
    vm.writeBarrier(this);
    storeDirect(LinkTimeConstant::Iterator, m_iteratorConstructor);
    putDirectWithoutTransition(vm, vm.propertyNames->Iterator, JSValue(m_iteratorConstructor), DontEnum);

    if (Options::useSharedArrayBuffer())
        putDirectWithoutTransition(vm, vm.propertyNames->SharedArrayBuffer, JSValue(m_sharedArrayBufferClass.constructor(this)), DontEnum);
    if (Options::useExplicitResourceManagement()) {
        putDirectWithoutTransition(vm, vm.propertyNames->SuppressedError, JSValue(nativeErrorClass(ErrorType::SuppressedError).constructor(this)), DontEnum);
        putDirectWithoutTransition(vm, vm.propertyNames->DisposableStack, JSValue(m_disposableStackClass.constructor(this)), DontEnum);
        putDirectWithoutTransition(vm, vm.propertyNames->AsyncDisposableStack, JSValue(m_asyncDisposableStackClass.constructor(this)), DontEnum);
    }

    putDirectWithoutTransition(vm, vm.propertyNames->String, JSValue(m_stringConstructor), DontEnum);
    putDirectWithoutTransition(vm, vm.propertyNames->Promise, JSValue(m_promiseConstructor), DontEnum);
    putDirectWithoutTransition(vm, vm.propertyNames->BigInt, JSValue(bigIntConstructor), DontEnum);
    putDirectWithoutTransition(vm, vm.propertyNames->Symbol, JSValue(symbolConstructor), DontEnum);

    registerLazyGroup(LazyGroupRow::ObjectStructures);
    registerLazyGroup(LazyGroupRow::Intl);
    JSObject* intl = IntlObject::create(vm, IntlObject::createStructure(vm, this, objectPrototype));
    putDirectWithoutTransition(vm, vm.propertyNames->Intl, JSValue(intl), DontEnum);

    if (Options::useTemporal()) {
        registerLazyGroup(LazyGroupRow::Temporal);
        JSObject* temporal = TemporalObject::create(vm, TemporalObject::createStructure(vm, this));
        putDirectWithoutTransition(vm, vm.propertyNames->Temporal, JSValue(temporal), DontEnum);
    }
    if (Options::useShadowRealm())
        putDirectWithoutTransition(vm, vm.propertyNames->ShadowRealm, JSValue(m_shadowRealmConstructor), DontEnum);
    registerLazyGroup(LazyGroupRow::ModuleLoader);
    if (Options::exposeInternalModuleLoader())
        putDirectWithoutTransition(vm, vm.propertyNames->Loader, JSValue(moduleLoader()), DontEnum);
}

void JSGlobalObject::initGeneratorAndAsyncFamilies(VM& vm)
{
    JSValue functionPrototype(m_functionPrototype);
    auto link = [&](JSObject* object, const Identifier& name, JSObject* value) {
        object->putDirectWithoutTransition(vm, name, JSValue(value), ReadOnlyDontEnum);
    };
    auto setStructure = [&](IntrinsicStructure which, Structure* structure) {
        m_intrinsicStructures[which] = structure->id();
        vm.writeBarrier(this);
    };
    const CommonIdentifiers& names = *vm.propertyNames;

    JSValue functionConstructor = asPrototype(vm, m_functionConstructor);
    m_generatorFunctionPrototype = GeneratorFunctionPrototype::create(vm, this, GeneratorFunctionPrototype::createStructure(vm, this, functionPrototype));
    vm.writeBarrier(this);
    JSObject* generatorFunctionConstructor = GeneratorFunctionConstructor::create(vm, GeneratorFunctionConstructor::createStructure(vm, this, functionConstructor), m_generatorFunctionPrototype);
    link(m_generatorFunctionPrototype, names.constructor, generatorFunctionConstructor);
    setStructure(GeneratorFunctionStructure, JSGeneratorFunction::createStructure(vm, this, JSValue(m_generatorFunctionPrototype)));
    link(m_generatorPrototype, names.constructor, m_generatorFunctionPrototype);
    link(m_generatorFunctionPrototype, names.prototype, m_generatorPrototype);
    setStructure(GeneratorStructure, JSGenerator::createStructure(vm, this, JSValue(m_generatorPrototype)));
    setStructure(AsyncFunctionGeneratorStructure, JSAsyncFunctionGenerator::createStructure(vm, this, JSValue(m_generatorPrototype)));

    m_asyncFunctionPrototype = AsyncFunctionPrototype::create(vm, this, AsyncFunctionPrototype::createStructure(vm, this, functionPrototype));
    vm.writeBarrier(this);
    JSObject* asyncFunctionConstructor = AsyncFunctionConstructor::create(vm, AsyncFunctionConstructor::createStructure(vm, this, functionConstructor), m_asyncFunctionPrototype);
    link(m_asyncFunctionPrototype, names.constructor, asyncFunctionConstructor);
    setStructure(AsyncFunctionStructure, JSAsyncFunction::createStructure(vm, this, JSValue(m_asyncFunctionPrototype)));
    functionWithFieldsStructure();

    m_asyncGeneratorFunctionPrototype = AsyncGeneratorFunctionPrototype::create(vm, this, AsyncGeneratorFunctionPrototype::createStructure(vm, this, functionPrototype));
    vm.writeBarrier(this);
    JSObject* asyncGeneratorFunctionConstructor = AsyncGeneratorFunctionConstructor::create(vm, AsyncGeneratorFunctionConstructor::createStructure(vm, this, functionConstructor), m_asyncGeneratorFunctionPrototype);
    link(m_asyncGeneratorFunctionPrototype, names.constructor, asyncGeneratorFunctionConstructor);
    setStructure(AsyncGeneratorFunctionStructure, JSAsyncGeneratorFunction::createStructure(vm, this, JSValue(m_asyncGeneratorFunctionPrototype)));
    link(m_asyncGeneratorPrototype, names.constructor, m_asyncGeneratorFunctionPrototype);
    link(m_asyncGeneratorFunctionPrototype, names.prototype, m_asyncGeneratorPrototype);
    setStructure(AsyncGeneratorStructure, JSAsyncGenerator::createStructure(vm, this, JSValue(m_asyncGeneratorPrototype)));
    vm.writeBarrier(this);
}

void JSGlobalObject::initRememberedBuiltins(VM& vm)
{
    // The initial builtins that later identity checks compare against. They
    // stay here whatever script does to the properties they came from.
    auto storeDirect = [&](LinkTimeConstant entry, JSValue value) {
        RELEASE_ASSERT_WITH_MESSAGE(value.isCell() && !(reinterpret_cast<uintptr_t>(value.asCell()) & LazyCellProperty::lazyBit), "Link-time constant %u", static_cast<unsigned>(entry));
        linkTimeConstantSlot(entry).set(vm, this, value.asCell());
    };
    const CommonIdentifiers& names = *vm.propertyNames;
    struct RegExpRead {
        const Identifier* name;
        LinkTimeConstant entry;
    };
    const RegExpRead accessors[] = {
        { &names.flags, LinkTimeConstant::regExpProtoFlagsGetter },
        { &names.hasIndices, LinkTimeConstant::regExpProtoHasIndicesGetter },
        { &names.global, LinkTimeConstant::regExpProtoGlobalGetter },
        { &names.ignoreCase, LinkTimeConstant::regExpProtoIgnoreCaseGetter },
        { &names.multiline, LinkTimeConstant::regExpProtoMultilineGetter },
        { &names.source, LinkTimeConstant::regExpProtoSourceGetter },
        { &names.sticky, LinkTimeConstant::regExpProtoStickyGetter },
        { &names.unicode, LinkTimeConstant::regExpProtoUnicodeGetter },
        { &names.dotAll, LinkTimeConstant::regExpProtoDotAllGetter },
        { &names.unicodeSets, LinkTimeConstant::regExpProtoUnicodeSetsGetter },
    };
    for (const RegExpRead& read : accessors)
        storeDirect(read.entry, m_regExpPrototype->getDirect(vm, *read.name));
    JSValue replace = m_regExpPrototype->getDirect(vm, names.symbolReplace);
    m_regExpProtoSymbolReplaceFunction = replace.isObject() ? asObject(replace) : nullptr;
    vm.writeBarrier(this);
    const RegExpRead methods[] = {
        { &names.exec, LinkTimeConstant::regExpBuiltinExec },
        { &names.symbolMatch, LinkTimeConstant::regExpPrototypeSymbolMatch },
        { &names.symbolMatchAll, LinkTimeConstant::regExpPrototypeSymbolMatchAll },
        { &names.symbolReplace, LinkTimeConstant::regExpPrototypeSymbolReplace },
    };
    for (const RegExpRead& read : methods)
        storeDirect(read.entry, m_regExpPrototype->getDirect(vm, *read.name));

    storeDirect(LinkTimeConstant::call, m_functionPrototype->getDirect(vm, Identifier::fromString(vm, "call")));
    storeDirect(LinkTimeConstant::apply, m_functionPrototype->getDirect(vm, Identifier::fromString(vm, "apply")));
    JSValue hasOwnProperty = m_objectPrototype->getDirect(vm, names.hasOwnProperty);
    RELEASE_ASSERT(hasOwnProperty.isCell() && hasOwnProperty.asCell()->type() == JSFunctionType);
    storeDirect(LinkTimeConstant::hasOwnPropertyFunction, hasOwnProperty);
    vm.writeBarrier(this);
    registerLazyGroup(LazyGroupRow::LinkTimeConstants);
}

void JSGlobalObject::initGlobalVariables(VM& vm)
{
    struct GlobalVariable {
        PropertyName name;
        JSValue value;
    };
    JSObject* loader = moduleLoader();
    const GlobalVariable variables[] = {
        { vm.propertyNames->NaN, jsNumber(std::numeric_limits<double>::quiet_NaN()) },
        { vm.propertyNames->Infinity, jsNumber(std::numeric_limits<double>::infinity()) },
        { vm.propertyNames->keywordUndefined, jsUndefined() },
        { PropertyName(&BuiltinNames::privateName(BuiltinName::moduleLoader)), loader ? JSValue(loader) : jsUndefined() },
    };
    uint32_t expected = symbolTable()->maxScopeOffset() + 1;
    for (const GlobalVariable& variable : variables) {
        // The variables take consecutive slots.
        if (addSymbolTableVariable(variable.name, variable.value, ReadOnlyDontEnumDontDelete) != expected++)
            crashWithReason(2567);
    }
}

} // namespace ZVN
