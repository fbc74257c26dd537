// The realm's Map, Number, Set, WeakMap, WeakSet, WeakRef,
// FinalizationRegistry and ArrayBuffer classes, created on first use.
//
// Skeletons until the collections and buffer work lands: the prototypes'
// methods and most constructor entries throw "... is not implemented yet".
// Built so far: new Map, Set, WeakMap and WeakSet with or without an
// iterable (runtime/collections/CollectionConstruction.h), new
// FinalizationRegistry(callback) with register and unregister, new
// ArrayBuffer(length), WeakMap, WeakSet and WeakRef methods, the size
// getters of Map and Set, and ArrayBuffer.prototype's getters and
// Symbol.toStringTag. The Number class comes from the number work.

#include "interpreter/CallFrame.h"
#include "ktl/text/StringBuilder.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/buffers/JSArrayBuffer.h"
#include "runtime/buffers/JSArrayBufferPrototype.h"
#include "runtime/bytecode/PropertyCondition.h"
#include "runtime/collections/CollectionConstruction.h"
#include "runtime/collections/JSFinalizationRegistry.h"
#include "runtime/collections/JSMap.h"
#include "runtime/collections/JSSet.h"
#include "runtime/collections/JSWeakMap.h"
#include "runtime/collections/JSWeakObjectRef.h"
#include "runtime/collections/OrderedHashTable.h"
#include "runtime/collections/WeakCollectionNatives.h"
#include "runtime/error/Error.h"
#include "runtime/function/CallData.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/ClassSlotNewTarget.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/number/NumberConstructor.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace ZVN {

