#pragma once

// What the tests of the builtin classes share beyond the function tests'
// reads: own keys, own functions, and calls of host functions with a
// receiver, arguments and a new.target.

#include "FunctionTestSupport.h"
#include "HostFrame.h"

#include "interpreter/CallFrame.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyNameArray.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace ZVN {

// Calls (or constructs, with new.target in the receiver's slot) the host
// function behind a function object, in a frame of its own, for the realm.
inline JSValue callHostFunction(JSGlobalObject* realm, JSObject* function, JSValue thisValue, std::initializer_list<JSValue> arguments, bool construct)
{
    HostFrame frame(thisValue, arguments, JSValue(function));
    NativeFunction entry;
    if (auto* internal = jsDynamicCast<InternalFunction>(function))
        entry = construct ? internal->constructEntry() : internal->callEntry();
    else {
        auto* native = static_cast<JSFunction*>(function)->nativeExecutable();
        entry = construct ? native->constructor() : native->function();
    }
    return JSValue::decode(entry(realm, frame.frame()));
}

class BuiltinClassTest : public FunctionTest {
protected:
    // The own keys as the class lists them, strings then symbols.
    static std::vector<std::string> keys(JSObject* object, DontEnumPropertiesMode mode, PropertyNameMode nameMode = PropertyNameMode::Strings)
    {
        PropertyNameArray names(vm(), nameMode, PrivateSymbolMode::Exclude);
        object->methodTable()->ownKeys(object, globalObject(), names, mode);
        std::vector<std::string> result;
        for (size_t i = 0; i < names.size(); ++i) {
            CString text = String(names[i]).utf8();
            result.emplace_back(text.data(), text.length());
        }
        return result;
    }

    // Calls (or constructs, with new.target in the receiver's slot) the host
    // function behind a function object.
    static JSValue callNative(JSObject* function, JSValue thisValue, std::initializer_list<JSValue> arguments = {}, bool construct = false)
    {
        return callHostFunction(globalObject(), function, thisValue, arguments, construct);
    }

    static JSObject* ownFunction(JSObject* object, PropertyName key)
    {
        JSValue value = readOwn(object, key);
        EXPECT_TRUE(value.isObject());
        return value.isObject() ? asObject(value) : nullptr;
    }

    static double numberValue(JSValue value) { return value.isNumber() ? value.asNumber() : -12345; }

    // The message of the pending TypeError, which is then cleared.
    static std::string takeException()
    {
        std::string message = exceptionMessage();
        vm().clearPendingException();
        return message;
    }

    static constexpr unsigned DontEnum = PropertyAttribute::DontEnum;
    static constexpr unsigned ReadOnly = PropertyAttribute::ReadOnly;
    static constexpr unsigned DontDelete = PropertyAttribute::DontDelete;
};

} // namespace ZVN
