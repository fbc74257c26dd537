// The cell operations of string, BigInt and symbol cells as bases of a put or
// a delete: a put behaves as a put with that primitive as the base, a delete
// goes to a wrapper object made for it.

#include "runtime/bigint/JSBigInt.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/Symbol.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/tests/HostFunctionStubs.h"

#include <gtest/gtest.h>
#include <string>

namespace ZVN {
namespace {

using HostFunctionStubs::g_setterThis;
using HostFunctionStubs::g_setterValue;
using HostFunctionStubs::recordsSet;

class PrimitiveCellOperations : public ObjectModelTest {
protected:
    struct Base {
        const char* what;
        JSCell* cell;
    };
    static std::vector<Base> primitiveCells()
    {
        return {
            { "string", string("abc") },
            { "BigInt", JSBigInt::createFromInt32(globalObject(), vm(), 7) },
            { "symbol", Symbol::create(vm()) },
        };
    }
    static bool putNamed(JSCell* cell, const char* key, JSValue value, bool strict)
    {
        PutPropertySlot slot(JSValue(cell), strict);
        return cell->methodTable()->put(cell, globalObject(), PropertyName(name(key)), value, slot);
    }
    static bool deleteNamed(JSCell* cell, const char* key)
    {
        DeletePropertySlot slot;
        return cell->methodTable()->deleteProperty(cell, globalObject(), PropertyName(name(key)), slot);
    }
};

TEST_F(PrimitiveCellOperations, PutsCreateNothingAndRefuseInStrictMode)
{
    for (const Base& base : primitiveCells()) {
        SCOPED_TRACE(base.what);
        EXPECT_FALSE(putNamed(base.cell, "x", jsNumber(1), false));
        EXPECT_EQ(vm().exception(), nullptr);
        EXPECT_FALSE(putNamed(base.cell, "x", jsNumber(1), true));
        EXPECT_NE(vm().exception(), nullptr);
        vm().clearPendingException();
        EXPECT_EQ(JSValue(base.cell).get(globalObject(), PropertyName(name("x"))), jsUndefined());

        EXPECT_FALSE(base.cell->methodTable()->putIndex(base.cell, globalObject(), 9, jsNumber(1), false));
        EXPECT_EQ(vm().exception(), nullptr);
        EXPECT_FALSE(base.cell->methodTable()->putIndex(base.cell, globalObject(), 9, jsNumber(1), true));
        EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
        vm().clearPendingException();
    }
    // A string's own "length" and characters are read-only.
    JSCell* text = string("abc");
    EXPECT_FALSE(putNamed(text, "length", jsNumber(1), true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
    EXPECT_FALSE(text->methodTable()->putIndex(text, globalObject(), 1, jsNumber(1), true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
}

TEST_F(PrimitiveCellOperations, PutsReachTheSettersOfThePrototypeWithThePrimitiveAsThis)
{
    // A realm of its own, so that the setters stay out of the shared one.
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* setter = JSFunction::create(vm(), realm, 1, String("set"), recordsSet);
    PropertyDescriptor withSetter;
    withSetter.setSetter(setter);
    withSetter.setConfigurable(true);
    ASSERT_TRUE(JSObject::defineOwnProperty(realm->symbolPrototype(), realm, PropertyName(name("x")), withSetter, true));
    ASSERT_TRUE(realm->stringPrototype()->defineOwnIndexedProperty(realm, 5, withSetter, true));

    JSCell* symbol = Symbol::create(vm());
    PutPropertySlot slot(JSValue(symbol), true);
    g_setterThis = JSValue();
    EXPECT_TRUE(symbol->methodTable()->put(symbol, realm, PropertyName(name("x")), jsNumber(3), slot));
    EXPECT_EQ(vm().exception(), nullptr);
    EXPECT_EQ(g_setterThis, JSValue(symbol));
    EXPECT_EQ(g_setterValue, jsNumber(3));

    JSCell* text = string("abc");
    g_setterThis = JSValue();
    EXPECT_TRUE(text->methodTable()->putIndex(text, realm, 5, jsNumber(4), true));
    EXPECT_EQ(vm().exception(), nullptr);
    EXPECT_EQ(g_setterThis, JSValue(text));
    EXPECT_EQ(g_setterValue, jsNumber(4));
    g_setterThis = JSValue();
    g_setterValue = JSValue();
}

TEST_F(PrimitiveCellOperations, DeletesGoToAWrapperObject)
{
    // A wrapper has no own property of these names: the delete succeeds.
    for (const Base& base : primitiveCells()) {
        SCOPED_TRACE(base.what);
        EXPECT_TRUE(deleteNamed(base.cell, "x"));
        EXPECT_TRUE(base.cell->methodTable()->deleteIndex(base.cell, globalObject(), 0) == (base.cell->type() != StringType));
        EXPECT_EQ(vm().exception(), nullptr);
    }
    // A String object owns its length and characters, which cannot be
    // deleted; an index past the end is absent.
    JSCell* text = string("abc");
    EXPECT_FALSE(deleteNamed(text, "length"));
    EXPECT_FALSE(deleteNamed(text, "2"));
    EXPECT_TRUE(deleteNamed(text, "3"));
    EXPECT_FALSE(text->methodTable()->deleteIndex(text, globalObject(), 2));
    EXPECT_TRUE(text->methodTable()->deleteIndex(text, globalObject(), 3));
    EXPECT_EQ(vm().exception(), nullptr);
}

} // namespace
} // namespace ZVN