namespace {

constexpr uint8_t constructorInlineFlags = 0x06;
constexpr uint16_t constructorOutOfLineFlags = 0x0001;
constexpr unsigned readOnlyDontEnumDontDelete = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;

enum CollectionClass : unsigned {
    MapClassIndex,
    SetClassIndex,
    WeakMapClassIndex,
    WeakSetClassIndex,
    WeakRefClassIndex,
    FinalizationRegistryClassIndex,
    ArrayBufferClassIndex,
    numberOfCollectionClasses,
};

struct Method {
    const char* name;
    unsigned length;
    NativeFunction function { nullptr };
    // An accessor with this getter ("get <name>") and no setter, not a
    // method.
    bool isGetter { false };
    uint8_t intrinsic { 0 };
};

// What a class initializer needs to know of its class.
struct CollectionClassRecord {
    const char* name;
    unsigned length;
    const ClassInfo* prototypeInfo;
    const ClassInfo* constructorInfo;
    NativeFunction call;
    NativeFunction construct;
    std::initializer_list<Method> prototypeMethods;
    std::initializer_list<Method> staticMethods;
};

#define ZVN_PROTOTYPE_INFO(variable, name) const ClassInfo variable = ZVN_CLASS_INFO(name, &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSNonFinalObject)
#define ZVN_CONSTRUCTOR_INFO(variable) const ClassInfo variable = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, noCellTypeRange(), InternalFunction)

ZVN_PROTOTYPE_INFO(mapPrototypeInfo, "Map");
ZVN_PROTOTYPE_INFO(setPrototypeInfo, "Set");
ZVN_PROTOTYPE_INFO(weakMapPrototypeInfo, "WeakMap");
ZVN_PROTOTYPE_INFO(weakSetPrototypeInfo, "WeakSet");
ZVN_PROTOTYPE_INFO(weakRefPrototypeInfo, "WeakRef");
ZVN_PROTOTYPE_INFO(finalizationRegistryPrototypeInfo, "FinalizationRegistry");
ZVN_CONSTRUCTOR_INFO(mapConstructorInfo);
ZVN_CONSTRUCTOR_INFO(setConstructorInfo);
ZVN_CONSTRUCTOR_INFO(weakMapConstructorInfo);
ZVN_CONSTRUCTOR_INFO(weakSetConstructorInfo);
ZVN_CONSTRUCTOR_INFO(weakRefConstructorInfo);
ZVN_CONSTRUCTOR_INFO(finalizationRegistryConstructorInfo);
ZVN_CONSTRUCTOR_INFO(arrayBufferConstructorInfo);

#undef ZVN_PROTOTYPE_INFO
#undef ZVN_CONSTRUCTOR_INFO

const char* const collectionClassNames[] = { "Map", "Set", "WeakMap", "WeakSet", "WeakRef", "FinalizationRegistry", "ArrayBuffer" };

// "<Class>.prototype.<name> is not implemented yet", or "<Class>.<name> ..."
// for a static member; the name is the callee's.
template<unsigned classIndex, bool isStatic>
EncodedJSValue notImplementedMethod(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    StringBuilder message;
    message.append(String::fromUTF8(collectionClassNames[classIndex]));
    message.append(isStatic ? "."_s : ".prototype."_s);
    if (auto* callee = jsDynamicCast<JSFunction>(callFrame->jsCallee()))
        message.append(callee->name(vm));
    message.append(" is not implemented yet"_s);
    return JSValue::encode(throwTypeError(globalObject, scope, message.toString()));
}

template<unsigned classIndex>
EncodedJSValue notImplementedConstructor(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    StringBuilder message;
    message.append(String::fromUTF8(collectionClassNames[classIndex]));
    message.append(" is not implemented yet"_s);
    return JSValue::encode(throwTypeError(globalObject, scope, message.toString()));
}

template<unsigned classIndex>
EncodedJSValue callRequiresNew(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    StringBuilder message;
    message.append("Cannot call "_s);
    message.append(String::fromUTF8(collectionClassNames[classIndex]));
    message.append(" without 'new'"_s);
    return JSValue::encode(throwTypeError(globalObject, scope, message.toString()));
}

EncodedJSValue constructMapConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    Structure* structure = classStructureForNewTarget(globalObject, callFrame, &JSGlobalObject::mapClass);
    if (vm.exceptionAfterServicingTraps())
        return JSValue::encode(JSValue());
    JSValue iterable = callFrame->argument(0);
    if (!iterable.isUndefinedOrNull())
        return JSValue::encode(constructMapFromIterable(globalObject, structure, iterable));
    return JSValue::encode(JSMap::create(vm, globalObject, structure));
}

EncodedJSValue constructSetConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    Structure* structure = classStructureForNewTarget(globalObject, callFrame, &JSGlobalObject::setClass);
    if (vm.exceptionAfterServicingTraps())
        return JSValue::encode(JSValue());
    JSValue iterable = callFrame->argument(0);
    if (!iterable.isUndefinedOrNull())
        return JSValue::encode(constructSetFromIterable(globalObject, structure, iterable));
    return JSValue::encode(JSSet::create(vm, structure));
}

EncodedJSValue constructFinalizationRegistryConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue callback = callFrame->argument(0);
    if (!callback.isObject() || getCallData(callback).type == CallData::Type::None)
        return JSValue::encode(throwTypeError(globalObject, scope, "First argument to FinalizationRegistry should be a function"_s));
    Structure* structure = classStructureForNewTarget(globalObject, callFrame, &JSGlobalObject::finalizationRegistryClass);
    if (vm.exceptionAfterServicingTraps())
        return JSValue::encode(JSValue());
    return JSValue::encode(JSFinalizationRegistry::create(vm, structure, asObject(callback)));
}

template<typename Table, LazyClassSlot& (JSGlobalObject::*slot)()>
EncodedJSValue constructWeakTable(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    Structure* structure = classStructureForNewTarget(globalObject, callFrame, slot);
    if (vm.exceptionAfterServicingTraps())
        return JSValue::encode(JSValue());
    Table* table = Table::create(vm, structure);
    JSValue iterable = callFrame->argument(0);
    if (iterable.isUndefinedOrNull())
        return JSValue::encode(table);
    return JSValue::encode(fillFromIterable(globalObject, table, iterable));
}

