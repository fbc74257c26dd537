#pragma once

#include "FunctionTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/Structure.h"

#include <deque>
#include <string>
#include <vector>

namespace ZVN {

inline EncodedJSValue returnsSeven(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(7)); }

// Mapped arguments objects through their cell operations, over a call frame
// laid out by hand as a call of a sloppy function would leave it.
class ArgumentsTest : public FunctionTest {
protected:
    // The frame of a call with `values` to a new function of `parameters`
    // declared parameters (the callee, kept in m_callee).
    CallFrame* frame(uint32_t parameters, const std::vector<JSValue>& values)
    {
        UnlinkedFunctionExecutable* unlinked = UnlinkedFunctionExecutable::create(vm(), SourceParseMode::NormalFunctionMode, String("f"_s), parameters);
        m_callee = JSFunction::create(vm(), FunctionExecutable::create(vm(), unlinked, false), plainObject(jsNull()), globalObject());
        m_registers.assign(CallFrame::firstArgumentSlot + values.size(), 0);
        m_registers[CallFrame::calleeSlot] = JSValue::encode(JSValue(m_callee));
        m_registers[CallFrame::argumentCountIncludingThisSlot] = values.size() + 1;
        m_registers[CallFrame::thisArgumentSlot] = JSValue::encode(jsUndefined());
        for (size_t i = 0; i < values.size(); ++i)
            m_registers[CallFrame::firstArgumentSlot + i] = JSValue::encode(values[i]);
        return CallFrame::fromRegisters(m_registers.data());
    }

    static JSValue get(JSObject* object, uint32_t index) { return object->get(globalObject(), static_cast<uint64_t>(index)); }
    static JSValue getNamed(JSObject* object, const char* key) { return object->get(globalObject(), name(key)); }
    static bool put(JSObject* object, PropertyName key, JSValue value)
    {
        PutPropertySlot slot(JSValue(object), false);
        return object->methodTable()->put(object, globalObject(), key, value, slot);
    }
    static bool putIndex(JSObject* object, uint32_t index, JSValue value) { return object->methodTable()->putIndex(object, globalObject(), index, value, false); }
    static bool define(JSObject* object, PropertyName key, const PropertyDescriptor& descriptor)
    {
        return object->methodTable()->defineOwnProperty(object, globalObject(), key, descriptor, true);
    }
    static bool remove(JSObject* object, PropertyName key)
    {
        DeletePropertySlot slot;
        return object->methodTable()->deleteProperty(object, globalObject(), key, slot);
    }
    PropertyName index(uint32_t i)
    {
        m_names.push_back(Identifier::from(vm(), i));
        return m_names.back();
    }
    // The attributes the own-property lookup reports for an index.
    unsigned ownAttributes(JSObject* object, uint32_t i)
    {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        EXPECT_TRUE(object->methodTable()->getOwnProperty(object, globalObject(), index(i), slot)) << i;
        return slot.attributes();
    }

    static std::vector<std::string> keys(JSObject* object, PropertyNameMode nameMode, DontEnumPropertiesMode mode)
    {
        PropertyNameArray names(vm(), nameMode, PrivateSymbolMode::Exclude);
        object->methodTable()->ownKeys(object, globalObject(), names, mode);
        std::vector<std::string> result;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i]->isSymbol()) {
                result.emplace_back("@symbol");
                continue;
            }
            CString text = String(names[i]).utf8();
            result.emplace_back(text.data(), text.length());
        }
        return result;
    }

    JSFunction* m_callee { nullptr };
    std::vector<uint64_t> m_registers;
    std::deque<Identifier> m_names;
};

} // namespace ZVN
