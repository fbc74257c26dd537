// The realm's special structures: each lazy slot the set-up registers makes
// its structure once, with its type, type flags, class record and prototype.

#include "ObjectModelTestSupport.h"

#include "runtime/debugger/DebuggerScope.h"
#include "runtime/function/JSCallbackClasses.h"
#include "runtime/function/JSCustomGetterFunction.h"
#include "runtime/function/JSNativeStdFunction.h"
#include "runtime/function/JSRemoteFunction.h"
#include "runtime/function/JSWithScope.h"
#include "runtime/function/StrictEvalActivation.h"
#include "runtime/global/RealmSpecialStructures.h"
#include "runtime/module/JSModuleEnvironment.h"
#include "runtime/module/JSModuleNamespaceObject.h"
#include "runtime/module/ModuleRecordClasses.h"
#include "runtime/object/JSRawJSONObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"

#include <cstring>

namespace ZVN {
namespace {

class RealmSpecialStructures : public ObjectModelTest {
protected:
    // The realm's slot registered with `constant`: the one word of the realm
    // that holds the constant's address with the lazy bit. Null when no word
    // or more than one does.
    static LazyCellProperty* registeredSlot(JSGlobalObject* realm, const LazyCellProperty::Constant& constant)
    {
        uintptr_t expected = reinterpret_cast<uintptr_t>(&constant) | LazyCellProperty::lazyBit;
        auto* words = reinterpret_cast<uintptr_t*>(realm);
        LazyCellProperty* found = nullptr;
        for (size_t i = 0; i < JSGlobalObject::allocationSize() / sizeof(uintptr_t); ++i) {
            if (words[i] != expected)
                continue;
            if (found)
                return nullptr;
            found = reinterpret_cast<LazyCellProperty*>(&words[i]);
        }
        return found;
    }
};

// Flags of a row whose structure routine its class already had (the with
// scope and raw JSON) are that class's and not checked here.
constexpr int ownersFlags = -1;

struct Row {
    const char* what;
    const LazyCellProperty::Constant& constant;
    JSType type;
    int inlineFlags;
    int outOfLineFlags;
    const ClassInfo* classInfo;
    const char* className;
    // Function.prototype, Object.prototype or none.
    enum class Prototype { Function,
        Object,
        None } prototype;
};

TEST_F(RealmSpecialStructures, EachSlotMakesItsStructureOnce)
{
    using P = Row::Prototype;
    const Row rows[] = {
        { "custom getter function", functionStructureConstants[0], JSFunctionType, 0x0e, 0x0405, JSCustomGetterFunction::info(), "Function", P::Function },
        { "custom setter function", functionStructureConstants[1], JSFunctionType, 0x0e, 0x0405, JSCustomSetterFunction::info(), "Function", P::Function },
        { "native function owning a callable", functionStructureConstants[2], JSFunctionType, 0x0e, 0x0405, JSNativeStdFunction::info(), "Function", P::Function },
        { "remote function", functionStructureConstants[3], JSFunctionType, 0x0e, 0x0405, JSRemoteFunction::info(), "Function", P::Function },
        { "debugger scope", scopeAndCallbackStructureConstants[0], ObjectType, 0x08, 0x0402, DebuggerScope::info(), "DebuggerScope", P::None },
        { "with scope", scopeAndCallbackStructureConstants[1], WithScopeType, ownersFlags, ownersFlags, JSWithScope::info(), "WithScope", P::None },
        { "strict eval activation", scopeAndCallbackStructureConstants[2], StrictEvalActivationType, 0, 0, StrictEvalActivation::info(), "Object", P::None },
        { "module environment", scopeAndCallbackStructureConstants[3], ModuleEnvironmentType, 0x08, 0x0404, JSModuleEnvironment::info(), "JSModuleEnvironment", P::None },
        { "callback constructor", scopeAndCallbackStructureConstants[4], ObjectType, 0x02, 0x0001, JSCallbackConstructor::info(), "CallbackConstructor", P::Object },
        { "callback function", scopeAndCallbackStructureConstants[5], InternalFunctionType, 0x06, 0x0001, JSCallbackFunction::info(), "CallbackFunction", P::Function },
        { "callback object", scopeAndCallbackStructureConstants[6], ObjectType, 0x0c, 0x150d, JSCallbackObject::info(), "CallbackObject", P::Object },
        { "raw JSON object", scopeAndCallbackStructureConstants[7], ObjectType, ownersFlags, ownersFlags, JSRawJSONObject::info(), "Object", P::None },
        { "module record", moduleRecordStructureConstants[0], ObjectType, 0, 0, JSModuleRecord::info(), "ModuleRecord", P::None },
        { "synthetic module record", moduleRecordStructureConstants[1], ObjectType, 0, 0, SyntheticModuleRecord::info(), "ModuleRecord", P::None },
        { "module namespace object", moduleNamespaceObjectStructureConstant, ModuleNamespaceObjectType, 0x08, 0x05c2, JSModuleNamespaceObject::info(), "ModuleNamespaceObject", P::None },
    };
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Registered by the set-up and not made yet.
        LazyCellProperty* slot = registeredSlot(realm, row.constant);
        ASSERT_TRUE(slot);
        Structure* structure = slot->get<Structure>(realm);
        ASSERT_TRUE(structure);
        EXPECT_EQ(slot->get<Structure>(realm), structure);
        EXPECT_EQ(structure->realm(), realm);
        EXPECT_EQ(structure->typeInfoType(), row.type);
        if (row.inlineFlags != ownersFlags) {
            EXPECT_EQ(structure->typeInfoInlineFlags(), row.inlineFlags);
            EXPECT_EQ(structure->outOfLineTypeFlags(), row.outOfLineFlags);
        }
        EXPECT_EQ(structure->classInfoForCells(), row.classInfo);
        EXPECT_STREQ(structure->classInfoForCells()->className, row.className);
        JSValue expected = row.prototype == P::Function ? JSValue(realm->functionPrototype()) : row.prototype == P::Object ? JSValue(realm->objectPrototype())
                                                                                                                           : jsNull();
        EXPECT_EQ(structure->storedPrototype(), expected);
    }
}

TEST_F(RealmSpecialStructures, ModuleRecordClassesDeriveAsTheirLinkingNeeds)
{
    EXPECT_TRUE(JSModuleRecord::info()->isSubClassOf(CyclicModuleRecord::info()));
    EXPECT_TRUE(CyclicModuleRecord::info()->isSubClassOf(AbstractModuleRecord::info()));
    EXPECT_TRUE(SyntheticModuleRecord::info()->isSubClassOf(AbstractModuleRecord::info()));
    EXPECT_FALSE(SyntheticModuleRecord::info()->isSubClassOf(CyclicModuleRecord::info()));
}

TEST_F(RealmSpecialStructures, TheRealmsAccessorsReadTheSlots)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    struct Accessor {
        const char* what;
        Structure* (JSGlobalObject::*read)();
        const LazyCellProperty::Constant& constant;
    } accessors[] = {
        { "custom getter function", &JSGlobalObject::customGetterFunctionStructure, functionStructureConstants[0] },
        { "custom setter function", &JSGlobalObject::customSetterFunctionStructure, functionStructureConstants[1] },
        { "remote function", &JSGlobalObject::remoteFunctionStructure, functionStructureConstants[3] },
        { "raw JSON object", &JSGlobalObject::rawJSONObjectStructure, scopeAndCallbackStructureConstants[7] },
    };
    for (const Accessor& accessor : accessors) {
        SCOPED_TRACE(accessor.what);
        LazyCellProperty* slot = registeredSlot(realm, accessor.constant);
        ASSERT_TRUE(slot);
        Structure* structure = (realm->*accessor.read)();
        ASSERT_TRUE(structure);
        EXPECT_EQ(slot->getInitializedOnMainThread(), structure);
        EXPECT_EQ((realm->*accessor.read)(), structure);
    }

    // "rawJSON" lands in the first out-of-line slot, read-only and not
    // deletable, and the objects cannot be extended.
    unsigned attributes = 0;
    EXPECT_EQ(realm->rawJSONObjectStructure()->get(vm(), name("rawJSON").impl(), attributes), JSRawJSONObject::rawJSONOffset);
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete);
}

} // namespace
} // namespace ZVN
