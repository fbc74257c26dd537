#include "NativeCallSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/typedarray/JSUint8Array.h"

namespace ZVN {
namespace {

class TypedArrayClasses : public NativeCallTest {
protected:
    static constexpr unsigned readOnlyDontEnumDontDelete = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;
};

TEST_F(TypedArrayClasses, TheLinkTimeConstantCreatesTheClassOverTypedArray)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    LazyClassSlot& slot = realm->typedArrayClass(TypeFloat32);
    EXPECT_FALSE(slot.structureProperty().isInitialized());

    JSCell* constant = realm->linkTimeConstant(LinkTimeConstant::Float32Array);
    ASSERT_TRUE(constant);
    EXPECT_TRUE(slot.structureProperty().isInitialized());
    // What the global "Float32Array" entry reads: the class slot's constructor.
    EXPECT_EQ(constant, realm->typedArrayConstructorForType(TypeFloat32));
    EXPECT_EQ(realm->linkTimeConstant(LinkTimeConstant::Float32Array), constant);
    EXPECT_FALSE(realm->typedArrayClass(TypeFloat64).structureProperty().isInitialized());

    auto* constructor = static_cast<InternalFunction*>(constant);
    JSObject* prototype = slot.prototype(realm);
    EXPECT_EQ(prototypeOf(prototype), realm->typedArrayPrototype());
    EXPECT_EQ(prototypeOf(constructor), realm->typedArrayConstructor());
    EXPECT_EQ(prototypeOf(realm->typedArrayPrototype()), realm->objectPrototype());
    EXPECT_EQ(prototypeOf(realm->typedArrayConstructor()), realm->functionPrototype());
    unsigned attributes;
    EXPECT_EQ(own(prototype, "constructor", attributes), JSValue(constructor));
    EXPECT_EQ(own(realm->typedArrayPrototype(), "constructor", attributes), JSValue(realm->typedArrayConstructor()));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);

    Structure* instances = realm->structureForTypedArrayType(TypeFloat32);
    EXPECT_EQ(instances->typeInfoType(), Float32ArrayType);
    EXPECT_EQ(instances->typeInfoInlineFlags(), 0x08);
    EXPECT_EQ(instances->storedPrototype(), JSValue(prototype));
    // The class also completed its resizable-buffer structure.
    Structure* resizable = realm->resizableOrGrowableSharedStructureForTypedArrayType(TypeFloat32);
    EXPECT_EQ(resizable->storedPrototype(), JSValue(prototype));
    EXPECT_EQ(resizable->classInfoForCells()->parentClass, instances->classInfoForCells());
}

TEST_F(TypedArrayClasses, TheResizableStructureFirstCreatesItsClass)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    Structure* resizable = realm->resizableOrGrowableSharedStructureForTypedArrayType(TypeInt16);
    ASSERT_TRUE(resizable);
    EXPECT_TRUE(realm->typedArrayClass(TypeInt16).structureProperty().isInitialized());
    JSObject* prototype = realm->typedArrayClass(TypeInt16).prototype(realm);
    EXPECT_EQ(resizable->storedPrototype(), JSValue(prototype));
    EXPECT_EQ(resizable->typeInfoType(), Int16ArrayType);
    EXPECT_EQ(prototypeOf(prototype), realm->typedArrayPrototype());
    EXPECT_EQ(realm->resizableOrGrowableSharedStructureForTypedArrayType(TypeInt16), resizable);

    // The %TypedArray% constructor first: it completes its prototype.
    JSGlobalObject* other = JSGlobalObject::create(vm());
    JSObject* constructor = other->typedArrayConstructor();
    ASSERT_TRUE(constructor);
    EXPECT_EQ(other->typedArrayPrototype()->getDirect(vm(), name("constructor")), JSValue(constructor));
}

