#include "ObjectModelTestSupport.h"

#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalProxy.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/VMTraps.h"

#include <algorithm>

namespace ZVN {
namespace {

class RealmCreation : public ObjectModelTest {
protected:
    static JSGlobalObject* createRealm() { return JSGlobalObject::create(vm(), JSGlobalObject::createStructure(vm())); }
    static JSGlobalProxy* proxyOf(JSGlobalObject* realm) { return static_cast<JSGlobalProxy*>(realm->globalThis()); }
};

TEST_F(RealmCreation, TheRealmIsFinishedWithItsProxyAndKnowsItself)
{
    JSGlobalObject* realm = createRealm();
    EXPECT_EQ(realm->structure()->realm(), realm);
    EXPECT_EQ(realm->globalObjectMethodTable(), &JSGlobalObject::s_globalObjectMethodTable);
    EXPECT_EQ(realm->runtimeFlags(), 0u);

    JSGlobalProxy* proxy = proxyOf(realm);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->classInfo(), JSGlobalProxy::info());
    EXPECT_EQ(proxy->target(), realm);
    EXPECT_FALSE(proxy->butterfly());
    Structure* structure = proxy->structure();
    EXPECT_EQ(structure->typeInfoType(), GlobalProxyType);
    EXPECT_EQ(structure->typeInfoType(), static_cast<JSType>(42));
    EXPECT_EQ(structure->typeInfoInlineFlags(), 0x18);
    EXPECT_EQ(structure->outOfLineTypeFlags(), 0x2502);
    EXPECT_EQ(structure->realm(), realm);
    EXPECT_EQ(structure->storedPrototype(), realm->getPrototypeDirect());
    EXPECT_EQ(structure->inlineCapacity(), 0u);

