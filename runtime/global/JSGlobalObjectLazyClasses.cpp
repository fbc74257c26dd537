// The realm's lazily created classes: their initializer bodies and their
// registration.

#include "runtime/error/ErrorConstructors.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/typedarray/Uint8ArrayBase64AndHex.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {

// The type flags of the classes made here.
constexpr uint8_t constructorInlineFlags = 0x06;
constexpr uint16_t constructorOutOfLineFlags = 0x0001;
constexpr uint8_t errorInstanceInlineFlags = 0x08;
constexpr uint16_t errorInstanceOutOfLineFlags = 0x0484;
// Error.prototype's class has a static table ("toString").
constexpr uint8_t errorPrototypeInlineFlags = UsesStaticPropertyTable;

Structure* createConstructorStructure(VM& vm, JSGlobalObject* global, JSObject* prototype, const ClassInfo* classInfo)
{
    return LazyClassSlot::createClassStructure(vm, global, JSValue(prototype), TypeInfo(InternalFunctionType, constructorInlineFlags, constructorOutOfLineFlags), classInfo);
}

Structure* createErrorInstanceStructure(VM& vm, JSGlobalObject* global, JSObject* prototype)
{
    return LazyClassSlot::createClassStructure(vm, global, JSValue(prototype), TypeInfo(ErrorInstanceType, errorInstanceInlineFlags, errorInstanceOutOfLineFlags), ErrorInstance::info());
}

// Errors.

void initializeErrorClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    Structure* prototypeStructure = LazyClassSlot::createClassStructure(vm, global, JSValue(global->objectPrototype()), TypeInfo(ObjectType, errorPrototypeInlineFlags), ErrorPrototypeObject::info());
    JSObject* prototype = JSObject::create(vm, prototypeStructure);
    finishErrorPrototype(prototype, vm, String("Error"_s));
    init.setPrototype(prototype);
    init.setStructure(createErrorInstanceStructure(vm, global, prototype));
    auto* constructor = ErrorConstructorFunction::create(vm, createConstructorStructure(vm, global, global->functionPrototype(), ErrorConstructorFunction::info()));
    constructor->finishCreation(vm, prototype);
    init.setConstructor(constructor);
}

template<ErrorType type>
void initializeNativeErrorClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    // Error comes first: its prototype is the parent of this one.
    Structure* errorStructure = global->errorClass().structure(global);
    JSValue errorPrototype = errorStructure ? errorStructure->storedPrototype() : jsNull();
    JSObject* prototype = JSObject::create(vm, LazyClassSlot::createClassStructure(vm, global, errorPrototype, TypeInfo(ObjectType), JSObject::info()));
    if constexpr (type == ErrorType::AggregateError)
        finishAggregateErrorPrototype(prototype, vm);
    else if constexpr (type == ErrorType::SuppressedError)
        finishSuppressedErrorPrototype(prototype, vm);
    else
        finishErrorPrototype(prototype, vm, String(errorTypeName(type)));
    init.setPrototype(prototype);
    init.setStructure(createErrorInstanceStructure(vm, global, prototype));

    global->errorClass().structure(global);
    JSObject* errorConstructor = global->errorClass().constructorInitializedOnMainThread();
    RELEASE_ASSERT(errorConstructor);
    if constexpr (type == ErrorType::AggregateError) {
        auto* constructor = AggregateErrorConstructorFunction::create(vm, createConstructorStructure(vm, global, errorConstructor, AggregateErrorConstructorFunction::info()));
        constructor->finishCreation(vm, prototype);
        init.setConstructor(constructor);
    } else if constexpr (type == ErrorType::SuppressedError) {
        auto* constructor = SuppressedErrorConstructorFunction::create(vm, createConstructorStructure(vm, global, errorConstructor, SuppressedErrorConstructorFunction::info()));
        constructor->finishCreation(vm, prototype);
        init.setConstructor(constructor);
    } else {
        auto* constructor = NativeErrorConstructorFunction::create(vm, createConstructorStructure(vm, global, errorConstructor, NativeErrorConstructorFunction::info()), type);
        constructor->finishCreation(vm, prototype, type);
        init.setConstructor(constructor);
    }
}

