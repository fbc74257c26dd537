#pragma once

#include "ObjectModelTestSupport.h"

#include "runtime/object/PropertyNameArray.h"

#include <string>
#include <vector>

namespace ZVN {

// What tests of function objects read back: own names and string values.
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
