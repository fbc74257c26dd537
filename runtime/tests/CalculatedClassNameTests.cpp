#include "StructureTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/tests/HostFunctionStubs.h"

#include <new>

namespace ZVN {

namespace {

// A class record for an object whose "constructor" the no-realm case never
// reads.
struct TestFunction : JSObject {
    DECLARE_INFO;
};
const ClassInfo TestFunction::s_info = ZVN_CLASS_INFO("Function", JSObject::info(), nullptr, cellTypeRange(JSFunctionType, NullSetterFunctionType), TestFunction);

using HostFunctionStubs::returnsUndefined;

struct CountingAccessor : JSCell {
    CountingAccessor(VM& vm, Structure* structure, GetValueFunc getter)
        : JSCell(vm, structure)
        , getter(getter)
    {
    }
    GetValueFunc getter;
    PutValueFunc setter { nullptr };
    const ClassInfo* domClass { nullptr };
    const void* extra { nullptr };
    DECLARE_INFO;
};
const ClassInfo CountingAccessor::s_info = ZVN_CLASS_INFO("CustomGetterSetter", nullptr, nullptr, noCellTypeRange(), CountingAccessor);

unsigned getterRuns = 0;
EncodedJSValue countingGetter(JSGlobalObject*, EncodedJSValue thisValue, PropertyName)
{
    ++getterRuns;
    return thisValue;
}

class CalculatedClassNameTest : public StructureTest {
protected:
    static std::string className(JSObject* object)
    {
        String name = JSObject::calculatedClassName(object);
        CString text = name.utf8();
        return std::string(text.data(), text.length());
    }
    static void define(JSObject* object, const char* text, JSValue value)
    {
        PropertyName property(key(text));
        object->putDirectPropertiesBatch(vm(), &property, &value, 1);
    }
    // A host function or an internal function of that name.
    static JSObject* function(const char* functionName, JSType type = JSFunctionType)
    {
        if (type == JSFunctionType)
            return JSFunction::create(vm(), globalObject(), 0, String::fromUTF8(functionName), returnsUndefined);
        Structure* structure = Structure::create(vm(), globalObject(), JSValue(globalObject()->functionPrototype()), TypeInfo(type), InternalFunction::info());
        InternalFunction* internal = InternalFunction::create(vm(), structure, returnsUndefined, nullptr);
        internal->finishCreation(vm(), 0, String::fromUTF8(functionName), false);
        return internal;
    }
    // A class's prototype whose "constructor" is the function, and an instance.
    static JSObject* instanceOf(JSObject* constructor)
    {
        JSObject* prototype = plainObject(jsNull());
        define(prototype, "constructor", constructor);
        return plainObject(prototype);
    }
};

} // namespace

TEST_F(CalculatedClassNameTest, ConstructorNameFromTheObjectOrItsPrototype)
{
    JSObject* point = function("Point");
    JSObject* instance = instanceOf(point);
    EXPECT_EQ(className(instance), "Point");
    EXPECT_EQ(className(asObject(instance->getPrototypeDirect())), "Point");

    // "displayName" wins over "name"; internal functions count too.
    JSObject* internal = function("Inner", InternalFunctionType);
    define(internal, "displayName", string("Shown"));
    EXPECT_EQ(className(instanceOf(internal)), "Shown");

    // A function's own "name" data string comes before its executable's
    // name; an accessor "name" is never run and the executable answers.
    JSObject* renamed = function("Declared");
    define(renamed, "name", string("Renamed"));
    EXPECT_EQ(className(instanceOf(renamed)), "Renamed");
    EXPECT_EQ(className(instanceOf(function("Declared"))), "Declared");
    JSObject* internalWithoutDisplayName = function("Internal", InternalFunctionType);
    EXPECT_EQ(className(instanceOf(internalWithoutDisplayName)), "Internal");
    EXPECT_FALSE(vm().exception());

    // A constructor that is not a function gives no name.
    EXPECT_EQ(className(instanceOf(plainObject(jsNull()))), "Object");
}

TEST_F(CalculatedClassNameTest, PlainObjectsAndToStringTags)
{
    JSObject* objectConstructor = function("Object");
    EXPECT_EQ(className(instanceOf(objectConstructor)), "Object");
    EXPECT_EQ(className(plainObject(jsNull())), "Object");

    JSObject* tagged = instanceOf(objectConstructor);
    define(tagged, "x", jsNumber(1));
    PropertyName tag(vm().propertyNames->symbolToStringTag);
    JSValue module = string("Module");
    tagged->putDirectPropertiesBatch(vm(), &tag, &module, 1);
    EXPECT_EQ(className(tagged), "Module");

    // The tag is found along the chain; a non-string tag is ignored.
    JSObject* inherits = plainObject(tagged);
    EXPECT_EQ(className(inherits), "Module");
    JSObject* numberTag = instanceOf(objectConstructor);
    JSValue number = jsNumber(3);
    numberTag->putDirectPropertiesBatch(vm(), &tag, &number, 1);
    EXPECT_EQ(className(numberTag), "Object");
}

TEST_F(CalculatedClassNameTest, AccessorsAreNeverRun)
{
    Structure* accessorStructure = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(CustomGetterSetterType), CountingAccessor::info());
    void* memory = vm().heap.cellSpace.allocate(sizeof(CountingAccessor), AllocationFailureMode::Assert);
    auto* accessor = new (memory) CountingAccessor(vm(), accessorStructure, countingGetter);

    PropertyOffset offset = invalidOffset;
    Structure* structure = add(fresh(), "constructor", 0x20, &offset);
    JSObject* object = JSObject::create(vm(), structure);
    object->putDirectOffset(vm(), offset, accessor);
    getterRuns = 0;
    EXPECT_EQ(className(object), "Object");
    EXPECT_EQ(getterRuns, 0u);
    EXPECT_FALSE(vm().exception());
}

TEST_F(CalculatedClassNameTest, NoRealmGivesTheClassRecordName)
{
    // A "constructor" that would say otherwise is not looked at.
    Structure* structure = Structure::create(vm(), nullptr, jsNull(), TypeInfo(ObjectType), TestFunction::info(), NonArray, 4);
    JSObject* object = JSObject::create(vm(), structure);
    define(object, "constructor", function("Point"));
    EXPECT_EQ(className(object), "Function");
}

} // namespace ZVN