TEST_F(TypedArrayClasses, ConstructorsAndPrototypes)
{
    struct Case {
        TypedArrayType type;
        const char* name;
        int bytesPerElement;
    };
    const Case cases[] = {
        { TypeInt8, "Int8Array", 1 },
        { TypeUint8, "Uint8Array", 1 },
        { TypeUint8Clamped, "Uint8ClampedArray", 1 },
        { TypeInt16, "Int16Array", 2 },
        { TypeUint16, "Uint16Array", 2 },
        { TypeInt32, "Int32Array", 4 },
        { TypeUint32, "Uint32Array", 4 },
        { TypeFloat16, "Float16Array", 2 },
        { TypeFloat32, "Float32Array", 4 },
        { TypeFloat64, "Float64Array", 8 },
        { TypeBigInt64, "BigInt64Array", 8 },
        { TypeBigUint64, "BigUint64Array", 8 },
        { TypeDataView, "DataView", 1 },
    };
    JSGlobalObject* realm = globalObject();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* constructor = jsDynamicCast<InternalFunction>(realm->typedArrayConstructorForType(c.type));
        ASSERT_TRUE(constructor);
        unsigned attributes;
        EXPECT_EQ(own(constructor, "length", attributes), jsNumber(c.type == TypeDataView ? 1 : 3));
        EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
        EXPECT_EQ(stringValue(own(constructor, "name", attributes)), c.name);
        JSObject* prototype = asObject(own(constructor, "prototype", attributes));
        EXPECT_EQ(attributes, readOnlyDontEnumDontDelete);
        EXPECT_EQ(own(constructor, "BYTES_PER_ELEMENT", attributes), jsNumber(c.bytesPerElement));
        EXPECT_EQ(attributes, readOnlyDontEnumDontDelete);
        DeletePropertySlot slot;
        EXPECT_FALSE(JSObject::deleteProperty(constructor, realm, name("BYTES_PER_ELEMENT"), slot));
        EXPECT_EQ(constructor->getDirect(vm(), name("BYTES_PER_ELEMENT")), jsNumber(c.bytesPerElement));

        if (c.type == TypeDataView) {
            EXPECT_TRUE(prototype->getDirect(vm(), name("BYTES_PER_ELEMENT")).isEmpty());
            EXPECT_EQ(prototypeOf(prototype), realm->objectPrototype());
            EXPECT_EQ(prototypeOf(constructor), realm->functionPrototype());
            EXPECT_EQ(realm->structureForTypedArrayType(c.type)->typeInfoType(), DataViewType);
            continue;
        }
        EXPECT_EQ(own(prototype, "BYTES_PER_ELEMENT", attributes), jsNumber(c.bytesPerElement));
        EXPECT_EQ(attributes, readOnlyDontEnumDontDelete);
        EXPECT_FALSE(JSObject::deleteProperty(prototype, realm, name("BYTES_PER_ELEMENT"), slot));
        EXPECT_EQ(prototype->classInfo()->className, std::string(c.name) + "Prototype");
        EXPECT_EQ(realm->structureForTypedArrayType(c.type)->typeInfoType(), typeForTypedArrayType(c.type));
        EXPECT_EQ(realm->linkTimeConstant(static_cast<LinkTimeConstant>(static_cast<unsigned>(LinkTimeConstant::Int8Array) + c.type - 1)), constructor);

        // Called without new.
        EXPECT_TRUE(callNative(constructor->callEntry(), constructor, jsUndefined()).isEmpty());
        EXPECT_EQ(exceptionMessage(), std::string("calling ") + c.name + " constructor without new is invalid");
        vm().clearPendingException();
        if (c.type != TypeUint8) {
            EXPECT_TRUE(prototype->getDirect(vm(), name("toHex")).isEmpty());
            EXPECT_TRUE(constructor->getDirect(vm(), name("fromHex")).isEmpty());
        }
    }
}

