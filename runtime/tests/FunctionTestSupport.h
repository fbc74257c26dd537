#pragma once

#include "ObjectModelTestSupport.h"

#include "runtime/object/PropertyNameArray.h"

#include <string>
#include <vector>

namespace ZVN {

// What tests of function objects read back: own names, own properties and
// string values.
class FunctionTest : public ObjectModelTest {
protected:
    static std::vector<std::string> ownNames(JSObject* object, DontEnumPropertiesMode mode)
    {
        PropertyNameArray names(vm(), PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
        JSObject::getOwnNonIndexPropertyNames(object, globalObject(), names, mode);
        std::vector<std::string> result;
        for (size_t i = 0; i < names.size(); ++i) {
            CString text = String(names[i]).utf8();
            result.emplace_back(text.data(), text.length());
        }
        return result;
    }

    static JSObject* prototypeOf(JSObject* object) { return asObject(object->getPrototypeDirect()); }

    // The value and attributes of an own property, which must exist.
    static JSValue own(JSObject* object, const char* key, unsigned& attributes)
    {
        JSValue value = object->getDirect(vm(), name(key), attributes);
        EXPECT_FALSE(value.isEmpty()) << key;
        return value;
    }

    // An own property read through the class's lookup, so static entries
    // and lazy properties are made first; the empty value when absent.
    static JSValue readOwn(JSObject* object, PropertyName key, unsigned* attributes = nullptr)
    {
        PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
        if (!object->methodTable()->getOwnProperty(object, globalObject(), key, slot))
            return JSValue();
        if (attributes)
            *attributes = slot.attributes();
        return slot.getValue(globalObject(), key);
    }
    static JSValue readOwn(JSObject* object, const char* key, unsigned* attributes = nullptr) { return readOwn(object, name(key), attributes); }

    // The characters of a resolved string cell.
    static std::string stringValue(JSValue value)
    {
        if (!value.isCell() || !value.asCell()->isString())
            return "(not a string)";
        CString text = String(static_cast<JSString*>(value.asCell())->tryGetValueImpl()).utf8();
        return std::string(text.data(), text.length());
    }
};

} // namespace ZVN