constexpr LazyClassSlot::Constant errorClassConstant = LazyClassSlot::makeConstant(initializeErrorClass);
constexpr LazyClassSlot::Constant nativeErrorClassConstants[] = {
    LazyClassSlot::makeConstant(initializeNativeErrorClass<ErrorType::EvalError>),
    LazyClassSlot::makeConstant(initializeNativeErrorClass<ErrorType::RangeError>),
    LazyClassSlot::makeConstant(initializeNativeErrorClass<ErrorType::ReferenceError>),
    LazyClassSlot::makeConstant(initializeNativeErrorClass<ErrorType::SyntaxError>),
    LazyClassSlot::makeConstant(initializeNativeErrorClass<ErrorType::TypeError>),
    LazyClassSlot::makeConstant(initializeNativeErrorClass<ErrorType::URIError>),
    LazyClassSlot::makeConstant(initializeNativeErrorClass<ErrorType::AggregateError>),
    LazyClassSlot::makeConstant(initializeNativeErrorClass<ErrorType::SuppressedError>),
};

// Link-time constants whose value is a class's constructor: the class is
// created first; a class without a constructor fails set.
void setToClassConstructor(const LazyCellProperty::Initializer& init, LazyClassSlot& slot)
{
    auto* global = static_cast<JSGlobalObject*>(init.owner);
    slot.structure(global);
    init.set(slot.constructorInitializedOnMainThread());
}

template<ErrorType type>
void initializeErrorConstructorConstant(const LazyCellProperty::Initializer& init)
{
    setToClassConstructor(init, static_cast<JSGlobalObject*>(init.owner)->nativeErrorClass(type));
}

constexpr LazyCellProperty::Constant aggregateErrorConstant { initializeErrorConstructorConstant<ErrorType::AggregateError> };
constexpr LazyCellProperty::Constant referenceErrorConstant { initializeErrorConstructorConstant<ErrorType::ReferenceError> };
constexpr LazyCellProperty::Constant suppressedErrorConstant { initializeErrorConstructorConstant<ErrorType::SuppressedError> };

// Typed arrays and DataView.

constexpr uint8_t viewInlineFlags = 0x08;
constexpr uint16_t viewOutOfLineFlags = 0x0502;
constexpr unsigned readOnlyDontEnumDontDelete = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;

void initializeTypedArrayPrototype(const LazyCellProperty::Initializer& init)
{
    auto* global = static_cast<JSGlobalObject*>(init.owner);
    Structure* structure = JSTypedArrayBasePrototype::createStructure(init.vm, global, JSValue(global->objectPrototype()));
    init.set(JSTypedArrayBasePrototype::create(init.vm, global, structure));
    // Completes the constructor (nothing when it is the one being made).
    global->typedArrayConstructor();
}

void initializeTypedArrayConstructor(const LazyCellProperty::Initializer& init)
{
    VM& vm = init.vm;
    auto* global = static_cast<JSGlobalObject*>(init.owner);
    JSObject* prototype = global->typedArrayPrototype();
    RELEASE_ASSERT(prototype);
    auto* constructor = JSTypedArrayBaseConstructor::create(vm, JSTypedArrayBaseConstructor::createStructure(vm, global, JSValue(global->functionPrototype())));
    constructor->finishCreation(vm, global, prototype);
    prototype->putDirectWithoutTransition(vm, vm.propertyNames->constructor, JSValue(constructor), PropertyAttribute::DontEnum);
    init.set(constructor);
}

// The constructor of an element type or DataView over the given prototype,
// with "length", "name", "prototype" and "BYTES_PER_ELEMENT".
InternalFunction* createViewConstructor(VM& vm, JSGlobalObject* global, TypedArrayType type, JSObject* constructorPrototype, JSObject* prototype, unsigned length)
{
    const TypedArrayClassRecords& records = typedArrayClassRecords(type);
    Structure* structure = createConstructorStructure(vm, global, constructorPrototype, records.constructor);
    InternalFunction* constructor = InternalFunction::create(vm, structure, records.call, records.construct);
    constructor->finishCreation(vm, length, String(records.name), true);
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype), readOnlyDontEnumDontDelete);
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->BYTES_PER_ELEMENT, jsNumber(static_cast<int32_t>(elementSize(type))), readOnlyDontEnumDontDelete);
    return constructor;
}

