#include "ObjectModelTestSupport.h"

#include "runtime/bigint/JSBigInt.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalProxy.h"
#include "runtime/object/BufferAccessorRegistry.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/TypeofAndPrototypeChain.h"
#include "runtime/tests/HostFunctionStubs.h"

#include <new>
#include <string>

namespace ZVN {
namespace {

using HostFunctionStubs::returnsUndefined;

// Objects whose class decides whether they are callable.
class ClassDecidesCallability final : public JSObject {
public:
    DECLARE_INFO;
    static inline bool callable = true;

    static ClassDecidesCallability* create(VM& vm, JSGlobalObject* globalObject)
    {
        Structure* structure = Structure::create(vm, globalObject, jsNull(), TypeInfo(ObjectType, CallabilityFromClass), info(), NonArray, 0);
        void* memory = vm.heap.cellSpace.allocate(sizeof(ClassDecidesCallability), AllocationFailureMode::Assert);
        return new (memory) ClassDecidesCallability(vm, structure);
    }
    static void callTargetFor(JSCell*, CallData& data)
    {
        data.type = CallData::Type::None;
        if (!callable)
            return;
        data.type = CallData::Type::Native;
        data.native.function = returnsUndefined;
        data.native.isBoundFunction = false;
        data.native.isWasm = false;
    }

private:
    ClassDecidesCallability(VM& vm, Structure* structure)
        : JSObject(vm, structure)
    {
    }
};
const ClassInfo ClassDecidesCallability::s_info = ZVN_CLASS_INFO("ClassDecidesCallability", &JSObject::s_info, nullptr, noCellTypeRange(), ClassDecidesCallability);

class TypeofAndChains : public ObjectModelTest {
protected:
    static std::string typeOf(JSValue value, bool cannotRunClassCode = false)
    {
        JSString* result = jsTypeStringForValue(vm(), globalObject(), value, cannotRunClassCode);
        if (!result)
            return "(null)";
        return String(result->tryGetValueImpl()).utf8().data();
    }
};

TEST_F(TypeofAndChains, TypeStrings)
{
    ClassDecidesCallability::callable = true;
    JSObject* callableByClass = ClassDecidesCallability::create(vm(), globalObject());
    struct Case {
        const char* label;
        JSValue value;
        const char* expected;
    } cases[] = {
        { "undefined", jsUndefined(), "undefined" },
        { "null", jsNull(), "object" },
        { "true", jsBoolean(true), "boolean" },
        { "int32", jsNumber(1), "number" },
        { "double", jsDoubleNumber(2.5), "number" },
        { "string", JSValue(string("s")), "string" },
        { "1n", JSValue(JSBigInt::createFromInt32(globalObject(), vm(), 1)), "bigint" },
        { "symbol", JSValue(Symbol::create(vm())), "symbol" },
        { "plain object", JSValue(plainObject(jsNull())), "object" },
        { "host function", JSValue(JSFunction::create(vm(), globalObject(), 0, String("f"_s), returnsUndefined)), "function" },
        { "callable by its class", JSValue(callableByClass), "function" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(typeOf(c.value), c.expected) << c.label;

    ClassDecidesCallability::callable = false;
    EXPECT_EQ(typeOf(JSValue(callableByClass)), "object");
    // A compiler thread must not run class code: it gives up.
    EXPECT_EQ(typeOf(JSValue(callableByClass), true), "(null)");
    ClassDecidesCallability::callable = true;
    // The answers are the VM's own strings.
    EXPECT_EQ(jsTypeStringForValue(vm(), globalObject(), jsNull()), vm().smallStrings.namedString(SmallStrings::Object));
}

TEST_F(TypeofAndChains, DictionaryPrototypesAreFlattenedOnce)
{
    JSObject* prototype = plainObject(jsNull());
    prototype->putDirect(vm(), name("p"), jsNumber(1));
    prototype->convertToCacheableDictionary(vm());
    ASSERT_NE(prototype->structure()->dictionaryKind(), DictionaryKind::None);
    JSObject* base = plainObject(JSValue(prototype));

    bool sawPolyProto = true;
    EXPECT_EQ(normalizePrototypeChain(globalObject(), base, sawPolyProto), 1);
    EXPECT_FALSE(sawPolyProto);
    EXPECT_EQ(prototype->structure()->dictionaryKind(), DictionaryKind::None);
    EXPECT_TRUE(prototype->structure()->hasFlag(StructureFlag::FlattenedBefore));
    EXPECT_EQ(normalizePrototypeChain(globalObject(), base, sawPolyProto), 1);

    // Once a dictionary again, the chain is not cacheable.
    prototype->convertToCacheableDictionary(vm());
    EXPECT_EQ(normalizePrototypeChain(globalObject(), base, sawPolyProto), -1);

    // Primitive cells start from their realm's prototypes.
    bool unused;
    int fromString = normalizePrototypeChain(globalObject(), string("s"), unused);
    EXPECT_EQ(fromString, 1 + normalizePrototypeChain(globalObject(), globalObject()->stringPrototype(), unused));
}

TEST_F(TypeofAndChains, ChainsThroughTheGlobalProxyAreNotCacheable)
{
    JSObject* proxy = globalObject()->globalThis();
    bool sawPolyProto;
    EXPECT_EQ(normalizePrototypeChain(globalObject(), proxy, sawPolyProto), -1);
    JSObject* above = plainObject(JSValue(proxy));
    EXPECT_EQ(normalizePrototypeChain(globalObject(), above, sawPolyProto), -1);
}

TEST_F(TypeofAndChains, BrandingTwiceChainsTwoBrandedStructures)
{
    Structure* plain = JSObject::createStructure(vm(), globalObject(), jsNull());
    auto first = AtomStringImpl::add("#first", 6);
    auto second = AtomStringImpl::add("#second", 7);
    BrandedStructure* once = BrandedStructure::create(vm(), plain, first.get());
    BrandedStructure* twice = BrandedStructure::create(vm(), once, second.get());
    EXPECT_EQ(once->variant(), StructureVariant::Branded);
    EXPECT_EQ(once->brand(), first.get());
    EXPECT_EQ(once->parentBrandStructureID(), StructureID());
    EXPECT_EQ(twice->brand(), second.get());
    EXPECT_EQ(twice->parentBrandStructureID(), once->id());
    EXPECT_EQ(twice->storedPrototype(), jsNull());
    EXPECT_EQ(twice->classInfoForCells(), plain->classInfoForCells());
}

TEST_F(TypeofAndChains, BufferAccessorRegistryFindsNothing)
{
    for (const void* address : { reinterpret_cast<const void*>(&returnsUndefined), static_cast<const void*>(globalObject()), static_cast<const void*>(nullptr) }) {
        BufferAccessorRegistry::Lookup lookup = BufferAccessorRegistry::find(address);
        EXPECT_FALSE(lookup.found);
    }
}

} // namespace
} // namespace ZVN
