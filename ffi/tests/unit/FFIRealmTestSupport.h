#pragma once

// The object-model tests' VM and realm, with the VM's API lock held for each
// test, as korvel holds it while its groups run.

#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/ApiLock.h"

#include <optional>
#include <string>

namespace ZVN {

class FFIRealmTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        {
            // The realm is made under a hold of its own, which is given up
            // before the test's hold is taken.
            ApiLockHolder locker(vm());
            globalObject();
        }
        m_locker.emplace(vm());
        ObjectModelTest::SetUp();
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