EncodedJSValue constructWeakRefConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    JSValue target = callFrame->argument(0);
    if (!checkWeakRefTarget(globalObject, target))
        return JSValue::encode(JSValue());
    Structure* structure = classStructureForNewTarget(globalObject, callFrame, &JSGlobalObject::weakRefClass);
    if (vm.exceptionAfterServicingTraps())
        return JSValue::encode(JSValue());
    return JSValue::encode(JSWeakObjectRef::create(vm, structure, target.asCell()));
}

JSFinalizationRegistry* thisRegistry(JSGlobalObject* globalObject, CallFrame* callFrame, ThrowScope& scope, ASCIILiteral what)
{
    auto* registry = callFrame->thisValue().isCell() ? jsDynamicCast<JSFinalizationRegistry>(callFrame->thisValue().asCell()) : nullptr;
    if (!registry)
        throwTypeError(globalObject, scope, what);
    return registry;
}

EncodedJSValue finalizationRegistryPrototypeRegister(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSFinalizationRegistry* registry = thisRegistry(globalObject, callFrame, scope, "FinalizationRegistry.prototype.register called on a non-FinalizationRegistry"_s);
    if (!registry)
        return JSValue::encode(JSValue());
    JSValue target = callFrame->argument(0);
    JSValue holdings = callFrame->argument(1);
    JSValue token = callFrame->argument(2);
    if (!canBeHeldWeakly(target))
        return JSValue::encode(throwTypeError(globalObject, scope, "register requires an object or a symbol as the target"_s));
    if (target == holdings)
        return JSValue::encode(throwTypeError(globalObject, scope, "register expects the target and the held value to differ"_s));
    if (!token.isUndefined() && !canBeHeldWeakly(token))
        return JSValue::encode(throwTypeError(globalObject, scope, "register requires an object or a symbol as the unregister token"_s));
    registry->registerTarget(vm, target.asCell(), holdings, token);
    return JSValue::encode(jsUndefined());
}

EncodedJSValue finalizationRegistryPrototypeUnregister(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSFinalizationRegistry* registry = thisRegistry(globalObject, callFrame, scope, "FinalizationRegistry.prototype.unregister called on a non-FinalizationRegistry"_s);
    if (!registry)
        return JSValue::encode(JSValue());
    JSValue token = callFrame->argument(0);
    if (!canBeHeldWeakly(token))
        return JSValue::encode(throwTypeError(globalObject, scope, "unregister requires an object or a symbol as the unregister token"_s));
    return JSValue::encode(jsBoolean(registry->unregister(vm, token.asCell())));
}

EncodedJSValue constructArrayBufferConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    Structure* structure = classStructureForNewTarget(globalObject, callFrame, &JSGlobalObject::arrayBufferClass);
    if (vm.exceptionAfterServicingTraps())
        return JSValue::encode(JSValue());
    double length = callFrame->argument(0).toNumber(globalObject);
    if (vm.exception())
        return JSValue::encode(JSValue());
    length = std::isnan(length) ? 0 : std::trunc(length);
    if (length < 0 || length > static_cast<double>(std::numeric_limits<int64_t>::max() >> 11))
        return JSValue::encode(throwException(globalObject, scope, createRangeError(globalObject, String("Invalid array buffer length"_s))));
    if (!callFrame->argument(1).isUndefined())
        return notImplementedConstructor<ArrayBufferClassIndex>(globalObject, callFrame);
    RefPtr<ArrayBuffer> buffer = ArrayBuffer::tryCreate(static_cast<size_t>(length), 1);
    if (!buffer)
        return JSValue::encode(throwException(globalObject, scope, createRangeError(globalObject, String("Out of memory"_s))));
    return JSValue::encode(JSArrayBuffer::create(vm, structure, std::move(buffer)));
}