template<TypedArrayType type>
void initializeTypedArrayClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    const TypedArrayClassRecords& records = typedArrayClassRecords(type);
    JSObject* basePrototype = global->typedArrayPrototype();
    RELEASE_ASSERT(basePrototype);
    JSObject* prototype = JSObject::create(vm, LazyClassSlot::createClassStructure(vm, global, JSValue(basePrototype), TypeInfo(ObjectType), records.prototype));
    JSValue bytesPerElement = jsNumber(static_cast<int32_t>(elementSize(type)));
    prototype->putDirectWithoutTransition(vm, vm.propertyNames->BYTES_PER_ELEMENT, bytesPerElement, readOnlyDontEnumDontDelete);
    if constexpr (type == TypeUint8) {
        prototype->putDirectNativeFunction(vm, global, Identifier::fromString(vm, "setFromBase64"), 1, uint8ArrayPrototypeSetFromBase64, 0, PropertyAttribute::DontEnum);
        prototype->putDirectNativeFunction(vm, global, Identifier::fromString(vm, "setFromHex"), 1, uint8ArrayPrototypeSetFromHex, 0, PropertyAttribute::DontEnum);
        prototype->putDirectNativeFunction(vm, global, Identifier::fromString(vm, "toBase64"), 0, uint8ArrayPrototypeToBase64, 0, PropertyAttribute::DontEnum);
        prototype->putDirectNativeFunction(vm, global, Identifier::fromString(vm, "toHex"), 0, uint8ArrayPrototypeToHex, 0, PropertyAttribute::DontEnum);
    }
    init.setPrototype(prototype);
    // The kind's iteration may skip the iterator protocol while the
    // prototype inherits %TypedArray%.prototype[Symbol.iterator].
    global->setUpTypedArrayIteratorProtocolWatchpoint(prototype, type);
    init.setStructure(LazyClassSlot::createClassStructure(vm, global, JSValue(prototype), TypeInfo(typeForTypedArrayType(type), viewInlineFlags, viewOutOfLineFlags), records.instance));

    JSObject* baseConstructor = global->typedArrayConstructor();
    RELEASE_ASSERT(baseConstructor);
    InternalFunction* constructor = createViewConstructor(vm, global, type, baseConstructor, prototype, 3);
    if constexpr (type == TypeUint8) {
        constructor->putDirectNativeFunction(vm, global, Identifier::fromString(vm, "fromBase64"), 1, uint8ArrayConstructorFromBase64, 0, PropertyAttribute::DontEnum);
        constructor->putDirectNativeFunction(vm, global, Identifier::fromString(vm, "fromHex"), 1, uint8ArrayConstructorFromHex, 0, PropertyAttribute::DontEnum);
    }
    init.setConstructor(constructor);
    global->resizableOrGrowableSharedStructureForTypedArrayType(type);
}

void initializeDataViewClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    JSObject* prototype = JSDataViewPrototype::create(vm, global, JSDataViewPrototype::createStructure(vm, global, JSValue(global->objectPrototype())));
    init.setPrototype(prototype);
    init.setStructure(JSDataView::createStructure(vm, global, JSValue(prototype)));
    init.setConstructor(createViewConstructor(vm, global, TypeDataView, global->functionPrototype(), prototype, 1));
    global->resizableOrGrowableSharedStructureForTypedArrayType(TypeDataView);
}

template<TypedArrayType type>
void initializeResizableOrGrowableSharedStructure(const LazyCellProperty::Initializer& init)
{
    auto* global = static_cast<JSGlobalObject*>(init.owner);
    Structure* structure = global->structureForTypedArrayType(type);
    RELEASE_ASSERT(structure);
    JSValue prototype = structure->storedPrototype();
    // The same type information as the class's instances.
    TypeInfo typeInfo = type == TypeDataView ? TypeInfo(DataViewType) : TypeInfo(typeForTypedArrayType(type), viewInlineFlags, viewOutOfLineFlags);
    init.set(LazyClassSlot::createClassStructure(init.vm, global, prototype, typeInfo, typedArrayClassRecords(type).resizableOrGrowableShared));
}

template<TypedArrayType type>
void initializeTypedArrayConstructorConstant(const LazyCellProperty::Initializer& init)
{
    setToClassConstructor(init, static_cast<JSGlobalObject*>(init.owner)->typedArrayClass(type));
}

template<TypedArrayType type>
constexpr LazyClassSlot::Constant typedArrayClassConstant = LazyClassSlot::makeConstant(initializeTypedArrayClass<type>);
template<TypedArrayType type>
constexpr LazyCellProperty::Constant resizableStructureConstant { initializeResizableOrGrowableSharedStructure<type> };
template<TypedArrayType type>
constexpr LazyCellProperty::Constant typedArrayConstructorConstant { initializeTypedArrayConstructorConstant<type> };

constexpr LazyCellProperty::Constant typedArrayPrototypeConstant { initializeTypedArrayPrototype };
constexpr LazyCellProperty::Constant typedArrayConstructorOfRealmConstant { initializeTypedArrayConstructor };
constexpr LazyClassSlot::Constant dataViewClassConstant = LazyClassSlot::makeConstant(initializeDataViewClass);