TEST_F(TypedArrayClasses, OnlyUint8ArrayCarriesTheBase64AndHexFunctions)
{
    JSObject* constructor = globalObject()->typedArrayConstructorForType(TypeUint8);
    JSObject* prototype = globalObject()->typedArrayClass(TypeUint8).prototype(globalObject());
    EXPECT_EQ(ownNames(prototype, DontEnumPropertiesMode::Include),
        (std::vector<std::string> { "BYTES_PER_ELEMENT", "setFromBase64", "setFromHex", "toBase64", "toHex", "constructor" }));
    EXPECT_EQ(ownNames(constructor, DontEnumPropertiesMode::Include),
        (std::vector<std::string> { "length", "name", "prototype", "BYTES_PER_ELEMENT", "fromBase64", "fromHex" }));
    EXPECT_TRUE(ownNames(prototype, DontEnumPropertiesMode::Exclude).empty());
    struct Case {
        JSObject* object;
        const char* key;
        int length;
    };
    const Case functions[] = {
        { prototype, "setFromBase64", 1 }, { prototype, "setFromHex", 1 }, { prototype, "toBase64", 0 }, { prototype, "toHex", 0 },
        { constructor, "fromBase64", 1 }, { constructor, "fromHex", 1 }
    };
    for (const Case& c : functions) {
        SCOPED_TRACE(c.key);
        unsigned attributes;
        JSObject* function = asObject(own(c.object, c.key, attributes));
        EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
        EXPECT_EQ(function->get(globalObject(), name("length")), jsNumber(c.length));
        EXPECT_EQ(stringValue(function->get(globalObject(), name("name"))), c.key);
    }
}

TEST_F(TypedArrayClasses, TypedArrayPrototypeAndConstructor)
{
    JSObject* prototype = globalObject()->typedArrayPrototype();
    std::vector<std::string> names = ownNames(prototype, DontEnumPropertiesMode::Include);
    const std::vector<std::string> strings { "toString", "buffer", "byteLength", "byteOffset", "copyWithin", "sort", "every", "filter",
        "entries", "includes", "fill", "find", "findLast", "findIndex", "findLastIndex", "forEach", "indexOf", "join", "keys",
        "lastIndexOf", "length", "map", "reduce", "reduceRight", "reverse", "set", "slice", "some", "subarray", "toLocaleString",
        "toReversed", "toSorted", "with", "at", "values", "constructor" };
    ASSERT_EQ(names.size(), strings.size() + 2);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + strings.size()), strings);
    EXPECT_EQ(prototype->getDirect(vm(), vm().propertyNames->symbolIterator), prototype->getDirect(vm(), name("values")));
    unsigned attributes;
    own(prototype, "length", attributes);
    EXPECT_EQ(attributes, PropertyAttribute::Accessor | PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);

    auto* constructor = static_cast<InternalFunction*>(globalObject()->typedArrayConstructor());
    EXPECT_EQ(ownNames(constructor, DontEnumPropertiesMode::Include), (std::vector<std::string> { "length", "name", "prototype", "of", "from" }));
    EXPECT_EQ(own(constructor, "length", attributes), jsNumber(0));
    EXPECT_EQ(stringValue(own(constructor, "name", attributes)), "TypedArray");
    EXPECT_TRUE(callNative(constructor->callEntry(), constructor, jsUndefined()).isEmpty());
    EXPECT_EQ(exceptionMessage(), "%TypedArray% should not be called directly");
    vm().clearPendingException();
    CallData construct;
    constructor->methodTable()->constructTargetFor(constructor, construct);
    EXPECT_EQ(construct.type, CallData::Type::Native);

    // A skeleton names itself in its error.
    JSValue join = prototype->getDirect(vm(), name("join"));
    EXPECT_TRUE(callNative(notImplementedYetHostFunction, asObject(join), jsUndefined()).isEmpty());
    EXPECT_EQ(exceptionMessage(), "join is not implemented yet");
    vm().clearPendingException();
}

} // namespace
} // namespace ZVN
