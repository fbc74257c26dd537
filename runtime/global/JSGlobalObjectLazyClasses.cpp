// The realm's lazily created classes: their initializer bodies and their
// registration.

#include "runtime/error/ErrorConstructors.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/VM.h"

namespace ZVN {

namespace {

// The type flags of the classes made here.
constexpr uint8_t constructorInlineFlags = 0x06;
constexpr uint16_t constructorOutOfLineFlags = 0x0001;
constexpr uint8_t errorInstanceInlineFlags = 0x08;
constexpr uint16_t errorInstanceOutOfLineFlags = 0x0484;
// Error.prototype's class gets a static table ("toString"); until static
// tables can be looked up and reified, its structure does not announce one,
// which would make every delete on it end the process.
constexpr uint8_t errorPrototypeInlineFlags = 0x00;

// A structure of the realm with indexing type 0 and no inline slots; an
// object prototype is marked as used as one first.
Structure* createClassStructure(VM& vm, JSGlobalObject* global, JSValue prototype, TypeInfo typeInfo, const ClassInfo* classInfo)
{
    if (prototype.isObject())
        asObject(prototype)->markAsPrototype(vm);
    return Structure::create(vm, global, prototype, typeInfo, classInfo, NonArray, 0);
}

Structure* createConstructorStructure(VM& vm, JSGlobalObject* global, JSObject* prototype, const ClassInfo* classInfo)
{
    return createClassStructure(vm, global, JSValue(prototype), TypeInfo(InternalFunctionType, constructorInlineFlags, constructorOutOfLineFlags), classInfo);
}

Structure* createErrorInstanceStructure(VM& vm, JSGlobalObject* global, JSObject* prototype)
{
    return createClassStructure(vm, global, JSValue(prototype), TypeInfo(ErrorInstanceType, errorInstanceInlineFlags, errorInstanceOutOfLineFlags), ErrorInstance::info());
}

// Errors.

void initializeErrorClass(LazyClassSlot::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = init.global;
    Structure* prototypeStructure = createClassStructure(vm, global, JSValue(global->objectPrototype()), TypeInfo(ObjectType, errorPrototypeInlineFlags), ErrorPrototypeObject::info());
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
    JSObject* prototype = JSObject::create(vm, createClassStructure(vm, global, errorPrototype, TypeInfo(ObjectType), JSObject::info()));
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

template<ErrorType type>
void initializeErrorConstructorConstant(const LazyCellProperty::Initializer& init)
{
    auto* global = static_cast<JSGlobalObject*>(init.owner);
    LazyClassSlot& slot = global->nativeErrorClass(type);
    slot.structure(global);
    init.set(slot.constructorInitializedOnMainThread());
}

constexpr LazyCellProperty::Constant aggregateErrorConstant { initializeErrorConstructorConstant<ErrorType::AggregateError> };
constexpr LazyCellProperty::Constant referenceErrorConstant { initializeErrorConstructorConstant<ErrorType::ReferenceError> };
constexpr LazyCellProperty::Constant suppressedErrorConstant { initializeErrorConstructorConstant<ErrorType::SuppressedError> };

} // namespace

LazyClassSlot& JSGlobalObject::nativeErrorClass(ErrorType type)
{
    uint8_t index = static_cast<uint8_t>(type);
    RELEASE_ASSERT(index >= 1 && index <= 8);
    return m_nativeErrorClasses[index - 1];
}

Structure* JSGlobalObject::errorStructure(ErrorType type)
{
    if (type == ErrorType::Error || type == ErrorType::OutOfMemoryError)
        return m_errorClass.structure(this);
    return nativeErrorClass(type).structure(this);
}

JSObject* JSGlobalObject::errorConstructor(ErrorType type)
{
    if (type == ErrorType::Error || type == ErrorType::OutOfMemoryError)
        return m_errorClass.constructor(this);
    return nativeErrorClass(type).constructor(this);
}

Structure* JSGlobalObject::resizableOrGrowableSharedStructureForTypedArrayType(TypedArrayType type) const
{
    return typedArrayClassEntry(type).resizableOrGrowableSharedStructure.get<Structure>(this);
}

void JSGlobalObject::initLazyClasses()
{
    m_errorClass.initLater(errorClassConstant);
    for (unsigned i = 0; i < std::size(m_nativeErrorClasses); ++i)
        m_nativeErrorClasses[i].initLater(nativeErrorClassConstants[i]);
    auto constant = [&](LinkTimeConstant which) -> LazyCellProperty& { return m_linkTimeConstants[static_cast<unsigned>(which)]; };
    constant(LinkTimeConstant::AggregateError).initLater(aggregateErrorConstant);
    constant(LinkTimeConstant::ReferenceError).initLater(referenceErrorConstant);
    constant(LinkTimeConstant::SuppressedError).initLater(suppressedErrorConstant);
}

} // namespace ZVN
