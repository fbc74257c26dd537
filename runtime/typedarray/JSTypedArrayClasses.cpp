#include "runtime/typedarray/JSTypedArrayClasses.h"

#include "interpreter/CallFrame.h"
#include "ktl/text/StringBuilder.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/typedarray/JSUint8Array.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo JSTypedArrayBaseConstructor::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, noCellTypeRange(), JSTypedArrayBaseConstructor);

namespace {

const ClassInfo typedArrayBasePrototypeInfo = ZVN_CLASS_INFO("Prototype", &JSObject::s_info, nullptr, noCellTypeRange(), JSObject);

#define ZVN_DEFINE_TYPED_ARRAY_RECORDS(Name)                                                                                                    \
    const ClassInfo Name##ArrayPrototypeInfo = ZVN_CLASS_INFO(#Name "ArrayPrototype", &JSObject::s_info, nullptr, noCellTypeRange(), JSObject); \
    const ClassInfo Name##ArrayConstructorInfo = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, noCellTypeRange(), InternalFunction);
ZVN_FOR_EACH_TYPED_ARRAY_NAME(ZVN_DEFINE_TYPED_ARRAY_RECORDS)
#undef ZVN_DEFINE_TYPED_ARRAY_RECORDS

const ClassInfo dataViewInfo = ZVN_CLASS_INFO("DataView", &JSArrayBufferView::s_info, nullptr, cellTypeRange(DataViewType, DataViewType), JSArrayBufferView);
const ClassInfo dataViewResizableInfo = ZVN_CLASS_INFO("DataView", &dataViewInfo, nullptr, cellTypeRange(DataViewType, DataViewType), JSArrayBufferView);
const ClassInfo dataViewConstructorInfo = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, noCellTypeRange(), InternalFunction);

template<TypedArrayType type>
EncodedJSValue callTypedArrayOfType(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    StringBuilder builder;
    builder.append("calling "_s);
    builder.append(typedArrayClassRecords(type).name);
    builder.append(" constructor without new is invalid"_s);
    return JSValue::encode(throwTypeError(globalObject, scope, builder.toString()));
}

template<TypedArrayType type>
EncodedJSValue constructTypedArrayOfType(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    return JSValue::encode(throwNotImplementedYet(globalObject, scope, typedArrayClassRecords(type).name));
}

#define ZVN_TYPED_ARRAY_RECORDS_ENTRY(Name) \
    { #Name "Array"_s, &Name##ArrayPrototypeInfo, JSTypedArrayOf<Name##Adaptor>::info(), JSResizableTypedArrayOf<Name##Adaptor>::info(), &Name##ArrayConstructorInfo, callTypedArrayOfType<Type##Name>, constructTypedArrayOfType<Type##Name> },
const TypedArrayClassRecords records[] = {
    ZVN_FOR_EACH_TYPED_ARRAY_NAME(ZVN_TYPED_ARRAY_RECORDS_ENTRY) { "DataView"_s, &JSDataViewPrototype::s_info, &dataViewInfo, &dataViewResizableInfo, &dataViewConstructorInfo, callTypedArrayOfType<TypeDataView>, JSDataView::hostConstruct },
};
#undef ZVN_TYPED_ARRAY_RECORDS_ENTRY
static_assert(std::size(records) == numberOfTypedArrayTypesIncludingDataView);

void putSkeletonFunction(VM& vm, JSGlobalObject* globalObject, JSObject* object, PropertyName key, const char* name, unsigned length)
{
    JSFunction* function = JSFunction::create(vm, globalObject, length, String::fromUTF8(name), notImplementedYetHostFunction);
    object->putDirectWithoutTransition(vm, key, JSValue(function), PropertyAttribute::DontEnum);
}

void putSkeletonGetter(VM& vm, JSGlobalObject* globalObject, JSObject* object, PropertyName key, const char* getterName)
{
    JSFunction* getter = JSFunction::create(vm, globalObject, 0, String::fromUTF8(getterName), notImplementedYetHostFunction);
    object->putDirectAccessorWithoutTransition(vm, key, GetterSetter::create(vm, globalObject, getter, nullptr),
        PropertyAttribute::Accessor | PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
}

} // namespace

const TypedArrayClassRecords& typedArrayClassRecords(TypedArrayType type)
{
    RELEASE_ASSERT(type >= TypeInt8 && type <= TypeDataView);
    return records[type - 1];
}

EncodedJSValue notImplementedYetHostFunction(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    String name;
    if (auto* function = jsDynamicCast<JSFunction>(callFrame->calleeValue().asCell()))
        name = function->nameWithoutCells(vm);
    StringBuilder builder;
    builder.append(name.isEmpty() ? String("This function"_s) : name);
    builder.append(" is not implemented yet"_s);
    return JSValue::encode(throwTypeError(globalObject, scope, builder.toString()));
}

Structure* JSTypedArrayBasePrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType), &typedArrayBasePrototypeInfo);
}

JSObject* JSTypedArrayBasePrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    JSObject* prototype = JSObject::create(vm, structure);
    struct Row {
        const char* key;
        // 0 for a getter.
        int length;
    };
    static constexpr Row rows[] = {
        { "toString", 0 }, { "buffer", -1 }, { "byteLength", -1 }, { "byteOffset", -1 }, { "copyWithin", 2 }, { "sort", 1 },
        { "every", 1 }, { "filter", 1 }, { "entries", 0 }, { "includes", 1 }, { "fill", 1 }, { "find", 1 }, { "findLast", 1 },
        { "findIndex", 1 }, { "findLastIndex", 1 }, { "forEach", 1 }, { "indexOf", 1 }, { "join", 1 }, { "keys", 0 },
        { "lastIndexOf", 1 }, { "length", -1 }, { "map", 1 }, { "reduce", 1 }, { "reduceRight", 1 }, { "reverse", 0 },
        { "set", 1 }, { "slice", 2 }, { "some", 1 }, { "subarray", 2 }, { "toLocaleString", 0 }, { "toReversed", 0 },
        { "toSorted", 1 }, { "with", 2 }, { "at", 1 }
    };
    for (const Row& row : rows) {
        Identifier key = Identifier::fromString(vm, row.key);
        if (row.length >= 0) {
            putSkeletonFunction(vm, globalObject, prototype, key, row.key, row.length);
            continue;
        }
        std::string getterName = std::string("get ") + row.key;
        putSkeletonGetter(vm, globalObject, prototype, key, getterName.c_str());
    }
    putSkeletonGetter(vm, globalObject, prototype, vm.propertyNames->symbolToStringTag, "get [Symbol.toStringTag]");
    Identifier values = Identifier::fromString(vm, "values");
    putSkeletonFunction(vm, globalObject, prototype, values, "values", 0);
    prototype->putDirectWithoutTransition(vm, vm.propertyNames->symbolIterator, prototype->getDirect(vm, values), PropertyAttribute::DontEnum);
    return prototype;
}

Structure* JSTypedArrayBaseConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(InternalFunctionType, 0x06, 0x0001), info());
}

JSTypedArrayBaseConstructor* JSTypedArrayBaseConstructor::create(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::InternalFunction, JSTypedArrayBaseConstructor>();
    return new (memory) JSTypedArrayBaseConstructor(vm, structure, hostCallAndConstruct, hostCallAndConstruct);
}

void JSTypedArrayBaseConstructor::finishCreation(VM& vm, JSGlobalObject* globalObject, JSObject* prototype)
{
    InternalFunction::finishCreation(vm, 0, String("TypedArray"_s), true);
    putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype), PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    putSkeletonFunction(vm, globalObject, this, Identifier::fromString(vm, "of"), "of", 0);
    putSkeletonFunction(vm, globalObject, this, Identifier::fromString(vm, "from"), "from", 1);
}

EncodedJSValue JSTypedArrayBaseConstructor::hostCallAndConstruct(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    return JSValue::encode(throwTypeError(globalObject, scope, "%TypedArray% should not be called directly"_s));
}

Structure* JSDataView::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(DataViewType), &dataViewInfo);
}

} // namespace ZVN
