#pragma once

#include "heap/Heap.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/threading/Locker.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMTraps.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZVN {

// One VM and realm per test process, made on first use. A test runs as an
// engine client does: it holds the VM's API lock, and with it heap access,
// from SetUp to TearDown, so a collection may run at any allocation. A test
// that waits for another thread that enters the VM gives the lock up around
// the wait (ApiLockDropScope).
class ObjectModelTest : public ::testing::Test {
protected:
    static VM& vm()
    {
        static VM* vm = VM::create().release();
        return *vm;
    }
    // Kept by protection: the static is not a root, and a collection would
    // otherwise free the realm the next test uses.
    static JSGlobalObject* globalObject()
    {
        static JSGlobalObject* globalObject = [] {
            JSGlobalObject* created = JSGlobalObject::create(vm());
            vm().heap.protect(reinterpret_cast<JSCell*>(created));
            return created;
        }();
        return globalObject;
    }

    // The lock is taken before a derived fixture's members are made.
    ObjectModelTest() { m_apiLockHolder.emplace(vm()); }

    void SetUp() override
    {
        globalObject();
        vm().clearPendingException();
    }

    // The API lock goes with the last member, after a derived fixture's
    // members and the protections have been given up under it.
    ~ObjectModelTest() override
    {
        for (JSGlobalObject* realm : m_realmsKeptForTheTest)
            vm().heap.unprotect(reinterpret_cast<JSCell*>(realm));
    }

    // A new realm kept alive until the test ends. Fixture members and
    // statics are no roots: a realm held only there would be collected while
    // the test still uses it, and its use after destruction could make it
    // look alive to the sweep that destroys it a second time.
    JSGlobalObject* realmKeptForTheTest()
    {
        JSGlobalObject* realm = JSGlobalObject::create(vm());
        vm().heap.protect(reinterpret_cast<JSCell*>(realm));
        m_realmsKeptForTheTest.push_back(realm);
        return realm;
    }
    // As above, for a realm kept in a static for the whole process.
    static JSGlobalObject* realmKeptForTheProcess()
    {
        JSGlobalObject* realm = JSGlobalObject::create(vm());
        vm().heap.protect(reinterpret_cast<JSCell*>(realm));
        return realm;
    }

    // Destroys a cell by hand and leaves it as a sweep leaves a destroyed
    // cell (header word 0), so that the sweep of its block, once the cell is
    // dead, does not destroy it a second time.
    template<typename Cell>
    static void destroyAsASweepWould(Cell* cell)
    {
        Cell::destroy(cell);
        *reinterpret_cast<uint32_t*>(cell) = 0;
    }

    static Identifier name(const char* text) { return Identifier::fromString(vm(), text); }

    static JSString* string(const char* text) { return JSString::create(vm(), String::fromUTF8(text)); }

    // The characters of a string value, a rope resolved; "(not a string)"
    // for anything else.
    static std::string stringText(JSValue value)
    {
        if (!value.isString())
            return "(not a string)";
        CString utf8 = asString(value)->value(globalObject()).utf8();
        return std::string(utf8.data(), utf8.length());
    }

    // Leaves the shared VM as a test found it after a termination request:
    // nothing pending, the trap bits and the entry it opened gone.
    static void clearTerminationForNextTest()
    {
        vm().clearPendingException();
        vm().setEntryServiceFlag(VM::ResetTerminationService);
        vm().traps().clearTrapBit(VMTraps::TerminationTrap | VMTraps::ExceptionTrap);
        vm().didExitVM();
        Locker locker { vm().traps().trapLock() };
        vm().traps().updateStackLimitPoisoning();
    }

    static JSObject* plainObject(JSValue prototype, unsigned inlineCapacity = 6)
    {
        return JSObject::create(vm(), JSObject::createStructure(vm(), globalObject(), prototype, inlineCapacity));
    }

    template<typename T>
    static std::string printed(const T& value)
    {
        StringPrintStream out;
        value.dump(out);
        CString text = out.toCString();
        return std::string(text.data(), text.length());
    }

    // The message of the pending exception's error, or "" when none is pending.
    static std::string exceptionMessage()
    {
        Exception* exception = vm().exception();
        if (!exception)
            return "";
        auto* error = jsDynamicCast<ErrorInstance>(exception->value().asCell());
        if (!error)
            return "(not an error)";
        CString text = error->message().utf8();
        return std::string(text.data(), text.length());
    }

private:
    std::optional<ApiLockHolder> m_apiLockHolder;
    std::vector<JSGlobalObject*> m_realmsKeptForTheTest;
};

} // namespace ZVN