// The receiver of a Map or Set native: a non-cell gets the not-an-object
// TypeError, a cell of another class "<Class> operation called on non-<Class>
// object"; null then.
template<typename Table>
Table* tableReceiver(JSGlobalObject* globalObject, CallFrame* callFrame, ASCIILiteral message)
{
    JSValue thisValue = callFrame->thisValue();
    if (!thisValue.isCell()) {
        throwNotAnObjectError(globalObject, thisValue);
        return nullptr;
    }
    if (auto* table = jsDynamicCast<Table>(thisValue.asCell()))
        return table;
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, message);
    return nullptr;
}

// "get size": the live entries, 0 before the first storage exists.
template<typename Table>
EncodedJSValue collectionPrototypeSize(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    constexpr bool isMap = std::is_same_v<Table, JSMap>;
    Table* table = tableReceiver<Table>(globalObject, callFrame, isMap ? "Map operation called on non-Map object"_s : "Set operation called on non-Set object"_s);
    if (!table)
        return JSValue::encode(JSValue());
    JSCellButterfly* storage = table->storage();
    uint32_t size = storage ? OrderedHashTable::liveCount(storage) : 0;
    return JSValue::encode(size < 0x80000000u ? jsNumber(static_cast<int32_t>(size)) : jsNumber(static_cast<double>(size)));
}

const CollectionClassRecord collectionClassRecords[numberOfCollectionClasses] = {
    { "Map", 0, &mapPrototypeInfo, &mapConstructorInfo, callRequiresNew<MapClassIndex>, constructMapConstructor,
        { { "get", 1 }, { "set", 2 }, { "has", 1 }, { "delete", 1 }, { "clear", 0 }, { "forEach", 1 }, { "entries", 0 }, { "keys", 0 },
            { "size", 0, collectionPrototypeSize<JSMap>, true, JSMapSizeIntrinsic }, { "values", 0 } },
        { { "groupBy", 2 } } },
    { "Set", 0, &setPrototypeInfo, &setConstructorInfo, callRequiresNew<SetClassIndex>, constructSetConstructor,
        { { "add", 1 }, { "has", 1 }, { "delete", 1 }, { "clear", 0 }, { "forEach", 1 }, { "entries", 0 }, { "values", 0 }, { "keys", 0 },
            { "size", 0, collectionPrototypeSize<JSSet>, true, JSSetSizeIntrinsic }, { "union", 1 }, { "intersection", 1 }, { "difference", 1 }, { "symmetricDifference", 1 }, { "isSubsetOf", 1 }, { "isSupersetOf", 1 }, { "isDisjointFrom", 1 } },
        {} },
    { "WeakMap", 0, &weakMapPrototypeInfo, &weakMapConstructorInfo, callRequiresNew<WeakMapClassIndex>, constructWeakTable<JSWeakMap, &JSGlobalObject::weakMapClass>,
        { { "delete", 1, weakMapPrototypeDelete }, { "get", 1, weakMapPrototypeGet }, { "has", 1, weakMapPrototypeHas }, { "set", 2, weakMapPrototypeSet },
            { "getOrInsert", 2, weakMapPrototypeGetOrInsert }, { "getOrInsertComputed", 2, weakMapPrototypeGetOrInsertComputed } },
        {} },
    { "WeakSet", 0, &weakSetPrototypeInfo, &weakSetConstructorInfo, callRequiresNew<WeakSetClassIndex>, constructWeakTable<JSWeakSet, &JSGlobalObject::weakSetClass>,
        { { "add", 1, weakSetPrototypeAdd }, { "delete", 1, weakSetPrototypeDelete }, { "has", 1, weakSetPrototypeHas } }, {} },
    { "WeakRef", 1, &weakRefPrototypeInfo, &weakRefConstructorInfo, callRequiresNew<WeakRefClassIndex>, constructWeakRefConstructor,
        { { "deref", 0, weakRefPrototypeDeref } }, {} },
    { "FinalizationRegistry", 1, &finalizationRegistryPrototypeInfo, &finalizationRegistryConstructorInfo, callRequiresNew<FinalizationRegistryClassIndex>, constructFinalizationRegistryConstructor,
        { { "register", 2, finalizationRegistryPrototypeRegister }, { "unregister", 1, finalizationRegistryPrototypeUnregister } }, {} },
    // The prototype's members come with its own creation (JSArrayBufferPrototype).
    { "ArrayBuffer", 1, JSArrayBufferPrototype::info(), &arrayBufferConstructorInfo, callRequiresNew<ArrayBufferClassIndex>, constructArrayBufferConstructor, {},
        { { "isView", 1 } } },
};

