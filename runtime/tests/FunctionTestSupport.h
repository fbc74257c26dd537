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