    // The builtins that the lazily created properties rely on exist.
    EXPECT_TRUE(realm->objectPrototype());
    EXPECT_TRUE(realm->functionPrototype());
    EXPECT_TRUE(realm->plainObjectStructure());
    EXPECT_TRUE(realm->hostFunctionStructure());
}

TEST_F(RealmCreation, AProxyOverAnObjectPrototypeMarksThePrototype)
{
    // The driver's realm has a null prototype; one with an object prototype
    // must see it marked as a prototype and shared by the proxy.
    JSObject* prototype = plainObject(jsNull());
    Structure* structure = Structure::create(vm(), nullptr, JSValue(prototype), TypeInfo(GlobalObjectType, JSGlobalObject::structureFlags), JSGlobalObject::info(), NonArray, 0);
    JSGlobalObject* realm = JSGlobalObject::create(vm(), structure);
    EXPECT_EQ(proxyOf(realm)->structure()->storedPrototype(), JSValue(prototype));
    EXPECT_TRUE(prototype->structure()->hasFlag(StructureFlag::MayBePrototype));
}

struct TerminationObservation {
    static inline bool sawPendingException = true;
    static inline bool sawDeferral = false;
    static void runtimeFlags(uint32_t& flags, const JSGlobalObject* realm)
    {
        sawPendingException = realm->vm().exception();
        sawDeferral = realm->vm().terminationDeferralDepth() > 0;
        flags = 0x24;
    }
};

class RealmCreationUnderTermination : public RealmCreation {
protected:
    void TearDown() override
    {
        clearTerminationForNextTest();
        RealmCreation::TearDown();
    }
};

TEST_F(RealmCreationUnderTermination, ATerminationRequestWaitsUntilTheRealmIsComplete)
{
    Exception* termination = vm().ensureTerminationException();
    vm().traps().requestTrap(VMTraps::TerminationTrap);
    vm().throwTerminationIfRequested();
    ASSERT_EQ(vm().exception(), termination);

    GlobalObjectMethodTable table = JSGlobalObject::s_globalObjectMethodTable;
    table.javaScriptRuntimeFlags = TerminationObservation::runtimeFlags;
    JSGlobalObject* realm = JSGlobalObject::create(vm(), &table);

    // During finishing nothing was pending and termination was deferred.
    EXPECT_FALSE(TerminationObservation::sawPendingException);
    EXPECT_TRUE(TerminationObservation::sawDeferral);
    EXPECT_EQ(realm->runtimeFlags(), 0x24u);
    // Afterwards the realm is complete and the termination is pending again.
    EXPECT_EQ(vm().exception(), termination);
    EXPECT_EQ(vm().terminationDeferralDepth(), 0u);
    ASSERT_TRUE(realm->globalThis());
    EXPECT_EQ(proxyOf(realm)->target(), realm);
    EXPECT_EQ(realm->structure()->realm(), realm);
}

class GlobalProxyForwarding : public RealmCreation {
protected:
    static JSGlobalObject* realm()
    {
        static JSGlobalObject* realm = realmKeptForTheProcess();
        return realm;
    }
    static JSObject* proxy() { return realm()->globalThis(); }
};

TEST_F(GlobalProxyForwarding, PropertyOperationsActOnTheGlobalObject)
{
    JSObject* through = proxy();
    const CellOperations& operations = *through->methodTable();

    // Define through the proxy; the global object holds the property.
    PropertyDescriptor descriptor(jsNumber(7), 0);
    EXPECT_TRUE(operations.defineOwnProperty(through, realm(), name("viaProxy"), descriptor, true));
    PropertySlot direct(JSValue(realm()), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(realm()->methodTable()->getOwnProperty(realm(), realm(), name("viaProxy"), direct));
    EXPECT_EQ(direct.plainValue(), jsNumber(7));

    // Put through the proxy, read through the proxy.
    PutPropertySlot putSlot(JSValue(through), false);
    EXPECT_TRUE(operations.put(through, realm(), name("putViaProxy"), jsNumber(9), putSlot));
    EXPECT_EQ(realm()->get(realm(), name("putViaProxy")), jsNumber(9));
    PropertySlot read(JSValue(through), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(operations.getOwnProperty(through, realm(), name("viaProxy"), read));
    EXPECT_EQ(read.plainValue(), jsNumber(7));

    // Enumerate through the proxy.
    PropertyNameArray names(vm(), PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
    operations.ownKeys(through, realm(), names, DontEnumPropertiesMode::Exclude);
    bool listed = false;
    for (size_t i = 0; i < names.size(); ++i)
        listed |= String(names[i]) == String("viaProxy");
    EXPECT_TRUE(listed);

    // Delete through the proxy.
    DeletePropertySlot deleteSlot;
    EXPECT_TRUE(operations.deleteProperty(through, realm(), name("viaProxy"), deleteSlot));
    PropertySlot gone(JSValue(realm()), PropertySlot::InternalMethodType::GetOwnProperty);
    EXPECT_FALSE(realm()->methodTable()->getOwnProperty(realm(), realm(), name("viaProxy"), gone));

    // Indexed operations.
    EXPECT_TRUE(operations.putIndex(through, realm(), 3, jsNumber(4), true));
    PropertySlot indexed(JSValue(through), PropertySlot::InternalMethodType::GetOwnProperty);
    ASSERT_TRUE(operations.getOwnIndex(through, realm(), 3, indexed));
    EXPECT_EQ(indexed.plainValue(), jsNumber(4));
}

TEST_F(GlobalProxyForwarding, PrototypeAndExtensibilityAreTheGlobalObjects)
{
    JSGlobalObject* fresh = createRealm();
    JSObject* through = fresh->globalThis();
    const CellOperations& operations = *through->methodTable();
    EXPECT_EQ(operations.getPrototypeOf(through, fresh), fresh->getPrototypeDirect());

    JSObject* prototype = plainObject(jsNull());
    EXPECT_TRUE(operations.setPrototypeOf(through, fresh, JSValue(prototype), true));
    EXPECT_EQ(fresh->getPrototypeDirect(), JSValue(prototype));

    EXPECT_TRUE(operations.isExtensible(through, fresh));
    EXPECT_TRUE(operations.preventExtensions(through, fresh));
    EXPECT_FALSE(fresh->methodTable()->isExtensible(fresh, fresh));
    EXPECT_FALSE(operations.isExtensible(through, fresh));
}

TEST_F(RealmCreation, PlainFunctionStructuresAreTheRealmsOwn)
{
    JSGlobalObject* realm = createRealm();
    EXPECT_TRUE(realm->isPlainFunctionStructure(realm->hostFunctionStructure()));
    for (bool builtin : { false, true }) {
        for (uint8_t kind = 0; kind < JSFunction::numberOfScriptStructureKinds; ++kind) {
            if (Structure* structure = realm->scriptFunctionStructure(builtin, kind)) {
                EXPECT_TRUE(realm->isPlainFunctionStructure(structure)) << builtin << kind;
            }
        }
    }
    // Another realm's, a function structure with another prototype, and an
    // object structure are not.
    EXPECT_FALSE(realm->isPlainFunctionStructure(globalObject()->hostFunctionStructure()));
    EXPECT_FALSE(realm->isPlainFunctionStructure(JSFunction::createStructure(vm(), realm, JSValue(realm->objectPrototype()))));
    EXPECT_FALSE(realm->isPlainFunctionStructure(JSFunction::createStructure(vm(), realm, JSValue(realm->functionPrototype()))));
    EXPECT_FALSE(realm->isPlainFunctionStructure(realm->plainObjectStructure()));
}

TEST(IntrinsicNames, NumbersNameTheirIntrinsics)
{
    struct Case {
        unsigned value;
        const char* name;
    };
    static constexpr Case cases[] = {
        { 0, "NoIntrinsic" },
        { 1, "AbsIntrinsic" },
        { 19, "ArrayPushIntrinsic" },
        { 135, "BoundFunctionCallIntrinsic" },
        { 228, "CPUPauseIntrinsic" },
        { 229, "DataViewGetInt8" },
        { 250, "DataViewSetBigUint64" },
        { 251, "BufferAccessorIntrinsic" },
        { 252, "WasmFunctionIntrinsic" },
    };
    for (const Case& entry : cases) {
        KTL::ASCIILiteral name = intrinsicName(static_cast<Intrinsic>(entry.value));
        EXPECT_STREQ(name.characters(), entry.name) << entry.value;
        EXPECT_EQ(name.size(), strlen(entry.name) + 1);
    }
    StringPrintStream out;
    printIntrinsic(out, DataViewGetFloat16);
    EXPECT_EQ(out.toString(), String("DataViewGetFloat16"));
}

TEST(IntrinsicNames, OnlyTheIterationIntrinsicsHaveAnIterationKind)
{
    EXPECT_EQ(iterationKindForIntrinsic(ArrayValuesIntrinsic), IterationKind::Values);
    EXPECT_EQ(iterationKindForIntrinsic(TypedArrayValuesIntrinsic), IterationKind::Values);
    EXPECT_EQ(iterationKindForIntrinsic(ArrayKeysIntrinsic), IterationKind::Keys);
    EXPECT_EQ(iterationKindForIntrinsic(TypedArrayKeysIntrinsic), IterationKind::Keys);
    EXPECT_EQ(iterationKindForIntrinsic(ArrayEntriesIntrinsic), IterationKind::Entries);
    EXPECT_EQ(iterationKindForIntrinsic(TypedArrayEntriesIntrinsic), IterationKind::Entries);
    EXPECT_FALSE(iterationKindForIntrinsic(JSMapValuesIntrinsic));
    EXPECT_FALSE(iterationKindForIntrinsic(NoIntrinsic));
}

TEST(IntrinsicNamesDeathTest, AValueBeyondTheLastEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(intrinsicName(static_cast<Intrinsic>(253)), "");
}

} // namespace
} // namespace ZVN