template<unsigned classIndex, bool isStatic>
void putMethods(VM& vm, JSGlobalObject* global, JSObject* object, std::initializer_list<Method> methods)
{
    for (const Method& method : methods) {
        NativeFunction function = method.function ? method.function : notImplementedMethod<classIndex, isStatic>;
        Identifier name = Identifier::fromString(vm, method.name);
        if (method.isGetter)
            object->putDirectNativeGetter(vm, global, name, function, method.intrinsic, PropertyAttribute::Accessor | PropertyAttribute::DontEnum);
        else
            object->putDirectNativeFunction(vm, global, name, method.length, function, method.intrinsic, PropertyAttribute::DontEnum);
    }
}

Structure* createConstructorStructure(VM& vm, JSGlobalObject* global, const ClassInfo* classInfo)
{
    return LazyClassSlot::createClassStructure(vm, global, JSValue(global->functionPrototype()), TypeInfo(InternalFunctionType, constructorInlineFlags, constructorOutOfLineFlags), classInfo);
}

// new Map(iterable) adds directly while Map.prototype's "set" and
// Symbol.iterator keep the functions installed here.
void watchMapPrototype(VM& vm, JSGlobalObject* global, JSObject* prototype)
{
    auto watch = [&](const Identifier& name, InlineWatchpointSet& set) {
        unsigned attributes;
        PropertyOffset offset = prototype->structure()->get(vm, name.impl(), attributes);
        RELEASE_ASSERT(isValidOffset(offset));
        prototype->structure()->ensurePropertyReplacementWatchpointSet(vm, offset);
        ObjectPropertyCondition condition;
        global->makeEquivalenceCondition(condition, prototype, name);
        global->installEquivalenceWatchpoint(condition, set);
    };
    if (global->inlineWatchpointSet(1).isStillValid())
        watch(vm.propertyNames->symbolIterator, global->inlineWatchpointSet(1));
    watch(vm.propertyNames->set, mapPrototypeSetWatchpointSet(global));
}