struct TypedArrayConstants {
    const LazyClassSlot::Constant* typedArrayClass;
    const LazyCellProperty::Constant* resizableStructure;
    const LazyCellProperty::Constant* linkTimeConstant;
};

template<TypedArrayType type>
constexpr TypedArrayConstants constantsFor()
{
    return { &typedArrayClassConstant<type>, &resizableStructureConstant<type>, &typedArrayConstructorConstant<type> };
}

constexpr TypedArrayConstants typedArrayConstants[] = {
    constantsFor<TypeInt8>(),
    constantsFor<TypeUint8>(),
    constantsFor<TypeUint8Clamped>(),
    constantsFor<TypeInt16>(),
    constantsFor<TypeUint16>(),
    constantsFor<TypeInt32>(),
    constantsFor<TypeUint32>(),
    constantsFor<TypeFloat16>(),
    constantsFor<TypeFloat32>(),
    constantsFor<TypeFloat64>(),
    constantsFor<TypeBigInt64>(),
    constantsFor<TypeBigUint64>(),
    { &dataViewClassConstant, &resizableStructureConstant<TypeDataView>, nullptr },
};
static_assert(std::size(typedArrayConstants) == numberOfTypedArrayTypesIncludingDataView);

} // namespace

LazyClassSlot& JSGlobalObject::nativeErrorClass(ErrorType type)
{
    uint8_t index = static_cast<uint8_t>(type);
    RELEASE_ASSERT(index >= 1 && index <= 8);
    return m_errorClasses[index - 1];
}

Structure* JSGlobalObject::errorStructure(ErrorType type)
{
    if (type == ErrorType::Error || type == ErrorType::OutOfMemoryError)
        return errorClass().structure(this);
    return nativeErrorClass(type).structure(this);
}

JSObject* JSGlobalObject::errorConstructor(ErrorType type)
{
    if (type == ErrorType::Error || type == ErrorType::OutOfMemoryError)
        return errorClass().constructor(this);
    return nativeErrorClass(type).constructor(this);
}

Structure* JSGlobalObject::resizableOrGrowableSharedStructureForTypedArrayType(TypedArrayType type) const
{
    return typedArrayClassEntry(type).resizableOrGrowableSharedStructure.get<Structure>(this);
}

void JSGlobalObject::registerErrorClass()
{
    errorClass().initLater(errorClassConstant);
}

void JSGlobalObject::registerNativeErrorClasses()
{
    for (unsigned i = 0; i < std::size(m_errorClasses); ++i)
        m_errorClasses[i].initLater(nativeErrorClassConstants[i]);
}

const LazyCellProperty::Constant* JSGlobalObject::errorConstructorLinkTimeConstant(LinkTimeConstant entry)
{
    switch (entry) {
    case LinkTimeConstant::AggregateError:
        return &aggregateErrorConstant;
    case LinkTimeConstant::ReferenceError:
        return &referenceErrorConstant;
    case LinkTimeConstant::SuppressedError:
        return &suppressedErrorConstant;
    default:
        return nullptr;
    }
}

const LazyCellProperty::Constant* JSGlobalObject::typedArrayConstructorLinkTimeConstant(LinkTimeConstant entry)
{
    unsigned index = static_cast<unsigned>(entry) - static_cast<unsigned>(LinkTimeConstant::Int8Array);
    if (index >= numberOfTypedArrayTypesIncludingDataView)
        return nullptr;
    return typedArrayConstants[index].linkTimeConstant;
}

void JSGlobalObject::registerTypedArraySlots()
{
    m_typedArrayPrototype.initLater(typedArrayPrototypeConstant);
    m_typedArrayConstructor.initLater(typedArrayConstructorOfRealmConstant);
    for (unsigned i = 0; i < numberOfTypedArrayTypesIncludingDataView; ++i) {
        const TypedArrayConstants& constants = typedArrayConstants[i];
        m_typedArrays[i].typedArrayClass.initLater(*constants.typedArrayClass);
        m_typedArrays[i].resizableOrGrowableSharedStructure.initLater(*constants.resizableStructure);
        if (constants.linkTimeConstant)
            linkTimeConstantSlot(static_cast<LinkTimeConstant>(static_cast<unsigned>(LinkTimeConstant::Int8Array) + i)).initLater(*constants.linkTimeConstant);
    }
}

} // namespace ZVN
