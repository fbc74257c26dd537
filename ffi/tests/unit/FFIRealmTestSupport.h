#pragma once

// One VM and realm per test process, with the VM's API lock held for each
// test, as korvel holds it while its groups run.

#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/VM.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace ZVN {

class FFIRealmTest : public testing::Test {
protected:
    static VM& vm()
    {
        static VM* vm = VM::create().release();
        return *vm;
    }
    static JSGlobalObject* globalObject()
    {
        static JSGlobalObject* globalObject = [] {
            ApiLockHolder locker(vm());
            return JSGlobalObject::create(vm());
        }();
        return globalObject;
    }

    void SetUp() override
    {
        globalObject();
        m_locker.emplace(vm());
        vm().clearPendingException();
    }
    void TearDown() override
    {
        vm().clearPendingException();
        m_locker.reset();
    }

    // "<ErrorType>: <message>" of the pending exception, which is cleared;
    // "(none)" when nothing is pending.
    static std::string takeError()
    {
        Exception* exception = vm().exception();
        if (!exception)
            return "(none)";
        auto* error = jsDynamicCast<ErrorInstance>(exception->value().asCell());
        std::string result = "(not an error)";
        if (error) {
            static constexpr const char* names[] = { "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError",
                "AggregateError", "SuppressedError", "OutOfMemoryError" };
            CString message = error->message().utf8();
            result = std::string(names[static_cast<unsigned>(error->errorType())]) + ": " + std::string(message.data(), message.length());
        }
        vm().clearPendingException();
        return result;
    }

private:
    std::optional<ApiLockHolder> m_locker;
};

} // namespace ZVN