template<unsigned classIndex>
void initializeCollectionClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    const CollectionClassRecord& record = collectionClassRecords[classIndex];
    JSObject* prototype;
    if constexpr (classIndex == ArrayBufferClassIndex)
        prototype = JSArrayBufferPrototype::create(vm, global, JSArrayBufferPrototype::createStructure(vm, global, JSValue(global->objectPrototype())), BufferSharing::Private);
    else
        prototype = JSObject::create(vm, LazyClassSlot::createClassStructure(vm, global, JSValue(global->objectPrototype()), TypeInfo(ObjectType), record.prototypeInfo));
    putMethods<classIndex, false>(vm, global, prototype, record.prototypeMethods);
    if constexpr (classIndex == SetClassIndex) {
        // Set.prototype[Symbol.iterator] is Set.prototype.values.
        prototype->putDirectWithoutTransition(vm, vm.propertyNames->symbolIterator, prototype->getDirect(vm, Identifier::fromString(vm, "values")), PropertyAttribute::DontEnum);
    }
    if constexpr (classIndex == MapClassIndex) {
        // Map.prototype[Symbol.iterator] is Map.prototype.entries.
        prototype->putDirectWithoutTransition(vm, vm.propertyNames->symbolIterator, prototype->getDirect(vm, Identifier::fromString(vm, "entries")), PropertyAttribute::DontEnum);
    }
    init.setPrototype(prototype);
    prototype->markAsPrototype(vm);
    if constexpr (classIndex == SetClassIndex)
        global->setUpSetPrototypeWatchpoints(prototype);
    if constexpr (classIndex == MapClassIndex)
        watchMapPrototype(vm, global, prototype);

    Structure* structure;
    if constexpr (classIndex == MapClassIndex)
        structure = JSMap::createStructure(vm, global, JSValue(prototype));
    else if constexpr (classIndex == SetClassIndex)
        structure = LazyClassSlot::createClassStructure(vm, global, JSValue(prototype), TypeInfo(JSSetType), JSSet::info());
    else if constexpr (classIndex == FinalizationRegistryClassIndex)
        structure = JSFinalizationRegistry::createStructure(vm, global, JSValue(prototype));
    else if constexpr (classIndex == ArrayBufferClassIndex)
        structure = JSArrayBuffer::createStructure(vm, global, JSValue(prototype));
    else if constexpr (classIndex == WeakMapClassIndex)
        structure = JSWeakMap::createStructure(vm, global, JSValue(prototype));
    else if constexpr (classIndex == WeakSetClassIndex)
        structure = JSWeakSet::createStructure(vm, global, JSValue(prototype));
    else
        structure = JSWeakObjectRef::createStructure(vm, global, JSValue(prototype));
    init.setStructure(structure);

    InternalFunction* constructor = InternalFunction::create(vm, createConstructorStructure(vm, global, record.constructorInfo), record.call, record.construct);
    constructor->finishCreation(vm, record.length, String::fromUTF8(record.name), true);
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype), readOnlyDontEnumDontDelete);
    putMethods<classIndex, true>(vm, global, constructor, record.staticMethods);
    init.setConstructor(constructor);
}

// Number: its classes live with the number work.

void initializeNumberClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    NumberObject* prototype = NumberPrototype::create(vm, global, NumberPrototype::createStructure(vm, global, JSValue(global->objectPrototype())));
    init.setPrototype(prototype);
    init.setStructure(NumberObject::createStructure(vm, global, JSValue(prototype)));
    init.setConstructor(NumberConstructor::create(vm, NumberConstructor::createStructure(vm, global, JSValue(global->functionPrototype())), prototype));
}

template<unsigned classIndex>
constexpr LazyClassSlot::Constant collectionClassConstant = LazyClassSlot::makeConstant(initializeCollectionClass<classIndex>);
constexpr LazyClassSlot::Constant numberClassConstant = LazyClassSlot::makeConstant(initializeNumberClass);

} // namespace

void JSGlobalObject::registerCollectionClass(StandardClass which)
{
    switch (which) {
    case MapClass:
        mapClass().initLater(collectionClassConstant<MapClassIndex>);
        break;
    case SetClass:
        setClass().initLater(collectionClassConstant<SetClassIndex>);
        break;
    case WeakMapClass:
        weakMapClass().initLater(collectionClassConstant<WeakMapClassIndex>);
        break;
    case WeakSetClass:
        weakSetClass().initLater(collectionClassConstant<WeakSetClassIndex>);
        break;
    case WeakRefClass:
        weakRefClass().initLater(collectionClassConstant<WeakRefClassIndex>);
        break;
    case FinalizationRegistryClass:
        finalizationRegistryClass().initLater(collectionClassConstant<FinalizationRegistryClassIndex>);
        break;
    case ArrayBufferClass:
        arrayBufferClass().initLater(collectionClassConstant<ArrayBufferClassIndex>);
        break;
    case NumberClass:
        numberClass().initLater(numberClassConstant);
        break;
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
}

} // namespace ZVN
