#pragma once

// Calls a host function directly, with a call frame built on the test's
// stack, the way the interpreter's entry would call it.

#include "FunctionTestSupport.h"
#include "HostFrame.h"

#include "interpreter/CallFrame.h"
#include "runtime/function/CallData.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/PropertyAttribute.h"

#include <span>

#include <initializer_list>
#include <string>

namespace ZVN {

class NativeCallTest : public FunctionTest {
protected:
    struct ExpectedFunction {
        const char* name;
        unsigned length;
        Intrinsic intrinsic { NoIntrinsic };
        unsigned attributes { PropertyAttribute::DontEnum };
    };

    // Each function is an own property with the attributes, its own "name"
    // and "length", and, for a host function, the intrinsic.
    static void expectFunctions(JSObject* object, std::span<const ExpectedFunction> functions)
    {
        for (const ExpectedFunction& expected : functions) {
            SCOPED_TRACE(expected.name);
            unsigned attributes = 0xff;
            JSValue value = readOwn(object, expected.name, &attributes);
            ASSERT_TRUE(value.isObject());
            EXPECT_EQ(attributes & 0xff, expected.attributes);
            JSObject* function = asObject(value);
            EXPECT_EQ(stringValue(readOwn(function, "name")), expected.name);
            EXPECT_EQ(readOwn(function, "length"), jsNumber(expected.length));
            auto* native = jsDynamicCast<JSFunction>(function);
            if (native && native->isHostFunction()) {
                EXPECT_EQ(native->nativeExecutable()->intrinsic(), static_cast<uint32_t>(expected.intrinsic));
            }
        }
    }

    // Calls each function with no arguments and undefined this; each must
    // throw "<owner><name> is not implemented yet".
    static void expectSkeletons(JSObject* object, const char* owner, std::initializer_list<const char*> names)
    {
        for (const char* key : names) {
            SCOPED_TRACE(key);
            JSValue value = readOwn(object, key);
            ASSERT_TRUE(value.isObject());
            auto* function = jsDynamicCast<JSFunction>(value.asCell());
            ASSERT_TRUE(function && function->isHostFunction());
            EXPECT_TRUE(callNative(function->nativeExecutable()->function(), function, jsUndefined(), {}).isEmpty());
            EXPECT_EQ(exceptionMessage(), std::string(owner) + key + " is not implemented yet");
            vm().clearPendingException();
        }
    }

    // Calls the function stored under key on the holder, with undefined this.
    static JSValue callProperty(JSObject* holder, const char* key, std::initializer_list<JSValue> arguments)
    {
        JSValue value = readOwn(holder, key);
        EXPECT_TRUE(value.isObject()) << key;
        return callFunction(asObject(value), jsUndefined(), arguments);
    }

    // The message of the exception behind an empty result, which is cleared.
    static std::string thrownMessage(JSValue result)
    {
        EXPECT_TRUE(result.isEmpty());
        std::string message = exceptionMessage();
        vm().clearPendingException();
        return message;
    }

    // Calls a function object's host function.
    static JSValue callFunction(JSObject* function, JSValue thisValue, std::initializer_list<JSValue> arguments = {})
    {
        auto* native = jsDynamicCast<JSFunction>(function);
        EXPECT_TRUE(native && native->isHostFunction());
        return callNative(native->nativeExecutable()->function(), function, thisValue, arguments);
    }

    static constexpr unsigned maximumArguments = HostFrame::maximumArguments;

    // thisValue is new.target for a construct entry.
    static JSValue callNative(NativeFunction native, JSObject* callee, JSValue thisValue, std::initializer_list<JSValue> arguments = {})
    {
        EXPECT_LE(arguments.size(), maximumArguments);
        HostFrame frame(thisValue, arguments, callee ? JSValue(callee) : JSValue());
        return JSValue::decode(native(globalObject(), frame.frame()));
    }

    static JSValue callNative(NativeFunction native, std::initializer_list<JSValue> arguments = {})
    {
        return callNative(native, nullptr, jsUndefined(), arguments);
    }

    // A 16-bit string cell, whatever its characters.
    static JSString* string16(std::u16string_view text)
    {
        return JSString::create(vm(), String(std::span<const UChar>(reinterpret_cast<const UChar*>(text.data()), text.size())));
    }

    // An 8-bit string cell of Latin-1 characters.
    static JSString* string8(std::u16string_view text)
    {
        std::basic_string<LChar> bytes;
        for (char16_t c : text)
            bytes.push_back(static_cast<LChar>(c));
        return JSString::create(vm(), String(std::span<const LChar>(bytes.data(), bytes.size())));
    }

    // The UTF-16 characters of a string cell, resolving it; "(not a string)"
    // for anything else.
    static std::u16string text16(JSValue value)
    {
        if (!value.isCell() || !value.asCell()->isString())
            return u"(not a string)";
        String characters = static_cast<JSString*>(value.asCell())->value(globalObject());
        std::u16string result;
        for (unsigned i = 0; i < characters.length(); ++i)
            result.push_back(characters[i]);
        return result;
    }
};

} // namespace ZVN
